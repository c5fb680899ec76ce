// The command frame: the window to repaint, the pre-check, the instance
// entry, the sheet inputs, the result messages and the repaint.
#include "command_frame.hpp"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "addin_state.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/status.hpp"
#include "cvn/utf8_cut.hpp"
#include "cvn/winui/window_services.hpp"
#include "layer_imports.hpp"
#include "sheets.hpp"
#include "strings.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

namespace w = cvn::winui;

namespace {

constexpr std::uint16_t kMessageLevel = 4;
constexpr std::size_t kFormatted = 256;

bool is_repainted_class(const std::string& cls) {
    return cls.size() == 6 && strncasecmp(cls.c_str(), "EXCEL", 5) == 0 &&
           (cls[5] == '5' || cls[5] == '7' || cls[5] == '9');
}

// The window, then each child and each following sibling, depth first.
void repaint_tree(w::Hwnd win) {
    if (!w::is_window(win)) return;
    if (is_repainted_class(w::class_name(win))) (void)w::invalidate_rect(win, true);
    for (w::Hwnd child : w::children(win)) repaint_tree(child);
}

// "%s" of a message text filled with the sheet name, cut to 255 bytes at a
// character boundary. The text is formatted whole first: only then is the
// byte after the cut known, so a character the cut would split is dropped.
std::string with_sheet(const std::string& format, const char* sheet) {
    const char* name = sheet != nullptr ? sheet : "";
    const int needed = std::snprintf(nullptr, 0, format.c_str(), name);
    if (needed <= 0) return {};
    std::string text(static_cast<std::size_t>(needed), '\0');
    (void)std::snprintf(text.data(), text.size() + 1, format.c_str(), name);
    text.resize(cvn::cut_at_character(text, kFormatted - 1).size());
    return text;
}

}  // namespace

w::Hwnd foreground_to_repaint() {
    const w::Hwnd front = w::get_foreground_window();
    if (front == nullptr) return nullptr;
    const std::string cls = w::class_name(front);
    if (cls.size() == 6 && strncasecmp(cls.c_str(), "XLMAIN", 6) == 0) return nullptr;
    return front;
}

bool command_precheck() {
    if (state().version_char == '4') return true;
    HostValue answer;
    if (xl(XLC_ACTIVATE, answer, {}) != XLR_OK) return true;
    const bool refused = answer->kind == XLK_BOOL && answer->val.boolean == 0;
    return !refused;
}

void enter_instance() {
    scratch().empty();
    (void)lookup_instance();
}

void show_command_result(Status result, const char* sheet) {
    std::uint16_t id = 0;
    switch (result.code()) {
        case -23:
            id = kStrBadSelection;
            break;
        case -21:
            id = kStrNoActiveSheet;
            break;
        case -20:
            id = kStrSheetInfoError;
            break;
        case -19:
            id = kStrHostError;
            break;
        case -14:
            id = kStrNoDialog;
            break;
        case -13:
            id = kStrNoMemory;
            break;
        default:
            return;
    }
    std::string text = load_string(id);
    if (result.code() == -20) text = with_sheet(text, sheet);
    layer_message(result.code(), kMessageLevel, text.c_str());
}

void repaint_excel_windows(w::Hwnd remembered) {
    if (remembered != nullptr) repaint_tree(remembered);
}

Step SheetInputs::read(unsigned needs) {
    Step r = active_sheet_name(&sheet);
    if (!r.goes_on()) return r;
    if ((needs & kExtent) != 0) {
        r = document_extent(sheet.get(), &used, &used_area);
        have_used = r.goes_on();
        if (!r.goes_on()) return r;
    } else if ((needs & kUsedRange) != 0) {
        r = used_range(sheet.get(), &used, &used_area);
        have_used = r.goes_on();
        if (!r.goes_on()) return r;
    }
    if ((needs & kSelection) != 0) {
        r = selection(&sel);
    } else if ((needs & kActiveCell) != 0) {
        r = active_cell(&sel);
    }
    if ((needs & (kSelection | kActiveCell)) != 0) {
        have_sel = r.goes_on();
        if (!r.goes_on()) return r;
    }
    if ((needs & kAreaList) != 0) {
        CVN_ASSERT(have_sel);  // the area list is built from the selection read above
        CslRange* list = nullptr;
        r = area_list(*sel, &list, &area_count);
        areas.reset(list);
        if (!r.goes_on()) return r;
    }
    return Step::go_on();
}

void SheetInputs::release() {
    sheet.reset();
    areas.reset();
    area_count = 0;
    sel.reset();
    have_sel = false;
    // The used range's area list is the record's own.
    have_used = false;
    used = XlValue{};
}

CslRange SheetInputs::used_from_a1() const {
    CVN_ASSERT(have_used);  // only after a read that asked for the used range or extent
    CslRange r{};
    (void)range_of(used, &r, false);
    return r;
}

Step SheetInputs::range_by_rule(CslRange* range, std::uint32_t* flags) const {
    CVN_ASSERT(have_used && have_sel);  // only after a read that asked for both
    return selection_or_used(used, *sel, range, flags);
}

}  // namespace cvn::excel
