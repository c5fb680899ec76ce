// The SQL fixture's query runner: see sql_query.hpp.
#include "sql_query.hpp"

#include <cctype>
#include <utility>

#include "cvn/testserver/messages.hpp"

namespace cvn::testserver {

// The casts to unsigned char matter: isspace is undefined for negative values, which a plain char
// above 127 can be.
std::string sql_trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

std::vector<std::string> split_list(std::string_view s) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // One item more than there are commas comes out, so an empty list gives one empty item.
    // run_query relies on that to refuse an empty table list.
    for (;;) {
        const std::size_t comma = s.find(',', at);
        out.push_back(
            sql_trim(s.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at)));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    return out;
}

bool unquote(std::string_view quoted, std::string& out) {
    // The size test keeps a lone quote from serving as both the opening and the closing one.
    if (quoted.size() < 2 || quoted.front() != '\'' || quoted.back() != '\'') return false;
    out.clear();
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] != '\'') {
            out += inner[i];
            continue;
        }
        // Inside the quotes a quote is only ever doubled.
        if (i + 1 >= inner.size() || inner[i + 1] != '\'') return false;
        // One quote is kept and the second of the pair is stepped over: 'it''s' gives it's.
        out += '\'';
        ++i;
    }
    return true;
}

bool split_condition(std::string_view condition, std::vector<std::string>& terms) {
    terms.clear();
    const std::string text = sql_trim(condition);
    // A blank condition is valid and leaves no terms, which run_query takes as matching all rows.
    if (text.empty()) return true;
    // A match is five characters long, a blank, AND in any case and a blank, so a name such as
    // BRAND or ANDY does not split. An AND at the very end has no blank behind it and stays part
    // of its term.
    auto is_and = [&](std::size_t at) {
        if (at + 5 > text.size() || !std::isspace(static_cast<unsigned char>(text[at]))) return false;
        const char* w = "AND";
        for (std::size_t k = 0; k < 3; ++k)
            if (std::toupper(static_cast<unsigned char>(text[at + 1 + k])) != w[k]) return false;
        return std::isspace(static_cast<unsigned char>(text[at + 4])) != 0;
    };
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') quoted = !quoted;  // a doubled quote toggles twice
        if (!quoted && is_and(i)) {
            terms.push_back(sql_trim(std::string_view(text).substr(start, i - start)));
            // In `a=1 AND b=2` the match is at index 3: the term is `a=1`, and the next one starts
            // at index 8.
            start = i + 5;
            i += 3;
        }
    }
    // An odd number of quotes leaves the last one open.
    if (quoted) return false;
    terms.push_back(sql_trim(std::string_view(text).substr(start)));
    for (const std::string& t : terms)
        if (t.empty()) return false;
    return true;
}

// The tables come first because column names are resolved against them, then the select list, then
// the condition. Each refusal returns before out is touched. The texts must reach at least to
// kWhere, as they are indexed without a test.
std::optional<QueryError> run_query(const SqlFixture& fx, const std::vector<std::string>& texts,
                                    SqlResult& out) {
    // Tables of the FROM list and, for each, where its columns start.
    std::vector<const SqlTableDef*> tables;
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
    // Finds a column by name, searching the tables in FROM order; a bare name held by two tables
    // means the earlier one. With a dot, the part before it limits the search to that table.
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
    // The star takes the columns table by table in FROM order, the same order in which resolve
    // searches.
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
    // Condition: nothing, or equalities joined by AND, each comparing a
    // column with a value or with another column.
    struct Term {
        Ref left;
        std::optional<Ref> right_column;
        std::string value;
    };
    std::vector<Term> where;
    std::vector<std::string> terms;
    if (!split_condition(texts[kWhere], terms)) return QueryError{kMsgSqlBadQuery, sql_trim(texts[kWhere])};
    for (const std::string& term : terms) {
        // The first equals sign splits the term; a further one on the right side is accepted only
        // within quotes.
        const std::size_t eq = term.find('=');
        if (eq == std::string::npos) return QueryError{kMsgSqlBadQuery, term};
        Term t{};
        const std::string column = sql_trim(std::string_view(term).substr(0, eq));
        if (!resolve(column, t.left)) return QueryError{kMsgSqlUnknownColumn, column};
        const std::string right = sql_trim(std::string_view(term).substr(eq + 1));
        if (right.empty()) return QueryError{kMsgSqlBadQuery, term};
        // A quoted right side is a value even when a column has that name.
        if (right.front() == '\'') {
            if (!unquote(right, t.value)) return QueryError{kMsgSqlBadQuery, term};
        } else if (right.find_first_of("=' \t") != std::string::npos) {
            return QueryError{kMsgSqlBadQuery, term};
        } else if (Ref r{}; resolve(right, r)) {
            // A bare word is tried as a column first, so a value spelled like a column must be
            // quoted.
            t.right_column = r;
        } else {
            // A bare word that names no column is compared as plain text and is not an error.
            t.value = right;
        }
        where.push_back(std::move(t));
    }

    // No refusal can follow from here on, so the earlier result may now be dropped.
    out = SqlResult{};
    out.multi_table = tables.size() > 1;
    for (const Ref& r : selected) {
        out.columns.push_back(tables[r.table]->columns[r.column]);
        out.column_tables.push_back(tables[r.table]->name);
    }
    // The cross product, the first table outermost.
    std::vector<std::size_t> at(tables.size(), 0);
    // One empty table makes the product empty: the result has its columns and no rows. The value
    // look-up below also needs row 0 of each table to exist.
    for (const SqlTableDef* t : tables)
        if (t->rows.empty()) return std::nullopt;
    for (;;) {
        // Reads the column from its table's current row, so the same Ref gives a new value as the
        // indexes move.
        auto value = [&](const Ref& r) -> const std::string& {
            return tables[r.table]->rows[at[r.table]][r.column];
        };
        bool match = true;
        // Values are compared as text, so 1 and 1.0 differ. All terms must hold, and without terms
        // every row matches.
        for (const Term& t : where)
            match = match && value(t.left) == (t.right_column ? value(*t.right_column) : t.value);
        if (match) {
            std::string row;
            // The last value gets its TAB too: a and b give "a", TAB, "b", TAB, then CR LF.
            for (const Ref& r : selected) row += value(r) + "\t";
            out.rows.push_back(row + "\r\n");
        }
        // Counts like an odometer with the last table fastest. For tables of 2 and 3 rows it goes
        // (0,0), (0,1), (0,2), (1,0) and so on; an index that reaches its end returns to 0 and
        // carries to the left, and a carry out of the first table ends the query. There is at
        // least one table, since split_list gives at least one item.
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
