// The command frame: the window to repaint, the pre-check, the instance
// entry, the sheet inputs, the result messages and the repaint.
#include "command_frame.hpp"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "addin_state.hpp"
#include "cvn/winui/window.hpp"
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
// character boundary.
std::string with_sheet(const std::string& format, const char* sheet) {
    char buffer[kFormatted];
    std::snprintf(buffer, sizeof buffer, format.c_str(), sheet != nullptr ? sheet : "");
    std::size_t n = std::strlen(buffer);
    if (n == kFormatted - 1) {
        while (n > 0 && (static_cast<unsigned char>(buffer[n]) & 0xC0) == 0x80) --n;
        buffer[n] = '\0';
    }
    return buffer;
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
    XlValue answer{};
    if (xl(XLC_ACTIVATE, &answer, {}) != XLR_OK) return true;
    const bool refused = answer.kind == XLK_BOOL && answer.val.boolean == 0;
    xl_free(&answer);
    return !refused;
}

void enter_instance() {
    scratch().empty();
    (void)lookup_instance();
}

void show_command_result(std::int32_t result, const char* sheet) {
    std::uint16_t id = 0;
    switch (result) {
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
    if (result == -20) text = with_sheet(text, sheet);
    layer_message(result, kMessageLevel, text.c_str());
}

void repaint_excel_windows(w::Hwnd remembered) {
    if (remembered != nullptr) repaint_tree(remembered);
}

int SheetInputs::read(unsigned needs) {
    int r = active_sheet_name(&sheet);
    if (r != -1) return r;
    if ((needs & kExtent) != 0) {
        r = document_extent(sheet, &used, &used_area);
        have_used = r == -1;
        if (r != -1) return r;
    } else if ((needs & kUsedRange) != 0) {
        r = used_range(sheet, &used, &used_area);
        have_used = r == -1;
        if (r != -1) return r;
    }
    if ((needs & kSelection) != 0) {
        r = selection(&sel);
    } else if ((needs & kActiveCell) != 0) {
        r = active_cell(&sel);
    }
    if ((needs & (kSelection | kActiveCell)) != 0) {
        have_sel = r == -1;
        if (r != -1) return r;
    }
    if ((needs & kAreaList) != 0) {
        r = area_list(sel, &areas, &area_count);
        if (r != -1) return r;
    }
    return -1;
}

void SheetInputs::release() {
    layer_free(sheet);
    sheet = nullptr;
    layer_free(areas);
    areas = nullptr;
    area_count = 0;
    if (have_sel) xl_free(&sel);
    have_sel = false;
    sel = XlValue{};
    // The used range's area list is the record's own.
    have_used = false;
    used = XlValue{};
}

CslRange SheetInputs::used_from_a1() const {
    CslRange r{};
    (void)range_of(used, &r, false);
    return r;
}

int SheetInputs::range_by_rule(CslRange* range, std::uint32_t* flags) const {
    return selection_or_used(used, sel, range, flags);
}

}  // namespace cvn::excel
