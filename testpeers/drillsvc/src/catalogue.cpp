// The built-in sample catalogue of the drill-through test service.
#include "cvn/drillsvc/catalogue.hpp"

#include <cstdlib>

namespace cvn::drillsvc {

namespace {

// Sets just the identifying fields and the display order; sort, filter and condition fields keep
// the defaults of ColumnDescriptor.
ColumnDescriptor column(std::uint32_t tag, std::string table, std::string name, std::string kind,
                        std::int32_t display_order) {
    ColumnDescriptor d;
    // Opaque values the client must hand back unchanged: distinct per column
    // so that a mixed-up descriptor shows.
    d.opaque[0] = tag;
    // Tag 1011 gives the triple 1011, 7080 and 0xD50003F3.
    d.opaque[1] = tag * 7 + 3;
    d.opaque[2] = 0xD5000000u | tag;
    d.table = std::move(table);
    d.column = std::move(name);
    d.kind = std::move(kind);
    d.display_order = display_order;
    return d;
}

DrillReport sales_detail() {
    DrillReport r;
    // No required members are set for this report, so list_reports offers it whatever members a
    // request names.
    r.entry = {101, "Sales detail", 1, 0x5A1E0001, 0x5A1E0002};
    r.columns = {
        column(1011, "SALES", "region", "<C>", 1),   column(1012, "SALES", "product", "<C>", 2),
        column(1013, "SALES", "customer", "<C>", 3), column(1014, "SALES", "units", "<N>", 4),
        column(1015, "SALES", "amount", "<N>", 5),   column(1016, "SALES", "remark", "<C>", 6),
    };
    const char* regions[] = {"East", "West", "North", "South"};
    const char* products[] = {"Cola", "Root Beer", "Cream Soda", "Lemonade", "Iced Tea"};
    const char* customers[] = {"O'Hara", "Smith", "Jones", "Brown", "Miller", "Davis"};
    // 37 and 101 share no factor, so the 30 unit counts are all different and lie between 1 and
    // 101: 1, 38, 75, 11 and so on.
    for (int i = 0; i < 30; ++i) {
        const int units = (i * 37) % 101 + 1;
        // Amounts with and without decimals, some above 1000, so that a sort
        // by text and a sort by value differ.
        const std::string amount = std::to_string(units * 12 + (i % 3) * 500) + (i % 4 == 1 ? ".5" : "");
        std::string remark = "remark " + std::to_string(i + 1);
        if (i == 7) remark = std::string(300, 'x');
        r.rows.push_back(
            {regions[i % 4], products[i % 5], customers[i % 6], std::to_string(units), amount, remark});
    }
    return r;
}

DrillReport market_targets() {
    DrillReport r;
    r.entry = {102, "Market targets", 0, 0x3A7E0001, 0x3A7E0002};
    // Offered only when a list request names a member spelled exactly "East".
    r.required_members = {"East"};
    r.columns = {
        column(1021, "MARKETS", "market", "<C>", 1),
        column(1022, "MARKETS", "manager", "<C>", 2),
        column(1023, "MARKETS", "target", "<N>", 3),
    };
    r.rows = {
        {"New York", "Ames", "120000"}, {"Boston", "Baker", "95000"},     {"Albany", "Chen", "40000"},
        {"Hartford", "Diaz", "55000"},  {"Portland", "Evans", "61000.5"},
    };
    return r;
}

}  // namespace

Catalogue sample_catalogue(std::string password) {
    // An argument wins over the environment variable, and that over the default. A variable that
    // is set but empty counts as unset.
    if (password.empty()) {
        const char* env = std::getenv(kSamplePasswordVariable);
        password = env != nullptr && *env != '\0' ? env : kSampleDefaultPassword;
    }
    Catalogue c;
    c.hosts = {"localhost", "127.0.0.1"};
    c.users = {{"drill", std::move(password)}};
    c.reports = {sales_detail(), market_targets()};
    return c;
}

}  // namespace cvn::drillsvc
