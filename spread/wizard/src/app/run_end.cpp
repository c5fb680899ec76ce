/*
 * Closes a run in order, where a cancel or an unmade script stops the later outputs.
 */
#include "run_end.hpp"

#include "memory_route.hpp"
#include "query_route.hpp"
#include "query_location.hpp"
#include "report_script.hpp"

namespace cvn::wizard {

std::int32_t end_run(QueryModel& model, bool cancelled, CslWizardOutput* output,
                     winui::MemoryFile* memory_file) {
    // Comes before both early returns, so a cancelled run gives the lock back too.
    give_back_open_lock(model);
    if (cancelled) return 1;
    // Only kScriptNotMade fails the run; any other code goes on and ends in 0.
    if (generate_script(model, output).code() == kScriptNotMade) return 1;
    if (output != nullptr) {
        constexpr std::uint16_t kFlags[] = {kCurrentSheet, kNewSheet, kNewWorkbook};
        if (model.destination >= 0 && model.destination < 3) output->destination = kFlags[model.destination];
    }
    // A query that cannot be serialised does not change the run's result.
    if (memory_file != nullptr) (void)save_to_memory_file(model, *memory_file);
    return 0;
}

}  // namespace cvn::wizard
