// The library's four exports, thin shells with one guard each, over the
// one macro runner. The runner (and with it the window map) is made when
// the library loads and destroyed when it unloads, which gives back every
// workbook reference the map still holds.
#include "cvnlotusole.h"

#include "cvn/export_guard.hpp"
#include "cvn/ole/ole.hpp"
#include "macro_runner.hpp"

namespace {

using cvn::lotusole::MacroRunner;

MacroRunner g_runner;

// Runs body; anything it throws becomes `failure`, so nothing crosses into
// 1-2-3's window-message handling.
template <class Body>
std::int32_t guarded(std::int32_t failure, Body body) noexcept {
    return cvn::guard({failure, failure}, body);
}

}  // namespace

CVNLOTUSOLE_API int32_t OleRunCvn123Macro(int32_t code) {
    return guarded(-1, [&] { return g_runner.run(code); });
}

CVNLOTUSOLE_API int32_t DllCanUnloadNow(void) {
    return guarded(S_FALSE, [] { return g_runner.map().empty() ? S_OK : S_FALSE; });
}

CVNLOTUSOLE_API int32_t DllGetClassObject(const GUID*, const GUID*, void** out) {
    return guarded(OLE_E_CLASSNOTREG, [&] {
        if (out == nullptr) return OLE_E_INVALIDARG;
        *out = nullptr;
        return OLE_E_CLASSNOTREG;
    });
}

CVNLOTUSOLE_API int32_t DllRegisterServer(void) {
    return guarded(S_OK, [] { return S_OK; });
}
