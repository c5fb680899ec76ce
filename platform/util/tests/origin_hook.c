/* A hook library that needs a helper library found beside it through its
 * RUNPATH $ORIGIN, and that asks the loader for its own file name. Its hook
 * functions note their calls, with that name, in the file that
 * CVNSHEET_HOOK_LOG names. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define HOOK_EXPORT __attribute__((visibility("default")))

int origin_helper_value(void);

/* The file this library was loaded from, as the loader names it. */
HOOK_EXPORT const char* origin_hook_file(void) {
    Dl_info info;
    if (dladdr((void*)&origin_hook_file, &info) == 0 || info.dli_fname == NULL) return "";
    return info.dli_fname;
}

static void note(const char* what) {
    const char* path = getenv("CVNSHEET_HOOK_LOG");
    if (path == NULL) return;
    FILE* f = fopen(path, "a");
    if (f == NULL) return;
    fprintf(f, "%s %d %s\n", what, origin_helper_value(), origin_hook_file());
    fclose(f);
}

HOOK_EXPORT int32_t HookStartup(int32_t number, void* hook) {
    (void)number;
    (void)hook;
    note("origin-startup");
    return 0;
}

HOOK_EXPORT int32_t HookCommand(void) {
    note("origin-command");
    return 40 + origin_helper_value();
}

HOOK_EXPORT int32_t HookTerminate(int32_t number, void* hook, int32_t host_gone) {
    (void)number;
    (void)hook;
    (void)host_gone;
    note("origin-terminate");
    return 3;
}
