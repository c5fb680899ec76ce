// Selecting, filtering and sorting a report's rows; a column's distinct values.
#include "result.hpp"

#include <algorithm>

#include "condition.hpp"

namespace cvn::drillsvc {

namespace {

// Turns a report's stored rows into a result of texts, either for a display list or for one
// column's distinct values. select_rows() works on row indexes: it parses the conditions, filters
// the rows, sorts the survivors by these keys, and copies cell texts only at the end. Both
// functions order values through compare_values() with the column's numeric flag, and neither
// changes the report.
struct SortKey {
    std::size_t column = 0;
    bool descending = false;
    bool numeric = false;
};

}  // namespace

bool select_rows(const DrillReport& report, const std::vector<ListedColumn>& list, Rows& out,
                 std::string& why) {
    // Conditions are parsed before any row is looked at, those of hidden columns included, so a
    // bad one returns false with `out` untouched.
    std::vector<Condition> conditions;
    for (const ListedColumn& l : list) {
        Condition c;
        if (!parse_condition(l.sent.condition, report.columns, c, why)) {
            why = "condition of " + l.sent.table + "." + l.sent.column + ": " + why;
            return false;
        }
        if (!c.empty()) conditions.push_back(std::move(c));
    }

    std::vector<const ListedColumn*> sorted;
    for (const ListedColumn& l : list)
        if (l.sent.sort_position > 0) sorted.push_back(&l);
    // Equal sort positions keep list order: positions 2, 1, 2 give the second entry, then the
    // first, then the third.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ListedColumn* a, const ListedColumn* b) {
        return a->sent.sort_position < b->sent.sort_position;
    });
    std::vector<SortKey> keys;
    for (const ListedColumn* l : sorted)
        keys.push_back({l->column, l->sent.sort_direction == 2, report.columns[l->column].numeric()});

    std::vector<std::size_t> kept;
    for (std::size_t r = 0; r < report.rows.size(); ++r) {
        const auto& row = report.rows[r];
        if (std::all_of(conditions.begin(), conditions.end(),
                        [&](const Condition& c) { return satisfies(c, report.columns, row); }))
            kept.push_back(r);
    }
    // A tie falls through to the next key; when none decides, stability keeps the report's order,
    // under descending keys too. A cell missing from a short row compares as an empty text.
    std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
        for (const SortKey& k : keys) {
            const auto& ra = report.rows[a];
            const auto& rb = report.rows[b];
            const std::string_view x =
                k.column < ra.size() ? std::string_view(ra[k.column]) : std::string_view();
            const std::string_view y =
                k.column < rb.size() ? std::string_view(rb[k.column]) : std::string_view();
            const int c = compare_values(x, y, k.numeric);
            if (c != 0) return k.descending ? c > 0 : c < 0;
        }
        return false;
    });

    Rows result;
    // The display order only decides whether a column is shown: orders 3, 0, 1 show the first and
    // third entries, in that sequence.
    std::vector<std::size_t> shown;
    for (const ListedColumn& l : list)
        if (l.sent.display_order > 0) shown.push_back(l.column);
    result.columns = shown.size();
    for (std::size_t r : kept) {
        std::vector<std::string> row;
        for (std::size_t c : shown)
            row.push_back(c < report.rows[r].size() ? report.rows[r][c] : std::string());
        result.rows.push_back(std::move(row));
    }
    out = std::move(result);
    return true;
}

Rows distinct_values(const DrillReport& report, std::size_t column) {
    const bool numeric = report.columns[column].numeric();
    std::vector<std::string> values;
    for (const auto& row : report.rows)
        if (column < row.size()) values.push_back(row[column]);
    // std::unique drops only neighbours, so the same comparison has to sort first; of equal values
    // the one earliest in the report stays.
    std::stable_sort(values.begin(), values.end(), [&](const std::string& a, const std::string& b) {
        return compare_values(a, b, numeric) < 0;
    });
    values.erase(std::unique(values.begin(), values.end(),
                             [&](const std::string& a, const std::string& b) {
                                 return compare_values(a, b, numeric) == 0;
                             }),
                 values.end());
    Rows out;
    out.columns = 1;
    for (std::string& v : values) out.rows.push_back({std::move(v)});
    return out;
}

}  // namespace cvn::drillsvc
