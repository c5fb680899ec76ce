// The driver table of the local road: which driver a data source uses, as
// a number, description and capability mask for its data source record, and
// how its connection text spells credentials and the server keyword.
#include <cstdlib>
#include <cstring>

#include "odbc_local.hpp"

namespace cvn::api::odbc {
namespace {

constexpr DriverRow kRows[] = {
    {1, "Clipper, dBase II,III,IV", "DBF", false, 4, true, true},
    {2, "Oracle 7", "OR7", false, 11, true, true},
    {3, "Oracle 6", "ORA", false, 11, true, true},
    {4, "Sybase/Microsoft SQL Server", "SS", false, 31, false, true},
    {5, "Sybase System 10", "SYB", false, 15, false, true},
    {6, "INFORMIX 5", "INF5", false, 15, true, true},
    {7, "INFORMIX", "INF", false, 15, true, true},
    {8, "INGRES 6.4/04", "ING4", false, 13, true, true},
    {9, "INGRES", "ING", false, 13, true, true},
    {10, "DB2/2", "DB2", false, 7, false, true},
    {11, "OS/2 DBM", "DBM", false, 7, true, true},
    {12, "DB/2, TERADATA (MDI Gateway)", "MDI", false, 31, true, true},
    {13, "ASCII text file", "TXT", false, 4, true, true},
    {14, "Excel 5", "XLS5", false, 4, true, true},
    {15, "Excel 2,3,4", "XLS", false, 4, true, true},
    {16, "HP ALLBASE/SQL, HP IMAGE/SQL", "HP", false, 7, true, true},
    {17, "Btrieve", "BTR", false, 7, true, true},
    {18, "Interbase", "INT", false, 127, false, true},
    {19, "ScalableSQL", "XQL", false, 99, true, true},
    {20, "Paradox 3.0, 3.5, 4.0", "PDX", false, 4, true, true},
    {21, "Paradox 5.0", "IDP", false, 4, true, true},
    {22, "PROGRESS 6", "PRO", false, 7, true, true},
    {23, "Gupta SQLBase", "GUP", false, 15, true, true},
    {24, "XDB 3.0", "XDB", false, 7, true, true},
    {25, "Sybase System 10 , Visigenic Driver", "VSSYB", true, 15, false, false},
    {26, "Oracle 7, Visigenic", "VSORAC", true, 11, false, false},
    {27, "Informix 5, Visigenic", "VSIFX5", true, 15, false, false},
    {28, "Ingres, Visigenic", "VSING6", true, 13, false, false},
    {29, "Sybase DBLib, Visigenic", "VSSS", true, 15, false, false},
    {30, "Oracle 8", "OR8", false, 11, true, true},
    {31, "INFORMIX 9", "INF9", false, 15, false, true},
};
constexpr DriverRow kDefaultRow = {0, "Default", "", true, 127, false, false};

}  // namespace

std::string driver_set_prefix() {
    const char* v = std::getenv("CVN_ODBC_DRIVER_SET");
    if (v != nullptr && std::strlen(v) == 2) {
        std::string p(v);
        bool letters = true;
        for (char& c : p) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            letters = letters && c >= 'A' && c <= 'Z';
        }
        if (letters) return p;
    }
    return "CV";
}

const DriverRow& find_driver_row(std::string_view driver_file) noexcept {
    std::string set;
    try {
        set = driver_set_prefix();
    } catch (...) {
        return kDefaultRow;
    }
    // The longest matching prefix wins, so that a code which extends an
    // earlier row's code ("INF9" after "INF") reaches its own row; among
    // prefixes of equal length the first row in table order.
    const DriverRow* best = &kDefaultRow;
    std::size_t best_len = 0;
    for (const DriverRow& row : kRows) {
        const std::string_view code(row.code);
        std::string_view rest = driver_file;
        if (!row.whole_prefix) {
            if (!rest.starts_with(set)) continue;
            rest.remove_prefix(set.size());
        }
        const std::size_t len = (row.whole_prefix ? 0 : set.size()) + code.size();
        if (len > best_len && rest.starts_with(code)) {
            best = &row;
            best_len = len;
        }
    }
    return *best;
}

}  // namespace cvn::api::odbc
