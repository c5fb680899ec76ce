// The layer's string table (Czech, UTF-8) in the layer's module of the
// window system, and the exports that read numbered texts: LoadResString,
// LoadResStringAlloc and cslGetCslResourceStr.
#include "export_guard.hpp"
#include "strings.hpp"

#include <cstring>
#include <mutex>
#include <string>

#include "cvn/winui/dialog.hpp"
#include "sheet_testing.hpp"
#include "layer_state.hpp"
#include "text_util.hpp"

namespace cvn::sheet {

namespace {

// One row of the string table: a number and its text. Numbers may have gaps, but one that StringId
// names must keep its meaning, since code asks for the text by that number. Texts with
// conversions, such as %s in 67 or %ld in 102, must keep them in kind and order when reworded,
// because the arguments are supplied elsewhere.
struct Text {
    std::uint16_t id;
    const char* text;
};

// Numbered texts of the layer; keys, names and file names are texts of the
// table too, so that they are found by number.
constexpr Text kTexts[] = {
    {1, "PEVRAPATH"},
    {3, "corvane.mdb"},
    {4, "corvane.ini"},
    {7, "/***********************************************************/"},
    {8, "/*  Jméno souboru:      %s */"},
    {9, "/*  Datum vytvoření:    %s */"},
    {10, "(není)"},
    {11, "Před odpojením je třeba zrušit kalkulaci."},
    {12, "Před odpojením je třeba zrušit dotaz SQL."},
    {13, "Probíhá kalkulace. Chcete kalkulaci zrušit?"},
    {14, "Probíhá zpracování dotazu SQL. Chcete dotaz SQL zrušit?"},
    {15, "Kalkulace je ukončena."},
    {16, "Dotaz SQL je dokončen."},
    {17, "Nelze zavést přídavný modul \"%s\"."},
    {18, "Datové bloky jsou uzamknuty."},
    {19, "Aktualizace je hotova."},
    {20, "V režimu Zachování vzorců nelze provést operaci Přiblížení."},
    {23, "V režimu Zachování vzorců nelze provést operaci Pivotování."},
    {24, "Datové bloky jsou odemknuty."},
    {25, "Není k dispozici databáze měn."},
    {26, "Operace Anulace není povolena."},
    {27, "Neexistují informace pro operaci Anulace (aktivní list není připojen)."},
    {28, "Pro tento list neexistují informace pro operaci Anulace."},
    {29, "K dokončení příkazu se nedostává paměti."},
    {30, "Chyba kompatibilního režimu."},
    {31, "CSL Global Options"},
    {32, "DoubleClick"},
    {33, "RightMouse"},
    {34, "RedizAroz"},
    {35, "MemberBrowse"},
    {36, "RouteMessages"},
    {37, "DisplayUnknowns"},
    {38, "PurgeLogOnInit"},
    {39, "ErrorLevel"},
    {40, "Tento list není připojen."},
    {41, "Soubor \"%s\" již existuje.\n\nChcete jej nahradit?"},
    {42, "Chyba při vytváření souboru MESSAGES.LOG. Zkontrolujte proměnnou prostředí PEVRAPATH."},
    {43,
     "%s\nTato položka bude při získání dat ze serveru ignorována.\n\nMohou existovat další buňky obsahující "
     "neznámé databázové členy.\nChcete zobrazit další neznámé členy při tomto načtení dat?"},
    {44, "Informace Corvane"},
    {45, "Varování Corvane"},
    {46, "Chyba Corvane"},
    {47, "Vážná chyba Corvane"},
    {48, "Kritická chyba Corvane"},
    {49, "Zpráva Corvane"},
    {50, "Chyba při načítání osnovy databáze Currency."},
    {57, "Neexistují žádná aktivní připojení."},
    {58, "Odpojení Corvane"},
    {60, "Databáze neobsahuje žádná data."},
    {61, "Datové hodnoty se od poslední kalkulace změnily."},
    {62, "Datové hodnoty se od poslední kalkulace nezměnily."},
    {64, "Probíhá kalkulace..."},
    {65, "Probíhá zpracování dotazu SQL..."},
    {66, "[Default]"},
    {67, "%s\\messages.log"},
    {68, "C:\\pevra\\messages.log"},
    {69, "CvnOptions"},
    {72, "CvnCurrency"},
    {73, "CvnAliasTable"},
    {74, "Kaskáda Corvane"},
    {75,
     "V kompatibilním režimu nebyla generována žádná data. Potlačení chybějících=%s, Potlačení nulových=%s."},
    {77, "Kaskáda není během aktivace v jiné aplikaci podporována."},
    {78, "Nelze vytvořit soubor seznamu: %s"},
    {82, "DisplayBanner"},
    {83, "Zapnuto"},
    {84, "Vypnuto"},
    {85, "List ve formátu "},
    {86, "soubor Excel(*.xls)"},
    {87, "soubor 123W(*.wk4)"},
    {91, " Operace Získávání dat byla zrušena"},
    {92, " Operace Přiblížení byla zrušena"},
    {93, " Operace Oddálení byla zrušena"},
    {94, " Operace Pivotování byla zrušena"},
    {95, " Operace Kaskáda byla zrušena"},
    {96, " Operace Zachovat pouze byla zrušena"},
    {97, " Operace Poslat byla zrušena"},
    {99, " Operace Odstranit pouze byla zrušena"},
    {101, "VirtualMembers"},
    {102, "Pro tuto operaci nelze vrátit všechny. Chcete v operaci pokračovat s vrácením pouze %ld řádků?"},
    {103, "CvnLatest"},
    {104, "V režimu Volné zpracování nelze k buňce připojit nový objekt."},
    {105, "V režimu Volné zpracování nelze odstranit objekty připojené k buňce."},
    {106, "V režimu Volné zpracování nelze načíst objekt připojený k buňce."},
    {107, "V režimu Volné zpracování nelze aktualizovat objekt připojený k buňce."},
    {108, "RetrieveOnDblClk"},
    {109, "MemSelSaveMsg"},
    {110, "V režimu Volné zpracování nelze přejít k objektům připojeným k buňce."},
    {111,
     "Nelze instalovat záhlaví/zápatí. Může to být způsobeno skutečností, že není instalována žádná "
     "tiskárna. Chcete pokračovat v kaskádě?"},
    {112, "DatalessNav"},
    {150, "Sestavy podrobností Brevane Server"},
    {151, "DRILLSVC"},
    {152, "Brevane Server"},
};

// Derives the name under which the layer's module is registered: the part of its own file path
// after the last slash. "/a/b.so" has its last slash at 2, so the name starts at 3 and is "b.so";
// a path without a slash is used whole. When the path is empty, CSL_MODULE_FILE stands in.
std::string module_name() {
    const std::string file = own_file();
    const std::size_t slash = file.find_last_of('/');
    return file.empty() ? std::string(CSL_MODULE_FILE)
                        : file.substr(slash == std::string::npos ? 0 : slash + 1);
}

// Reverses the cast made in own_module. Nothing is checked, so the handle must really point to a
// winui::Module; null stays null and has to be caught before the result is used.
winui::Module* as_module(CSL_HMODULE h) {
    return reinterpret_cast<winui::Module*>(h);
}

}  // namespace

// The static's initialiser runs on the first call only, and the language makes concurrent first
// callers wait, so nobody gets the handle before all texts are added. If it throws, the next call
// starts it again. Code run inside it must not ask for a layer text, since re-entering the
// initialisation is undefined.
CSL_HMODULE own_module() {
    static CSL_HMODULE handle = [] {
        winui::Module* m = winui::module(module_name());
        for (const Text& t : kTexts) m->add_string(t.id, t.text);
        return reinterpret_cast<CSL_HMODULE>(m);
    }();
    return handle;
}

// Gives tests the same handle the layer's own lookups use, so both see one table; calling it first
// also registers the texts.
CSL_HMODULE testing::own_module_handle() noexcept {
    return own_module();
}

// Returns the whole text, with no length limit, unlike the exports below that cut to a buffer. It
// registers the table itself if needed, so it has no set-up call to wait for.
std::string layer_string(std::uint16_t id) {
    return as_module(own_module())->string(id);
}

}  // namespace cvn::sheet

using namespace cvn::sheet;

// Looks up text base + number and copies it as a NUL-terminated string, returning its bytes
// without the NUL. With size 4, "Zapnuto" (83) becomes "Zap" and the result is 3. A missing text
// and an empty one both give 0.
CVNSHEET_API int32_t LoadResString(CSL_HMODULE module, uint16_t base, uint16_t number, char* buffer,
                                   uint16_t size) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        // Must come first: the paths below all write at least buffer[0], which needs a buffer of
        // one byte or more.
        if (module == nullptr || buffer == nullptr || size == 0) return 0;
        try {
            // Added in 32 bits so that the sum cannot wrap: 65535 + 1 asks for 65536, not for text
            // 0.
            const std::uint32_t id = static_cast<std::uint32_t>(base) + number;
            cvn::winui::Module* m = as_module(module);
            if (!m->has_string(id)) {
                buffer[0] = '\0';
                return 0;
            }
            // At most size - 1 bytes are copied, so the count is 65534 or less and fits the
            // result.
            return static_cast<int32_t>(copy_cut(buffer, size, m->string(id)));
        } catch (...) {
            // Leaves an empty string rather than the caller's old bytes when the lookup or the
            // copy throws.
            buffer[0] = '\0';
            return 0;
        }
    });
}

// Returns a text in a block of the layer's memory services, which the caller owns and gives back
// through them. Texts over 255 bytes are cut. A number the module lacks yields an empty string in
// its own block, while a failed first allocation yields null.
CVNSHEET_API char* LoadResStringAlloc(CSL_HMODULE module, uint16_t base, uint16_t number) {
    void* block = nullptr;
    if (CSLAlloc(256, &block) != 0) return nullptr;
    auto* text = static_cast<char*>(block);
    // The count leaves out the NUL, hence the n + 1 below: "Zapnuto" gives 7 and the block shrinks
    // from 256 bytes to 8.
    const int32_t n = LoadResString(module, base, number, text, 256);
    // Shrinking never fails in a way that loses the text: a refused
    // reallocation keeps the 256-byte block.
    (void)CSLRealloc(n + 1, &block);
    // Read from block again, because the reallocation may have moved the text and left the earlier
    // pointer stale.
    return static_cast<char*>(block);
}

// Only item 1 has a text, number 69 (CvnOptions). The interface passes no size, so the buffer must
// have room for the 256 bytes assumed here. Other items and a null buffer also return 0 and write
// nothing, so the result does not tell whether a text was delivered.
CVNSHEET_API int32_t cslGetCslResourceStr(uint16_t item, char* buffer) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        if (item == 1 && buffer != nullptr)
            (void)LoadResString(own_module(), 0, kStrNameOptions, buffer, 256);
        return 0;
    });
}
