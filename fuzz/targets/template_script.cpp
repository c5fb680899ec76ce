// The test server's template-mode script reader on any text, and the whole
// template engine over the shipped sample on what it reads: either refuses
// with a reason or answers, never more than the sheet's cells allow.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cvn/testserver/sample_data.hpp"
#include "cvn/testserver/template_report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cvn::testserver;
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    TemplateScript read;
    TemplateRefusal why;
    if (!read_template_script(script, read, why)) {
        if (why.fault.empty()) std::abort();
        return 0;
    }
    std::uint64_t cells = 0;
    for (const auto& row : read.rows) cells += row.size();
    if (cells > kMaxSheetCells) std::abort();

    static Model model = [] {
        Model m;
        std::string error;
        if (!load_sample_file(sample_data_path(), {}, m, error)) std::abort();
        return m;
    }();
    Login login;
    login.key = 1;
    login.user = "admin";
    login.app = "Acme";
    login.db = "Plan";
    Model scratch = model;  // locks change the model
    const TemplateRun run = run_template_report(scratch, login, script, true);
    if (!run.ok && run.refusal.fault.empty()) std::abort();
    (void)is_template_send(script);
    return 0;
}
