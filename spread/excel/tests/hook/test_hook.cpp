// A hook library for the add-in's tests: three command procedures that the
// host loads from this file by name; each puts its own name into the
// status bar, so a test sees which one ran.
#include "cvn/excel/xlcall.h"

#define HOOK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int say(const char* counted) {
    XlValue on{};
    on.kind = XLK_BOOL;
    on.val.boolean = 1;
    XlValue text{};
    text.kind = XLK_STR;
    text.val.str = reinterpret_cast<unsigned char*>(const_cast<char*>(counted));
    XlValue* args[] = {&on, &text};
    XlValue result{};
    if (XlCallHostV(XLC_MESSAGE, &result, 2, args) == XLR_OK) XlCallHost(XLS_FREE, nullptr, 1, &result);
    return 0;
}

}  // namespace

HOOK_EXPORT int hookFirst() {
    return say(
        "\x05"
        "first");
}
HOOK_EXPORT int hookSecond() {
    return say(
        "\x06"
        "second");
}
HOOK_EXPORT int hookThird() {
    return say(
        "\x05"
        "third");
}
