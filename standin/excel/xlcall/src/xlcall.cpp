// The callback library: the two call entries an add-in imports and the
// slot where the host installs its dispatcher. The slot is process-wide as
// the library is; it is read and written atomically so that a host may be
// started and stopped while another thread is idle in a call.
#include <atomic>
#include <cstdarg>
#include <cstddef>

#include "cvn/excel/xlcall.h"

namespace {

std::atomic<XlDispatcher> g_dispatcher{nullptr};

struct OrdinalEntry {
    int ordinal;
    const char* name;
    void* address;
};

}  // namespace

extern "C" {

int XlCallHostV(int fn, XlValue* result, int count, XlValue* const* args) {
    const XlDispatcher d = g_dispatcher.load();
    if (d == nullptr) return XLR_FAILED;
    if (count < 0 || count > XLCALL_MAX_ARGS) return XLR_BAD_COUNT;
    if (count > 0 && args == nullptr) return XLR_BAD_ARG;
    return d(fn, result, count, args);
}

int XlCallHost(int fn, XlValue* result, int count, ...) {
    if (g_dispatcher.load() == nullptr) return XLR_FAILED;
    // The count is checked before any argument is read: va_arg past what
    // the caller pushed would read its stack.
    if (count < 0 || count > XLCALL_MAX_ARGS) return XLR_BAD_COUNT;
    XlValue* args[XLCALL_MAX_ARGS] = {};
    va_list ap;
    va_start(ap, count);
    for (int i = 0; i < count; ++i) args[i] = va_arg(ap, XlValue*);
    va_end(ap);
    return XlCallHostV(fn, result, count, args);
}

XlDispatcher XlCallSetDispatcher(XlDispatcher dispatcher) {
    return g_dispatcher.exchange(dispatcher);
}

void* XlCallOrdinal(int ordinal, const char** name) {
    static const OrdinalEntry kTable[] = {
        {2, "XlCallHost", reinterpret_cast<void*>(&XlCallHost)},
        {3, "XlCallHostV", reinterpret_cast<void*>(&XlCallHostV)},
    };
    for (const OrdinalEntry& e : kTable) {
        if (e.ordinal == ordinal) {
            if (name != nullptr) *name = e.name;
            return e.address;
        }
    }
    if (name != nullptr) *name = nullptr;
    return nullptr;
}

}  // extern "C"
