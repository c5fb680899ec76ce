// The templates of the small dialogs: controls, ids, captions and styles as
// the dialogs use them; the layout is this library's own.
#include "cvn/winui/controls.hpp"
#include "msl_dialogs.hpp"

namespace cvn::msl {

namespace {

using winui::ItemTemplate;

// WS_TABSTOP puts the button in the Tab order; without it the keyboard reaches the button only
// through its mnemonic or the arrow keys.
constexpr std::uint32_t kPush = winui::BS_PUSHBUTTON | winui::WS_TABSTOP;
// BS_DEFPUSHBUTTON marks the button that Enter presses, so a dialog should hold just one item with
// this style.
constexpr std::uint32_t kDefault = winui::BS_DEFPUSHBUTTON | winui::WS_TABSTOP;
// ES_AUTOHSCROLL lets typed text run past the width of the box; without it, input stops at the
// right edge.
constexpr std::uint32_t kEdit = winui::ES_AUTOHSCROLL | winui::WS_BORDER | winui::WS_TABSTOP;
// ES_READONLY blocks typing but, unlike a disabled control, still lets the user scroll, select and
// copy the text.
constexpr std::uint32_t kReadOnlyText =
    winui::ES_MULTILINE | winui::ES_READONLY | winui::WS_VSCROLL | winui::WS_BORDER | winui::WS_TABSTOP;
constexpr std::uint32_t kDialogStyle =
    winui::WS_POPUP | winui::WS_CAPTION | winui::WS_SYSMENU | winui::DS_MODALFRAME;

// Fills one control by field name; any ItemTemplate field not set here keeps its default. The last
// four arguments are all int, so a swapped position and size compiles silently.
ItemTemplate item(int id, std::string_view cls, std::string text, std::uint32_t style, int x, int y, int cx,
                  int cy) {
    ItemTemplate t;
    t.id = id;
    // The view is copied into an owned string, so the template does not depend on the storage
    // behind cls.
    t.class_name = std::string(cls);
    t.text = std::move(text);
    t.style = style;
    t.x = x;
    t.y = y;
    t.cx = cx;
    t.cy = cy;
    return t;
}

// The caption and items arrive by value and are moved on. The order of items is kept, and it
// matters: in a Win32 dialog it sets the Tab order and decides which control a label's mnemonic
// leads to.
winui::DialogTemplate dialog(int id, std::string caption, int cx, int cy, std::vector<ItemTemplate> items) {
    winui::DialogTemplate t;
    t.id = id;
    t.caption = std::move(caption);
    t.style = kDialogStyle;
    t.cx = cx;
    t.cy = cy;
    t.items = std::move(items);
    return t;
}

}  // namespace

// Control ids are unique only within one dialog: 1033 is a button in the find dialog, a text box
// in the preview and a combo box in the period dialog. Labels that no code looks up share
// IDC_STATIC.
void add_dialog_templates(winui::Module& m) {
    using winui::IDC_STATIC;
    using winui::IDCANCEL;
    using winui::IDOK;
    const auto S = winui::kStaticClass;
    const auto B = winui::kButtonClass;
    const auto E = winui::kEditClass;
    const auto C = winui::kComboBoxClass;

    // The default button is 1033, not IDOK, so Enter sends 1033. The right column steps by 17
    // units, a height of 14 plus a gap of 3: 6, 23, 40.
    m.add_dialog(dialog(kFindDialog, "Hledání člena", 226, 62,
                        {
                            item(IDC_STATIC, S, "&Najít:", 0, 7, 9, 30, 8),
                            item(1038, E, "", kEdit, 40, 7, 120, 13),
                            item(1033, B, "&Hledat", kDefault, 170, 6, 50, 14),
                            item(1040, B, "Hledat &další", kPush, 170, 23, 50, 14),
                            item(IDCANCEL, B, "&Zavřít", kPush, 170, 40, 50, 14),
                            item(kHelpButton, B, "&Nápověda", kPush, 110, 40, 50, 14),
                        }));
    m.add_dialog(dialog(kPatternDialog, "Výběr podle vzorku", 200, 58,
                        {
                            item(IDC_STATIC, S, "&Vzorek:", 0, 7, 9, 30, 8),
                            item(1022, E, "", kEdit, 40, 7, 100, 13),
                            item(IDOK, B, "OK", kDefault, 146, 6, 50, 14),
                            item(IDCANCEL, B, "Zrušit", kPush, 146, 23, 50, 14),
                            item(kHelpButton, B, "&Nápověda", kPush, 146, 40, 50, 14),
                        }));
    // The only closing button is IDOK, though its caption is Zavřít. The system menu's close box
    // and Esc still send IDCANCEL, as in other Win32 dialogs.
    m.add_dialog(dialog(kPreviewDialog, "Náhled na členy", 200, 170,
                        {
                            item(1033, E, "", kReadOnlyText, 7, 7, 186, 120),
                            item(1077, S, "Počet členů vybraných podle pravidel: xxx", 0, 7, 131, 186, 8),
                            item(IDOK, B, "Zavřít", kDefault, 40, 148, 50, 14),
                            item(kHelpButton, B, "&Nápověda", kPush, 110, 148, 50, 14),
                        }));
    m.add_dialog(dialog(kLastFormulaDialog, "Poslední použitý vzorec", 220, 110,
                        {
                            item(1020, S, "", 0, 7, 7, 206, 8),
                            item(1019, E, "", kReadOnlyText, 7, 19, 206, 64),
                            item(IDOK, B, "OK", kDefault, 50, 90, 50, 14),
                            item(kHelpButton, B, "&Nápověda", kPush, 120, 90, 50, 14),
                        }));
    // The statics with an empty text and their own id are places for values, next to IDC_STATIC
    // labels. Labels end at 7 + 90 = 97 and values start at 100, so a longer caption needs both
    // columns moved.
    m.add_dialog(dialog(kMemberInfoDialog, "Informace o členu", 260, 230,
                        {
                            item(IDC_STATIC, S, "Informace o členu", 0, 7, 7, 70, 8),
                            item(1076, S, "", 0, 80, 7, 170, 8),
                            item(IDC_STATIC, S, "Dimenze:", 0, 7, 21, 90, 8),
                            item(1071, S, "", 0, 100, 21, 150, 8),
                            item(IDC_STATIC, S, "Generace:", 0, 7, 33, 90, 8),
                            item(1072, S, "", 0, 100, 33, 150, 8),
                            item(IDC_STATIC, S, "Úroveň:", 0, 7, 45, 90, 8),
                            item(1073, S, "", 0, 100, 45, 150, 8),
                            item(IDC_STATIC, S, "Nastavení způsobu uložení:", 0, 7, 57, 90, 8),
                            item(1074, S, "", 0, 100, 57, 150, 8),
                            item(IDC_STATIC, S, "Vzorec:", 0, 7, 71, 90, 8),
                            item(1078, E, "", kReadOnlyText, 7, 81, 246, 36),
                            item(IDC_STATIC, S, "Uživatelské atributy:", 0, 7, 121, 90, 8),
                            item(1070, E, "", kReadOnlyText, 7, 131, 246, 30),
                            item(IDC_STATIC, S, "Poznámka pro člena:", 0, 7, 165, 90, 8),
                            item(1075, E, "", kReadOnlyText, 7, 175, 246, 30),
                            item(IDOK, B, "OK", kDefault, 70, 210, 50, 14),
                            item(kHelpButton, B, "&Nápověda", kPush, 140, 210, 50, 14),
                        }));
    // The combo height of 80 includes the dropped list, so 7 + 80 = 87 may exceed the dialog
    // height of 62. Cutting it to the height of the closed box would leave no room for the list.
    m.add_dialog(dialog(kLatestPeriodDialog, "Výběr posledního období", 200, 62,
                        {
                            item(IDC_STATIC, S, "Poslední &období:", 0, 7, 9, 60, 8),
                            item(1033, C, "", winui::CBS_DROPDOWNLIST | winui::WS_VSCROLL | winui::WS_TABSTOP,
                                 70, 7, 120, 80),
                            item(IDOK, B, "OK", kDefault, 20, 40, 50, 14),
                            item(IDCANCEL, B, "Zrušit", kPush, 75, 40, 50, 14),
                            item(kHelpButton, B, "&Nápověda", kPush, 130, 40, 50, 14),
                        }));
}

}  // namespace cvn::msl
