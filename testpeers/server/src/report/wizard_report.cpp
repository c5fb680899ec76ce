// The wizard's form of report scripts, run with the grid engine's values.
//
// The form (tokens as in the member-selection form; "//" starts a comment
// that runs to the end of its line; command words in any letter case):
//   // comment                            first, and anywhere later
//   <SETUP words <END                     next; words: { TabDelimit },
//                                         { decimal X }, { IndentGen n },
//                                         <ACCON, <SYM, <QUOTE; accepted,
//                                         they change nothing
//   <PAGE( "DIM", ... )                   the page, column and row
//   <COLUMN( "DIM", ... )                 dimensions, in order (each may be
//   <ROW( "DIM", ... )                    empty; a dimension in one area)
//   member texts                          the statements of the selection
//                                         form ({OUTMBRNAMES}, <OUTALT,
//                                         "MEMBER", <Link(...), terms ...):
//                                         each selected member joins its
//                                         dimension's members, shown by name
//                                         or by alias as the text says
//   <TOP( "DIM", count, @DATACOL(n) )     keep the count rows with the
//   <BOTTOM( "DIM", count, @DATACOL(n) )  largest / smallest values of data
//                                         column n (both: the rows of either)
//   <RESTRICT ( term AND|OR term ... )    keep the rows the terms hold for,
//                                         joined left to right; a term is
//                                         @DATACOL(n) op operand, op one of
//                                         > < = >= <= !=, the operand a
//                                         number, @DATACOL(m) or #Missing
//   <ORDERBY ( "DIM", @DATACOL(n) ASC|DESC, ... )
//                                         a stable sort by the keys in order
//   !                                     emits; only comments may follow
// Data columns are the combinations of the column dimensions' members (the
// last dimension fastest), rows those of the row dimensions'. A column or
// row dimension without members stands at its top member; a page
// dimension, or one in no area, stands at its first selected member, else
// at its top member. Restrictions apply first, then top and bottom, then
// the sort. TOP, BOTTOM and ORDERBY name a row dimension and work within
// each combination of the row dimensions before it. #Missing equals only
// #Missing (and != is the opposite of =), fails every ordering comparison
// and sorts last both ways.
//
// Output, tab-delimited and each line ended by LF, as the data form writes
// it: a line per column dimension, with an empty field per row dimension
// (at least one) and then the member of each data column; then a line per
// row, its row members and its values (shortest decimal form, "#Missing").
#include "cvn/testserver/wizard_report.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cvn/testserver/cell_store.hpp"
#include "report_terms.hpp"

namespace cvn::testserver {

namespace {

using report_terms::Tok;

constexpr std::size_t kMaxCells = std::size_t{1} << 20;

enum Area { kPage, kColumn, kRow, kAreas };
constexpr const char* kAreaWords[kAreas] = {"PAGE", "COLUMN", "ROW"};

using Value = std::optional<double>;

struct DataColumn {
    int number = 0;    // 1-based
    std::string word;  // "@DATACOL(n)", for a refusal
};

struct Limit {
    bool on = false;
    std::string dim;
    long count = 0;
    DataColumn column;
};

struct Term {
    DataColumn column;
    std::string op;
    enum { kNumber, kColumn, kMissing } kind = kNumber;
    double number = 0;
    DataColumn other;
};

struct SortKey {
    DataColumn column;
    bool descending = false;
};

struct Shown {
    int node = 0;  // outline index (the same in both outline views)
    std::string text;
};

struct Row {
    std::vector<std::size_t> at;  // per row dimension: index into its members
    std::vector<Value> values;
};

bool ordering(const Value& a, const std::string& op, const Value& b) {
    if (!a || !b) {
        const bool equal = !a && !b;
        if (op == "=") return equal;
        if (op == "!=") return !equal;
        return false;
    }
    if (op == ">") return *a > *b;
    if (op == "<") return *a < *b;
    if (op == "=") return *a == *b;
    if (op == ">=") return *a >= *b;
    if (op == "<=") return *a <= *b;
    return *a != *b;
}

// Negative when a goes before b, positive when after, 0 for a tie: missing
// values last whichever the direction.
int compare_values(const Value& a, const Value& b, bool descending) {
    if (!a || !b) return (!a && !b) ? 0 : (!a ? 1 : -1);
    if (*a == *b) return 0;
    return (*a < *b) != descending ? -1 : 1;
}

class WizardEngine : report_terms::SelectionReader {
public:
    WizardEngine(const Database& db, std::string_view script)
        : SelectionReader(db, script, true, "the wizard's form"), grid_(db), store_(grid_, db) {}

    ReportRun run() {
        setup();
        while (ok() && tok_.kind != Tok::Bang) {
            if (tok_.kind == Tok::End) return refuse("", "the report does not end with !");
            command();
        }
        if (!ok()) return std::move(run_);
        advance();
        if (tok_.kind != Tok::End) return refuse(tok_.text, "text after the end of the report");
        emit();
        if (ok()) run_.ok = true;
        return std::move(run_);
    }

private:
    void member(std::size_t at, std::string shown) override {
        picked_[outline_[at].dimension].push_back({static_cast<int>(at), std::move(shown)});
    }
    void dts(std::string shown) override {
        fail(std::move(shown), "dynamic-time-series members are not run in the wizard's reports");
    }

    bool is(const char* word) const { return tok_.kind == Tok::Angle && same_name(tok_.text, word); }

    // ---- reading

    void setup() {
        if (!is("SETUP")) return syntax();
        for (advance(); ok(); advance()) {
            if (tok_.kind == Tok::Brace) {
                setup_word();
            } else if (is("END")) {
                advance();
                return;
            } else if (!is("ACCON") && !is("SYM") && !is("QUOTE")) {
                return fail(tok_.kind == Tok::End ? std::string("<SETUP") : tok_.text, "not a setup word");
            }
        }
    }

    void setup_word() {
        std::vector<std::string> words;
        std::size_t i = 0;
        const std::string& t = tok_.text;
        while (i < t.size()) {
            const std::size_t from = t.find_first_not_of(" \t\r\n", i);
            if (from == std::string::npos) break;
            i = std::min(t.find_first_of(" \t\r\n", from), t.size());
            words.push_back(t.substr(from, i - from));
        }
        long n = 0;
        const bool known = (words.size() == 1 && same_name(words[0], "TabDelimit")) ||
                           (words.size() == 2 && same_name(words[0], "decimal")) ||
                           (words.size() == 2 && same_name(words[0], "IndentGen") && integer(words[1], n));
        if (!known) fail("{" + t + "}", "not a setup word");
    }

    static bool integer(const std::string& word, long& out) {
        const auto r = std::from_chars(word.data(), word.data() + word.size(), out);
        return r.ec == std::errc() && r.ptr == word.data() + word.size();
    }

    void command() {
        for (int a = 0; a < kAreas; ++a)
            if (is(kAreaWords[a])) return area(static_cast<Area>(a));
        if (is("TOP") || is("BOTTOM")) return limit(is("TOP") ? top_ : bottom_);
        if (is("RESTRICT")) return restrict();
        if (is("ORDERBY")) return order_by();
        if (is("SETUP") || is("END") || is("COL") || is("PREVIEW")) return syntax();
        statement();
    }

    void area(Area a) {
        if (seen_[a]) return fail("<" + tok_.text, "the area is given twice");
        seen_[a] = true;
        advance();
        if (!expect(Tok::LParen)) return;
        if (tok_.kind == Tok::RParen) return advance();
        for (;;) {
            std::string name;
            if (!text(name)) return;
            const std::size_t dim = outline_.find_dimension(name);
            if (dim == kNoNode) return fail(name, "unknown dimension");
            if (!placed_.emplace(dim, a).second) return fail(name, "the dimension is in two areas");
            areas_[a].push_back(dim);
            if (tok_.kind == Tok::RParen) return advance();
            if (!expect(Tok::Comma)) return;
        }
    }

    // @DATACOL(n); with `comparison` the token after it is read as an
    // operator when it is one.
    bool data_column(DataColumn& out, bool comparison) {
        if (tok_.kind != Tok::Word || !same_name(tok_.text, "@DATACOL")) {
            syntax();
            return false;
        }
        advance();
        long n = 0;
        if (!expect(Tok::LParen)) return false;
        if (tok_.kind != Tok::Word || !integer(tok_.text, n)) {
            syntax();
            return false;
        }
        out.number = static_cast<int>(std::clamp(n, -1L, 1L << 30));
        out.word = "@DATACOL(" + tok_.text + ")";
        advance();
        if (tok_.kind != Tok::RParen) {
            syntax();
            return false;
        }
        tok_ = comparison ? lex_.comparison() : lex_.next();
        return true;
    }

    bool dimension_name(std::string& out) { return text(out) && expect(Tok::Comma); }

    void limit(Limit& l) {
        if (l.on) return fail("<" + tok_.text, "given twice");
        l.on = true;
        advance();
        if (!expect(Tok::LParen) || !dimension_name(l.dim)) return;
        if (tok_.kind != Tok::Word || !integer(tok_.text, l.count) || l.count < 0)
            return fail(tok_.kind == Tok::End ? std::string("end of script") : tok_.text, "not a row count");
        advance();
        if (expect(Tok::Comma) && data_column(l.column, false)) expect(Tok::RParen);
    }

    void restrict() {
        if (!terms_.empty()) return fail("<" + tok_.text, "given twice");
        advance();
        if (!expect(Tok::LParen)) return;
        for (;;) {
            Term t;
            if (!data_column(t.column, true)) return;
            if (tok_.kind != Tok::Op) return syntax();
            t.op = tok_.text;
            advance();
            if (!operand(t)) return;
            terms_.push_back(std::move(t));
            if (tok_.kind == Tok::RParen) return advance();
            if (tok_.kind != Tok::Word || (!same_name(tok_.text, "AND") && !same_name(tok_.text, "OR")))
                return syntax();
            and_.push_back(same_name(tok_.text, "AND"));
            advance();
        }
    }

    bool operand(Term& t) {
        if (tok_.kind == Tok::Word && same_name(tok_.text, "#Missing")) {
            t.kind = Term::kMissing;
            advance();
            return true;
        }
        if (tok_.kind == Tok::Word && same_name(tok_.text, "@DATACOL")) {
            t.kind = Term::kColumn;
            return data_column(t.other, false);
        }
        if (tok_.kind == Tok::Word) {
            const char* from = tok_.text.c_str();
            char* end = nullptr;
            t.number = std::strtod(from, &end);
            if (end != from && *end == '\0') {
                advance();
                return true;
            }
        }
        syntax();
        return false;
    }

    void order_by() {
        if (!sort_dim_.empty()) return fail("<" + tok_.text, "given twice");
        advance();
        if (!expect(Tok::LParen) || !text(sort_dim_)) return;
        do {
            if (!expect(Tok::Comma)) return;
            SortKey k;
            if (!data_column(k.column, false)) return;
            if (tok_.kind != Tok::Word || (!same_name(tok_.text, "ASC") && !same_name(tok_.text, "DESC")))
                return syntax();
            k.descending = same_name(tok_.text, "DESC");
            keys_.push_back(std::move(k));
            advance();
        } while (tok_.kind != Tok::RParen);
        advance();
    }

    // ---- running

    std::vector<Shown> members_of(std::size_t dim) const {
        auto it = picked_.find(dim);
        if (it != picked_.end() && !it->second.empty()) return it->second;
        const int top = grid_.top(grid_.node(static_cast<int>(dim)).dimension);
        return {{top, grid_.node(top).name}};
    }

    // Every combination of the members of `dims`, the last one fastest.
    static std::vector<std::vector<std::size_t>> combinations(const std::vector<std::vector<Shown>>& lists) {
        std::vector<std::vector<std::size_t>> out;
        std::vector<std::size_t> at(lists.size(), 0);
        for (;;) {
            out.push_back(at);
            std::size_t d = lists.size();
            while (d > 0 && ++at[d - 1] == lists[d - 1].size()) at[--d] = 0;
            if (d == 0) return out;
        }
    }

    static std::size_t count_of(const std::vector<std::vector<Shown>>& lists) {
        std::size_t n = 1;
        for (const auto& l : lists) n = std::min(n * l.size(), kMaxCells + 1);
        return n;
    }

    bool check(const DataColumn& c) {
        if (c.number >= 1 && static_cast<std::size_t>(c.number) <= columns_.size()) return true;
        fail(c.word, "no such data column");
        return false;
    }

    // The position of a limit's or sort's dimension among the row
    // dimensions, or false after refusing it.
    bool row_position(const std::string& name, std::size_t& out) {
        const std::size_t dim = outline_.find_dimension(name);
        if (dim == kNoNode) {
            fail(name, "unknown dimension");
            return false;
        }
        for (out = 0; out < areas_[kRow].size(); ++out)
            if (areas_[kRow][out] == dim) return true;
        fail(name, "not a row dimension");
        return false;
    }

    static bool same_group(const Row& a, const Row& b, std::size_t outer) {
        return std::equal(a.at.begin(), a.at.begin() + static_cast<std::ptrdiff_t>(outer), b.at.begin());
    }

    // Calls f(first, last) for each run of rows sharing the members of the
    // row dimensions before `outer`.
    template <class F>
    void groups(std::size_t outer, F f) {
        for (std::size_t from = 0; from < rows_.size();) {
            std::size_t to = from + 1;
            while (to < rows_.size() && same_group(rows_[from], rows_[to], outer)) ++to;
            f(from, to);
            from = to;
        }
    }

    void keep_limited(const Limit& l, bool descending, std::vector<char>& keep) {
        std::size_t outer = 0;
        if (!row_position(l.dim, outer) || !check(l.column)) return;
        const std::size_t c = static_cast<std::size_t>(l.column.number - 1);
        groups(outer, [&](std::size_t from, std::size_t to) {
            std::vector<std::size_t> order;
            for (std::size_t i = from; i < to; ++i) order.push_back(i);
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return compare_values(rows_[a].values[c], rows_[b].values[c], descending) < 0;
            });
            for (std::size_t i = 0; i < order.size() && static_cast<long>(i) < l.count; ++i)
                keep[order[i]] = 1;
        });
    }

    bool holds(const Row& r) {
        bool result = false;
        for (std::size_t i = 0; i < terms_.size(); ++i) {
            const Term& t = terms_[i];
            if (!check(t.column) || (t.kind == Term::kColumn && !check(t.other))) return false;
            const Value& v = r.values[static_cast<std::size_t>(t.column.number - 1)];
            Value w;
            if (t.kind == Term::kNumber) w = t.number;
            if (t.kind == Term::kColumn) w = r.values[static_cast<std::size_t>(t.other.number - 1)];
            const bool h = ordering(v, t.op, w);
            result = i == 0 ? h : (and_[i - 1] ? result && h : result || h);
        }
        return result;
    }

    void filter() {
        if (!terms_.empty()) {
            std::vector<Row> kept;
            for (Row& r : rows_)
                if (holds(r)) kept.push_back(std::move(r));
            rows_ = std::move(kept);
        }
        if (!ok() || (!top_.on && !bottom_.on)) return;
        std::vector<char> keep(rows_.size(), 0);
        if (top_.on) keep_limited(top_, true, keep);
        if (bottom_.on) keep_limited(bottom_, false, keep);
        std::vector<Row> kept;
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (keep[i]) kept.push_back(std::move(rows_[i]));
        rows_ = std::move(kept);
    }

    void sort() {
        std::size_t outer = 0;
        if (!row_position(sort_dim_, outer)) return;
        for (const SortKey& k : keys_)
            if (!check(k.column)) return;
        groups(outer, [&](std::size_t from, std::size_t to) {
            std::stable_sort(rows_.begin() + static_cast<std::ptrdiff_t>(from),
                             rows_.begin() + static_cast<std::ptrdiff_t>(to),
                             [&](const Row& a, const Row& b) {
                                 for (const SortKey& k : keys_) {
                                     const std::size_t c = static_cast<std::size_t>(k.column.number - 1);
                                     const int d = compare_values(a.values[c], b.values[c], k.descending);
                                     if (d != 0) return d < 0;
                                 }
                                 return false;
                             });
        });
    }

    void emit() {
        grid::Combination fixed(grid_.dimension_count());
        for (std::size_t d = 0; d < fixed.size(); ++d) fixed[d] = grid_.top(static_cast<int>(d));
        for (const auto& [dim, shown] : picked_) {
            auto at = placed_.find(dim);
            if ((at == placed_.end() || at->second == kPage) && !shown.empty())
                fixed[static_cast<std::size_t>(grid_.node(static_cast<int>(dim)).dimension)] =
                    shown.front().node;
        }
        std::vector<std::vector<Shown>> column_members;
        std::vector<std::vector<Shown>> row_members;
        for (std::size_t dim : areas_[kColumn]) column_members.push_back(members_of(dim));
        for (std::size_t dim : areas_[kRow]) row_members.push_back(members_of(dim));
        if (count_of(column_members) * count_of(row_members) > kMaxCells)
            return fail("!", "the report has more than 1048576 cells");
        columns_ = combinations(column_members);
        for (const auto& at : combinations(row_members)) {
            Row r{at, {}};
            grid::Combination cell = fixed;
            for (std::size_t d = 0; d < at.size(); ++d) {
                const int node = row_members[d][at[d]].node;
                cell[static_cast<std::size_t>(grid_.node(node).dimension)] = node;
            }
            for (const auto& c : columns_) {
                for (std::size_t d = 0; d < c.size(); ++d) {
                    const int node = column_members[d][c[d]].node;
                    cell[static_cast<std::size_t>(grid_.node(node).dimension)] = node;
                }
                r.values.push_back(store_.value(cell));
            }
            rows_.push_back(std::move(r));
        }
        filter();
        if (ok() && !keys_.empty()) sort();
        if (!ok()) return;

        const std::string labels(std::max<std::size_t>(1, row_members.size()) - 1, '\t');
        for (std::size_t d = 0; d < column_members.size(); ++d) {
            run_.output += labels;
            for (const auto& c : columns_) run_.output += "\t" + column_members[d][c[d]].text;
            run_.output += "\n";
        }
        for (const Row& r : rows_) {
            std::string line;
            for (std::size_t d = 0; d < r.at.size(); ++d)
                line += (d ? "\t" : "") + row_members[d][r.at[d]].text;
            for (const Value& v : r.values) line += "\t" + report_terms::value_text(v);
            run_.output += line + "\n";
        }
    }

    grid::OutlineIndex grid_;
    grid::CellStore store_;
    bool seen_[kAreas] = {};
    std::vector<std::size_t> areas_[kAreas];            // dimension nodes of each area, in order
    std::map<std::size_t, Area> placed_;                // dimension node -> its area
    std::map<std::size_t, std::vector<Shown>> picked_;  // dimension node -> selected members
    Limit top_;
    Limit bottom_;
    std::vector<Term> terms_;
    std::vector<bool> and_;  // joins between terms
    std::string sort_dim_;
    std::vector<SortKey> keys_;
    std::vector<std::vector<std::size_t>> columns_;
    std::vector<Row> rows_;
};

}  // namespace

bool is_wizard_report(std::string_view script) {
    const std::size_t at = script.find_first_not_of(" \t\r\n");
    return at != std::string_view::npos && script.substr(at, 2) == "//";
}

ReportRun run_wizard_report(const Database& db, std::string_view script) {
    return WizardEngine(db, script).run();
}

}  // namespace cvn::testserver
