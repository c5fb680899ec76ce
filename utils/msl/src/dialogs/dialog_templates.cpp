// The templates of the small dialogs: controls, ids, captions and styles as
// the dialogs use them; the layout is this library's own.
#include "cvn/winui/controls.hpp"
#include "cvn/winui/dialog_template.hpp"
#include "small_dialogs.hpp"
#include "subset_dialog.hpp"

namespace cvn::msl {

namespace {

using winui::ItemTemplate;

// Check boxes, radio buttons and lists get their own styles further down, next to the dialogs that
// need them.
constexpr std::uint32_t kPush = winui::BS_PUSHBUTTON | winui::WS_TABSTOP;
// Each dialog below gives this style to one button, since Enter in a dialog presses the default
// button.
constexpr std::uint32_t kDefault = winui::BS_DEFPUSHBUTTON | winui::WS_TABSTOP;
constexpr std::uint32_t kEdit = winui::ES_AUTOHSCROLL | winui::WS_BORDER | winui::WS_TABSTOP;
// ES_MULTILINE is needed for line breaks to show; the member information dialog puts one attribute
// name on each line of such a box.
constexpr std::uint32_t kReadOnlyText =
    winui::ES_MULTILINE | winui::ES_READONLY | winui::WS_VSCROLL | winui::WS_BORDER | winui::WS_TABSTOP;
constexpr std::uint32_t kDialogStyle =
    winui::WS_POPUP | winui::WS_CAPTION | winui::WS_SYSMENU | winui::DS_MODALFRAME;

}  // namespace

// Adds the common frame style to every dialog built here. It stands outside the unnamed namespace,
// so it has external linkage and other source files can build dialogs with the same frame.
winui::DialogTemplate library_dialog(int id, std::string caption, int cx, int cy,
                                     std::vector<ItemTemplate> items) {
    return winui::dialog_template(id, std::move(caption), kDialogStyle, cx, cy, std::move(items));
}

void add_dialog_templates(winui::Module& m) {
    using winui::IDC_STATIC;
    using winui::IDCANCEL;
    using winui::IDOK;
    // The class names become std::string once, and each braced ItemTemplate copies the one it
    // needs. The braces fill fields by position: id, class, text, style, x, y, cx, cy, and last an
    // optional flag that hides the control. A value left out or added in the middle shifts all
    // that follow.
    const std::string S(winui::kStaticClass);
    const std::string B(winui::kButtonClass);
    const std::string E(winui::kEditClass);
    const std::string C(winui::kComboBoxClass);
    const std::string L(winui::kListBoxClass);

    // No item uses IDOK here: Enter goes to 1033 and only IDCANCEL carries a standard id. The
    // label comes directly before edit 1038 because its mnemonic moves the focus to the next
    // control that can take it.
    m.add_dialog(library_dialog(kFindDialog, "Hledání člena", 226, 62,
                                {
                                    ItemTemplate{IDC_STATIC, S, "&Najít:", 0, 7, 9, 30, 8},
                                    ItemTemplate{1038, E, "", kEdit, 40, 7, 120, 13},
                                    ItemTemplate{1033, B, "&Hledat", kDefault, 170, 6, 50, 14},
                                    ItemTemplate{1040, B, "Hledat &další", kPush, 170, 23, 50, 14},
                                    ItemTemplate{IDCANCEL, B, "&Zavřít", kPush, 170, 40, 50, 14},
                                    ItemTemplate{kHelpButton, B, "&Nápověda", kPush, 110, 40, 50, 14},
                                }));
    // The edit ends at 40 + 100 = 140, which leaves 6 units before the button column at 146. A
    // wider edit needs a wider dialog too, as the buttons already end at 196 of 200.
    m.add_dialog(library_dialog(kPatternDialog, "Výběr podle vzorku", 200, 58,
                                {
                                    ItemTemplate{IDC_STATIC, S, "&Vzorek:", 0, 7, 9, 30, 8},
                                    ItemTemplate{1022, E, "", kEdit, 40, 7, 100, 13},
                                    ItemTemplate{IDOK, B, "OK", kDefault, 146, 6, 50, 14},
                                    ItemTemplate{IDCANCEL, B, "Zrušit", kPush, 146, 23, 50, 14},
                                    ItemTemplate{kHelpButton, B, "&Nápověda", kPush, 146, 40, 50, 14},
                                }));
    // The text of 1077 shows its xxx literally until code replaces it. The rows are stacked by
    // hand: the box ends at 7 + 120 = 127, the count line starts at 131 and the buttons at 148.
    m.add_dialog(library_dialog(
        kPreviewDialog, "Náhled na členy", 200, 170,
        {
            ItemTemplate{1033, E, "", kReadOnlyText, 7, 7, 186, 120},
            ItemTemplate{1077, S, "Počet členů vybraných podle pravidel: xxx", 0, 7, 131, 186, 8},
            ItemTemplate{IDOK, B, "Zavřít", kDefault, 40, 148, 50, 14},
            ItemTemplate{kHelpButton, B, "&Nápověda", kPush, 110, 148, 50, 14},
        }));
    // Static 1020 is one line of 8 units above the formula box, so long text there is cut off,
    // while 1019 can scroll.
    m.add_dialog(library_dialog(kLastFormulaDialog, "Poslední použitý vzorec", 220, 110,
                                {
                                    ItemTemplate{1020, S, "", 0, 7, 7, 206, 8},
                                    ItemTemplate{1019, E, "", kReadOnlyText, 7, 19, 206, 64},
                                    ItemTemplate{IDOK, B, "OK", kDefault, 50, 90, 50, 14},
                                    ItemTemplate{kHelpButton, B, "&Nápověda", kPush, 120, 90, 50, 14},
                                }));
    // CMemberInfoDlg fills these controls by number: 1076 and 1071 to 1074 are single lines, while
    // 1078, 1070 and 1075 are scrolling boxes. An id changed here must change in its
    // do_data_exchange as well, and for the three boxes also in its constructor.
    m.add_dialog(
        library_dialog(kMemberInfoDialog, "Informace o členu", 260, 230,
                       {
                           ItemTemplate{IDC_STATIC, S, "Informace o členu", 0, 7, 7, 70, 8},
                           ItemTemplate{1076, S, "", 0, 80, 7, 170, 8},
                           ItemTemplate{IDC_STATIC, S, "Dimenze:", 0, 7, 21, 90, 8},
                           ItemTemplate{1071, S, "", 0, 100, 21, 150, 8},
                           ItemTemplate{IDC_STATIC, S, "Generace:", 0, 7, 33, 90, 8},
                           ItemTemplate{1072, S, "", 0, 100, 33, 150, 8},
                           ItemTemplate{IDC_STATIC, S, "Úroveň:", 0, 7, 45, 90, 8},
                           ItemTemplate{1073, S, "", 0, 100, 45, 150, 8},
                           ItemTemplate{IDC_STATIC, S, "Nastavení způsobu uložení:", 0, 7, 57, 90, 8},
                           ItemTemplate{1074, S, "", 0, 100, 57, 150, 8},
                           ItemTemplate{IDC_STATIC, S, "Vzorec:", 0, 7, 71, 90, 8},
                           ItemTemplate{1078, E, "", kReadOnlyText, 7, 81, 246, 36},
                           ItemTemplate{IDC_STATIC, S, "Uživatelské atributy:", 0, 7, 121, 90, 8},
                           ItemTemplate{1070, E, "", kReadOnlyText, 7, 131, 246, 30},
                           ItemTemplate{IDC_STATIC, S, "Poznámka pro člena:", 0, 7, 165, 90, 8},
                           ItemTemplate{1075, E, "", kReadOnlyText, 7, 175, 246, 30},
                           ItemTemplate{IDOK, B, "OK", kDefault, 70, 210, 50, 14},
                           ItemTemplate{kHelpButton, B, "&Nápověda", kPush, 140, 210, 50, 14},
                       }));
    // An auto check box flips its own mark on a click, so no handler has to do it.
    constexpr std::uint32_t kCheck = winui::BS_AUTOCHECKBOX | winui::WS_TABSTOP;
    // WS_TABSTOP is left out on purpose of the group: Tab stops once at the radio buttons, and the
    // arrow keys move between them. The first button of a group adds WS_GROUP and WS_TABSTOP
    // itself.
    constexpr std::uint32_t kRadio = winui::BS_AUTORADIOBUTTON;
    // With CBS_SORT an added string lands at its sorted place, so its index need not match the
    // order of adding.
    constexpr std::uint32_t kSortedCombo =
        winui::CBS_DROPDOWNLIST | winui::CBS_SORT | winui::WS_VSCROLL | winui::WS_TABSTOP;
    // WS_GROUP on 1044 starts the radio group and WS_GROUP on 1052 ends it, so choosing 1045
    // clears 1044 and nothing else. Without the second flag the group would run on into the later
    // controls. The help button is 1042 here, not kHelpButton, so a handler for the latter does
    // not serve this dialog. LBS_NOTIFY makes list 1049 report selection changes and double clicks
    // to the dialog. The right column is aligned at 263: 135 + 128, 213 + 50 and 183 + 80.
    m.add_dialog(library_dialog(
        kSelObjectDialog, "Objekt s výběrem", 270, 200,
        {
            ItemTemplate{IDC_STATIC, B, "Umístění", winui::BS_GROUPBOX, 7, 4, 120, 26},
            ItemTemplate{1044, B, "&Server", kRadio | winui::WS_GROUP | winui::WS_TABSTOP, 13, 15, 50, 10},
            ItemTemplate{1045, B, "&Klient", kRadio, 70, 15, 50, 10},
            ItemTemplate{IDC_STATIC, S, "&Aplikace:", 0, 7, 37, 50, 8},
            ItemTemplate{1052, C, "", kSortedCombo | winui::WS_GROUP, 60, 35, 67, 80},
            ItemTemplate{IDC_STATIC, S, "&Databáze:", 0, 7, 53, 50, 8},
            ItemTemplate{1053, C, "", kSortedCombo, 60, 51, 67, 80},
            ItemTemplate{IDC_STATIC, S, "&Objekty:", 0, 7, 69, 50, 8},
            ItemTemplate{1049, L, "",
                         winui::LBS_NOTIFY | winui::LBS_SORT | winui::WS_VSCROLL | winui::WS_BORDER |
                             winui::WS_TABSTOP,
                         7, 79, 120, 70},
            ItemTemplate{IDC_STATIC, S, "&Jméno objektu:", 0, 7, 155, 60, 8},
            ItemTemplate{1047, E, "", kEdit, 70, 153, 57, 13},
            ItemTemplate{1061, B, "&Uzamknout", kCheck, 7, 172, 60, 10},
            ItemTemplate{1062, B, "S&loučit", kCheck, 70, 172, 60, 10},
            ItemTemplate{IDC_STATIC, B, "Informace o připojení", winui::BS_GROUPBOX, 135, 4, 128, 50},
            ItemTemplate{1058, S, "", 0, 141, 15, 118, 8},
            ItemTemplate{1059, S, "", 0, 141, 27, 118, 8},
            ItemTemplate{1060, S, "", 0, 141, 39, 118, 8},
            ItemTemplate{IDOK, B, "OK", kDefault, 213, 64, 50, 14},
            ItemTemplate{IDCANCEL, B, "Zrušit", kPush, 213, 81, 50, 14},
            ItemTemplate{1040, B, "Souborový sys&tém...", kPush, 183, 98, 80, 14},
            ItemTemplate{1042, B, "&Nápověda", kPush, 213, 115, 50, 14},
        }));
    // This combo has no CBS_SORT, unlike those of the object dialog, so periods stay in the order
    // in which they are added. Its height of 80 covers the dropped list as well as the closed box.
    m.add_dialog(library_dialog(
        kLatestPeriodDialog, "Výběr posledního období", 200, 62,
        {
            ItemTemplate{IDC_STATIC, S, "Poslední &období:", 0, 7, 9, 60, 8},
            ItemTemplate{1033, C, "", winui::CBS_DROPDOWNLIST | winui::WS_VSCROLL | winui::WS_TABSTOP, 70, 7,
                         120, 80},
            ItemTemplate{IDOK, B, "OK", kDefault, 20, 40, 50, 14},
            ItemTemplate{IDCANCEL, B, "Zrušit", kPush, 75, 40, 50, 14},
            ItemTemplate{kHelpButton, B, "&Nápověda", kPush, 130, 40, 50, 14},
        }));
    // The subset dialog: the pattern edit lies hidden over the value list.
    constexpr std::uint32_t kDropList = winui::CBS_DROPDOWNLIST | winui::WS_VSCROLL | winui::WS_TABSTOP;
    // Edit 1064 starts hidden at the same place and width as combo 1053, so moving one means
    // moving the other. List 1058 has no LBS_SORT: conditions and brackets must keep their order
    // to keep their meaning. LBS_NOINTEGRALHEIGHT holds the list at exactly 100 units instead of
    // shrinking it to whole rows, and its horizontal bar appears only once a horizontal extent is
    // set. Several ids, such as 1058 and 1060 to 1062, name other controls in the object dialog,
    // so handlers cannot be shared by number.
    m.add_dialog(
        library_dialog(kSubsetDialog, "Výběr podmnožiny", 300, 200,
                       {
                           ItemTemplate{1055, S, "", 0, 7, 7, 286, 16},
                           ItemTemplate{IDC_STATIC, S, "&Typ podmínky:", 0, 7, 30, 60, 8},
                           ItemTemplate{1051, C, "", kDropList, 70, 28, 120, 80},
                           ItemTemplate{IDC_STATIC, S, "&Hodnota:", 0, 7, 46, 60, 8},
                           ItemTemplate{1053, C, "", kDropList, 70, 44, 120, 80},
                           ItemTemplate{1064, E, "", kEdit, 70, 44, 120, 13, true},
                           ItemTemplate{1036, B, "&NOT", kCheck, 196, 30, 40, 10},
                           ItemTemplate{1057, B, "Přidat jako &AND", kPush, 243, 26, 50, 14},
                           ItemTemplate{1056, B, "Přidat jako &OR", kPush, 243, 43, 50, 14},
                           ItemTemplate{IDC_STATIC, S, "&Podmínky:", 0, 7, 62, 60, 8},
                           ItemTemplate{1058, L, "",
                                        winui::LBS_NOTIFY | winui::LBS_NOINTEGRALHEIGHT | winui::WS_VSCROLL |
                                            winui::WS_HSCROLL | winui::WS_BORDER | winui::WS_TABSTOP,
                                        7, 72, 180, 100},
                           ItemTemplate{1060, B, "Přidat &levou závorku", kPush, 193, 72, 100, 14},
                           ItemTemplate{1061, B, "Přidat p&ravou závorku", kPush, 193, 89, 100, 14},
                           ItemTemplate{1062, B, "Odebrat &závorky", kPush, 193, 106, 100, 14},
                           ItemTemplate{1063, B, "Odebrat &všechny závorky", kPush, 193, 123, 100, 14},
                           ItemTemplate{1059, B, "Odebrat &položku", kPush, 193, 140, 100, 14},
                           ItemTemplate{IDOK, B, "OK", kDefault, 7, 180, 50, 14},
                           ItemTemplate{IDCANCEL, B, "Zrušit", kPush, 61, 180, 50, 14},
                           ItemTemplate{1034, B, "Náh&led...", kPush, 115, 180, 50, 14},
                           ItemTemplate{kHelpButton, B, "&Nápověda", kPush, 169, 180, 50, 14},
                       }));
}

}  // namespace cvn::msl
