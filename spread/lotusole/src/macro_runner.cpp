// Binding workbooks to frames and running macro commands: the workbook's
// property 0x01140401 gives an object whose method 0x01181100 runs a macro
// command text ("{SubCvnZoomIn}"), which 1-2-3 carries out after the call.
// Every reference taken is held by a Ref and given back on every path.
#include "macro_runner.hpp"

#include <array>
#include <string>

#include "cvn/ole/holders.hpp"
#include "cvn/winui/window.hpp"
#include "frames.hpp"

namespace cvn::lotusole {

namespace {

using cvn::ole::Ref;
using cvn::ole::Variant;

constexpr char16_t kProgId[] = u"Lotus123.Workbook";
constexpr DISPID kActiveSheet = 0x01140401;
constexpr DISPID kRunCommand = 0x01181100;
constexpr LCID kLocale = 0;
constexpr std::int32_t kFailed = -1;

constexpr std::array<std::string_view, 5> kCommands{"{SubCvnZoomIn}", "{SubCvnZoomOut}", "{SubCvnPivot}",
                                                    "{SubCvnZoomAcross}", "{SubCvnPrintActiveDoc}"};

HRESULT invoke(IDispatch* on, DISPID id, std::uint16_t flags, DISPPARAMS* params, VARIANT* result) {
    EXCEPINFO excep{};
    std::uint32_t arg_err = 0;
    const HRESULT hr = on->Invoke(id, IID_NULL, kLocale, flags, params, result, &excep, &arg_err);
    SysFreeString(excep.bstrDescription);
    return hr;
}

// The workbook's sheet object, then its command method with the text.
bool run_on(IDispatch* workbook, std::string_view command) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant sheet;
    if (hr_failed(invoke(workbook, kActiveSheet, DISPATCH_PROPERTYGET, &none, &sheet.v))) return false;
    if (sheet.v.vt != VT_DISPATCH || sheet.v.pdispVal == nullptr) return false;
    Variant text;
    text.v.bstrVal = SysAllocString(cvn::ole::wide(command).c_str());
    if (text.v.bstrVal == nullptr) return false;
    text.v.vt = VT_BSTR;
    DISPPARAMS one{&text.v, nullptr, 1, 0};
    return !hr_failed(invoke(sheet.v.pdispVal, kRunCommand, DISPATCH_METHOD, &one, nullptr));
}

}  // namespace

std::string_view command_text(std::int32_t code) {
    if (code < 1 || code > static_cast<std::int32_t>(kCommands.size())) return {};
    return kCommands[static_cast<std::size_t>(code - 1)];
}

std::int32_t MacroRunner::run(std::int32_t code) {
    if (code == 0) return bind();
    const std::string_view command = command_text(code);
    if (!command.empty()) return run_command(command);
    if (code >= 6 && code <= 13) return 0;
    // A frame handle, taken as its 32 bits (a handle with the top bit set
    // arrives as a negative code).
    return forget(static_cast<std::uint32_t>(code));
}

std::int32_t MacroRunner::bind() {
    CLSID clsid{};
    if (hr_failed(CLSIDFromProgID(kProgId, &clsid))) return 0;
    Ref<IUnknown> active;
    if (hr_failed(GetActiveObject(clsid, nullptr, active.out())) || !active) return 0;
    const cvn::winui::Hwnd frame = focus_frame();
    if (frame != nullptr) (void)map_.add(frame, active.get());
    return 0;
}

std::int32_t MacroRunner::run_command(std::string_view command) {
    CLSID clsid{};
    if (hr_failed(CLSIDFromProgID(kProgId, &clsid))) return kFailed;
    Ref<IUnknown> object;
    if (!hr_failed(GetActiveObject(clsid, nullptr, object.out())) && object) {
        // 1-2-3 runs: the frame in front gets the running workbook.
        map_.prune();
        const cvn::winui::Hwnd frame = foreground_frame();
        if (frame != nullptr) map_.put(frame, object.get());
    } else {
        // None running: the workbook bound for the frame in front, if any.
        const cvn::winui::Hwnd frame = foreground_frame();
        IUnknown* stored = frame != nullptr ? map_.find(frame) : nullptr;
        if (stored == nullptr) {
            map_.prune();
            return kFailed;
        }
        object = Ref<IUnknown>::add(stored);
    }
    Ref<IDispatch> workbook;
    const HRESULT hr = object->QueryInterface(IID_IDispatch, workbook.out_void());
    object.reset();
    if (hr_failed(hr) || !workbook) return kFailed;
    return run_on(workbook.get(), command) ? 0 : kFailed;
}

std::int32_t MacroRunner::forget(std::uint32_t handle) {
    // The code is compared with the frames the map holds; a handle is
    // never made from it.
    for (const cvn::winui::Hwnd frame : map_.frames()) {
        if (static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(frame)) != handle) continue;
        if (cvn::winui::is_window(frame)) (void)map_.remove(frame);
        break;
    }
    return 0;
}

}  // namespace cvn::lotusole
