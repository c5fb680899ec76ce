// The application object: the string table and the templates of the
// wizard's pages and the choice dialog.
#include "dt_app.hpp"

#include "filter_rules.hpp"

#include "cvn/winui/common_controls.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/dialog_template.hpp"

namespace cvn::dt {
namespace {

using winui::IDC_STATIC;
// Builds the wizard's pages and dialogs in code and registers them with the application's module.
// Each builder returns one template, made through page or modal, which fix the frame style that
// its kind shares. The constructor of CDTApp adds them all, so they are in place once get has been
// called for the first time. Control ids are unique within one template only: 1009 is the ">>"
// button on the column and sort pages but a group box in the login dialog, so a handler must know
// which dialog it serves.
constexpr std::uint32_t kPush = winui::BS_PUSHBUTTON | winui::WS_TABSTOP;
// Has no WS_TABSTOP, so the Tab key passes over these display fields.
constexpr std::uint32_t kReadOnly = winui::ES_AUTOHSCROLL | winui::ES_READONLY | winui::WS_BORDER;
// Leaves out LVS_SINGLESEL, so several rows can be selected unless a template adds that style.
constexpr std::uint32_t kListView =
    winui::WS_BORDER | winui::WS_TABSTOP | winui::LVS_REPORT | winui::LVS_SHOWSELALWAYS;

// Short names for the control classes, which keep each item on a row: id, class, text, style, then
// position and size.
constexpr const char* S = "static";
constexpr const char* B = "button";
constexpr const char* E = "edit";
constexpr const char* L = "listbox";
constexpr const char* C = "combobox";
constexpr const char* T = "treeview";
constexpr const char* V = "listview";

// A wizard page: a captioned child of the wizard's sheet.
winui::DialogTemplate page(int id, std::string caption, std::vector<winui::ItemTemplate> items) {
    // Pages share this size; filter_sheet_page is the exception and narrows its template
    // afterwards.
    return winui::dialog_template(id, std::move(caption), winui::WS_CHILD | winui::WS_CAPTION, 276, 160,
                                  std::move(items));
}

// A centred modal dialog with a system menu.
winui::DialogTemplate modal(int id, std::string caption, int cx, int cy,
                            std::vector<winui::ItemTemplate> items) {
    return winui::dialog_template(
        id, std::move(caption),
        winui::WS_CAPTION | winui::WS_SYSMENU | winui::DS_MODALFRAME | winui::DS_CENTER, cx, cy,
        std::move(items));
}

// Picture on the left, read-only text on the right. The text box starts empty and ends at 92 + 178
// = 270, which leaves the same margin of 6 as on the left.
winui::DialogTemplate info_page() {
    return page(
        kInfoPage, "Drill-Through Wizard",
        {
            // The picture control: the stand-in draws no bitmaps, so it names bitmap 140.
            {1062, S, "140", 0, 6, 6, 80, 140},
            {1045, E, "", winui::ES_MULTILINE | winui::ES_READONLY | winui::WS_BORDER, 92, 6, 178, 140},
        });
}

// Tree of available columns, buttons in the middle, list of selected columns. The list box takes
// an extended selection, in line with remove_columns accepting several indexes. It has no LBS_SORT
// style: its rows stand for display positions, and sorting them by text would break the link
// between a row and its entry in the list.
winui::DialogTemplate column_page() {
    return page(kColumnPage, "Select Columns and Display Order",
                {
                    {IDC_STATIC, S, "Report Name", 0, 6, 6, 50, 8},
                    {1047, E, "", kReadOnly, 60, 4, 210, 12},
                    {1014, S, "Available Columns", 0, 6, 22, 100, 8},
                    {1007, T, "",
                     winui::TVS_HASBUTTONS | winui::TVS_HASLINES | winui::TVS_LINESATROOT |
                         winui::TVS_SHOWSELALWAYS | winui::WS_BORDER | winui::WS_TABSTOP,
                     6, 32, 104, 120},
                    {1010, B, ">", kPush, 116, 40, 34, 14},
                    {1009, B, ">>", kPush, 116, 58, 34, 14},
                    {1011, B, "<", kPush, 116, 84, 34, 14},
                    {1012, B, "<<", kPush, 116, 102, 34, 14},
                    {1016, S, "Selected Columns", 0, 156, 22, 100, 8},
                    {1008, L, "",
                     winui::LBS_EXTENDEDSEL | winui::LBS_NOTIFY | winui::LBS_HASSTRINGS | winui::WS_VSCROLL |
                         winui::WS_HSCROLL | winui::WS_BORDER | winui::WS_TABSTOP,
                     156, 32, 114, 100},
                    {1013, B, "Move &Up", kPush, 156, 138, 54, 14},
                    {1015, B, "Move &Down", kPush, 216, 138, 54, 14},
                });
}

// Laid out like the column page, but with two list views that both allow several rows to be
// selected, as add_sorts and remove_sorts expect. Neither has a sorting style, because the order
// of the rows on the right is the sort priority. The lower buttons are 12 high instead of 14, so
// that the last one ends at 140 + 12 = 152, level with the left list.
winui::DialogTemplate sort_page() {
    return page(kSortPage, "Select Data Sort Order",
                {
                    {IDC_STATIC, S, "Report Name", 0, 6, 6, 50, 8},
                    {1058, E, "", kReadOnly, 60, 4, 210, 12},
                    {1050, V, "", kListView, 6, 22, 104, 130},
                    {1052, B, ">", kPush, 116, 30, 34, 14},
                    {1009, B, ">>", kPush, 116, 48, 34, 14},
                    {1053, B, "<", kPush, 116, 74, 34, 14},
                    {1054, B, "<<", kPush, 116, 92, 34, 14},
                    {1051, V, "", kListView, 156, 22, 114, 100},
                    {1055, B, "Move &Up", kPush, 156, 126, 54, 12},
                    {1056, B, "Move &Down", kPush, 216, 126, 54, 12},
                    {1057, B, "&Order By...", kPush, 156, 140, 114, 12},
                });
}

// One row can be selected at a time, so a condition shown in box 1022 belongs to a single column.
// That box is read-only here, while the box with the same id on the filter sheet page can be
// edited.
winui::DialogTemplate filter_page() {
    return page(
        kFilterPage, "Select Data Filters",
        {
            {1027, V, "", kListView | winui::LVS_SINGLESEL, 6, 6, 264, 90},
            {1024, B, "&Add ...", kPush, 6, 100, 60, 14},
            {1025, B, "&Clear", kPush, 72, 100, 60, 14},
            {1026, B, "C&lear All", kPush, 138, 100, 60, 14},
            {IDC_STATIC, S, "Condition", 0, 6, 118, 60, 8},
            {1022, E, "", winui::ES_MULTILINE | winui::ES_READONLY | winui::WS_VSCROLL | winui::WS_BORDER, 6,
             128, 264, 28},
        });
}

// The column box is sorted, but the operator box is not, so it keeps the order in which
// operators_for lists them. WS_GROUP on "And" and its absence on "Or" put both radio buttons in
// one group; with the style on both, choosing one would no longer clear the other.
winui::DialogTemplate filter_sheet_page() {
    winui::DialogTemplate t = page(
        kFilterSheetPage, "Filters",
        {
            {IDC_STATIC, S, "Column:", 0, 6, 8, 40, 8},
            {1028, C, "", winui::CBS_DROPDOWNLIST | winui::CBS_SORT | winui::WS_VSCROLL | winui::WS_TABSTOP,
             50, 6, 100, 60},
            {IDC_STATIC, S, "Operator:", 0, 6, 26, 40, 8},
            {1029, C, "", winui::CBS_DROPDOWNLIST | winui::WS_VSCROLL | winui::WS_TABSTOP, 50, 24, 100, 80},
            {IDC_STATIC, S, "Condition:", 0, 6, 44, 40, 8},
            {1030, E, "", winui::ES_AUTOHSCROLL | winui::WS_BORDER | winui::WS_TABSTOP, 50, 42, 170, 12},
            {1031, B, "...", kPush, 224, 42, 20, 12},
            {1010, B, "&Add", kPush, 6, 62, 50, 14},
            {1037, B, "Add Type", winui::BS_GROUPBOX | winui::WS_GROUP, 170, 58, 74, 24},
            {1033, B, "And", winui::BS_AUTORADIOBUTTON | winui::WS_GROUP | winui::WS_TABSTOP, 176, 68, 30,
             10},
            {1034, B, "Or", winui::BS_AUTORADIOBUTTON, 210, 68, 30, 10},
            {IDC_STATIC, S, "Filters:", 0, 6, 86, 40, 8},
            {1022, E, "", winui::ES_MULTILINE | winui::WS_VSCROLL | winui::WS_BORDER | winui::WS_TABSTOP, 6,
             96, 238, 56},
        });
    // The controls reach to 244 at most, for example 6 + 238 for the filter text, so 250 leaves a
    // margin of 6 where page's 276 would leave an empty strip.
    t.cx = 250;
    return t;
}

// Several values can be selected, which fits the list form made by join_values. The view sorts its
// rows by text, so a row number need not be the order in which a value was added. The caption is
// empty in the template. Help has its own id, 1064, and not IDHELP as in the two choice dialogs.
winui::DialogTemplate value_list_dialog() {
    return modal(kValueListDialog, "", 200, 140,
                 {
                     {1036, V, "", kListView | winui::LVS_SORTASCENDING, 6, 6, 130, 128},
                     {winui::IDOK, B, "&OK", winui::BS_DEFPUSHBUTTON | winui::WS_TABSTOP, 144, 6, 50, 14},
                     {winui::IDCANCEL, B, "&Cancel", kPush, 144, 24, 50, 14},
                     {1064, B, "&Help", kPush, 144, 42, 50, 14},
                 });
}

// The data source name is read-only and no tab stop, so Tab goes from the server name straight to
// the user. ES_PASSWORD masks what is typed in 1015. Ids 1009 and 1010 are a frame and a label
// here, not the buttons they are on the column page.
winui::DialogTemplate login_dialog() {
    constexpr std::uint32_t kEdit = winui::ES_AUTOHSCROLL | winui::WS_BORDER | winui::WS_TABSTOP;
    return modal(
        kLoginDialog, "Drill-Through Login", 220, 120,
        {
            {1000, S, "Brevane Server Name:", 0, 6, 8, 80, 8},
            {1001, E, "", kEdit, 90, 6, 120, 12},
            {1009, B, "Data Source Information", winui::BS_GROUPBOX | winui::WS_GROUP, 6, 24, 208, 66},
            {1010, S, "Data Source Name:", 0, 12, 38, 74, 8},
            {1002, E, "", kReadOnly, 90, 36, 118, 12},
            {1011, S, "User:", 0, 12, 54, 74, 8},
            {1014, E, "", kEdit, 90, 52, 118, 12},
            {1012, S, "Password:", 0, 12, 70, 74, 8},
            {1015, E, "", kEdit | winui::ES_PASSWORD, 90, 68, 118, 12},
            {winui::IDOK, B, "&OK", winui::BS_DEFPUSHBUTTON | winui::WS_TABSTOP, 40, 98, 50, 14},
            {winui::IDCANCEL, B, "&Cancel", kPush, 96, 98, 50, 14},
            {1065, B, "&Help", kPush, 152, 98, 50, 14},
        });
}

// There is no IDOK button: Execute, id 1043, is the default button, so the Enter key arrives as
// 1043 and a handler waiting for IDOK would miss it. The list styles are spelled out because
// kListView would bring in the report view.
winui::DialogTemplate report_choice_dialog() {
    return modal(kReportChoiceDialog, "Select Drill-Through Report", 220, 120,
                 {
                     {IDC_STATIC, S, "Available Reports", 0, 6, 6, 100, 8},
                     {1040, V, "",
                      winui::WS_BORDER | winui::WS_TABSTOP | winui::LVS_LIST | winui::LVS_SINGLESEL |
                          winui::LVS_SHOWSELALWAYS,
                      6, 16, 140, 98},
                     {1043, B, "&Execute", winui::BS_DEFPUSHBUTTON | winui::WS_TABSTOP, 154, 16, 60, 14},
                     {1044, B, "C&ustomize ...", kPush, 154, 34, 60, 14},
                     {winui::IDCANCEL, B, "&Cancel", kPush, 154, 52, 60, 14},
                     {winui::IDHELP, B, "&Help", kPush, 154, 70, 60, 14},
                 });
}

// A general list with one selectable row and an empty caption in the template. Unlike the report
// choice, it closes through the standard IDOK and IDCANCEL.
winui::DialogTemplate choice_dialog() {
    return modal(kChoiceDialog, "", 180, 100,
                 {
                     {1063, V, "", kListView | winui::LVS_SINGLESEL, 6, 6, 110, 88},
                     {winui::IDOK, B, "OK", winui::BS_DEFPUSHBUTTON | winui::WS_TABSTOP, 124, 6, 50, 14},
                     {winui::IDCANCEL, B, "Cancel", kPush, 124, 24, 50, 14},
                     {winui::IDHELP, B, "&Help", kPush, 124, 42, 50, 14},
                 });
}

}  // namespace

CDTApp& CDTApp::get() {
    // Built on the first call and only once, even when threads call at the same time; the
    // templates are registered during that call.
    static CDTApp app;
    return app;
}

CDTApp::CDTApp() : winui::App(kModuleName, "Drill-Through") {
    set_help_file(kHelpFile);
    // The base class is already constructed at this point, so its module can be filled here. A new
    // page or dialog needs a line below as well as its builder, since the builders are local to
    // this file and nothing else can reach them.
    winui::Module& m = module();
    m.add_string(kStrSocketsFailed, "Windows sockets initialization failed.");
    m.add_dialog(info_page());
    m.add_dialog(column_page());
    m.add_dialog(sort_page());
    m.add_dialog(login_dialog());
    m.add_dialog(report_choice_dialog());
    m.add_dialog(filter_page());
    m.add_dialog(filter_sheet_page());
    m.add_dialog(value_list_dialog());
    m.add_dialog(choice_dialog());
}

// With an empty `given`, the context is asked for its error when this runs and not when the
// failure happened, so call it before using the context again. The box offers OK only, which is
// why its answer is dropped.
void CDTApp::show_failure(winui::Hwnd owner, CVNDT_HANDLE context, std::string_view given) const {
    (void)message_box(owner, failure_text(context, given), winui::MB_OK | winui::MB_ICONERROR);
}

}  // namespace cvn::dt
