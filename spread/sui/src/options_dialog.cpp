// suiOptionsDialog: builds the options sheet over the records of the
// options block (with the Style page on a working copy of the database's
// style set when there are dimension styles), runs it, and on OK writes
// the pages back, activates the alias table and puts the copy in place.
#include <cstring>
#include <memory>

#include "cvn/export_guard.hpp"
#include "cvnapi.h"
#include "options_pages.hpp"
#include "sheetui_app.hpp"
#include "style_page.hpp"

namespace cvn::sheetui {
namespace {

// The database record's style set (a pointer in a packed record).
VicStyleSet* style_set_of(const CslDatabaseRecord* db) {
    if (db == nullptr) return nullptr;
    void* set = nullptr;
    std::memcpy(&set, reinterpret_cast<const char*>(db) + offsetof(CslDatabaseRecord, styles), sizeof set);
    return static_cast<VicStyleSet*>(set);
}

void set_style_set(CslDatabaseRecord* db, void* set) {
    std::memcpy(reinterpret_cast<char*>(db) + offsetof(CslDatabaseRecord, styles), &set, sizeof set);
}

// The Style page is shown for a connected sheet whose database has a
// style set with dimension styles.
bool shows_style_page(const CslOptionsDialogRecord& block) {
    const VicStyleSet* set = style_set_of(block.database);
    return block.context != nullptr && set != nullptr && set->dimensions != nullptr &&
           set->dimensionCount != 0 && set->dimensions[0] != nullptr;
}

// Frees a style-set copy (also one the store left half made).
void free_copy(void*& copy) {
    if (copy != nullptr) (void)vicFreeStyles(&copy);
    copy = nullptr;
}

// Clears the application object's hold on the running sheet on every path.
struct RunningSheet {
    explicit RunningSheet(CslOptionsDialogRecord* block) { CSheetUiApp::get().options_block = block; }
    ~RunningSheet() {
        CSheetUiApp::get().options_block = nullptr;
        CSheetUiApp::get().options_sheet = nullptr;
    }
    RunningSheet(const RunningSheet&) = delete;
    RunningSheet& operator=(const RunningSheet&) = delete;
};

std::int32_t run_options_sheet(CslOptionsDialogRecord& block, CVN_HINSTANCE instance, winui::Hwnd parent,
                               void*& copy) {
    CSheetUiApp& app = CSheetUiApp::get();
    RunningSheet running(&block);
    if (block.instance != nullptr) app.choose_help_file(block.instance->hostVersion);

    const bool with_style = shows_style_page(block);
    int start = app.start_page;
    if (!with_style) {
        if (start == kGlobalIndex)
            start = kStyleIndex;
        else if (start == kStyleIndex)
            start = kDisplayIndex;
    }
    COptionsSheet sheet(block, instance, parent, start);
    sheet.add_page(&sheet.display);
    sheet.add_page(&sheet.zoom);
    sheet.add_page(&sheet.mode);

    std::unique_ptr<CStylePage> style;
    CslDatabaseRecord* db = block.database;
    if (with_style) {
        const std::string label =
            field_text(db->server) + ":" + field_text(db->application) + ":" + field_text(db->database);
        if (vicCopyWorkingStyles(style_set_of(db), &copy) != 0) {
            free_copy(copy);
            return SUI_CANCELLED;
        }
        style = std::make_unique<CStylePage>(sheet, static_cast<VicStyleSet*>(copy), label);
        sheet.add_page(style.get());
    }
    sheet.add_page(&sheet.global);
    sheet.set_help_button(true);
    sheet.set_apply_button(false);
    sheet.on_help = [&app, &sheet](int) { (void)app.win_help(sheet.hwnd(), kOptionsHelp); };

    app.options_sheet = &sheet;
    (void)app.prepare_3d_look();
    const std::intptr_t result = sheet.do_modal();
    app.options_sheet = nullptr;
    if (result != winui::IDOK) {
        // Cancel, the close box, a page that ended the sheet or a sheet that
        // could not run: nothing changed, and the caller stores nothing.
        free_copy(copy);
        return SUI_CANCELLED;
    }

    sheet.global.apply(*block.global_options);
    CslSheetOptions& options = *block.sheet_options;
    sheet.display.apply(options);
    sheet.zoom.apply(options);
    sheet.mode.apply(options);
    options.dialog_result = 0;
    if (block.context != nullptr && !sheet.display.alias_table.empty())
        (void)CvnSetAlias(block.context, sheet.display.alias_table.c_str());  // its result is not checked
    if (style != nullptr) {
        static_cast<VicStyleSet*>(copy)->mask = style->mask();
        void* old = style_set_of(db);
        if (old != nullptr) (void)vicFreeStyles(&old);
        set_style_set(db, copy);
        copy = nullptr;
        (void)vicWriteStyles(db);
    }
    return SUI_CONFIRMED;
}

}  // namespace
}  // namespace cvn::sheetui

using namespace cvn::sheetui;

// Every end but OK answers 1 ("nothing done"), also a sheet that cannot
// run at all: the caller then stores nothing.
CVNSHEETUI_API int32_t suiOptionsDialog(CslOptionsDialogRecord* block, CVN_HINSTANCE instance, void* parent) {
    if (block == nullptr || block->sheet_options == nullptr || block->global_options == nullptr)
        return SUI_CANCELLED;
    void* copy = nullptr;
    return cvn::guard(
        {SUI_CANCELLED, SUI_CANCELLED},
        [&] { return run_options_sheet(*block, instance, static_cast<cvn::winui::Hwnd>(parent), copy); },
        [&copy](std::int32_t code) noexcept {
            free_copy(copy);
            return code;
        });
}
