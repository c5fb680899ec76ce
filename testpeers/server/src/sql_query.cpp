// The SQL fixture's query runner: see sql_query.hpp.
#include "sql_query.hpp"

#include <cctype>
#include <utility>

#include "cvn/testserver/messages.hpp"

namespace cvn::testserver {

// Runs one small SELECT over the fixture's tables, given as separate select, from and where texts.
// run_query looks up the tables first, because column names are resolved against them, then the
// selected columns, then the condition, and finally walks the cross product of the tables to write
// the rows. Names are trimmed and lists split by the two helpers ahead of it. The result holds
// finished text lines, ready to be sent in portions.
std::string sql_trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// Returns at least one entry: an empty text gives one empty name, and "a,,b" gives a, an empty
// name and b. Callers have to deal with the empty ones.
std::vector<std::string> split_list(std::string_view s) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = s.find(',', at);
        out.push_back(
            sql_trim(s.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at)));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    return out;
}

// Returns nothing on success. out is written only after every check has passed, so an error leaves
// it as it was.
std::optional<QueryError> run_query(const SqlFixture& fx, const std::vector<std::string>& texts,
                                    SqlResult& out) {
    // Tables of the FROM list and, for each, where its columns start.
    std::vector<const SqlTableDef*> tables;
    // An empty FROM text arrives here as one empty name and is refused, so tables has at least one
    // entry from here on.
    for (const std::string& name : split_list(texts[kFrom])) {
        if (name.empty()) return QueryError{kMsgSqlBadQuery, "FROM"};
        const SqlTableDef* t = fx.find_table(name);
        if (t == nullptr) return QueryError{kMsgSqlUnknownTable, name};
        tables.push_back(t);
    }
    // Every column of the product as (table index, column index).
    struct Ref {
        std::size_t table;
        std::size_t column;
    };
    // A bare column name takes the first match in FROM order: with "regions, sales", id is found
    // in regions. The part before a dot is compared with the table name alone, without its owner.
    auto resolve = [&](const std::string& named, Ref& ref) {
        std::string_view table_name, column_name = named;
        if (const std::size_t dot = named.find('.'); dot != std::string::npos) {
            table_name = std::string_view(named).substr(0, dot);
            column_name = std::string_view(named).substr(dot + 1);
        }
        for (std::size_t ti = 0; ti < tables.size(); ++ti) {
            if (!table_name.empty() && !same_name(tables[ti]->name, table_name)) continue;
            for (std::size_t ci = 0; ci < tables[ti]->columns.size(); ++ci) {
                if (same_name(tables[ti]->columns[ci].name, column_name)) {
                    ref = {ti, ci};
                    return true;
                }
            }
        }
        return false;
    };
    std::vector<Ref> selected;
    const std::string select = sql_trim(texts[kSelect]);
    if (select.empty() || select == "*") {
        for (std::size_t ti = 0; ti < tables.size(); ++ti)
            for (std::size_t ci = 0; ci < tables[ti]->columns.size(); ++ci) selected.push_back({ti, ci});
    } else {
        for (const std::string& named : split_list(select)) {
            Ref r{};
            if (!resolve(named, r)) return QueryError{kMsgSqlUnknownColumn, named};
            selected.push_back(r);
        }
    }
    // Condition: nothing, or one equality.
    std::optional<std::pair<Ref, std::string>> where;
    if (const std::string cond = sql_trim(texts[kWhere]); !cond.empty()) {
        // The split is at the first equals sign. "name = 'East'" gives the column name and the
        // value East, without its quotes.
        const std::size_t eq = cond.find('=');
        if (eq == std::string::npos) return QueryError{kMsgSqlBadQuery, cond};
        Ref r{};
        const std::string column = sql_trim(std::string_view(cond).substr(0, eq));
        if (!resolve(column, r)) return QueryError{kMsgSqlUnknownColumn, column};
        std::string value = sql_trim(std::string_view(cond).substr(eq + 1));
        // The length test keeps a single quote character from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
            value = value.substr(1, value.size() - 2);
        where.emplace(r, value);
    }

    out = SqlResult{};
    out.multi_table = tables.size() > 1;
    for (const Ref& r : selected) {
        out.columns.push_back(tables[r.table]->columns[r.column]);
        out.column_tables.push_back(tables[r.table]->name);
    }
    // The cross product, the first table outermost.
    std::vector<std::size_t> at(tables.size(), 0);
    // A table without rows makes the product empty. Returning here also protects the loop, which
    // reads row 0 of every table at once; the columns are already filled in.
    for (const SqlTableDef* t : tables)
        if (t->rows.empty()) return std::nullopt;
    for (;;) {
        auto value = [&](const Ref& r) -> const std::string& {
            return tables[r.table]->rows[at[r.table]][r.column];
        };
        // Cells are compared as text and with regard to case, so 100.50 does not match the cell
        // 100.5.
        if (!where || value(where->first) == where->second) {
            std::string row;
            // A tab follows every value, the last one too, so region 1 gives "1", tab, "East",
            // tab, "Ames", tab and then the line end.
            for (const Ref& r : selected) row += value(r) + "\t";
            out.rows.push_back(row + "\r\n");
        }
        // Counts like an odometer: the last table moves fastest, and when it runs out it returns
        // to row 0 and the table before it moves on. The query ends when the first table runs out.
        std::size_t i = tables.size();
        while (i > 0) {
            --i;
            if (++at[i] < tables[i]->rows.size()) break;
            at[i] = 0;
            if (i == 0) return std::nullopt;
        }
    }
}

}  // namespace cvn::testserver
