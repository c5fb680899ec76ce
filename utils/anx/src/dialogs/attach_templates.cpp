// The templates of the assign, note, URL and re-assign file dialogs. The
// edits of the assign dialog's three kinds overlap: only the current kind's
// are shown.
#include "attach_dialogs.hpp"

namespace cvn::anx {

using namespace winui;

namespace {

// Builds the layouts of the attach dialogs as lists of controls and adds them to the library's
// module, where they are known by dialog id. The helpers keep equal parts equal: button() gives
// the common size, and note_template() makes both note dialogs. The dialog classes reach their
// controls through the same ids, so an id must agree on both sides. List order matters too, since
// it sets the tab order and ties each label to the control behind it.
constexpr std::uint32_t kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
// For texts of several lines. It has a vertical scroll bar and no ES_AUTOHSCROLL, so long lines
// wrap at the edit's width.
constexpr std::uint32_t kMultiLine = ES_MULTILINE | WS_VSCROLL | WS_BORDER | WS_TABSTOP;
constexpr std::uint32_t kLine = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// Read-only but still a tab stop, so a long member combination can be scrolled and copied from the
// keyboard.
constexpr std::uint32_t kCombination = ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP;

// The size is fixed at 50 x 14 dialog units. The default button, which answers the Enter key, is
// OK in each dialog built here.
ItemTemplate button(int id, const char* text, int x, int y, bool def = false) {
    return {id, "button", text, (def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP, x, y, 50, 14};
}

// The note dialogs: 105 edits, 108 shows (a read-only edit).
DialogTemplate note_template(int id, const char* caption, bool view) {
    DialogTemplate t{id, caption, kDialogStyle, 0, 0, 260, 150, {}};
    // Each label stands directly before its edit, because the letter marked with & in a static
    // text moves the focus to the next control that can take it.
    t.items = {
        {IDC_STATIC, "static", "Popis &buňky:", SS_LEFT, 6, 6, 180, 8},
        {kIdNoteEdit, "edit", "", kMultiLine | (view ? ES_READONLY : 0), 6, 16, 190, 90},
        {IDC_STATIC, "static", "&Kombinace členů:", SS_LEFT, 6, 112, 180, 8},
        {kIdCombination, "edit", "", kCombination, 6, 122, 190, 12},
        button(IDOK, "OK", 204, 16, true),
        button(IDCANCEL, "Zrušit", 204, 34),
        button(kIdNoteHelp, "&Nápověda", 204, 52),
    };
    return t;
}

}  // namespace

void add_attach_templates(Module& module) {
    DialogTemplate assign{kDlgAssign, "Přiřazení propojeného objektu", kDialogStyle, 0, 0, 300, 200, {}};
    // WS_GROUP on the first radio opens the group and the one on the note label closes it. That
    // keeps exactly three radios exclusive; without the second, the group would run on into the
    // later controls.
    assign.items = {
        {IDC_STATIC, "button", "Typ přiřazení", BS_GROUPBOX, 6, 4, 230, 28},
        {kIdRadioNote, "button", "Popis &buňky", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 12, 16, 70, 10},
        {kIdRadioFile, "button", "&Soubor", BS_AUTORADIOBUTTON, 88, 16, 60, 10},
        {kIdRadioUrl, "button", "&Adresa URL", BS_AUTORADIOBUTTON, 154, 16, 70, 10},
        // note
        {kIdNoteLabel, "static", "Popis buňk&y:", SS_LEFT | WS_GROUP, 6, 38, 200, 8},
        {kIdNoteEdit, "edit", "", kMultiLine, 6, 48, 230, 100},
        // file
        {kIdPathLabel, "static", "&Jméno souboru:", SS_LEFT, 6, 38, 200, 8},
        {kIdPathEdit, "edit", "", kLine, 6, 48, 176, 12},
        {kIdBrowse, "button", "&Procházet...", BS_PUSHBUTTON | WS_TABSTOP, 186, 47, 50, 14},
        {kIdFileDescriptionLabel, "static", "Pop&is souboru:", SS_LEFT, 6, 66, 200, 8},
        {kIdFileDescription, "edit", "", kMultiLine, 6, 76, 230, 40},
        // URL
        {kIdUrlLabel, "static", "&Umístění:", SS_LEFT, 6, 38, 200, 8},
        {kIdUrlEdit, "edit", "", kLine, 6, 48, 230, 12},
        {kIdUrlDescriptionLabel, "static", "Popis adresy U&RL:", SS_LEFT, 6, 66, 200, 8},
        {kIdUrlDescription, "edit", "", kMultiLine, 6, 76, 230, 40},
        // all
        {IDC_STATIC, "static", "&Kombinace členů:", SS_LEFT, 6, 156, 200, 8},
        {kIdCombination, "edit", "", kCombination, 6, 166, 230, 12},
        button(IDOK, "OK", 244, 8, true),
        button(IDCANCEL, "Zrušit", 244, 26),
        button(kIdAssignHelp, "&Nápověda", 244, 44),
    };
    module.add_dialog(assign);

    // The two note dialogs share one layout and its control ids, so AnxNoteDlg serves both and
    // just picks the id.
    module.add_dialog(note_template(kDlgNoteEdit, "Úprava popisu buňky", false));
    module.add_dialog(note_template(kDlgNoteView, "Zobrazení popisu buňky", true));

    // Uses the URL edits' ids from the assign dialog again; that is no conflict, since ids have to
    // be unique within one dialog.
    DialogTemplate url{kDlgUrl, "Úprava adresy URL", kDialogStyle, 0, 0, 260, 130, {}};
    url.items = {
        {IDC_STATIC, "static", "&Umístění:", SS_LEFT, 6, 6, 180, 8},
        {kIdUrlEdit, "edit", "", kLine, 6, 16, 190, 12},
        {IDC_STATIC, "static", "Popis adresy U&RL:", SS_LEFT, 6, 34, 180, 8},
        {kIdUrlDescription, "edit", "", kMultiLine, 6, 44, 190, 40},
        {IDC_STATIC, "static", "&Kombinace členů:", SS_LEFT, 6, 92, 180, 8},
        {kIdCombination, "edit", "", kCombination, 6, 102, 190, 12},
        button(IDOK, "OK", 204, 16, true),
        button(IDCANCEL, "Zrušit", 204, 34),
        button(kIdUrlHelp, "&Nápověda", 204, 52),
    };
    module.add_dialog(url);

    // The old-style open dialog with the file's description below it.
    DialogTemplate open{kDlgReassignFile, "Otevření", kDialogStyle, 0, 0, 280, 170, {}};
    // The kOpen ids belong to the common open dialog, which finds its own controls by them. The
    // description edit is the addition, and AnxExtDlgFileOpen::hook serves it by its id.
    open.items = {
        {IDC_STATIC, "static", "Název &souboru:", SS_LEFT, 6, 6, 90, 8},
        {kOpenFileName, "edit", "", kLine, 6, 16, 120, 12},
        {IDC_STATIC, "static", "Typ s&ouborů:", SS_LEFT, 6, 100, 120, 8},
        {kOpenFileTypes, "combobox", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 6, 110, 120, 60},
        {IDC_STATIC, "static", "Slo&žky:", SS_LEFT, 134, 6, 90, 8},
        {kOpenDirText, "static", "", SS_LEFT, 134, 16, 90, 8},
        {kOpenDirList, "listbox", "", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 134, 28, 90, 68},
        {IDC_STATIC, "static", "&Jednotky:", SS_LEFT, 134, 100, 90, 8},
        {kOpenDriveList, "combobox", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 134, 110, 90, 60},
        {kOpenReadOnly, "button", "&Pouze pro čtení", BS_AUTOCHECKBOX | WS_TABSTOP, 230, 62, 46, 20, true},
        {kIdFileDescriptionLabel, "static", "P&opis souboru:", SS_LEFT, 6, 130, 120, 8},
        {kIdFileDescription, "edit", "", kLine, 6, 140, 218, 12},
        button(IDOK, "OK", 230, 6, true),
        button(IDCANCEL, "Zrušit", 230, 24),
    };
    module.add_dialog(open);
}

}  // namespace cvn::anx
