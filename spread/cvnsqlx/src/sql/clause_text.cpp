// Template expansion and the quoting of captured values and hold texts.
#include "clause_text.hpp"

namespace cvn::sqlx {
namespace {

constexpr std::string_view kHold = "{hold}";

QuoteContext after(QuoteContext q, char c) {
    switch (q) {
        case QuoteContext::None:
            if (c == '\'') return QuoteContext::Single;
            if (c == '"') return QuoteContext::Double;
            return q;
        case QuoteContext::Single:
            return c == '\'' ? QuoteContext::None : q;
        case QuoteContext::Double:
            return c == '"' ? QuoteContext::None : q;
    }
    return q;
}

// value inside quote: the quote doubled, and a backslash too where the
// data source reads it as an escape.
std::string doubled(std::string_view value, char quote, LiteralEscape escape) {
    std::string out;
    out.reserve(value.size() + 2);
    for (char c : value) {
        out += c;
        if (c == quote || (c == '\\' && escape == LiteralEscape::Backslash)) out += c;
    }
    return out;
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

std::string quote_value(std::string_view value, QuoteContext context, LiteralEscape escape) {
    switch (context) {
        case QuoteContext::Single:
            return doubled(value, '\'', escape);
        case QuoteContext::Double:
            return doubled(value, '"', escape);
        case QuoteContext::None:
            break;
    }
    if (is_plain_number(value) || is_plain_identifier(value)) return std::string(value);
    return "'" + doubled(value, '\'', escape) + "'";
}

void ClauseText::add_literal(std::string_view text, QuoteContext& q) {
    if (text.empty()) return;
    if (pieces_.empty() || pieces_.back().kind != Piece::Literal)
        pieces_.push_back({Piece::Literal, {}, QuoteContext::None});
    pieces_.back().text += text;
    for (char c : text) q = after(q, c);
}

void ClauseText::append_literal(std::string_view text) {
    QuoteContext q = QuoteContext::None;
    add_literal(text, q);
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
    QuoteContext q = QuoteContext::None;
    for (Piece& p : raw) {
        if (p.kind == Piece::Value) {
            p.context = q;
            pieces_.push_back(std::move(p));
            continue;
        }
        std::string_view s = p.text;
        for (std::size_t at = s.find(kHold); at != std::string_view::npos; at = s.find(kHold)) {
            add_literal(s.substr(0, at), q);
            pieces_.push_back({Piece::Hold, {}, q});
            s.remove_prefix(at + kHold.size());
        }
        add_literal(s, q);
    }
}

std::string ClauseText::render(std::string_view hold, LiteralEscape escape) const {
    std::string out;
    for (const Piece& p : pieces_) {
        switch (p.kind) {
            case Piece::Literal:
                out += p.text;
                break;
            case Piece::Value:
            case Piece::Hold: {
                const std::string v =
                    quote_value(p.kind == Piece::Value ? std::string_view(p.text) : hold, p.context, escape);
                // A signed number right after a minus sign would make "--",
                // which starts a comment.
                if (!v.empty() && v.front() == '-' && !out.empty() && out.back() == '-') out += ' ';
                out += v;
                break;
            }
        }
    }
    return out;
}

std::string expand_template(std::string_view tmpl, const std::vector<std::string>& values,
                            std::string_view hold, LiteralEscape escape) {
    ClauseText t;
    t.expand(tmpl, values);
    return t.render(hold, escape);
}

}  // namespace cvn::sqlx
