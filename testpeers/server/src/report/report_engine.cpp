// The member-selection report engine: a tokenizer for report script text,
// a recursive-descent reader of the commands and member terms of the form,
// and the evaluation of each condition into members of the outline.
//
// The form (blanks, tabs, CR and LF separate tokens; command words in any
// letter case; names by the outline's case rule):
//   {SUPHEADING} {NOINDENTGEN} {TABDELIM}   first; the output is always
//                                           tab-delimited without headings
//   <PREVIEW                                accepted, changes nothing
//   <COL( "DIM" , ... )                     the column dimensions (may be empty)
//   <SUPSHARE  <SUPSHAREOFF                 leave shared members out / back in
//   {OUTMBRNAMES}                           names
//   {OUTALTNAMES}  <OUTALT                  aliases (of the first alias table
//                                           until one is selected)
//   <outaltselect "TABLE"  <outaltreset     the alias table; back to names
//   conditions, each one of
//     "MEMBER"                              the member
//     "DTS"("PERIOD")  "DTS"                a dynamic-time-series term
//     <Link( expr )                         the members the expression selects
//     a member term                         as inside <Link
//   !                                       the end; only blanks may follow
// Expressions: terms joined by AND and OR (AND binds tighter; both left to
// right), prefix NOT (the rest of the term's dimension, the dimension
// itself included), parentheses. Terms: "MEMBER", <CHILD, <ICHILD, <DESC,
// <IDESC ("MEMBER"), <GEN and <LEV ("DIM","NAME": a generation or level
// name, or the default "GenN,DIM" / "LevN,DIM"), <UDA ("DIM","ATTRIBUTE"),
// <MATCH ("X","PATTERN": the members matching the pattern among X and its
// descendants, or among the members of the generation or level named X;
// patterns as in member searches). Inside quotes a doubled backslash stands
// for one.
//
// Output, this server's choice: one line per selected member of each
// condition in turn (outline order within a condition, duplicates across
// conditions kept): the member's name, or its alias in the selected table
// when aliases are on and it has one (a DTS term: its name, then the period
// in parentheses), a TAB and "#Missing", and LF.
#include "cvn/testserver/report_engine.hpp"

#include <charconv>
#include <cstddef>
#include <vector>

#include "cvn/testserver/cell_store.hpp"
#include "outline_nodes.hpp"
#include "report_terms.hpp"

namespace cvn::testserver::report_terms {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool ends_word(char c) {
    return is_blank(c) || c == '(' || c == ')' || c == '{' || c == '}' || c == '<' || c == '"' || c == ',' ||
           c == '!';
}

}  // namespace

void Lexer::skip_blanks() {
    for (;;) {
        while (pos_ < s_.size() && is_blank(s_[pos_])) ++pos_;
        if (!comments_ || s_.substr(pos_, 2) != "//") return;
        const std::size_t nl = s_.find('\n', pos_);
        pos_ = nl == std::string_view::npos ? s_.size() : nl;
    }
}

Token Lexer::next() {
    skip_blanks();
    if (pos_ >= s_.size()) return {Tok::End, {}};
    const char c = s_[pos_++];
    switch (c) {
        case '(':
            return {Tok::LParen, "("};
        case ')':
            return {Tok::RParen, ")"};
        case ',':
            return {Tok::Comma, ","};
        case '!':
            return {Tok::Bang, "!"};
        case '{': {
            const std::size_t close = s_.find('}', pos_);
            if (close == std::string_view::npos) return {Tok::Bad, "{"};
            Token t{Tok::Brace, std::string(s_.substr(pos_, close - pos_))};
            pos_ = close + 1;
            return t;
        }
        case '<': {
            const std::size_t from = pos_;
            while (pos_ < s_.size() && is_letter(s_[pos_])) ++pos_;
            if (pos_ == from) return {Tok::Bad, "<"};
            return {Tok::Angle, std::string(s_.substr(from, pos_ - from))};
        }
        case '"':
            return quoted();
        default: {
            const std::size_t from = pos_ - 1;
            while (pos_ < s_.size() && !ends_word(s_[pos_])) ++pos_;
            return {Tok::Word, std::string(s_.substr(from, pos_ - from))};
        }
    }
}

Token Lexer::comparison() {
    skip_blanks();
    for (std::string_view op : {">=", "<=", "!=", ">", "<", "="}) {
        if (s_.substr(pos_, op.size()) == op) {
            pos_ += op.size();
            return {Tok::Op, std::string(op)};
        }
    }
    return next();
}

// The text up to the closing quote; a doubled backslash stands for one.
Token Lexer::quoted() {
    std::string out;
    while (pos_ < s_.size()) {
        const char c = s_[pos_++];
        if (c == '"') return {Tok::Text, std::move(out)};
        if (c == '\\' && pos_ < s_.size() && s_[pos_] == '\\') ++pos_;
        out.push_back(c);
    }
    return {Tok::Bad, "\"" + out};
}

std::string value_text(const std::optional<double>& v) {
    if (!v) return "#Missing";
    char digits[64];
    const auto r = std::to_chars(digits, digits + sizeof digits, *v);
    return std::string(digits, r.ptr);
}

SelectionReader::SelectionReader(const Database& db, std::string_view script, bool comments, const char* form)
    : db_(db), outline_(db), lex_(script, comments), form_(form) {
    tok_ = lex_.next();
    if (!db.alias_tables.empty()) table_ = db.alias_tables.front();
}

void SelectionReader::syntax() {
    fail(tok_.kind == Tok::End ? std::string("end of script") : tok_.text,
         std::string("syntax outside ") + form_);
}

bool SelectionReader::expect(Tok kind) {
    if (tok_.kind != kind) {
        syntax();
        return false;
    }
    advance();
    return true;
}

// A quoted text, or false after a syntax fault.
bool SelectionReader::text(std::string& out) {
    if (tok_.kind != Tok::Text) {
        syntax();
        return false;
    }
    out = tok_.text;
    advance();
    return true;
}

void SelectionReader::statement() {
    if (tok_.kind == Tok::Brace) {
        brace_command();
    } else if (tok_.kind == Tok::Text) {
        member_condition();
    } else if (tok_.kind == Tok::Angle) {
        angle_command();
    } else {
        syntax();
    }
}

void SelectionReader::brace_command() {
    const std::string& w = tok_.text;
    if (same_name(w, "OUTMBRNAMES")) {
        aliases_ = false;
    } else if (same_name(w, "OUTALTNAMES")) {
        aliases_ = true;
    } else if (!same_name(w, "SUPHEADING") && !same_name(w, "NOINDENTGEN") && !same_name(w, "TABDELIM")) {
        return syntax();
    }
    advance();
}

void SelectionReader::angle_command() {
    const std::string w = tok_.text;
    if (same_name(w, "PREVIEW")) {
        advance();
    } else if (same_name(w, "SUPSHARE")) {
        suppress_shared_ = true;
        advance();
    } else if (same_name(w, "SUPSHAREOFF")) {
        suppress_shared_ = false;
        advance();
    } else if (same_name(w, "OUTALT")) {
        aliases_ = true;
        advance();
    } else if (same_name(w, "outaltreset")) {
        aliases_ = false;
        table_ = db_.alias_tables.empty() ? std::string() : db_.alias_tables.front();
        advance();
    } else if (same_name(w, "outaltselect")) {
        advance();
        select_table();
    } else if (same_name(w, "COL")) {
        advance();
        columns();
    } else if (same_name(w, "Link")) {
        advance();
        if (!expect(Tok::LParen)) return;
        NodeSet s = expression();
        if (!expect(Tok::RParen)) return;
        write(s);
    } else {
        NodeSet s = term();
        if (ok()) write(s);
    }
}

void SelectionReader::select_table() {
    std::string name;
    if (!text(name)) return;
    for (const std::string& t : db_.alias_tables) {
        if (same_name(t, name)) {
            table_ = t;
            return;
        }
    }
    fail(name, "unknown alias table");
}

void SelectionReader::columns() {
    if (!expect(Tok::LParen)) return;
    if (tok_.kind == Tok::RParen) {
        advance();
        return;
    }
    for (;;) {
        std::string name;
        if (!text(name)) return;
        if (outline_.find_dimension(name) == kNoNode) return fail(name, "unknown dimension");
        if (tok_.kind == Tok::RParen) break;
        if (!expect(Tok::Comma)) return;
    }
    advance();
}

// "MEMBER", or a dynamic-time-series term "DTS"("PERIOD") or "DTS".
void SelectionReader::member_condition() {
    std::string name;
    if (!text(name)) return;
    if (tok_.kind == Tok::LParen) {
        advance();
        std::string period;
        if (!text(period) || !expect(Tok::RParen)) return;
        const DtsMember* d = find_dts(name);
        if (!d) return fail(name, "unknown dynamic-time-series member");
        const std::size_t p = outline_.find(period);
        if (p == kNoNode) return fail(period, "unknown member");
        dts(dts_display(*d) + "(" + display(p) + ")");
        return;
    }
    const std::size_t at = outline_.find(name);
    if (at != kNoNode) {
        write(single(at));
        return;
    }
    if (const DtsMember* d = find_dts(name)) {
        dts(dts_display(*d));
        return;
    }
    fail(name, "unknown member");
}

const DtsMember* SelectionReader::find_dts(std::string_view name) const {
    for (const DtsMember& d : db_.dts)
        if (outline_.same(d.name, name)) return &d;
    return nullptr;
}

NodeSet SelectionReader::expression() {
    NodeSet left = conjunction();
    while (ok() && tok_.kind == Tok::Word && same_name(tok_.text, "OR")) {
        advance();
        const NodeSet right = conjunction();
        combine(left, right, false);
    }
    return left;
}

NodeSet SelectionReader::conjunction() {
    NodeSet left = unary();
    while (ok() && tok_.kind == Tok::Word && same_name(tok_.text, "AND")) {
        advance();
        const NodeSet right = unary();
        combine(left, right, true);
    }
    return left;
}

NodeSet SelectionReader::unary() {
    if (tok_.kind == Tok::Word && same_name(tok_.text, "NOT")) {
        advance();
        NodeSet s = unary();
        if (!ok()) return s;
        for (std::size_t i = 0; i < outline_.size(); ++i)
            s.in[i] = (outline_[i].dimension == s.dim && !s.in[i]) ? 1 : 0;
        return s;
    }
    if (tok_.kind == Tok::LParen) {
        advance();
        NodeSet s = expression();
        expect(Tok::RParen);
        return s;
    }
    return term();
}

void SelectionReader::combine(NodeSet& left, const NodeSet& right, bool both) {
    if (!ok()) return;
    for (std::size_t i = 0; i < left.in.size(); ++i)
        left.in[i] = both ? (left.in[i] && right.in[i]) : (left.in[i] || right.in[i]);
    if (left.dim == kNoNode) left.dim = right.dim;
}

NodeSet SelectionReader::empty() const {
    return NodeSet{std::vector<char>(outline_.size(), 0), kNoNode};
}
NodeSet SelectionReader::single(std::size_t at) const {
    NodeSet s = empty();
    s.in[at] = 1;
    s.dim = outline_[at].dimension;
    return s;
}

// A member of the outline, or kNoNode after a fault.
std::size_t SelectionReader::find_member(const std::string& name) {
    const std::size_t at = outline_.find(name);
    if (at == kNoNode) fail(name, "unknown member");
    return at;
}
std::size_t SelectionReader::dimension(const std::string& name) {
    const std::size_t at = outline_.find_dimension(name);
    if (at == kNoNode) fail(name, "unknown dimension");
    return at;
}

// One quoted argument in parentheses, or two separated by a comma.
bool SelectionReader::arguments(std::string& a, std::string* b) {
    if (!expect(Tok::LParen) || !text(a)) return false;
    if (b && (!expect(Tok::Comma) || !text(*b))) return false;
    return expect(Tok::RParen);
}

NodeSet SelectionReader::term() {
    if (tok_.kind == Tok::Text) {
        const std::string name = tok_.text;
        advance();
        const std::size_t at = find_member(name);
        return at == kNoNode ? empty() : single(at);
    }
    if (tok_.kind != Tok::Angle) {
        syntax();
        return empty();
    }
    const std::string w = tok_.text;
    advance();
    std::string a;
    std::string b;
    if (same_name(w, "CHILD") || same_name(w, "ICHILD") || same_name(w, "DESC") || same_name(w, "IDESC")) {
        if (!arguments(a, nullptr)) return empty();
        return relatives(w, a);
    }
    if (same_name(w, "GEN") || same_name(w, "LEV")) {
        if (!arguments(a, &b)) return empty();
        return level_members(a, b, same_name(w, "GEN"));
    }
    if (same_name(w, "UDA")) {
        if (!arguments(a, &b)) return empty();
        return with_attribute(a, b);
    }
    if (same_name(w, "MATCH")) {
        if (!arguments(a, &b)) return empty();
        return matching(a, b);
    }
    fail("<" + w, std::string("syntax outside ") + form_);
    return empty();
}

NodeSet SelectionReader::relatives(const std::string& relation, const std::string& name) {
    const std::size_t at = find_member(name);
    if (at == kNoNode) return empty();
    NodeSet s = empty();
    s.dim = outline_[at].dimension;
    const bool self = same_name(relation, "ICHILD") || same_name(relation, "IDESC");
    const bool all = same_name(relation, "DESC") || same_name(relation, "IDESC");
    if (self) s.in[at] = 1;
    if (all) {
        std::vector<std::size_t> below;
        outline_.add_descendants(at, below);
        for (std::size_t i : below) s.in[i] = 1;
    } else {
        for (std::size_t c : outline_[at].children) s.in[c] = 1;
    }
    return s;
}

NodeSet SelectionReader::level_members(const std::string& dim_name, const std::string& name,
                                       bool generation) {
    const std::size_t dim = dimension(dim_name);
    if (dim == kNoNode) return empty();
    std::uint16_t number = 0;
    if (!outline_.level_number(dim, name, generation, number)) {
        fail(name, generation ? "unknown generation" : "unknown level");
        return empty();
    }
    return at_level(dim, generation, number);
}

NodeSet SelectionReader::at_level(std::size_t dim, bool generation, std::uint16_t number) const {
    NodeSet s = empty();
    s.dim = dim;
    for (std::size_t i = dim; i < outline_.size() && outline_[i].dimension == dim; ++i)
        s.in[i] = (generation ? outline_[i].generation : outline_[i].level) == number ? 1 : 0;
    return s;
}

NodeSet SelectionReader::with_attribute(const std::string& dim_name, const std::string& attribute) {
    const std::size_t dim = dimension(dim_name);
    if (dim == kNoNode) return empty();
    NodeSet s = empty();
    s.dim = dim;
    for (std::size_t i = dim; i < outline_.size() && outline_[i].dimension == dim; ++i)
        for (const std::string& a : outline_[i].texts->user_attributes)
            if (outline_.same(a, attribute)) s.in[i] = 1;
    return s;
}

// The members matching the pattern among X and its descendants, or
// among the members of the generation or level that X names.
NodeSet SelectionReader::matching(const std::string& x, const std::string& pattern) {
    NodeSet s = empty();
    const std::size_t at = outline_.find(x);
    if (at != kNoNode) {
        s = single(at);
        std::vector<std::size_t> below;
        outline_.add_descendants(at, below);
        for (std::size_t i : below) s.in[i] = 1;
    } else if (!generation_or_level(x, s)) {
        fail(x, "unknown member");
        return empty();
    }
    for (std::size_t i = 0; i < outline_.size(); ++i)
        if (s.in[i] && !match_pattern(pattern, outline_[i].name, db_.case_sensitive)) s.in[i] = 0;
    return s;
}

bool SelectionReader::generation_or_level(const std::string& name, NodeSet& out) const {
    for (std::size_t dim = 0; dim < outline_.size(); ++dim) {
        if (!outline_[dim].is_dimension()) continue;
        std::uint16_t number = 0;
        for (bool generation : {true, false}) {
            if (outline_.level_number(dim, name, generation, number)) {
                out = at_level(dim, generation, number);
                return true;
            }
        }
    }
    return false;
}

std::string SelectionReader::display(std::size_t at) const {
    if (aliases_ && !table_.empty()) {
        std::string alias = outline_.alias(at, table_);
        if (!alias.empty()) return alias;
    }
    return outline_[at].name;
}

std::string SelectionReader::dts_display(const DtsMember& d) const {
    if (aliases_ && !table_.empty())
        for (const auto& [tab, alias] : d.aliases)
            if (same_name(tab, table_)) return alias;
    return d.name;
}

void SelectionReader::write(const NodeSet& s) {
    if (!ok()) return;
    for (std::size_t i = 0; i < outline_.size(); ++i) {
        if (!s.in[i] || (suppress_shared_ && outline_[i].is_shared())) continue;
        member(i, display(i));
    }
}

}  // namespace cvn::testserver::report_terms

namespace cvn::testserver {

namespace {

using report_terms::NodeSet;
using report_terms::Tok;

constexpr std::string_view kSelectionHead[] = {"SUPHEADING", "NOINDENTGEN", "TABDELIM"};
constexpr std::string_view kMissingColumn = "\t#Missing\n";

class Engine : report_terms::SelectionReader {
public:
    Engine(const Database& db, std::string_view script)
        : SelectionReader(db, script, false, "the selection form") {}

    ReportRun run() {
        for (std::string_view word : kSelectionHead) {
            if (tok_.kind != Tok::Brace || !same_name(tok_.text, word))
                return refuse(tok_.text, "not a selection report");
            advance();
        }
        while (ok() && tok_.kind != Tok::Bang) {
            if (tok_.kind == Tok::End) return refuse("", "the report does not end with !");
            statement();
        }
        if (!ok()) return std::move(run_);
        advance();
        if (tok_.kind != Tok::End) return refuse(tok_.text, "text after the end of the report");
        run_.ok = true;
        return std::move(run_);
    }

private:
    void member(std::size_t, std::string shown) override {
        run_.output += shown;
        run_.output += kMissingColumn;
    }
    void dts(std::string shown) override {
        run_.output += shown;
        run_.output += kMissingColumn;
    }
};

}  // namespace

bool is_selection_report(std::string_view script) {
    report_terms::Lexer lex(script);
    for (std::string_view word : kSelectionHead) {
        const report_terms::Token t = lex.next();
        if (t.kind != Tok::Brace || !same_name(t.text, word)) return false;
    }
    return true;
}

ReportRun run_selection_report(const Database& db, std::string_view script) {
    return Engine(db, script).run();
}

}  // namespace cvn::testserver

// The data form. Lines are read one at a time; words are separated by
// blanks, a double-quoted text is one word. Command words in any letter
// case; member and dimension names by the outline's names (case ignored).
//   <PAGE (DIM) MEMBER...     each member sets its dimension (the last wins)
//   <COLUMN (DIM) MEMBER...   the column dimension and its first members
//   <ROW (DIM) MEMBER...      the row dimension and its first members
//   MEMBER...                 bare names: a member of the row or column
//                             dimension is added to its members, in order;
//                             any other sets its dimension
//   { SUPMISSING }            rows whose values are all missing are left out
//   !                         emits the report with what was set so far
// A command's member list ends with its line. Dimensions that no command
// names are taken at their top member. Output: with columns, a line of the
// column members, each after a TAB; then one line per row member: its name
// and, after a TAB each, its values in column order (shortest decimal form,
// "#Missing" for a missing cell); without rows one line of values after an
// empty first field. Every line ends with LF.
namespace cvn::testserver {

namespace {

std::vector<std::string> line_words(std::string_view line, bool& bad_quote) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) {
                bad_quote = true;
                return out;
            }
            word = std::string(line.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (line[i] == '{' || line[i] == '}' || line[i] == '!') {
            word = std::string(1, line[i++]);
        } else {
            const std::size_t from = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '"' && line[i] != '{' && line[i] != '}' && line[i] != '!')
                ++i;
            word = std::string(line.substr(from, i - from));
        }
        out.push_back(std::move(word));
    }
    return out;
}

bool is_axis_command(std::string_view word) {
    return same_name(word, "<PAGE") || same_name(word, "<COLUMN") || same_name(word, "<ROW");
}

class DataEngine : report_terms::Run {
public:
    DataEngine(const Database& db, std::string_view script)
        : outline_(db), store_(outline_, db), script_(script), fixed_(outline_.dimension_count()) {
        for (std::size_t d = 0; d < fixed_.size(); ++d) fixed_[d] = outline_.top(static_cast<int>(d));
    }

    ReportRun run() {
        bool ended = false;
        std::size_t at = 0;
        while (at <= script_.size() && ok()) {
            std::size_t nl = script_.find('\n', at);
            if (nl == std::string_view::npos) nl = script_.size();
            bool bad_quote = false;
            std::vector<std::string> words = line_words(script_.substr(at, nl - at), bad_quote);
            if (bad_quote) return refuse("\"", "unterminated quoted name");
            line(words, ended);
            at = nl + 1;
        }
        if (ok() && !ended) return refuse("", "the report does not end with !");
        if (ok()) run_.ok = true;
        return std::move(run_);
    }

private:
    void line(const std::vector<std::string>& words, bool& ended) {
        std::size_t i = 0;
        if (!words.empty() && is_axis_command(words[0])) {
            axis(words);
            return;
        }
        while (ok() && i < words.size()) {
            const std::string& w = words[i];
            if (w == "{") {
                std::size_t close = i + 1;
                while (close < words.size() && words[close] != "}") {
                    if (!same_name(words[close], "SUPMISSING")) return fail(words[close], "unknown command");
                    suppress_missing_ = true;
                    ++close;
                }
                if (close == words.size()) return fail("{", "command without its closing brace");
                i = close + 1;
            } else if (w == "!") {
                emit();
                ended = true;
                ++i;
            } else if (w[0] == '<' || w == "}") {
                return fail(w, "unknown command");
            } else {
                const int node = outline_.find(w);
                if (node == grid::kNoNode) return fail(w, "unknown member");
                const int dim = outline_.node(node).dimension;
                if (has_rows_ && dim == row_dim_)
                    rows_.push_back(node);
                else if (has_columns_ && dim == column_dim_)
                    columns_.push_back(node);
                else
                    fixed_[static_cast<std::size_t>(dim)] = node;
                ++i;
            }
        }
    }

    // <PAGE, <COLUMN or <ROW with its dimension in parentheses and its
    // members.
    void axis(const std::vector<std::string>& words) {
        const std::string& cmd = words[0];
        if (words.size() < 2 || words[1].size() < 3 || words[1].front() != '(' || words[1].back() != ')')
            return fail(cmd, "a dimension in parentheses must follow");
        const std::string dim_name = words[1].substr(1, words[1].size() - 2);
        const int dim_node = outline_.find(dim_name);
        if (dim_node == grid::kNoNode || outline_.node(dim_node).parent != grid::kNoNode)
            return fail(dim_name, "unknown dimension");
        const int dim = outline_.node(dim_node).dimension;
        std::vector<int> members;
        for (std::size_t i = 2; i < words.size(); ++i) {
            const int node = outline_.find(words[i]);
            if (node == grid::kNoNode) return fail(words[i], "unknown member");
            if (outline_.node(node).dimension != dim) return fail(words[i], "not a member of " + dim_name);
            members.push_back(node);
        }
        if (same_name(cmd, "<PAGE")) {
            if (members.empty()) return fail(cmd, "no members");
            fixed_[static_cast<std::size_t>(dim)] = members.back();
        } else if (same_name(cmd, "<COLUMN")) {
            column_dim_ = dim;
            has_columns_ = true;
            columns_ = std::move(members);
        } else {
            row_dim_ = dim;
            has_rows_ = true;
            rows_ = std::move(members);
        }
    }

    void emit() {
        std::vector<int> column_nodes = columns_;
        if (column_nodes.empty()) column_nodes.push_back(grid::kNoNode);
        std::vector<int> row_nodes = rows_;
        if (row_nodes.empty()) row_nodes.push_back(grid::kNoNode);
        if (!columns_.empty()) {
            for (int c : columns_) run_.output += "\t" + outline_.node(c).name;
            run_.output += "\n";
        }
        for (int r : row_nodes) {
            std::string line = r == grid::kNoNode ? std::string() : outline_.node(r).name;
            bool any = false;
            for (int c : column_nodes) {
                grid::Combination cell = fixed_;
                if (r != grid::kNoNode) cell[static_cast<std::size_t>(row_dim_)] = r;
                if (c != grid::kNoNode) cell[static_cast<std::size_t>(column_dim_)] = c;
                const std::string v = report_terms::value_text(store_.value(cell));
                any = any || v != "#Missing";
                line += "\t" + v;
            }
            if (suppress_missing_ && !any) continue;
            run_.output += line + "\n";
        }
    }

    grid::OutlineIndex outline_;
    grid::CellStore store_;
    std::string_view script_;
    grid::Combination fixed_;
    int column_dim_ = 0;
    int row_dim_ = 0;
    bool has_columns_ = false;
    bool has_rows_ = false;
    std::vector<int> columns_;
    std::vector<int> rows_;
    bool suppress_missing_ = false;
};

}  // namespace

bool is_data_report(std::string_view script) {
    std::size_t at = 0;
    while (at < script.size()) {
        std::size_t nl = script.find('\n', at);
        if (nl == std::string_view::npos) nl = script.size();
        bool bad_quote = false;
        const std::vector<std::string> words = line_words(script.substr(at, nl - at), bad_quote);
        if (!words.empty())
            return is_axis_command(words[0]) ||
                   (words[0] == "{" && words.size() > 1 && same_name(words[1], "SUPMISSING"));
        at = nl + 1;
    }
    return false;
}

ReportRun run_data_report(const Database& db, std::string_view script) {
    return DataEngine(db, script).run();
}

}  // namespace cvn::testserver
