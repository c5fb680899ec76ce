// The string table of the library's pages, dialogs and messages.
#include "wizard_strings.hpp"

#include <atomic>

namespace cvn::wizard {

// Copies the table into the module, one add_string call per entry. The texts hold Czech letters as
// UTF-8 bytes, so this source has to stay saved in that encoding.
void add_strings(winui::Module& module) {
    struct Entry {
        std::uint32_t id;
        const char* text;
    };
    // The ids pair up with StringId in the header, through which the code names them, so
    // renumbering a text means changing both. Some ids, such as 9 to 11 or 45 to 55, have no name
    // there. The texts 56 to 61 have to keep their order, since comparison code n is named by
    // string 56 + n: code 1 gives 57, "Menší než <". Several texts are repeated word for word in
    // the page tests, which compare them whole.
    static const Entry kStrings[] = {
        {1, "Chyba registrace třídy WNDCLASS pro ovládací prvek Panel"},
        {2, "Chyba Corvane"},
        {8, "Sloupec"},
        {9, "Je třeba zadat alespoň jednu řádkovou dimenzi."},
        {10, "Je třeba zadat alespoň jednu sloupcovou dimenzi."},
        {11, "Je třeba zadat alespoň jednu řádkovou a jednu sloupcovou dimenzi."},
        {13, "Průvodce pro získávání dat Corvane - otevření dotazu"},
        {14, "Průvodce pro získávání dat Corvane - uložení dotazu pod jménem"},
        {15, " Uzamknout objekt"},
        {16, " Vytvořit specifikaci sestavy"},
        {17, "Chcete uložit tento dotaz?"},
        {18, "Nelze generovat skript sestavy."},
        {19, "Chcete přepsat skript sestavy: "},
        {20, "Nelze zapsat skript sestavy: "},
        {21, "Musíte určit jméno objektu."},
        {23, "Tento dotaz neexistuje. Musíte zadat existující dotaz."},
        {24, "Chcete přidat filtrovací položky do seznamu?"},
        {25, "Před výběrem horních/dolních řádků musíte vybrat sloupec."},
        {26, "Chcete přidat položky pro řazení do seznamu?"},
        {27, "Formování obsahu dat celého pohledu z jednoho člena"},
        {28, "Zobrazení členů dimenzí jako popisků řádků"},
        {29, "Zobrazení členů dimenzí jako popisků sloupců"},
        {30, "Musíte dotaz pojmenovat."},
        {31, "Můžete vybrat členy dvojím klepnutím na libovolný panel dimenze."},
        {32, "Tento objekt průvodce je porušen. Vyberte prosím jiný dotaz."},
        {33, "Musíte určit aplikaci."},
        {34, "Před přidáním do seznamu musíte zadání filtrovací podmínky dokončit."},
        {36, "Průvodce (*.wiz)|*.wiz|Všechny soubory (*.*)|*.*||"},
        {37, "*.wiz"},
        {38, "(všechny databáze)"},
        {39, "Váš dotaz definuje více než 255 sloupců. Vyberte prosím méně sloupců."},
        {40, "Vzestupně"},
        {41, "Sestupně"},
        {42,
         "Provedené změny objektu nebude pravděpodobně možné uložit na server, protože objekt není "
         "uzamčen. Chcete pokračovat?"},
        {43, "Objekt průvodce není uzamčen. Chcete jej přepsat?"},
        {44, "Objekt průvodce je uzamčen jiným uživatelem. Nelze jej uložit na server."},
        // The dimension tiles' font: height (upright and other tiles),
        // width, weight, character set, output and clipping precision,
        // quality, pitch and family, face (other and upright tiles).
        {45, "-11"},
        {46, "-11"},
        {47, "0"},
        {48, "400"},
        {49, "0"},
        {50, "0"},
        {51, "0"},
        {52, "0"},
        {53, "0"},
        {54, "Arial"},
        {55, "Arial"},
        // Comparison names of codes 0 to 5.
        {56, "Větší než >"},
        {57, "Menší než <"},
        {58, "Rovno ="},
        {59, "Větší nebo rovno >="},
        {60, "Menší nebo rovno <="},
        {61, "Různé !="},
        {62, "Zadejte prosím číslo."},
        {63, "Výběr členů: Neplatné jméno dimenze"},
        {64, "Cesta k souboru je příliš dlouhá (nejvýše 255 bajtů). Zvolte prosím kratší cestu."},
        {65, "Dotaz nesmí obsahovat uvozovky (\")."},
        {66, "Dotaz nesmí obsahovat znak návratu vozíku (CR)."},
        {67, "Dotaz nesmí obsahovat znak nového řádku (LF)."},
        {68, "Nelze uložit dotaz: "},
        {69, "Skript sestavy nelze uložit pod jménem dotazu. Byl uložen pod jménem: "},
        {57344, "Průvodce pro získávání dat Corvane"},
        {57345, "CVNRETWZ.HLP"},
        {57347, "Zadejte prosím celé číslo v rozsahu od 1 do 8000."},
    };
    for (const Entry& e : kStrings) module.add_string(e.id, e.text);
}

namespace {

// Holds how to reach the application object, not the object itself. It starts as null and is
// constant-initialized, so a static registration in another source file can store into it whatever
// the order of static initialization.
std::atomic<AppSource> g_app_source{nullptr};

}  // namespace

// Null is turned down and leaves an earlier registration in place. A later non-null source
// replaces the one before it.
bool register_wizard_app(AppSource source) noexcept {
    if (source == nullptr) return false;
    g_app_source.store(source);
    return true;
}

winui::App& wizard_app() {
    // Calls through the stored pointer without testing it, so a source has to be registered before
    // the first text is loaded or the first message box is shown. The source is called anew on
    // each use, and nothing is cached here.
    return g_app_source.load()();
}

std::string load_text(std::uint32_t id) {
    // Goes through the application object, so it shares the precondition of wizard_app.
    return wizard_app().load_string(id);
}

std::uint32_t refused_char_text(char c) {
    switch (c) {
        case '"':
            return kStrQuoteRefused;
        case '\r':
            return kStrReturnRefused;
        // Takes whatever is neither a double quote nor a carriage return, so callers should pass
        // just a character they have already found to be one of the three.
        default:
            return kStrNewLineRefused;
    }
}

}  // namespace cvn::wizard
