// The options property sheet and its Display, Zoom, Mode and Global pages:
// one member per control value, loaded from the option records when the
// page object is built, exchanged with the controls when the page is shown
// and left, and written back by the apply step after OK. The pages see
// each other's members for their enabling rules.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "cvn/winui/framework.hpp"
#include "cvnsheetui.h"

namespace cvn::sheetui {

class COptionsSheet;
class CStylePage;

// What every options page does: the 3-D subclassing and its enabling rules
// at initialisation, the start page and the rules again on activation.
class COptionsPage : public winui::PropertyPage {
public:
    COptionsPage(COptionsSheet& sheet, int template_id, int index);

protected:
    bool on_init_dialog() override;
    bool on_set_active() override;
    // The page's enabling rules (init: at initialisation).
    virtual void apply_rules(bool init) = 0;
    // Enables each control of the list.
    void enable_items(std::initializer_list<int> ids, bool on) const;

    COptionsSheet& sheet_;
    int index_;
};

class CDisplayPage : public COptionsPage {
public:
    CDisplayPage(COptionsSheet& sheet, const CslSheetOptions& options);
    // Writes the page's values into the record (the old labels first into
    // their "previous" fields).
    void apply(CslSheetOptions& options) const;

    int indent = 0;  // radio position: indent - 1
    int suppress_missing = 0, suppress_zero = 0, suppress_underscore = 0;
    int use_styles = 0, adjust_columns = 0, sort_rows = 0, repeat_labels = 0;
    int latest_on = 0;
    std::string latest_member;
    std::string missing_label, noaccess_label;
    int use_aliases = 0, name_and_alias = 0;
    std::string alias_table;
    int wizard_options = 0;

protected:
    bool on_init_dialog() override;
    void do_data_exchange(winui::DataExchange& dx) override;
    void apply_rules(bool init) override;

private:
    void fill_alias_list();
    void fill_latest_list();
};

class CZoomPage : public COptionsPage {
public:
    CZoomPage(COptionsSheet& sheet, const CslSheetOptions& options);
    void apply(CslSheetOptions& options) const;

    int zoom_level = 0;  // radio position: level - 1
    int include_selection = 0, within_group = 0, remove_unselected = 0;

protected:
    void do_data_exchange(winui::DataExchange& dx) override;
    void apply_rules(bool init) override;
};

class CModePage : public COptionsPage {
public:
    CModePage(COptionsSheet& sheet, const CslSheetOptions& options);
    void apply(CslSheetOptions& options) const;
    bool free_form() const { return mode == 1; }

    int mode = 0;  // 0 advanced interpretation, 1 free-form, -1 neither radio on
    int template_retrieval = 0, update_mode = 0;
    int preserve_retrieve = 0, preserve_keep = 0, preserve_zoom = 0, formula_fill = 0;

protected:
    void do_data_exchange(winui::DataExchange& dx) override;
    void apply_rules(bool init) override;

private:
    bool suppressing() const;
    void free_form_state();
    void retain_rule();
};

class CGlobalPage : public COptionsPage {
public:
    CGlobalPage(COptionsSheet& sheet, const CslGlobalOptions& options);
    void apply(CslGlobalOptions& options) const;

    int right_mouse = 0, double_click = 0;
    int browse_linked = 0;  // 1062: the inverse of RetrieveOnDblClk
    int redizaroz = 0, save_prompt = 0, dataless_nav = 0;
    int error_level = 0;  // radio position: ErrorLevel - 1
    int display_unknowns = 0, route_messages = 0, purge_log = 0;

protected:
    void do_data_exchange(winui::DataExchange& dx) override;
    void apply_rules(bool init) override;
};

// The sheet: its pages, the context of the sheet and the client-API
// instance (for CvnFree).
class COptionsSheet : public winui::PropertySheet {
public:
    COptionsSheet(const CslOptionsDialogRecord& block, CVN_HINSTANCE instance, winui::Hwnd parent,
                  int start_page);

    CVN_HCTX context() const { return context_; }
    CVN_HINSTANCE instance() const { return instance_; }
    const CslOptionsDialogRecord& block() const { return block_; }

    CDisplayPage display;
    CZoomPage zoom;
    CModePage mode;
    CGlobalPage global;

private:
    const CslOptionsDialogRecord& block_;
    CVN_HCTX context_;
    CVN_HINSTANCE instance_;
};

// Copies text into a fixed field of size bytes: at most size - 1 bytes,
// never half a character, NUL-terminated.
void copy_field(char* field, std::size_t size, std::string_view text);

// A fixed text field of a record as a string (up to its first NUL).
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace cvn::sheetui
