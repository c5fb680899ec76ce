// A hook library for the hook host's tests: it notes its start-up and
// termination calls in the file CVNSHEET_HOOK_LOG names, and keeps a flag
// from its start-up that its termination reports (a library unloaded in
// between would have lost it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define HOOK_EXPORT extern "C" __attribute__((visibility("default")))

// The host's hook record, passed through as the host calls with it.
struct CslHookRecord;

namespace {

int g_started = 0;

void note(const char* what, std::int32_t number, const void* hook, int extra) {
    const char* path = std::getenv("CVNSHEET_HOOK_LOG");
    if (path == nullptr) return;
    if (std::FILE* f = std::fopen(path, "a")) {
        // The add-in name leads the hook record.
        std::fprintf(f, "%s %d %s %d\n", what, static_cast<int>(number), static_cast<const char*>(hook),
                     extra);
        std::fclose(f);
    }
}

}  // namespace

HOOK_EXPORT std::int32_t HookStartup(std::int32_t number, CslHookRecord* hook) {
    g_started = 1;
    note("startup", number, hook, 0);
    return 0;
}

HOOK_EXPORT std::int32_t HookFailingStartup(std::int32_t number, CslHookRecord* hook) {
    note("failing-startup", number, hook, 0);
    return 7;
}

// The hook's command: noted, and 40 plus the flag its start-up set.
HOOK_EXPORT std::int32_t HookCommand(void) {
    if (const char* path = std::getenv("CVNSHEET_HOOK_LOG"))
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "command %d\n", g_started);
            std::fclose(f);
        }
    return 40 + g_started;
}

HOOK_EXPORT std::int32_t HookTerminate(std::int32_t number, CslHookRecord* hook, std::int32_t host_gone) {
    note("terminate", number, hook, host_gone * 10 + g_started);
    return 3;
}
