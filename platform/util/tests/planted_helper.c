/* What another user puts beside a hook under the name of the helper it
 * needs: the same function, and a constructor that leaves a mark in the
 * file CVN_PLANTED_MARK names, so a test sees whether any of it ran. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void planted_runs(void) {
    const char* path = getenv("CVN_PLANTED_MARK");
    if (path == NULL) return;
    FILE* f = fopen(path, "w");
    if (f != NULL) {
        fputs("planted helper ran\n", f);
        fclose(f);
    }
}

__attribute__((visibility("default"))) int origin_helper_value(void) {
    return 666;
}
