// The exports of cvnoutlist that do nothing: a host names one so that the
// library is loaded, which registers the class.
#include "cvnoutlist.h"

void olbInitialize(void) {}
int32_t olbInfo(void) {
    return 0;
}
uint16_t olbFlags(void) {
    return 0;
}
intptr_t olbDlgProc(void*, uint32_t, uintptr_t, intptr_t) {
    return 0;
}
