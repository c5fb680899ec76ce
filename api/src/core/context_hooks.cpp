// The families' per-context cleanup hooks: see context_hooks.hpp. The
// tables are filled by static registrations while the library loads, before
// any thread can make a context.
#include "context_hooks.hpp"

#include "cvn/hook_table.hpp"

namespace cvn::api {

namespace {

using Table = HookTable<ContextHook, 8>;

Table& table(ContextEvent event) noexcept {
    static Table ending;
    static Table freeing;
    static Table abandoning;
    switch (event) {
        case ContextEvent::Ending:
            return ending;
        case ContextEvent::Freeing:
            return freeing;
        case ContextEvent::Abandoning:
            break;
    }
    return abandoning;
}

}  // namespace

bool register_context_hook(ContextEvent event, ContextHook hook) noexcept {
    return table(event).add(hook);
}

void run_context_hooks(ContextEvent event, CvnContextRec& context) noexcept {
    table(event).run(context);
}

}  // namespace cvn::api
