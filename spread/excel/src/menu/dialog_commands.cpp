// The menu's command procedures that open the layer's dialogs and tools
// (retrieval wizard, options, member selection, currency report, cascade)
// in the command frame, and the switch of navigation without data with the
// macro function behind it.
#include <strings.h>

#include <cstdint>
#include <string>

#include "addin_state.hpp"
#include "command_frame.hpp"
#include "cvn/status.hpp"
#include "cvn/winui/window.hpp"
#include "cvnexcel.h"
#include "layer_imports.hpp"
#include "sheets.hpp"
#include "xl_call.hpp"
#include "export_guard.hpp"

namespace cvn::excel {

namespace {

namespace w = cvn::winui;

constexpr unsigned kUsedSelAreas = SheetInputs::kUsedRange | SheetInputs::kSelection | SheetInputs::kAreaList;

Status wizard() {
    return run_command([](SheetInputs& in) -> Status {
        if (const Step r = in.read(SheetInputs::kUsedRange); !r.goes_on()) return r.result();
        const CslRange used = in.used_from_a1();
        using Fn = std::int32_t(std::uint16_t, const char*, const CslRange*, std::uint32_t);
        return call_layer<Fn>(kOrdWizard, state().instance, in.sheet.get(), &used, std::uint32_t{0});
    });
}

// SELECT of the first area of the selection, on its own sheet.
void reselect() {
    HostValue owned;
    if (!selection(&owned).goes_on()) return;
    const XlValue& sel = *owned;
    XlValue* one = nullptr;
    if (sel.kind == XLK_SREF) {
        const XlArea& a = sel.val.sref.area;
        one = xl_ref(a.first_row, a.last_row, a.first_col, a.last_col);
    } else if (sel.val.ref.areas != nullptr && sel.val.ref.areas->count > 0) {
        const XlArea& a = sel.val.ref.areas->areas[0];
        one = xl_sheet_ref(sel.val.ref.sheet_id, a.first_row, a.last_row, a.first_col, a.last_col);
    }
    if (one != nullptr) (void)xl_command(XLC_SELECT, {one});
}

}  // namespace

// The focus step of Options: from the focus window up through its parents
// the first window of an "EXCEL" class decides. A sheet window of versions
// 5, 7 or 9 gets its selection selected again and the focus; the window
// that had the focus is answered, to get it back afterwards. Null when
// nothing changed.
cvn::winui::Hwnd focus_sheet_window() {
    const w::Hwnd focus = w::get_focus();
    for (w::Hwnd win = focus; win != nullptr; win = w::get_parent(win)) {
        const std::string cls = w::class_name(win);
        if (cls.size() < 5 || strncasecmp(cls.c_str(), "EXCEL", 5) != 0) continue;
        if (cls.size() < 6 || (cls[5] != '5' && cls[5] != '7' && cls[5] != '9')) return nullptr;
        reselect();
        (void)w::set_focus(win);
        return focus;
    }
    return nullptr;
}

namespace {

Status options() {
    return run_command([](SheetInputs& in) -> Status {
        if (const Step r = in.read(0); !r.goes_on()) return r.result();
        const w::Hwnd back = focus_sheet_window();
        using Fn = std::int32_t(std::uint16_t, const char*);
        const Status result = call_layer<Fn>(kOrdOptions, state().instance, in.sheet.get());
        if (back != nullptr && w::is_window(back)) (void)w::set_focus(back);
        return result;
    });
}

Status member_select() {
    return run_command([](SheetInputs& in) -> Status {
        if (const Step r = in.read(SheetInputs::kActiveCell); !r.goes_on()) return r.result();
        CslRange cell{};
        if (const Step c = range_of(*in.sel, &cell, true); !c.goes_on()) return c.result();
        using Fn = std::int32_t(std::uint16_t, const char*, const CslRange*);
        return call_layer<Fn>(kOrdMemberSelect, state().instance, in.sheet.get(),
                              static_cast<const CslRange*>(&cell));
    });
}

Status currency_report() {
    return run_command([](SheetInputs& in) -> Status {
        if (const Step r = in.read(0); !r.goes_on()) return r.result();
        using Fn = std::int32_t(std::uint16_t, const char*, const char*, std::int32_t, std::int32_t,
                                std::int32_t, std::uint32_t);
        return call_layer<Fn>(kOrdCurrency, state().instance, in.sheet.get(),
                              static_cast<const char*>(nullptr), std::int32_t{0}, std::int32_t{0},
                              std::int32_t{0}, std::uint32_t{0});
    });
}

Status cascade() {
    return run_command([](SheetInputs& in) -> Status {
        if (const Step r = in.read(kUsedSelAreas); !r.goes_on()) return r.result();
        const CslRange used = in.used_from_a1();
        using Fn = std::int32_t(std::uint16_t, const char*, const CslRange*, const CslRange*, const char*,
                                const char*, const char*, std::int32_t, std::uint16_t, std::int32_t);
        const char* none = nullptr;
        return call_layer<Fn>(kOrdCascadeEx, state().instance, in.sheet.get(), &used, in.areas.get(), none,
                              none, none, std::int32_t{0}, std::uint16_t{0}, std::int32_t{0});
    });
}

// Navigation without data switched: no pre-check, the active sheet must
// exist, item 11 read and its opposite set through slot 10.
Status set_dataless_nav() {
    enter_instance();
    LayerText sheet;
    const Step named = active_sheet_name(&sheet);
    if (named.result() == kNoActiveSheet || named.result() == -13) return named.result();
    std::int32_t on = 0;
    using GetFn = std::int32_t(std::uint16_t, std::uint16_t, void*);
    const Status got =
        call_layer<GetFn>(kOrdGetGlobalOption, state().instance, std::uint16_t{CSL_GOPT_DATALESS_NAV}, &on);
    if (!got.ok()) return got;
    const std::int32_t flipped = on == 0 ? 1 : 0;
    CslGlobalOptionsChange change{};
    change.dataless_nav = &flipped;
    using SetFn = std::int32_t(std::uint16_t, const CslGlobalOptionsChange*);
    return call_layer<SetFn>(kOrdSetGlobalOptions, state().instance,
                             static_cast<const CslGlobalOptionsChange*>(&change));
}

}  // namespace

}  // namespace cvn::excel

using namespace cvn::excel;

CVNEXCEL_API int32_t fWizard(void) {
    return guarded(wizard);
}

CVNEXCEL_API int32_t fOptions(void) {
    return guarded(options);
}

CVNEXCEL_API int32_t fMemberSelect(void) {
    return guarded(member_select);
}

CVNEXCEL_API int32_t fCurrencyReport(void) {
    return guarded(currency_report);
}

CVNEXCEL_API int32_t fCascade(void) {
    return guarded(cascade);
}

CVNEXCEL_API int32_t fSetDataNav(void) {
    return guarded(set_dataless_nav);
}

CVNEXCEL_API int32_t mSetDatalessNav(void) {
    return guarded(set_dataless_nav);
}
