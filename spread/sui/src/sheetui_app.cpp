// The application object: the string table, the templates of the five
// option pages and of the add-in manager, the help file by host version,
// the 3-D look registration and the add-in manager's lookup.
#include "sheetui_app.hpp"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "cvn/winui/controls.hpp"
#include "cvn/loaded_file.hpp"
#include "cvn/winui/dialog_template.hpp"
#include "cvnsheet.h"

namespace cvn::sheetui {
namespace {

// The add-in manager's library, its failure result, and the layer's
// message 17 that names an add-in which cannot be loaded (level 4).
constexpr const char* kAddinLibrary = "libcvnaddin" CVN_SONAME_SUFFIX;
constexpr std::int32_t kAddinManagerFailed = -14;
constexpr std::uint16_t kLayerStrCannotLoadAddin = 17;
constexpr std::uint16_t kLevelError = 4;

// A plain check box has no WS_GROUP, so it continues the group opened by the control before it.
// The auto style lets the control flip its own mark on a click.
constexpr std::uint32_t kCheck = winui::BS_AUTOCHECKBOX | winui::WS_TABSTOP;
constexpr std::uint32_t kFirstCheck = kCheck | winui::WS_GROUP;
// The later buttons of a radio group carry neither WS_GROUP nor WS_TABSTOP: Tab reaches the group
// as one stop and the arrow keys move inside it.
constexpr std::uint32_t kRadio = winui::BS_AUTORADIOBUTTON;
// The first button opens the group, which runs up to the next item with WS_GROUP. Choosing one
// auto radio button clears the others of its group, so a second WS_GROUP in the middle of a set
// would split it in two.
constexpr std::uint32_t kFirstRadio = kRadio | winui::WS_GROUP | winui::WS_TABSTOP;
constexpr std::uint32_t kPush = winui::BS_PUSHBUTTON | winui::WS_TABSTOP;
// A group box carries WS_GROUP as well, so a frame that follows a set of radio buttons also ends
// that set, as on the Zoom page.
constexpr std::uint32_t kGroupBox = winui::BS_GROUPBOX | winui::WS_GROUP;
constexpr std::uint32_t kEdit =
    winui::ES_AUTOHSCROLL | winui::WS_BORDER | winui::WS_TABSTOP | winui::WS_GROUP;
// The height that a template gives such a list includes its opened part. That is why these items
// are 60 units high although they stand in rows made for a single line.
constexpr std::uint32_t kDropList =
    winui::CBS_DROPDOWNLIST | winui::WS_VSCROLL | winui::WS_TABSTOP | winui::WS_GROUP;
// The owner draws the rows, all of one height, while LBS_HASSTRINGS makes the list keep the row
// texts itself, so they can still be read back from it. LBS_NOTIFY reports selection changes and
// double clicks to the page.
constexpr std::uint32_t kCheckList = winui::LBS_OWNERDRAWFIXED | winui::LBS_HASSTRINGS | winui::LBS_NOTIFY |
                                     winui::WS_VSCROLL | winui::WS_BORDER | winui::WS_TABSTOP |
                                     winui::WS_GROUP;

// These are the window classes of the items. Check boxes, radio buttons, push buttons and group
// boxes are all of class "button" and differ by their style alone, so a wrong style constant
// changes the kind of control.
constexpr const char* S = "static";
constexpr const char* B = "button";
constexpr const char* E = "edit";
constexpr const char* C = "combobox";
constexpr const char* L = "listbox";

// A page of the options or the cascade sheet: a captioned child.
winui::DialogTemplate page(int id, std::string caption, std::vector<winui::ItemTemplate> items) {
    // The five option pages and the three cascade pages share this size of 252 by 218 dialog
    // units. Items must stay inside it: the last frame of the Display page starts at 192 and is 22
    // high, so it ends at 214 and leaves 4 units.
    return winui::dialog_template(id, std::move(caption), winui::WS_CHILD | winui::WS_CAPTION, 252, 218,
                                  std::move(items));
}

// A modal popup with a system menu.
winui::DialogTemplate modal(winui::ResId id, std::string caption, int cx, int cy,
                            std::vector<winui::ItemTemplate> items) {
    // Unlike a page, which is a child window inside its sheet, this is a popup of its own, so the
    // caller gives its size.
    return winui::dialog_template(
        std::move(id), std::move(caption),
        winui::WS_POPUP | winui::WS_CAPTION | winui::WS_SYSMENU | winui::DS_MODALFRAME, cx, cy,
        std::move(items));
}

// The ids tie this template to the data exchange of CDisplayPage, so a control may be moved freely
// but not renumbered alone. Both drop-down lists, 1320 and 1041, and the text 1321 start empty
// because their contents are known only at run time.
winui::DialogTemplate display_page() {
    using winui::IDC_STATIC;
    // The radio buttons must stay in the order of the stored value: the position is indent - 1, so
    // 1011, 1012 and 1013 stand for indent 1, 2 and 3. Ids need to be unique within one template
    // only; 1064 is also on the Global page and 1102 on the destination page, each with another
    // meaning.
    return page(kDisplayPage, "Zobrazení",
                {
                    {IDC_STATIC, B, "Odsazení", kGroupBox, 6, 4, 78, 52},
                    {1011, B, "Žád&né", kFirstRadio, 12, 16, 64, 10},
                    {1012, B, "Podřízené &položky", kRadio, 12, 28, 70, 10},
                    {1013, B, "&Součty", kRadio, 12, 40, 64, 10},
                    {IDC_STATIC, B, "Potlačit", kGroupBox, 6, 58, 78, 52},
                    {1036, B, "&Chybějící řádky", kFirstCheck, 12, 70, 70, 10},
                    {1038, B, "N&ulové řádky", kCheck, 12, 82, 70, 10},
                    {1039, B, "Znaky po&dtržení", kCheck, 12, 94, 70, 10},
                    {IDC_STATIC, B, "Buňky", kGroupBox, 90, 4, 156, 58},
                    {1043, B, "Použít st&yly", kFirstCheck, 96, 16, 70, 10},
                    {1044, B, "Přizpůsobit s&loupce", kCheck, 96, 28, 80, 10},
                    {1063, B, "Automaticky ř&adit řádky", kCheck, 96, 40, 100, 10},
                    {1075, B, "&Opakovat popisky členů", kCheck, 96, 50, 100, 10},
                    {IDC_STATIC, B, "Dynamické časové řady", kGroupBox, 90, 64, 156, 46},
                    {1303, B, "Poslední o&bdobí", kFirstCheck, 96, 76, 70, 10},
                    {1320, C, "", kDropList, 170, 74, 70, 60},
                    {1321, S, "", 0, 96, 92, 144, 10},
                    {IDC_STATIC, B, "Náhrada", kGroupBox, 6, 112, 240, 36},
                    {1031, S, "Popisek pro c&hybějící data:", 0, 12, 122, 110, 8},
                    {1032, E, "", kEdit, 126, 120, 110, 12},
                    {1033, S, "Popisek pro n&edostupná data:", 0, 12, 136, 110, 8},
                    {1034, E, "", kEdit, 126, 134, 110, 12},
                    {IDC_STATIC, B, "Aliasy", kGroupBox, 6, 150, 240, 40},
                    {1040, B, "Použít al&iasy", kFirstCheck, 12, 160, 70, 10},
                    {1064, B, "Použít &jména členů i aliasy", kCheck, 12, 172, 110, 10},
                    {1115, S, "pro řádkové dimenze", 0, 24, 182, 90, 8},
                    {IDC_STATIC, S, "Alias:", 0, 126, 160, 24, 8},
                    {1041, C, "", kDropList, 152, 158, 88, 60},
                    {IDC_STATIC, B, "Průvodce pro získávání dat", kGroupBox, 6, 192, 240, 22},
                    {1102, B, "Použít s p&růvodcem volby listu", kFirstCheck, 12, 202, 140, 10},
                });
}

// The seven radio buttons follow the order of kLevelNames, and the position is the zoom level - 1.
// Level 4, for example, is position 3, which is button 1018 and kLevelNames[3]. Reordering either
// list alone would make the names disagree with the stored level.
winui::DialogTemplate zoom_page() {
    using winui::IDC_STATIC;
    return page(kZoomPage, "Lupa",
                {
                    {IDC_STATIC, B, "Přiblížení", kGroupBox, 6, 4, 110, 100},
                    {1015, B, "&Další úroveň", kFirstRadio, 12, 16, 90, 10},
                    {1016, B, "&Všechny úrovně", kRadio, 12, 28, 90, 10},
                    {1017, B, "&Nejnižší úroveň", kRadio, 12, 40, 90, 10},
                    {1018, B, "&Sourozenecká úroveň", kRadio, 12, 52, 90, 10},
                    {1019, B, "S&tejná úroveň", kRadio, 12, 64, 90, 10},
                    {1020, B, "Stejná &generace", kRadio, 12, 76, 90, 10},
                    {1021, B, "Vzo&rce", kRadio, 12, 88, 90, 10},
                    {IDC_STATIC, B, "Zachovávání členů", kGroupBox, 122, 4, 124, 52},
                    {1026, B, "&Zahrnout výběr", kFirstCheck, 128, 16, 110, 10},
                    {1027, B, "V rámci v&ybrané skupiny", kCheck, 128, 28, 110, 10},
                    {1028, B, "Odstranit nevybrané s&kupiny", kCheck, 128, 40, 110, 10},
                });
}

// The two radio buttons are 1000 and 1002, with no 1001 between them, so the mode is the position
// in the group (0 or 1) and cannot be worked out from the ids by subtraction.
winui::DialogTemplate mode_page() {
    using winui::IDC_STATIC;
    // Check boxes set in to x = 24 belong to the choice above them: 1003 to free-form mode (1002),
    // and 1006, 1007 and 1215 to keeping formulas on retrieval (1005). The indent is only visual;
    // enabling and disabling them is up to the rules of the page.
    return page(
        kModePage, "Režim",
        {
            {IDC_STATIC, B, "Získávání dat", kGroupBox, 6, 4, 240, 52},
            {1000, B, "&Rozšířená interpretace", kFirstRadio, 12, 16, 110, 10},
            {1002, B, "Vo&lné zpracování", kRadio, 12, 28, 110, 10},
            {1003, B, "Získávání dat &podle šablony", kFirstCheck, 24, 40, 120, 10},
            {IDC_STATIC, B, "Režim", kGroupBox, 6, 58, 240, 24},
            {1009, B, "A&ktualizační režim", kFirstCheck, 12, 68, 110, 10},
            {IDC_STATIC, B, "Zachování vzorců", kGroupBox, 6, 84, 240, 64},
            {1005, B, "&Zachovat při získávání dat", kFirstCheck, 12, 96, 150, 10},
            {1006, B, "Zachovat při operacích Z&achovat pouze/Odstranit pouze", kCheck, 24, 108, 210, 10},
            {1007, B, "Zachovat při operaci Př&iblížit", kCheck, 24, 120, 150, 10},
            {1215, B, "&Vyplnění vzorců", kCheck, 24, 132, 150, 10},
            {IDC_STATIC, S, "Poznámka: V režimu Zachování vzorců nelze některé volby použít.", 0, 6, 154, 240,
             20},
        });
}

// Box 1062 shows the opposite of the stored RetrieveOnDblClk: with the box on, the option is off.
// Whoever changes the caption must keep this sense or turn the exchange round as well.
winui::DialogTemplate global_page() {
    using winui::IDC_STATIC;
    // The message level is the radio position + 1, so 1054 to 1057 stand for ErrorLevel 1 to 4.
    // Box 1058 opens a new group and so ends the radio set, although it lies in the same frame.
    return page(kGlobalPage, "Globální",
                {
                    {IDC_STATIC, B, "Akce myši", kGroupBox, 6, 4, 150, 52},
                    {1047, B, "Povolit druhé &tlačítko", kFirstCheck, 12, 16, 130, 10},
                    {1048, B, "Povolit dvojí &klepnutí", kCheck, 12, 28, 130, 10},
                    {1062, B, "Povolit procházení propojených o&bjektů", kCheck, 12, 40, 140, 10},
                    {IDC_STATIC, B, "Paměť", kGroupBox, 162, 4, 84, 24},
                    {1050, B, "Povolit &anulaci", kFirstCheck, 168, 14, 70, 10},
                    {IDC_STATIC, B, "Výběr členů", kGroupBox, 6, 58, 150, 24},
                    {1064, B, "Zobrazit dialogové okno pro &uložení", kFirstCheck, 12, 68, 140, 10},
                    {IDC_STATIC, B, "Režim", kGroupBox, 162, 30, 84, 24},
                    {1052, B, "Navi&gace bez dat", kFirstCheck, 168, 40, 70, 10},
                    {IDC_STATIC, B, "Zobrazení zpráv", kGroupBox, 6, 84, 150, 76},
                    {1054, B, "&Informační", kFirstRadio, 12, 96, 80, 10},
                    {1055, B, "&Varování", kRadio, 12, 108, 80, 10},
                    {1056, B, "&Chyby", kRadio, 12, 120, 80, 10},
                    {1057, B, "Žá&dné", kRadio, 12, 132, 80, 10},
                    {1058, B, "Zobrazit &neznámé členy", kFirstCheck, 12, 146, 120, 10},
                    {IDC_STATIC, B, "Soubor s protokolem", kGroupBox, 6, 162, 240, 36},
                    {1059, B, "&Přesměrovat zprávy do souboru s protokolem", kFirstCheck, 12, 172, 200, 10},
                    {1060, B, "V&ymazat soubor s protokolem pro každou relaci", kCheck, 12, 184, 200, 10},
                    {1306, B, "Přídavné &moduly...", kPush | winui::WS_GROUP, 162, 84, 84, 14},
                });
}

// Members, dimensions and data cells each get a list drawn by its owner, an empty sample field and
// a format button. The sample ids do not follow the order on the screen: 1024 belongs to the
// members, 1023 to the dimensions and 1025 to the data cells.
winui::DialogTemplate style_page() {
    using winui::IDC_STATIC;
    // This is kDropList with owner drawing added, so the page can paint a colour into each row
    // while the list still holds the row texts.
    const std::uint32_t kSwatches = winui::CBS_DROPDOWNLIST | winui::CBS_OWNERDRAWFIXED |
                                    winui::CBS_HASSTRINGS | winui::WS_VSCROLL | winui::WS_TABSTOP |
                                    winui::WS_GROUP;
    // The three main frames have ids of their own (1065, 1069, 1080) in place of IDC_STATIC, so
    // code can address each of them; frames with IDC_STATIC cannot be told apart by id.
    return page(kStylePage, "Styl",
                {
                    {1065, B, "Členové", kGroupBox, 6, 4, 240, 60},
                    {IDC_STATIC, S, "Atribut:", 0, 12, 14, 40, 8},
                    {1066, L, "", kCheckList, 12, 24, 110, 36},
                    {IDC_STATIC, B, "Ukázka", kGroupBox, 128, 12, 70, 30},
                    {1024, S, "", 0, 132, 22, 62, 16},
                    {1068, B, "Formát...", kPush, 202, 24, 40, 14},
                    {1069, B, "Dimenze", kGroupBox, 6, 66, 240, 74},
                    {IDC_STATIC, S, "Dimenze:", 0, 12, 76, 40, 8},
                    {1070, L, "", kCheckList, 12, 86, 110, 36},
                    {1073, B, "Okraje &buněk", kFirstCheck, 12, 126, 70, 10},
                    {IDC_STATIC, S, "Barva podkladu:", 0, 128, 76, 60, 8},
                    {1074, C, "", kSwatches, 128, 86, 70, 80},
                    {1023, S, "", 0, 132, 104, 62, 16},
                    {1072, B, "Formát...", kPush, 202, 86, 40, 14},
                    {1080, B, "Datové buňky", kGroupBox, 6, 142, 240, 48},
                    {IDC_STATIC, S, "Atribut:", 0, 12, 152, 40, 8},
                    {1081, L, "", kCheckList, 12, 162, 110, 26},
                    {1025, S, "", 0, 132, 162, 62, 16},
                    {1085, B, "Formát...", kPush, 202, 162, 40, 14},
                    {IDC_STATIC, B, "Informace o připojení", kGroupBox, 6, 192, 240, 22},
                    {1322, S, "", 0, 12, 202, 228, 8},
                });
}

// The Add button carries IDOK and is the default button, while Done carries IDCANCEL. Code behind
// this template must therefore treat IDOK as "add this entry" and not as the end of the dialog.
winui::DialogTemplate addin_dialog() {
    using winui::IDC_STATIC;
    winui::DialogTemplate t = modal(kAddinTemplate, "Správce přídavných modulů Corvane", 300, 230, {});
    // The order of the items is the Tab order, and the mnemonic of a label leads to the control
    // after it, so each label must stay directly before its field. The field ids do not follow
    // this order: the menu text is 103 and the library name, one row below, is 102.
    t.items = {
        {IDC_STATIC, S, "Jméno &přídavného modulu:", 0, 6, 6, 100, 8},
        {101, E, "", kEdit, 110, 4, 130, 12},
        {IDC_STATIC, S, "Te&xt nabídky:", 0, 6, 22, 100, 8},
        {103, E, "", kEdit, 110, 20, 130, 12},
        {IDC_STATIC, S, "Jméno knihovny D&LL:", 0, 6, 38, 100, 8},
        {102, E, "", kEdit, 110, 36, 130, 12},
        {IDC_STATIC, S, "Nápověda &stavového řádku:", 0, 6, 54, 100, 8},
        {104, E, "", kEdit, 110, 52, 130, 12},
        {IDC_STATIC, S, "&Kontextová nápověda:", 0, 6, 70, 100, 8},
        {105, E, "", kEdit, 110, 68, 130, 12},
        {IDC_STATIC, S, "&Uživatelská funkce:", 0, 6, 86, 100, 8},
        // The custom function's field alone does not scroll sideways.
        {106, E, "", kEdit & ~winui::ES_AUTOHSCROLL, 110, 84, 130, 12},
        {IDC_STATIC, S, "&Inicializační funkce:", 0, 6, 102, 100, 8},
        {107, E, "", kEdit, 110, 100, 130, 12},
        {IDC_STATIC, S, "Uk&ončovací funkce:", 0, 6, 118, 100, 8},
        {301, E, "", kEdit, 110, 116, 130, 12},
        {IDC_STATIC, B, "Ak&tuální přídavné moduly Corvane", kGroupBox, 6, 134, 234, 90},
        {1315, L, "", winui::LBS_NOTIFY | winui::WS_VSCROLL | winui::WS_BORDER | winui::WS_TABSTOP, 12, 146,
         222, 72},
        {1316, B, "O&debrat", kPush, 246, 146, 48, 14},
        {winui::IDOK, B, "Přidat", winui::BS_DEFPUSHBUTTON | winui::WS_TABSTOP, 246, 4, 48, 14},
        {winui::IDCANCEL, B, "Hotovo", kPush, 246, 22, 48, 14},
        {1319, B, "Nápověda", kPush, 246, 40, 48, 14},
    };
    return t;
}

// ---- the cascade sheet's pages, its browse template and the linked dialogs ----

winui::DialogTemplate cascade_info_page() {
    using winui::IDC_STATIC;
    // LBS_USETABSTOPS expands tab characters in the row text, so one row can show several aligned
    // columns.
    const std::uint32_t kMembers = winui::LBS_USETABSTOPS | winui::LBS_NOTIFY | winui::WS_VSCROLL |
                                   winui::WS_BORDER | winui::WS_TABSTOP | winui::WS_GROUP;
    // The level buttons form one group across both columns: 1096, at the top of the second column,
    // has no WS_GROUP. They keep the order of kLevelNames, so 1092 is entry 0 and 1098 is entry 6.
    return page(kCascadeInfoPage, "Informace o kaskádě",
                {
                    {IDC_STATIC, B, "Založit kaskádu na:", kGroupBox, 6, 4, 240, 206},
                    {IDC_STATIC, S, "Člen:", 0, 12, 16, 60, 8},
                    {1110, L, "", kMembers, 12, 26, 228, 84},
                    {IDC_STATIC, B, "Volba úrovně pro vybraného člena:", kGroupBox, 12, 114, 228, 92},
                    {1092, B, "Další úroveň", kFirstRadio, 18, 126, 100, 10},
                    {1093, B, "Všechny úrovně", kRadio, 18, 138, 100, 10},
                    {1094, B, "Nejnižší úroveň", kRadio, 18, 150, 100, 10},
                    {1095, B, "Sourozenecká úroveň", kRadio, 18, 162, 100, 10},
                    {1096, B, "Stejná úroveň", kRadio, 126, 126, 100, 10},
                    {1097, B, "Stejná generace", kRadio, 126, 138, 100, 10},
                    {1098, B, "Vzorce", kRadio, 126, 150, 100, 10},
                });
}

// The printer button 1200 carries WS_GROUP to end the radio set 1116 to 1118. In this template
// 1101, 1102 and 1103 are the edit fields for prefix, suffix and workbook name.
winui::DialogTemplate destination_page() {
    using winui::IDC_STATIC;
    return page(kDestinationPage, "Volby místa určení",
                {
                    {IDC_STATIC, B, "Cílový adresář:", kGroupBox, 6, 4, 240, 30},
                    {1108, E, "", kEdit, 12, 16, 170, 12},
                    {1113, B, "Procházet...", kPush | winui::WS_GROUP, 188, 15, 52, 14},
                    {IDC_STATIC, B, "Informace o souborech", kGroupBox, 6, 38, 118, 40},
                    {1105, B, "Otevřít vytvořené soubory", kFirstCheck, 12, 50, 108, 10},
                    {1106, B, "Přepsat existující soubory", kCheck, 12, 62, 108, 10},
                    {IDC_STATIC, B, "Cílové typy", kGroupBox, 128, 38, 118, 76},
                    {1116, B, "Samostatné sešity", kFirstRadio, 134, 50, 108, 10},
                    {1117, B, "Jeden sešit, samostatné listy", kRadio, 134, 62, 108, 10},
                    {1118, B, "Tiskárna", kRadio, 134, 74, 108, 10},
                    {1200, B, "Tiskárna...", kPush | winui::WS_GROUP, 134, 92, 60, 14},
                    {IDC_STATIC, B, "Informace o pojmenování", kGroupBox, 6, 82, 118, 66},
                    {IDC_STATIC, S, "Předpona:", 0, 12, 96, 40, 8},
                    {1101, E, "", kEdit, 56, 94, 60, 12},
                    {IDC_STATIC, S, "Přípona:", 0, 12, 112, 40, 8},
                    {1102, E, "", kEdit, 56, 110, 60, 12},
                    {IDC_STATIC, S, "Sešit:", 0, 12, 128, 40, 8},
                    {1103, E, "", kEdit, 56, 126, 60, 12},
                });
}

// The header is field 1107 and the footer field 1125, so the pair cannot be handled as consecutive
// ids.
winui::DialogTemplate format_page() {
    using winui::IDC_STATIC;
    return page(kFormatPage, "Volby formátu",
                {
                    {IDC_STATIC, B, "Replikace mezi sešity", kGroupBox, 6, 4, 240, 66},
                    {1104, B, "Kopírovat formátování", kFirstCheck, 12, 16, 120, 10},
                    {IDC_STATIC, S, "Záhlaví:", 0, 12, 32, 40, 8},
                    {1107, E, "", kEdit, 56, 30, 184, 12},
                    {IDC_STATIC, S, "Zápatí:", 0, 12, 50, 40, 8},
                    {1125, E, "", kEdit, 56, 48, 184, 12},
                    {IDC_STATIC, B, "Formátování listů", kGroupBox, 6, 74, 240, 24},
                    {1111, B, "Potlačit chybějící řádky", kFirstCheck, 12, 84, 120, 10},
                    {IDC_STATIC, B, "Obsah", kGroupBox, 6, 102, 240, 24},
                    {1109, B, "Generovat obsah", kFirstCheck, 12, 112, 120, 10},
                });
}

winui::DialogTemplate browse_template() {
    using winui::IDC_STATIC;
    return modal(
        kBrowseTemplate, "Místo určení kaskády", 200, 140,
        {
            {IDC_STATIC, S, "&Cílový adresář:", 0, 6, 6, 120, 8},
            {1088, S, "", winui::SS_NOPREFIX, 6, 16, 130, 8},
            {1121, L, "",
             winui::LBS_NOTIFY | winui::WS_VSCROLL | winui::WS_BORDER | winui::WS_TABSTOP | winui::WS_GROUP,
             6, 28, 130, 76},
            {IDC_STATIC, S, "&Jednotky:", 0, 6, 108, 120, 8},
            {1137, C, "", kDropList, 6, 118, 130, 60},
            {winui::IDOK, B, "OK", winui::BS_DEFPUSHBUTTON | winui::WS_TABSTOP | winui::WS_GROUP, 144, 6, 50,
             14},
            {winui::IDCANCEL, B, "Zrušit", kPush, 144, 24, 50, 14},
            {1038, B, "&Nápověda", kPush, 144, 42, 50, 14},
        });
}

// The buttons carry 1202 and 1203 in place of IDOK and IDCANCEL, so the dialog code has to react
// to these numbers itself. Field 1205 is read-only: it shows text that the user can select but not
// edit.
winui::DialogTemplate linked_objects_template() {
    using winui::IDC_STATIC;
    return modal(
        kLinkedObjectsDialog, "Propojené objekty", 220, 120,
        {
            {IDC_STATIC, S, "&Vybraný objekt:", 0, 6, 6, 120, 8},
            {1201, L, "",
             winui::LBS_USETABSTOPS | winui::LBS_NOTIFY | winui::WS_VSCROLL | winui::WS_BORDER |
                 winui::WS_TABSTOP | winui::WS_GROUP,
             6, 16, 150, 76},
            {1205, E, "", kEdit | winui::ES_READONLY, 6, 98, 150, 12},
            {1202, B, "OK", winui::BS_DEFPUSHBUTTON | winui::WS_TABSTOP | winui::WS_GROUP, 164, 16, 50, 14},
            {1203, B, "Zrušit", kPush, 164, 34, 50, 14},
            {1204, B, "&Nápověda", kPush, 164, 52, 50, 14},
        });
}

// The user types a name and a password, which is masked by ES_PASSWORD; server and
// application/database are read-only and tell which connection the login is for. As in the linked
// objects dialog, the buttons have their own ids, 1206 to 1208.
winui::DialogTemplate region_login_template() {
    using winui::IDC_STATIC;
    return modal(
        kRegionLoginDialog, "Přihlášení k propojeným oblastem", 220, 96,
        {
            {IDC_STATIC, S, "J&méno uživatele:", 0, 6, 8, 70, 8},
            {1211, E, "", kEdit, 80, 6, 80, 12},
            {IDC_STATIC, S, "&Heslo:", 0, 6, 26, 70, 8},
            {1212, E, "", kEdit | winui::ES_PASSWORD, 80, 24, 80, 12},
            {IDC_STATIC, S, "Server:", 0, 6, 46, 70, 8},
            {1209, E, "", kEdit | winui::ES_READONLY, 80, 44, 80, 12},
            {IDC_STATIC, S, "Aplikace/databáze:", 0, 6, 64, 70, 8},
            {1210, E, "", kEdit | winui::ES_READONLY, 80, 62, 80, 12},
            {1206, B, "OK", winui::BS_DEFPUSHBUTTON | winui::WS_TABSTOP | winui::WS_GROUP, 166, 6, 48, 14},
            {1207, B, "Zrušit", kPush, 166, 24, 48, 14},
            {1208, B, "&Nápověda", kPush, 166, 42, 48, 14},
        });
}

// The index is the level's place in the radio groups of the Zoom and cascade pages. The
// constructor stores entry i under kStrFirstLevel + i, so the order here also fixes the string
// ids.
constexpr const char* kLevelNames[7] = {
    "Další úroveň",  "Všechny úrovně",  "Nejnižší úroveň", "Sourozenecká úroveň",
    "Stejná úroveň", "Stejná generace", "Vzorce",
};

// Entry 0 means no colour and the sixteen real colours follow, so colour n of the list, counted
// from 1, has the string id kStrFirstColor + n. Green, for instance, is entry 3.
constexpr const char* kColorNames[17] = {
    "Žádná",   "Černá",       "Kaštanová", "Zelená",    "Olivová", "Tmavomodrá",
    "Fialová", "Šedoozelená", "Šedá",      "Stříbrná",  "Červená", "Žlutozelená",
    "Žlutá",   "Modrá",       "Fuchsiová", "Tyrkysová", "Bílá",
};

// The 3-D control library's entry points.
using Ctl3dRegisterFn = std::int32_t (*)(void* module);
using Ctl3dSubclassFn = std::int32_t (*)(void* window, std::uint32_t types);
using Ctl3dEnabledFn = std::int32_t (*)();
using Ctl3dUnregisterFn = std::int32_t (*)(void* module);

// The folder of this library's own file.
std::string own_folder() {
    // Only the address of this object matters: it lies inside this library once loaded, so looking
    // up the file that contains it yields this library's path and not that of the host program.
    static const int anchor = 0;
    return cvn::folder_part(cvn::loaded_file(&anchor), ".");
}

// The layer's string table: the module named after the layer's own file,
// which the layer registers with its first string (asked for here).
CSL_HMODULE layer_module() {
    char options_name[256] = {};
    (void)cslGetCslResourceStr(1, options_name);
    // The layer names its module after its real file, links resolved.
    const std::string file = cvn::loaded_file(reinterpret_cast<const void*>(&CSLErrorFunc), true);
    // Without a file name there is nothing to search for, and the caller gets a null module
    // handle.
    if (file.empty()) return nullptr;
    const std::size_t slash = file.find_last_of('/');
    // Modules are looked up by bare file name: "/opt/lib/libx.so" becomes "libx.so". A path
    // without any slash is already such a name and is used whole.
    return reinterpret_cast<CSL_HMODULE>(
        winui::find_module(slash == std::string::npos ? file : file.substr(slash + 1)));
}

// AddinManager of cvnaddin in this library's folder, else the stand-in.
AddinManagerFn find_addin_manager() {
    // The path always contains a slash, so dlopen opens exactly this file and does not go through
    // the system's library search path.
    const std::string path = own_folder() + "/" + kAddinLibrary;
    if (::access(path.c_str(), F_OK) == 0)
        if (void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            if (void* sym = ::dlsym(lib, "AddinManager")) return reinterpret_cast<AddinManagerFn>(sym);
    return &CSheetUiApp::addin_manager_missing;
}

}  // namespace

// This has the same signature as the real entry point, so run_addin_manager can call either
// without telling them apart. Both arguments are ignored.
std::int32_t CSheetUiApp::addin_manager_missing(void*, const char*) {
    // The layer's message that an add-in cannot be loaded, naming the library.
    char* format = LoadResStringAlloc(layer_module(), 0, kLayerStrCannotLoadAddin);
    // A null or empty text skips the message, but the failure result is returned all the same.
    if (format != nullptr && format[0] != '\0') {
        // The size allows for the whole format, the whole name and the final NUL. With "Cannot
        // load %s" that is 14 + n + 1 bytes where 12 + n + 1 are needed, as the name replaces the
        // two characters of %s. The format must take exactly one string argument.
        std::vector<char> text(std::strlen(format) + std::strlen(kAddinLibrary) + 1);
        (void)std::snprintf(text.data(), text.size(), format, kAddinLibrary);
        (void)CSLErrorFunc(0, 0, kLevelError, nullptr, text.data());
    }
    (void)CSLFree(format);
    return kAddinManagerFailed;
}

// Building the object fills the module with its strings and dialog templates, so both are in place
// before a page asks for its template by id or choose_help_file loads a name.
CSheetUiApp::CSheetUiApp() : App(kModuleName, "Volby Corvane") {
    winui::Module& m = module();
    m.add_string(kStrOptionsCaption, "Volby Corvane");
    // The bound repeats the length of kColorNames, so a new colour needs both changed. The loop
    // takes 17 consecutive ids, which no other string may use.
    for (std::uint32_t i = 0; i < 17; ++i) m.add_string(kStrFirstColor + i, kColorNames[i]);
    m.add_string(kStrCascadeCaption, "Volby kaskády Corvane");
    for (std::uint32_t i = 0; i < 7; ++i) m.add_string(kStrFirstLevel + i, kLevelNames[i]);
    m.add_string(kStrFirstLinkKind, "Propojená oblast");
    m.add_string(kStrFirstLinkKind + 1, "Text");
    m.add_string(kStrFirstLinkKind + 2, "Objekt OLE");
    m.add_string(kStrAppDbSeparator, "/");
    // The five member properties take consecutive ids from kStrParent to kStrParent + 4, so
    // nothing may be inserted between them without moving the ids that follow.
    m.add_string(kStrParent, "Rodičovský člen");
    m.add_string(kStrParent + 1, "Synovský člen");
    m.add_string(kStrParent + 2, "Sdílený");
    m.add_string(kStrParent + 3, "Obsahuje vzorec");
    m.add_string(kStrParent + 4, "Dynamická kalkulace");
    m.add_string(kStrReadOnly, "Pouze čtení");
    m.add_string(kStrReadWrite, "Čtení/zápis");
    m.add_string(kStrAnnexed, "Propojené objekty");
    m.add_string(kStrNoTimeDimension, "Není dostupná žádná dimenze Čas");
    m.add_string(kStrLotusHelp, "CVN123W.HLP");
    m.add_string(kStrExcelHelp, "CVNEXCEL.HLP");
    m.add_string(kStrDrillThrough, "Brevane Drill-Through");
    m.add_dialog(mode_page());
    m.add_dialog(display_page());
    m.add_dialog(zoom_page());
    m.add_dialog(global_page());
    m.add_dialog(style_page());
    m.add_dialog(addin_dialog());
    m.add_dialog(cascade_info_page());
    m.add_dialog(destination_page());
    m.add_dialog(format_page());
    m.add_dialog(browse_template());
    m.add_dialog(linked_objects_template());
    m.add_dialog(region_login_template());
    set_dialog_colors(winui::rgb(192, 192, 192), winui::rgb(0, 0, 0));
    // The system draws its own 3-D look here, as from the newer systems on.
    native_3d = 1;
}

// The object is built on the first call, which C++ guarantees to happen once even if several
// threads arrive together. Later calls return the same object, so the 3-D state and the add-in
// manager found earlier are shared by all callers.
CSheetUiApp& CSheetUiApp::get() {
    static CSheetUiApp the_app;
    return the_app;
}

// The numbers are matched one by one, not as ranges: 8 selects the Excel help and 10 the Lotus
// help, while 9 falls to the default and changes nothing.
void CSheetUiApp::choose_help_file(int host_version) {
    switch (host_version) {
        case 4:
        case 5:
        case 7:
        case 8:
            set_help_file(load_string(kStrExcelHelp));
            break;
        case 10:
        case 11:
            set_help_file(load_string(kStrLotusHelp));
            break;
        default:
            break;  // the name chosen before stays
    }
}

// Null stands both for a library that is not loaded and for a name it does not export, so callers
// need just one test before the call.
void* CSheetUiApp::ctl3d_entry(const char* name) const {
    return ctl3d_module != nullptr ? ::dlsym(ctl3d_module, name) : nullptr;
}

std::int32_t CSheetUiApp::prepare_3d_look() {
    // The constructor sets native_3d, and while it stays set, this step and the two below return 0
    // without touching the 3-D library. The rest runs only after the flag has been cleared.
    if (native_3d != 0) return 0;
    // The handle is kept for the later steps, so the library is opened once. After a failed load
    // it stays null and the next call tries again.
    if (ctl3d_module == nullptr) ctl3d_module = ::dlopen(ctl3d_library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (ctl3d_module == nullptr) return 0;
    auto reg = reinterpret_cast<Ctl3dRegisterFn>(ctl3d_entry("Ctl3dRegister"));
    if (reg == nullptr) return 0;
    ctl3d_registered = reg(winui::find_module(kModuleName));
    return ctl3d_registered;
}

// This relies on prepare_3d_look having loaded the library. Before that, or without the entry
// point, it returns 0 and the dialog keeps its normal look.
std::int32_t CSheetUiApp::subclass_3d(winui::Hwnd dlg) {
    if (native_3d != 0) return 0;
    auto sub = reinterpret_cast<Ctl3dSubclassFn>(ctl3d_entry("Ctl3dSubclassDlgEx"));
    // The mask sets all sixteen low bits of the types argument.
    return sub != nullptr ? sub(dlg, 0xFFFF) : 0;
}

std::int32_t CSheetUiApp::release_3d_look() {
    if (native_3d != 0) return 0;
    auto enabled = reinterpret_cast<Ctl3dEnabledFn>(ctl3d_entry("Ctl3dEnabled"));
    auto unregister = reinterpret_cast<Ctl3dUnregisterFn>(ctl3d_entry("Ctl3dUnregister"));
    // The order of the tests matters: both pointers are checked before enabled() is called through
    // one of them. Nothing is unregistered when the library reports that it is not enabled.
    if (enabled == nullptr || unregister == nullptr || enabled() == 0) return 0;
    // The module handle is looked up by the same name as at registration, so the two calls match.
    // The library itself stays loaded.
    return unregister(winui::find_module(kModuleName));
}

std::int32_t CSheetUiApp::run_addin_manager(const char* help_path) {
    if (addin_manager == nullptr) addin_manager = find_addin_manager();
    return addin_manager(&module(), help_path);
}

}  // namespace cvn::sheetui
