// Template expansion, the quote state of a template's text, and the
// quoting of captured values and hold texts.
#include "clause_text.hpp"

namespace cvn::sqlx {
namespace {

constexpr std::string_view kHold = "{hold}";

// value inside a span closed by close: that character doubled, and a
// backslash too where the data source reads it as an escape.
std::string doubled(std::string_view value, char close, bool backslash) {
    std::string out;
    out.reserve(value.size() + 2);
    for (char c : value) {
        out += c;
        if (c == close || (backslash && c == '\\')) out += c;
    }
    return out;
}

// A literal for value: nullopt when it holds a backslash and the source's
// reading of backslashes is not known.
std::optional<std::string> quoted_literal(std::string_view value, char quote, LiteralEscape escape) {
    if (escape == LiteralEscape::Unknown && value.find('\\') != std::string_view::npos) return std::nullopt;
    return doubled(value, quote, escape == LiteralEscape::Backslash);
}

// Words that would be read as part of the statement's own syntax.
constexpr std::string_view kKeywords[] = {
    "ALL",       "ALTER",   "AND",    "ANY",   "AS",       "ASC",    "BETWEEN", "BY",    "CASE",   "CAST",
    "CREATE",    "CROSS",   "DELETE", "DESC",  "DISTINCT", "DROP",   "ELSE",    "END",   "ESCAPE", "EXCEPT",
    "EXISTS",    "FALSE",   "FOR",    "FROM",  "FULL",     "GROUP",  "HAVING",  "IN",    "INNER",  "INSERT",
    "INTERSECT", "INTO",    "IS",     "JOIN",  "LEFT",     "LIKE",   "LIMIT",   "MINUS", "NOT",    "NULL",
    "ON",        "OR",      "ORDER",  "OUTER", "RIGHT",    "SELECT", "SET",     "SOME",  "THEN",   "TRUE",
    "UNION",     "UNKNOWN", "UPDATE", "USING", "VALUES",   "WHEN",   "WHERE",   "WITH",
};

bool is_keyword(std::string_view word) {
    for (std::string_view k : kKeywords) {
        if (k.size() != word.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < k.size() && same; ++i) {
            char c = word[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            same = c == k[i];
        }
        if (same) return true;
    }
    return false;
}

}  // namespace

bool is_plain_number(std::string_view v) {
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) v.remove_prefix(1);
    bool digit = false;
    bool point = false;
    for (char c : v) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

bool is_plain_identifier(std::string_view v) {
    if (v.empty() || (v.front() >= '0' && v.front() <= '9')) return false;
    for (char c : v) {
        const bool word =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!word) return false;
    }
    return !is_keyword(v);
}

LiteralEscape LiteralEscapeOfDriver(std::string_view driver_file) {
    // MySQL's and MariaDB's connectors: their engines read "\\" in a
    // literal as an escape unless a server mode turns that off (doubling a
    // backslash there keeps the literal closed either way).
    if (driver_file.find("MYODBC") != std::string_view::npos ||
        driver_file.find("MAODBC") != std::string_view::npos)
        return LiteralEscape::Backslash;
    // SQLite reads a backslash in a literal as itself.
    if (driver_file.find("SQLITE") != std::string_view::npos) return LiteralEscape::Standard;
    return LiteralEscape::Unknown;
}

std::optional<std::string> quote_value(std::string_view value, QuoteContext context, LiteralEscape escape) {
    switch (context) {
        case QuoteContext::Single:
            return quoted_literal(value, '\'', escape);
        case QuoteContext::Double:
            return quoted_literal(value, '"', escape);
        case QuoteContext::Backtick:
            return doubled(value, '`', false);
        case QuoteContext::Bracket:
            return doubled(value, ']', false);
        case QuoteContext::None:
            break;
    }
    if (is_plain_number(value) || is_plain_identifier(value)) return std::string(value);
    std::optional<std::string> inner = quoted_literal(value, '\'', escape);
    if (!inner) return std::nullopt;
    return "'" + *inner + "'";
}

void ClauseText::step(Tracker& t, char c) const {
    if (t.escaped) {
        t.escaped = false;
        return;
    }
    switch (t.q) {
        case QuoteContext::None:
            if (c == '\'') t.q = QuoteContext::Single;
            if (c == '"') t.q = QuoteContext::Double;
            if (c == '`') t.q = QuoteContext::Backtick;
            if (c == '[') t.q = QuoteContext::Bracket;
            return;
        case QuoteContext::Single:
        case QuoteContext::Double:
            if (c == '\\') {
                t.backslash_literal = true;
                t.escaped = escape_ == LiteralEscape::Backslash;
                return;
            }
            if (c == (t.q == QuoteContext::Single ? '\'' : '"')) t.q = QuoteContext::None;
            return;
        case QuoteContext::Backtick:
            if (c == '`') t.q = QuoteContext::None;
            return;
        case QuoteContext::Bracket:
            if (c == ']') t.q = QuoteContext::None;
            return;
    }
}

void ClauseText::add_literal(std::string_view text, Tracker& t) {
    if (text.empty()) return;
    if (pieces_.empty() || pieces_.back().kind != Piece::Literal) pieces_.push_back({Piece::Literal, {}});
    pieces_.back().text += text;
    for (char c : text) step(t, c);
}

void ClauseText::append_literal(std::string_view text) {
    Tracker t;
    add_literal(text, t);
}

void ClauseText::expand(std::string_view tmpl, const std::vector<std::string>& values) {
    // The template's own text with the places of the values, before the
    // hold places are found in it.
    std::vector<Piece> raw;
    const auto literal = [&](std::string_view s) {
        if (s.empty()) return;
        if (raw.empty() || raw.back().kind != Piece::Literal)
            raw.push_back({Piece::Literal, {}, QuoteContext::None});
        raw.back().text += s;
    };
    std::size_t i = 0;
    while (i < tmpl.size()) {
        const std::size_t bs = tmpl.find('\\', i);
        if (bs == std::string_view::npos || bs + 1 == tmpl.size()) {
            literal(tmpl.substr(i));
            break;
        }
        literal(tmpl.substr(i, bs - i));
        const char c = tmpl[bs + 1];
        const auto d = static_cast<std::size_t>(c - '0');
        if (c >= '0' && c <= '9' && d <= values.size() + 1) {
            // "\0" and the digit one above the count name no value.
            if (d >= 1 && d <= values.size())
                raw.push_back({Piece::Value, values[d - 1], QuoteContext::None});
        } else {
            literal(tmpl.substr(bs + 1, 1));
        }
        i = bs + 2;
    }
    // The quote context runs through the template's own text only; the
    // hold places are the "{hold}" of that text.
    Tracker t;
    const auto place = [&t](Piece p) {
        p.context = t.q;
        p.after_escape = t.escaped;
        p.after_backslash_literal = t.backslash_literal;
        return p;
    };
    for (Piece& p : raw) {
        if (p.kind == Piece::Value) {
            pieces_.push_back(place(std::move(p)));
            continue;
        }
        std::string_view s = p.text;
        for (std::size_t at = s.find(kHold); at != std::string_view::npos; at = s.find(kHold)) {
            add_literal(s.substr(0, at), t);
            pieces_.push_back(place({Piece::Hold, {}}));
            s.remove_prefix(at + kHold.size());
        }
        add_literal(s, t);
    }
}

std::string ClauseText::render(std::string_view hold, std::optional<std::string>* refused) const {
    std::string out;
    bool refusal = false;
    if (refused != nullptr) refused->reset();
    for (const Piece& p : pieces_) {
        if (p.kind == Piece::Literal) {
            out += p.text;
            continue;
        }
        const std::string_view value = p.kind == Piece::Value ? std::string_view(p.text) : hold;
        // A template backslash that escapes would take the value's first
        // character; where backslashes are not known, a literal holding
        // one may have moved the spans.
        const bool unplaceable =
            p.after_escape || (escape_ == LiteralEscape::Unknown && p.after_backslash_literal);
        const std::optional<std::string> v =
            unplaceable ? std::nullopt : quote_value(value, p.context, escape_);
        if (!v) {
            if (!refusal && refused != nullptr) *refused = std::string(value);
            refusal = true;
            continue;
        }
        // A signed number right after a minus sign would make "--", which
        // starts a comment.
        if (!v->empty() && v->front() == '-' && !out.empty() && out.back() == '-') out += ' ';
        out += *v;
    }
    return out;
}

std::string expand_template(std::string_view tmpl, const std::vector<std::string>& values,
                            std::string_view hold, LiteralEscape escape,
                            std::optional<std::string>* refused) {
    ClauseText t(escape);
    t.expand(tmpl, values);
    return t.render(hold, refused);
}

}  // namespace cvn::sqlx
