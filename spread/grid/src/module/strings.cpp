// The string table of cvngrid (Czech texts, language 1029) and the module
// that carries it. The module is named after the library's file, as the
// window system finds a library's resources.
#include "strings.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "cvn/loaded_file.hpp"
#include "cvn/winui/dialog.hpp"

namespace cvn::grid {

namespace {

// Pairs a text's number with its words. The words are string literals, so the pointer stays good
// while the library is loaded and nothing here frees it.
struct Entry {
    Text id;
    const char* text;
};

// The placeholders are filled by report.cpp, which knows just %s (export name) and %d (argument
// position), in whatever order the text has them. NullArgument with position 2 for CvnGConnect
// becomes "Argument NULL (2) byl předán do [CvnGConnect]". Loading cuts a text to 255 characters,
// so a longer one loses its end. ClientIdFileStops ends in a colon and a space, ready for the
// detail report_with appends.
constexpr Entry kTexts[] = {
    {Text::NotConnected, "Před zahájením operace [%s] musíte být připojeni"},
    {Text::RangesRequired, "Do [%s] musí být předány oblasti buněk"},
    {Text::BadRowValue, "Do [%s] byla předána neplatná hodnota řádku"},
    {Text::BadColumnValue, "Do [%s] byla předána neplatná hodnota sloupce"},
    {Text::BadRange, "Do [%s] byla předána neplatná oblast buněk"},
    {Text::NullArgument, "Argument NULL (%d) byl předán do [%s]"},
    {Text::MemoryError, "Chyba paměti"},
    {Text::BeginBeforeSend, "Před posíláním řádků musíte operaci zahájit"},
    {Text::BeginBeforePerform, "Před provedením operace musíte operaci zahájit"},
    {Text::BeginAndSendBeforePerform, "Před provedením operace musíte operaci zahájit a poslat řádky"},
    {Text::PerformBeforeResults, "Před obdržením výsledků musíte operaci provést"},
    {Text::ResultsBeforeRows, "Před obdržením řádků musíte obdržet výsledky"},
    {Text::DataPointOnly, "Operace CvngGetDataPointResults je platná pouze pro datový bod"},
    {Text::NoDataRows, "Provedená operace nevrací datové řádky"},
    {Text::ForwardOnly, "Řádky ve vyrovnávací paměti lze ukládat pouze směrem vpřed."},
    {Text::RowsOutOfRange, "Požadované řádky jsou mimo rozsah"},
    {Text::ColumnsOutOfRange, "Požadované sloupce jsou mimo rozsah"},
    {Text::BadOptionType, "Byl zadán neplatný typ volby"},
    {Text::TooManyMembers, "Počet členů předaných do [%s] překročil limit"},
    {Text::BadAction, "Do [%s] byla předána neplatná akce"},
    {Text::DataPointOutsideRows, "Buňka datového bodu musí být obsažena v předaných řádcích"},
    {Text::BadOption, "Do [%s] byla předána neplatná volba"},
    {Text::BadOptionValue, "Byla zadána neplatná hodnota volby pro [%s]"},
    {Text::EmptyArgument, "Prázdný řetězcový argument (%d) byl předán do [%s]"},
    {Text::TextCellWithoutText, "Buňky řetězců a členů musí mít platné řetězcové ukazatele."},
    {Text::CellNote, "Popis buňky"},
    {Text::CellLinkOnly, "Operace CvngGetCellLinkResults je platná pouze pro akce ponořování a propojování"},
    {Text::LinkNotFound, "Zadaný propojený objekt nelze najít"},
    {Text::OldPasswordForOtherServer,
     "Do [%s] nebylo předáno staré heslo: uložené heslo mřížky patří jinému serveru"},
    {Text::OldPasswordForOtherUser,
     "Do [%s] nebylo předáno staré heslo: uložené heslo mřížky patří jinému uživateli"},
    {Text::NoMessageDatabase,
     "Klientské API v [%s] nenašlo databázi zpráv: PEVRAMSGPATH má jmenovat soubor corvane.mdb, nebo "
     "PEVRAPATH složku, v jejíž podsložce bin je"},
    {Text::LocaleNotSet,
     "Klientské API v [%s] nemohlo nastavit národní prostředí (CVNLANG, jinak systémové)"},
    {Text::ClientIdFileStops,
     "[%s] končí: bez souboru Corvane.id se API mřížky nespustí. Napravte, co brání ve složce nastavení "
     "(WINDIR, jinak ~/.corvane), a program spusťte znovu. Důvod: "},
    {Text::ClientIdFileNeedsRoom,
     "složka je vaše a lze do ní psát; soubor Corvane.id v ní musí jít zapsat a potřebuje volné místo"},
};

std::string own_file() {
    // The function passes its own address as a marker for the library that contains it; having
    // internal linkage, it cannot be replaced by a same-named symbol of another library.
    return cvn::loaded_file(reinterpret_cast<const void*>(&own_file));
}

cvn::winui::Module* make_module() {
    const std::string file = own_file();
    // Keeps what follows the last slash: "/opt/lib/libcvngrid.so" gives "libcvngrid.so". Without a
    // slash, npos + 1 wraps to 0 and the whole string stays. An empty path takes the fixed name.
    const std::string name = file.empty() ? "libcvngrid.so" : file.substr(file.find_last_of('/') + 1);
    cvn::winui::Module* m = cvn::winui::module(name);
    // The number stored here is the one load_text later asks for, narrowed to 16 bits there, so a
    // Text value must fit in 16 bits.
    for (const Entry& e : kTexts) m->add_string(static_cast<std::uint32_t>(e.id), e.text);
    return m;
}

}  // namespace

CSL_HMODULE own_module() noexcept {
    static std::once_flag once;
    static cvn::winui::Module* module = nullptr;
    try {
        // Concurrent first callers wait until the table is filled. If make_module throws, the flag
        // stays unset and the next call tries again.
        std::call_once(once, [] { module = make_module(); });
    } catch (...) {
        // The function is noexcept, so an exception let through would end the process; the caller
        // gets a null handle instead.
        return nullptr;
    }
    return reinterpret_cast<CSL_HMODULE>(module);
}

// Worked out anew on each call and, unlike own_module, free to throw.
std::string own_folder() {
    return cvn::folder_part(own_file());
}

}  // namespace cvn::grid
