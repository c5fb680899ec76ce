/* A library that takes its host down and writes to the console: the import
 * check must refuse it. */
#include <stdio.h>
#include <stdlib.h>

void planted_fault(int code) {
    if (code < 0) {
        fprintf(stderr, "planted %d\n", code);
        abort();
    }
}
