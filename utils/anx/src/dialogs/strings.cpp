// The string table of the library's dialogs and messages.
#include "strings.hpp"

namespace cvn::anx {

// Loads the library's Czech texts into a module under fixed numbers, from which the dialogs take
// them with load_string. The numbers have to agree with the constants in strings.hpp and with
// those kept beside their use, such as 32, 37 and 38 in object_viewer.cpp, so a number changes on
// both sides or not at all.
void add_strings(winui::Module& module) {
    struct Entry {
        std::uint32_t id;
        const char* text;
    };
    // Entries go by number, not by place, so gaps do no harm. Texts 30 and 31 begin with a space
    // so that a count can stand directly before them; 31 is the singular form.
    static const Entry kStrings[] = {
        {6, "Procházení souborů"},
        {7, "Opakované přiřazení propojeného objektu"},
        {8, "Potvrzení odstranění propojených objektů"},
        {9, "Opravdu chcete odstranit určené objekty?"},
        {10, "Velikost souboru přesáhla limit velikosti."},
        {11, "Propojený oddíl"},
        {12, "Popis buňky"},
        {13, "Soubor"},
        {14, "Typ objektu"},
        {15, "Propojený objekt a objekt"},
        {16, "Popis objektu"},
        {17, "Nebyly nalezeny žádné propojené objekty vyhovující zadaným podmínkám."},
        {18, "Tato operace vyžaduje přístupová práva Návrháře databází."},
        {22, "Ve vybrané oblasti buněk není žádný propojený oddíl."},
        {23, "Vytvořil"},
        {24, "Poslední změna"},
        {25, "Prázdný popis buňky."},
        {26, "Nebylo zadáno jméno souboru."},
        {27, "Soubor nebyl nalezen.\nOvěřte správnost zadaného jména."},
        {28, ":"},
        {29, ";"},
        {30, " objektů bylo nalezeno a odstraněno."},
        {31, " objekt byl nalezen a odstraněn."},
        {32, "Pro zadaný typ souboru neexistuje asociace."},
        {33, "CVNANX.HLP"},
        {35, "Prázdná adresa URL."},
        {36, "URL"},
        {37, "Následující umístění (adresa URL) nebylo rozpoznáno:"},
        {38, "Zkontrolujte správnost umístění a operaci opakujte."},
        {41, "Délka textu přesáhla povolený rozsah. Vložená část bude oříznuta."},
        // The file dialogs' filter list: pairs of a name and its patterns,
        // each ended by "|" (made NUL when the list is used).
        {42,
         "Všechny soubory (*.*)|*.*|Dokumenty Word (*.doc)|*.doc|Soubory prezentací (*.ppt)|*.ppt|"
         "Soubory tabulek (*.xlc;*.xls)|*.xlc; *.xls|Textové soubory (*.txt)|*.txt|"
         "Multimediální soubory (*.avi;*.wav)|*.avi; *.wav||"},
        {44, "Drill-Through"},
        {57344, "Propojené objekty"},
    };
    // The texts are literals with static lifetime, so the pointers stay valid after this call
    // returns.
    for (const Entry& e : kStrings) module.add_string(e.id, e.text);
}

}  // namespace cvn::anx
