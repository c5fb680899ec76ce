// The Display, Zoom, Mode and Global pages: loading from the records, the
// exchange with their controls, the enabling rules across the pages, the
// alias and latest-period lists, and writing back after OK.
#include "options_pages.hpp"

#include <cstring>
#include <vector>

#include "cvn/utf8_cut.hpp"
#include "cvn/winui/controls.hpp"
#include "cvnapi.h"
#include "cvnoutline.h"
#include "sheetui_app.hpp"

namespace cvn::sheetui {
namespace {

using namespace winui;

// The records may hold any non-zero value for a set flag, while page rules compare with 1, as in
// preserve_retrieve == 1, so loaded flags are brought to 0 or 1.
int flag(std::int32_t v) {
    return v != 0 ? 1 : 0;
}

// A radio position from a 1-based value, -1 (none on) when out of range.
int radio_of(int value, int count) {
    // With a count of 3, value 3 gives position 2, while 0 and 4 give -1. The apply methods skip
    // -1, so an out-of-range value in the record survives OK unless a radio is picked.
    return value >= 1 && value <= count ? value - 1 : -1;
}

// The time dimension's tag in the dimension information record.
constexpr std::uint16_t kTimeDimensionTag = 3;

// The level-0 member query of the latest-period list.
constexpr std::uint32_t kQueryLevel = 10;

}  // namespace

// The text is cut to at most size - 1 bytes and the rest is zeroed, so the field ends in a zero
// and keeps nothing of a longer old text. "Q1" in a field of 9 bytes gives 2 bytes of text and 7
// zeros. A size of 0 returns at once, since size - 1 would wrap round to a huge value.
void copy_field(char* field, std::size_t size, std::string_view text) {
    if (size == 0) return;
    const std::size_t n = cvn::cut_at_character(text, size - 1).size();
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

// ---- every page -------------------------------------------------------------

COptionsPage::COptionsPage(COptionsSheet& sheet, int template_id, int index)
    : PropertyPage(CSheetUiApp::get(), template_id), sheet_(sheet), index_(index) {}

bool COptionsPage::on_init_dialog() {
    (void)CSheetUiApp::get().subclass_3d(hwnd());
    PropertyPage::on_init_dialog();
    apply_rules(true);
    return true;
}

bool COptionsPage::on_set_active() {
    // The page is remembered in the application object, so the next options sheet can start on it.
    // The rules run again on each activation, as the settings they depend on may have been changed
    // on another page meanwhile.
    CSheetUiApp::get().start_page = index_;
    apply_rules(false);
    return true;
}

void COptionsPage::enable_items(std::initializer_list<int> ids, bool on) const {
    for (int id : ids) enable_item(id, on);
}

// ---- Display ------------------------------------------------------------------

CDisplayPage::CDisplayPage(COptionsSheet& sheet, const CslSheetOptions& o)
    : COptionsPage(sheet, kDisplayPage, kDisplayIndex),
      indent(radio_of(o.indent, 3)),
      suppress_missing(flag(o.suppress_missing)),
      suppress_zero(flag(o.suppress_zero)),
      suppress_underscore(flag(o.suppress_underscore)),
      use_styles(flag(o.use_styles)),
      adjust_columns(flag(o.adjust_columns)),
      sort_rows(flag(o.sort_rows)),
      repeat_labels(flag(o.repeat_labels)),
      latest_on(flag(o.latest_on)),
      latest_member(field_text(o.latest_member)),
      missing_label(field_text(o.missing_label)),
      noaccess_label(field_text(o.noaccess_label)),
      use_aliases(flag(o.use_aliases)),
      name_and_alias(flag(o.name_and_alias)),
      alias_table(field_text(o.alias_table)),
      wizard_options(flag(o.wizard_options)) {}

bool CDisplayPage::on_init_dialog() {
    // do_data_exchange touches the two lists just when saving, so the page fills and selects them
    // itself, before the base class sets up the other controls and the rules run.
    fill_alias_list();
    fill_latest_list();
    return COptionsPage::on_init_dialog();
}

void CDisplayPage::do_data_exchange(DataExchange& dx) {
    dx.radio(1011, indent);
    dx.check(1036, suppress_missing);
    dx.check(1038, suppress_zero);
    dx.check(1039, suppress_underscore);
    dx.check(1043, use_styles);
    dx.check(1044, adjust_columns);
    dx.check(1063, sort_rows);
    dx.check(1075, repeat_labels);
    dx.check(1303, latest_on);
    // The lists are filled and selected by the page itself. A list with no
    // entries (not connected, no time dimension, a failed query) keeps the
    // loaded member name instead of wiping it.
    if (dx.saving() && send_dlg_item_message(hwnd(), 1320, CB_GETCOUNT) > 0)
        dx.cb_string(1320, latest_member);
    dx.text(1032, missing_label);
    dx.text(1034, noaccess_label);
    dx.check(1040, use_aliases);
    dx.check(1064, name_and_alias);
    if (dx.saving()) dx.cb_string(1041, alias_table);
    dx.check(1102, wizard_options);
}

void CDisplayPage::fill_alias_list() {
    const Hwnd list = item(1041);
    const CVN_HCTX ctx = sheet_.context();
    if (ctx != nullptr) {
        std::uint16_t count = 0;
        char* tables = nullptr;
        // A listing that fails part-way keeps what it read.
        (void)CvnListAliases(ctx, &count, &tables);
        if (tables != nullptr) {
            for (std::uint16_t i = 0; i < count; ++i) {
                // The names lie in one block of equal slots: name 2 starts at 2 *
                // CVN_ALIAS_TABLE_SLOT. strnlen stops at the end of the slot for a name that fills
                // it without a terminating zero.
                const char* slot = tables + static_cast<std::size_t>(i) * CVN_ALIAS_TABLE_SLOT;
                const std::string name(slot, strnlen(slot, CVN_ALIAS_TABLE_SLOT));
                // The loaded table is left out here and added at the end, so it appears once, and
                // appears even when the listing failed or does not contain it.
                if (name != alias_table)
                    send_message(list, CB_ADDSTRING, 0, reinterpret_cast<LParam>(name.c_str()));
            }
            (void)CvnFree(sheet_.instance(), tables);
        }
        // Without a stored table the active one is selected. A search that finds nothing answers
        // -1, and CB_SETCURSEL with -1 leaves the list without a selection.
        if (alias_table.empty()) {
            char* active = nullptr;
            if (CvnGetAlias(ctx, &active) == 0 && active != nullptr)
                send_message(
                    list, CB_SETCURSEL,
                    static_cast<WParam>(send_message(list, CB_FINDSTRINGEXACT, static_cast<WParam>(-1),
                                                     reinterpret_cast<LParam>(active))));
            if (active != nullptr) (void)CvnFree(sheet_.instance(), active);
        }
    } else {
        enable_window(list, false);
    }
    if (!alias_table.empty()) {
        // CB_ADDSTRING answers with the index the entry received, which in a sorted list need not
        // be the last, so that index is the one selected.
        const LResult at = send_message(list, CB_ADDSTRING, 0, reinterpret_cast<LParam>(alias_table.c_str()));
        send_message(list, CB_SETCURSEL, static_cast<WParam>(at));
    }
}

void CDisplayPage::fill_latest_list() {
    const Hwnd list = item(1320);
    const CVN_HCTX ctx = sheet_.context();
    if (ctx == nullptr) {
        enable_window(list, false);
        return;
    }
    CVN_HOUTLINE outline = nullptr;
    CvnObjectDef def{};
    if (CvnOtlOpenOutlineQuery(ctx, &def, &outline) != 0 || outline == nullptr) return;
    // From here on no path returns early, because the outline has to be closed at the end.
    std::uint32_t count = 0;
    CvnDimInfo* dims = nullptr;
    if (CvnGetDimensionInfo(ctx, nullptr, &count, &dims) == 0) {
        std::string time;
        bool found = false;
        for (std::uint32_t i = 0; dims != nullptr && i < count && !found; ++i) {
            std::uint16_t tag = 0;
            // The tag is copied byte by byte because the field may lie at an unaligned address in
            // the record.
            std::memcpy(&tag, reinterpret_cast<const char*>(&dims[i]) + offsetof(CvnDimInfo, word87),
                        sizeof tag);
            if (tag == kTimeDimensionTag) {
                // The name is copied because the dimension records are freed before the query is
                // built.
                time.assign(dims[i].name, strnlen(dims[i].name, sizeof dims[i].name));
                found = true;
            }
        }
        if (dims != nullptr) (void)CvnFree(sheet_.instance(), dims);
        if (!found) {
            enable_window(list, false);
            set_item_text(1321, app().load_string(kStrNoTimeDimension));
        } else {
            // For a time dimension named "Year" this gives "lev0,Year". The query record merely
            // points to both strings, so they must live until the query has returned.
            const std::string level = "lev0," + time;
            CvnMemberQueryRec query{};
            query.query_type = kQueryLevel;
            query.options = 0;
            query.dimension = time.c_str();
            query.arg1 = level.c_str();
            CvnMemberQueryCounts counts{};
            CVN_HMEMBER* members = nullptr;
            if (CvnOtlQueryMembers(outline, nullptr, &query, &counts, &members) == 0) {
                for (std::uint32_t i = 0; members != nullptr && i < counts.returned; ++i) {
                    CvnMemberInfo* info = nullptr;
                    if (CvnOtlGetMemberInfo(outline, members[i], &info) == 0 && info != nullptr) {
                        const std::string name(info->head.name,
                                               strnlen(info->head.name, sizeof info->head.name));
                        send_message(list, CB_ADDSTRING, 0, reinterpret_cast<LParam>(name.c_str()));
                    }
                    // The block is freed apart from the success check, so one handed out by a
                    // failed call is released too.
                    if (info != nullptr) (void)CvnFree(sheet_.instance(), info);
                }
                if (send_message(list, CB_GETCOUNT) > 0) {
                    LResult at = send_message(list, CB_FINDSTRINGEXACT, static_cast<WParam>(-1),
                                              reinterpret_cast<LParam>(latest_member.c_str()));
                    // When the loaded member is not in the list the first entry is selected, and
                    // OK then stores that one as the latest member.
                    send_message(list, CB_SETCURSEL, static_cast<WParam>(at >= 0 ? at : 0));
                }
                if (members != nullptr) (void)CvnOtlFreeMembers(outline, counts.returned, members);
            }
        }
    }
    (void)CvnOtlCloseOutline(outline);
}

void CDisplayPage::apply_rules(bool init) {
    const CModePage& m = sheet_.mode;
    if (init) enable_item(1063, false);
    // While retain-on-retrieval is set, the two suppress boxes are off; the Mode page does the
    // reverse and disables its retain box while either suppression is set. In free form the last
    // line of this method turns both suppress boxes on again, so the order of the calls matters.
    enable_items({1036, 1038}, m.preserve_retrieve != 1);
    const bool advanced = !m.free_form();
    enable_items({1033, 1034, 1039, 1043, 1064, 1075, 1102, 1115}, advanced);
    enable_item(1063, !advanced);
    if (!advanced) enable_items({1036, 1038}, true);
}

void CDisplayPage::apply(CslSheetOptions& o) const {
    // Positions 0 to 2 are stored as 1 to 3; -1, no radio on, leaves the record's value alone.
    if (indent >= 0) o.indent = static_cast<std::int16_t>(indent + 1);
    o.suppress_missing = suppress_missing;
    o.suppress_zero = suppress_zero;
    o.suppress_underscore = suppress_underscore;
    o.use_styles = use_styles;
    o.adjust_columns = adjust_columns;
    o.sort_rows = sort_rows;
    o.repeat_labels = repeat_labels;
    o.latest_on = latest_on;
    copy_field(o.latest_member, sizeof o.latest_member, latest_member);
    // The label in force until now moves to the prev_ field, which has to happen before the next
    // line overwrites it. The no-access label below goes the same way.
    std::memcpy(o.prev_missing_label, o.missing_label, sizeof o.missing_label);
    copy_field(o.missing_label, sizeof o.missing_label, missing_label);
    std::memcpy(o.prev_noaccess_label, o.noaccess_label, sizeof o.noaccess_label);
    copy_field(o.noaccess_label, sizeof o.noaccess_label, noaccess_label);
    o.use_aliases = use_aliases;
    o.name_and_alias = name_and_alias;
    copy_field(o.alias_table, sizeof o.alias_table, alias_table);
    o.wizard_options = wizard_options;
}

// ---- Zoom -----------------------------------------------------------------------

CZoomPage::CZoomPage(COptionsSheet& sheet, const CslSheetOptions& o)
    : COptionsPage(sheet, kZoomPage, kZoomIndex),
      zoom_level(radio_of(o.zoom_level, 7)),
      include_selection(flag(o.include_selection)),
      within_group(flag(o.within_group)),
      remove_unselected(flag(o.remove_unselected)) {}

void CZoomPage::do_data_exchange(DataExchange& dx) {
    dx.radio(1015, zoom_level);
    dx.check(1026, include_selection);
    dx.check(1027, within_group);
    dx.check(1028, remove_unselected);
}

void CZoomPage::apply_rules(bool) {
    const CModePage& m = sheet_.mode;
    if (!m.free_form()) {
        enable_items({1015, 1016, 1017, 1018, 1019, 1020, 1021, 1027}, true);
    } else {
        // Free form turns off all seven level radios and the within-group box. The first two
        // radios come back unless template retrieval is on, so the general call has to run first.
        enable_items({1015, 1016, 1017, 1018, 1019, 1020, 1021, 1027}, false);
        if (m.template_retrieval != 1) enable_items({1015, 1016}, true);
    }
    // Remove-unselected is off when both retain flags are set; either flag alone does not disable
    // it. retain_rule on the Mode page is the counterpart: it disables the zoom box 1007 while
    // remove_unselected is set.
    enable_item(1028, !(m.preserve_retrieve == 1 && m.preserve_zoom == 1));
}

void CZoomPage::apply(CslSheetOptions& o) const {
    if (zoom_level >= 0) o.zoom_level = static_cast<std::int16_t>(zoom_level + 1);
    o.include_selection = include_selection;
    o.within_group = within_group;
    o.remove_unselected = remove_unselected;
}

// ---- Mode -----------------------------------------------------------------------

CModePage::CModePage(COptionsSheet& sheet, const CslSheetOptions& o)
    : COptionsPage(sheet, kModePage, kModeIndex),
      mode(o.free_form != 0 ? 1 : 0),
      template_retrieval(flag(o.template_retrieval)),
      update_mode(flag(o.update_mode)),
      preserve_retrieve(flag(o.preserve_retrieve)),
      preserve_keep(flag(o.preserve_keep)),
      preserve_zoom(flag(o.preserve_zoom)),
      formula_fill(flag(o.formula_fill)) {
    // Leaving free form undoes free_form_state: 1003 goes off and 1009 on. With a suppression set
    // on the Display page the retain boxes are not touched and so stay disabled.
    on_command(1000, BN_CLICKED, [this] {
        enable_item(1003, false);
        enable_item(1009, true);
        if (!suppressing()) {
            enable_item(1005, true);
            retain_rule();
        }
    });
    on_command(1002, BN_CLICKED, [this] { free_form_state(); });
    on_command(1005, BN_CLICKED, [this] { retain_rule(); });
    on_command(1007, BN_CLICKED, [this] { enable_item(1215, item_checked(1007)); });
}

void CModePage::do_data_exchange(DataExchange& dx) {
    dx.radio(1000, mode);
    dx.check(1003, template_retrieval);
    dx.check(1009, update_mode);
    dx.check(1005, preserve_retrieve);
    dx.check(1006, preserve_keep);
    dx.check(1007, preserve_zoom);
    dx.check(1215, formula_fill);
}

bool CModePage::suppressing() const {
    // The Display page's members are read, not its boxes, as those belong to the window of another
    // page.
    const CDisplayPage& d = sheet_.display;
    return d.suppress_missing != 0 || d.suppress_zero != 0;
}

void CModePage::free_form_state() {
    // The member is zeroed together with the box because the Display and Zoom rules test the
    // member. Going back to the other mode does not restore the check, so the user has to set it
    // again.
    check_item(1005, false);
    preserve_retrieve = 0;
    enable_item(1003, true);
    enable_items({1009, 1005, 1006, 1007, 1215}, false);
}

// The rule of the retain-on-retrieval box (1005) over its three dependants.
void CModePage::retain_rule() {
    // The boxes form a chain: 1005 opens 1006 and 1007, and 1007 opens 1215. Disabling a box does
    // not clear its check, so the choice is still there when the box is enabled again.
    if (item_checked(1005)) {
        enable_item(1006, true);
        if (sheet_.zoom.remove_unselected == 0) {
            enable_item(1007, true);
            enable_item(1215, item_checked(1007));
        } else {
            enable_items({1007, 1215}, false);
        }
    } else {
        enable_items({1006, 1007, 1215}, false);
    }
}

void CModePage::apply_rules(bool init) {
    if (init) enable_item(1003, false);
    // Free form is tested first and wins over suppression, because it also unchecks the retain
    // box. The base class must have set the controls before this runs, since the radio and the
    // boxes are read from the window.
    if (item_checked(1002)) {
        free_form_state();
    } else if (suppressing()) {
        enable_items({1005, 1006, 1007, 1215}, false);
    } else {
        enable_items({1005, 1006, 1007, 1215}, true);
        if (!item_checked(1005)) {
            enable_items({1006, 1007, 1215}, false);
        } else {
            // On activation formula fill follows the zoom box's check even
            // while remove-unselected-groups keeps the zoom box itself off
            // (a click on 1005 disables both instead).
            enable_item(1007, sheet_.zoom.remove_unselected == 0);
            enable_item(1215, item_checked(1007));
        }
    }
}

void CModePage::apply(CslSheetOptions& o) const {
    if (mode >= 0) o.free_form = mode;
    o.template_retrieval = template_retrieval;
    o.update_mode = update_mode;
    o.preserve_retrieve = preserve_retrieve;
    o.preserve_keep = preserve_keep;
    o.preserve_zoom = preserve_zoom;
    o.formula_fill = formula_fill;
}

// ---- Global ---------------------------------------------------------------------

CGlobalPage::CGlobalPage(COptionsSheet& sheet, const CslGlobalOptions& g)
    : COptionsPage(sheet, kGlobalPage, kGlobalIndex),
      right_mouse(flag(g.right_mouse)),
      double_click(flag(g.double_click)),
      browse_linked(g.retrieve_dblclk != 0 ? 0 : 1),
      redizaroz(flag(g.redizaroz)),
      save_prompt(flag(g.save_prompt)),
      dataless_nav(flag(g.dataless_nav)),
      error_level(radio_of(g.message_level, 4)),
      display_unknowns(flag(g.display_unknowns)),
      route_messages(flag(g.route_messages)),
      purge_log(flag(g.purge_log)) {
    on_command(1048, BN_CLICKED, [this] { enable_item(1062, item_checked(1048)); });
    on_command(1306, BN_CLICKED, [this] {
        const CslInstance* inst = sheet_.block().instance;
        std::string help;
        if (inst != nullptr) help.assign(inst->help_file, strnlen(inst->help_file, sizeof inst->help_file));
        (void)CSheetUiApp::get().run_addin_manager(help.c_str());  // its failure is not reported
    });
}

void CGlobalPage::do_data_exchange(DataExchange& dx) {
    dx.check(1047, right_mouse);
    dx.check(1048, double_click);
    dx.check(1062, browse_linked);
    dx.check(1050, redizaroz);
    dx.check(1064, save_prompt);
    dx.check(1052, dataless_nav);
    dx.radio(1054, error_level);
    dx.check(1058, display_unknowns);
    dx.check(1059, route_messages);
    dx.check(1060, purge_log);
}

void CGlobalPage::apply_rules(bool) {
    const bool free_form = sheet_.mode.free_form();
    enable_item(1052, !free_form);
    // The member double_click is used here, not the box; a click on the box 1048 is followed at
    // once by its own handler.
    enable_item(1062, !free_form && double_click != 0);
}

void CGlobalPage::apply(CslGlobalOptions& g) const {
    g.double_click = double_click;
    // The record's flag has the opposite sense of the box: retrieve_dblclk 0 loads as
    // browse_linked 1, and a checked box is stored as 0 again.
    g.retrieve_dblclk = browse_linked != 0 ? 0 : 1;
    g.right_mouse = right_mouse;
    g.redizaroz = redizaroz;
    g.route_messages = route_messages;
    g.display_unknowns = display_unknowns;
    g.purge_log = purge_log;
    if (error_level >= 0) g.message_level = static_cast<std::int16_t>(error_level + 1);
    g.save_prompt = save_prompt;
    g.dataless_nav = dataless_nav;
    static constexpr std::int16_t kThreshold[] = {2, 3, 4, 9};
    // The threshold follows from the level just stored: radio position 2 gives message_level 3 and
    // threshold 4, position 3 gives level 4 and threshold 9. With no radio on, the level already
    // in the record is used, and if that lies outside 1 to 4 the threshold stays as it was.
    if (g.message_level >= 1 && g.message_level <= 4) g.message_threshold = kThreshold[g.message_level - 1];
    g.dialog_result = 0;
}

// ---- the sheet --------------------------------------------------------------------

COptionsSheet::COptionsSheet(const CslOptionsDialogRecord& block, CVN_HINSTANCE instance, Hwnd parent,
                             int start_page)
    : PropertySheet(CSheetUiApp::get(), CSheetUiApp::get().load_string(kStrOptionsCaption), parent,
                    start_page),
      display(*this, *block.sheet_options),
      zoom(*this, *block.sheet_options),
      mode(*this, *block.sheet_options),
      global(*this, *block.global_options),
      block_(block),
      context_(block.context),
      instance_(instance) {}

}  // namespace cvn::sheetui
