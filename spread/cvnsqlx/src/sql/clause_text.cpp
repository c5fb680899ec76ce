// Template expansion, the engines' readings of a statement's text, and the
// placing of captured values and hold texts in it.
#include "clause_text.hpp"

#include <utility>

namespace cvn::sqlx {
namespace {

constexpr std::string_view kHold = "{hold}";

// value inside a literal closed by quote: the quote doubled, and a
// backslash too where the engine reads it as an escape; nullopt for a
// backslash where that is not known.
std::optional<std::string> quoted_literal(std::string_view value, char quote, LiteralEscape escape) {
    if (escape == LiteralEscape::Unknown && value.find('\\') != std::string_view::npos) return std::nullopt;
    std::string out;
    out.reserve(value.size() + 2);
    for (char c : value) {
        out += c;
        if (c == quote || (escape == LiteralEscape::Backslash && c == '\\')) out += c;
    }
    return out;
}

// Words that would be read as part of the statement's own syntax, or as a
// value of the engine's own, rather than as a name.
constexpr std::string_view kKeywords[] = {
    "ALL",
    "ALTER",
    "AND",
    "ANY",
    "AS",
    "ASC",
    "BETWEEN",
    "BY",
    "CASE",
    "CAST",
    "COLLATE",
    "CREATE",
    "CROSS",
    "CURRENT_CATALOG",
    "CURRENT_DATE",
    "CURRENT_ROLE",
    "CURRENT_SCHEMA",
    "CURRENT_TIME",
    "CURRENT_TIMESTAMP",
    "CURRENT_USER",
    "DEFAULT",
    "DELETE",
    "DESC",
    "DISTINCT",
    "DIV",
    "DROP",
    "ELSE",
    "END",
    "ESCAPE",
    "EXCEPT",
    "EXISTS",
    "FALSE",
    "FOR",
    "FROM",
    "FULL",
    "GLOB",
    "GROUP",
    "HAVING",
    "ILIKE",
    "IN",
    "INNER",
    "INSERT",
    "INTERSECT",
    "INTO",
    "IS",
    "ISNULL",
    "JOIN",
    "LEFT",
    "LIKE",
    "LIMIT",
    "LOCALTIME",
    "LOCALTIMESTAMP",
    "MATCH",
    "MINUS",
    "MOD",
    "NOT",
    "NOTNULL",
    "NULL",
    "ON",
    "OR",
    "ORDER",
    "OUTER",
    "OVERLAPS",
    "REGEXP",
    "RIGHT",
    "RLIKE",
    "SELECT",
    "SESSION_USER",
    "SET",
    "SIMILAR",
    "SOME",
    "SYSTEM_USER",
    "THEN",
    "TRUE",
    "UNION",
    "UNKNOWN",
    "UPDATE",
    "USER",
    "USING",
    "UTC_DATE",
    "UTC_TIME",
    "UTC_TIMESTAMP",
    "VALUES",
    "WHEN",
    "WHERE",
    "WITH",
    "XOR",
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

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// A character that continues a name or a number (bytes of multi-byte
// characters included, as engines read them in names).
bool is_word(char c) {
    return is_letter(c) || is_digit(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}
// White space and control characters, which end "--" for engines that
// want one after it.
bool is_space(char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == 0x7F;
}
// A character after which a sign would be read as an operator on it.
bool ends_operand(char c) {
    return is_word(c) || c == '.' || c == ')' || c == ']' || c == '}' || c == '\'' || c == '"' || c == '`';
}

bool contains_any(std::string_view s, std::string_view chars) {
    return s.find_first_of(chars) != std::string_view::npos;
}

}  // namespace

bool is_plain_number(std::string_view v) {
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) v.remove_prefix(1);
    bool digit = false;
    bool point = false;
    for (char c : v) {
        if (is_digit(c)) {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

bool is_plain_name(std::string_view v) {
    if (v.empty() || is_digit(v.front())) return false;
    for (char c : v)
        if (!is_letter(c) && !is_digit(c) && c != '_') return false;
    return true;
}

bool is_plain_identifier(std::string_view v) {
    return is_plain_name(v) && !is_keyword(v);
}

SqlEngine SqlEngineOfDriver(std::string_view driver_file) {
    const auto has = [&](std::string_view part) { return driver_file.find(part) != std::string_view::npos; };
    if (has("MYODBC") || has("MAODBC")) return SqlEngine::MySql;
    if (has("SQLITE")) return SqlEngine::Sqlite;
    if (has("PSQLODBC")) return SqlEngine::PostgreSql;
    if (has("SQLSRV") || has("MSODBCSQL") || has("SQLNCLI") || has("TDSODBC")) return SqlEngine::SqlServer;
    return SqlEngine::Unknown;
}

SqlDialect SqlDialectOf(SqlEngine engine) {
    SqlDialect d;
    switch (engine) {
        case SqlEngine::MySql:
            // MySQL's and MariaDB's engines read "\\" in a literal as an
            // escape unless a server mode turns that off (doubling a
            // backslash there keeps the literal closed either way), "..."
            // as a literal unless a server mode makes it an identifier (a
            // value in it is quoted so that either reading keeps it one
            // token), `...` as an identifier, "#" as a comment, "--" as one
            // only before white space.
            d.escape = LiteralEscape::Backslash;
            d.backticks = Reading::Yes;
            d.double_quotes = DoubleQuoted::Literal;
            d.hash_comments = Reading::Yes;
            d.hidden_code = Reading::Yes;
            d.dash_needs_space = Reading::Yes;
            return d;
        case SqlEngine::Sqlite:
            // SQLite reads a backslash as itself and takes [...] and `...`
            // for identifiers; "..." names a column when there is one of
            // that name, else it is a literal; a parameter's name may go on
            // with "(...)".
            d.paren_variables = Reading::Yes;
            d.brackets = Reading::Yes;
            d.backticks = Reading::Yes;
            d.double_quotes = DoubleQuoted::NameOrLiteral;
            return d;
        case SqlEngine::PostgreSql:
            // PostgreSQL: E'...' literals escape with a backslash (and plain
            // ones do where a setting says so); $tag$...$tag$ quotes;
            // comments nest.
            d.escape = LiteralEscape::Unknown;
            d.dollar_quotes = Reading::Yes;
            d.nested_comments = Reading::Yes;
            return d;
        case SqlEngine::SqlServer:
            // SQL Server: [...] identifiers ("]]" inside one), nested
            // comments.
            d.brackets = Reading::Yes;
            d.doubled_brackets = Reading::Yes;
            d.nested_comments = Reading::Yes;
            return d;
        case SqlEngine::Unknown:
            break;
    }
    d.escape = LiteralEscape::Unknown;
    // "..." may name a column or hold a text by what the member says, as
    // for SQLite: no member goes in it.
    d.double_quotes = DoubleQuoted::NameOrLiteral;
    d.brackets = Reading::Unknown;
    d.doubled_brackets = Reading::Unknown;
    d.backticks = Reading::Unknown;
    d.hash_comments = Reading::Unknown;
    d.dollar_quotes = Reading::Unknown;
    d.nested_comments = Reading::Unknown;
    d.q_quotes = Reading::Unknown;
    d.hidden_code = Reading::Unknown;
    d.paren_variables = Reading::Unknown;
    d.dash_needs_space = Reading::Unknown;
    return d;
}

SqlDialect SqlDialectOfDriver(std::string_view driver_file) {
    return SqlDialectOf(SqlEngineOfDriver(driver_file));
}

// ---- one reading ----

SqlReader::Split SqlReader::feed(char c) {
    met_ = Split::None;
    step(c);
    prev2_ = prev_;
    prev_ = c;
    return met_;
}

SqlReader SqlReader::with(Split s, bool yes) const {
    SqlReader r = *this;
    const Reading reading = yes ? Reading::Yes : Reading::No;
    switch (s) {
        case Split::Escape:
            r.d_.escape = yes ? LiteralEscape::Backslash : LiteralEscape::Standard;
            break;
        case Split::Brackets:
            r.d_.brackets = reading;
            break;
        case Split::Backticks:
            r.d_.backticks = reading;
            break;
        case Split::Hash:
            r.d_.hash_comments = reading;
            break;
        case Split::Dollar:
            r.d_.dollar_quotes = reading;
            break;
        case Split::Nested:
            r.d_.nested_comments = reading;
            break;
        case Split::Dash:
            r.d_.dash_needs_space = reading;
            break;
        case Split::None:
            break;
    }
    return r;
}

bool SqlReader::known(Reading r, Split s) {
    if (r == Reading::Unknown) met_ = s;
    return r != Reading::Unknown;
}

void SqlReader::step(char c) {
    switch (span_) {
        case QuoteContext::None:
            code(c);
            return;
        case QuoteContext::Single:
        case QuoteContext::Double:
            literal(c);
            return;
        case QuoteContext::Backtick:
            // "``" closes and opens again.
            if (c == '`') span_ = QuoteContext::None;
            return;
        case QuoteContext::Bracket:
            if (pending_ == Pending::CloseBracket) {
                pending_ = Pending::None;
                if (c == ']') {
                    // "]]": a bracket of the name, or the name ended before it.
                    if (d_.doubled_brackets == Reading::Unknown) unsure_ = true;
                    return;
                }
                span_ = QuoteContext::None;
                code(c);
                return;
            }
            if (c != ']') return;
            if (d_.doubled_brackets == Reading::No) {
                span_ = QuoteContext::None;
            } else {
                pending_ = Pending::CloseBracket;
            }
            return;
        case QuoteContext::LineComment:
            if (c == '\n') span_ = QuoteContext::None;
            // Engines differ on whether a carriage return ends the line.
            if (c == '\r') unsure_ = true;
            return;
        case QuoteContext::BlockComment:
            block(c);
            return;
        case QuoteContext::Dollar:
            dollar(c);
            return;
    }
}

void SqlReader::open(Reading r, QuoteContext span) {
    if (r == Reading::Yes) span_ = span;
}

// Resolves a pending beginning with the next character; true when that
// character was taken by it.
bool SqlReader::code_pending(char c) {
    const Pending p = pending_;
    pending_ = Pending::None;
    switch (p) {
        case Pending::Dash:
            if (c != '-') return false;
            if (!known(d_.dash_needs_space, Split::Dash)) return true;
            if (d_.dash_needs_space == Reading::Yes) {
                pending_ = Pending::Dash2;
            } else {
                span_ = QuoteContext::LineComment;
            }
            return true;
        case Pending::Dash2:
            if (c == '-') {  // "---": the last two may still begin one
                pending_ = Pending::Dash2;
                return true;
            }
            if (!is_space(c)) return false;
            if (c != '\n') span_ = QuoteContext::LineComment;
            if (c == '\r') unsure_ = true;
            return true;
        case Pending::Slash:
            if (c != '*') return false;
            span_ = QuoteContext::BlockComment;
            depth_ = 1;
            comment_chars_ = 0;
            return true;
        case Pending::DollarTag:
            if (c == '$') {
                tag_ += '$';
                matched_ = 0;
                span_ = QuoteContext::Dollar;
                // After a digit: a number before a quote, or a name going on.
                if (tag_after_digit_) unsure_ = true;
                return true;
            }
            if (is_letter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80 ||
                (is_digit(c) && tag_.size() > 1)) {
                tag_ += c;
                pending_ = Pending::DollarTag;
                return true;
            }
            return false;
        case Pending::VarName:
            if (is_word(c) || c == ':') {
                ++var_chars_;
                pending_ = Pending::VarName;
                return true;
            }
            if (c != '(' || var_chars_ == 0) return false;
            // "(" after a parameter's name takes everything to ")" or a blank.
            if (d_.paren_variables == Reading::Unknown) unsure_ = true;
            pending_ = Pending::VarParen;
            return true;
        case Pending::VarParen:
            if (c != ')' && !is_space(c)) pending_ = Pending::VarParen;
            return true;
        default:
            return false;
    }
}

void SqlReader::code(char c) {
    if (pending_ != Pending::None && code_pending(c)) return;
    switch (c) {
        case '\'':
            // q'[...]' reads to its own closing character.
            if (d_.q_quotes != Reading::No && (prev_ == 'q' || prev_ == 'Q') &&
                (!is_word(prev2_) || prev2_ == 'n' || prev2_ == 'N'))
                unsure_ = true;
            span_ = QuoteContext::Single;
            return;
        case '"':
            span_ = QuoteContext::Double;
            return;
        case '`':
            if (known(d_.backticks, Split::Backticks)) open(d_.backticks, QuoteContext::Backtick);
            return;
        case '[':
            if (known(d_.brackets, Split::Brackets)) open(d_.brackets, QuoteContext::Bracket);
            return;
        case '#':
            if (!known(d_.hash_comments, Split::Hash)) return;
            open(d_.hash_comments, QuoteContext::LineComment);
            if (d_.hash_comments == Reading::No) parameter();
            return;
        case '@':
        case ':':
            parameter();
            return;
        case '-':
            pending_ = Pending::Dash;
            return;
        case '/':
            pending_ = Pending::Slash;
            return;
        case '$':
            // After a name's letter "$" continues the name.
            if (is_word(prev_) && !is_digit(prev_)) return;
            // Where it may begin a dollar quote or a parameter, each reading
            // is followed from here: the parameter's "(...)" takes quotes in.
            if (!known(d_.dollar_quotes, Split::Dollar)) return;
            if (d_.dollar_quotes == Reading::Yes) {
                pending_ = Pending::DollarTag;
                tag_.assign(1, '$');
                tag_after_digit_ = is_digit(prev_);
            } else if (!is_word(prev_)) {
                parameter();
            }
            return;
        default:
            return;
    }
}

void SqlReader::literal(char c) {
    const char quote = span_ == QuoteContext::Single ? '\'' : '"';
    if (escaped_) {
        escaped_ = false;
        // Where a server mode reads the backslash as itself, the literal
        // ended here.
        if (c == quote) unsure_ = true;
        return;
    }
    if (c == '\\') {
        // In the client character sets whose characters may end in the
        // byte of a backslash (Shift-JIS, GBK, Big5), one after a byte
        // above 0x7F may be part of a character, which an engine reading
        // in such a set does not take for an escape.
        if (d_.escape == LiteralEscape::Backslash && static_cast<unsigned char>(prev_) >= 0x80)
            unsure_ = true;
        if (d_.escape == LiteralEscape::Backslash) escaped_ = true;
        if (d_.escape == LiteralEscape::Unknown) met_ = Split::Escape;
        return;
    }
    if (c == quote) span_ = QuoteContext::None;
}

void SqlReader::block(char c) {
    ++comment_chars_;
    // "/*!" and "/*M!" hold statement text for some engines.
    if (d_.hidden_code != Reading::No &&
        ((comment_chars_ == 1 && c == '!') || (comment_chars_ == 2 && prev_ == 'M' && c == '!')))
        unsure_ = true;
    const Pending p = pending_;
    pending_ = Pending::None;
    if (p == Pending::Star && c == '/') {
        if (--depth_ == 0) span_ = QuoteContext::None;
        return;
    }
    if (p == Pending::InnerSlash && c == '*') {
        if (known(d_.nested_comments, Split::Nested) && d_.nested_comments == Reading::Yes) ++depth_;
        return;
    }
    if (c == '*') pending_ = Pending::Star;
    if (c == '/') pending_ = Pending::InnerSlash;
}

void SqlReader::dollar(char c) {
    if (matched_ > 0) {
        if (c == tag_[matched_]) {
            if (++matched_ == tag_.size()) {
                span_ = QuoteContext::None;
                matched_ = 0;
            }
            return;
        }
        matched_ = 0;  // a tag holds no "$": only this character may begin the end again
    }
    if (c == '$') matched_ = 1;
}

QuoteContext SqlReader::context() const {
    // A letter after "]" ends the name.
    if (span_ == QuoteContext::Bracket && pending_ == Pending::CloseBracket) return QuoteContext::None;
    return span_;
}

void SqlReader::parameter() {
    if (d_.paren_variables == Reading::No) return;
    pending_ = Pending::VarName;
    var_chars_ = 0;
}

bool SqlReader::settled() const {
    if (escaped_ || pending_ == Pending::DollarTag || pending_ == Pending::VarName ||
        pending_ == Pending::VarParen)
        return false;
    return !(span_ == QuoteContext::Dollar && matched_ > 0);
}

// ---- every reading ----

SqlReadings::SqlReadings(const SqlDialect& dialect) {
    readers_.emplace_back(dialect);
}

void SqlReadings::feed(char c) {
    // Only these characters can meet a reading a dialect leaves unknown.
    if (std::string_view("[`#$*\\-").find(c) == std::string_view::npos) {
        for (SqlReader& r : readers_) (void)r.feed(c);
    } else {
        std::vector<SqlReader> next;
        next.reserve(readers_.size());
        for (const SqlReader& r : readers_) {
            SqlReader read = r;
            const SqlReader::Split split = read.feed(c);
            if (split == SqlReader::Split::None) {
                next.push_back(std::move(read));
                continue;
            }
            for (const bool yes : {false, true}) {
                next.push_back(r.with(split, yes));
                (void)next.back().feed(c);
            }
        }
        readers_ = std::move(next);
    }
    prev2_ = prev_;
    prev_ = c;
}

std::optional<QuoteContext> SqlReadings::agreed() const {
    std::optional<QuoteContext> at;
    for (const SqlReader& r : readers_) {
        if (r.unsure() || !r.settled()) return std::nullopt;
        if (at && *at != r.context()) return std::nullopt;
        at = r.context();
    }
    return at;
}

// ---- values ----

std::optional<std::string> quote_value(std::string_view value, QuoteContext context,
                                       const SqlDialect& dialect) {
    switch (context) {
        case QuoteContext::Single:
            return quoted_literal(value, '\'', dialect.escape);
        case QuoteContext::Double:
            // A member must not decide between a column and a text.
            if (dialect.double_quotes == DoubleQuoted::NameOrLiteral) return std::nullopt;
            if (dialect.double_quotes == DoubleQuoted::Literal)
                return quoted_literal(value, '"', dialect.escape);
            [[fallthrough]];
        case QuoteContext::Backtick:
        case QuoteContext::Bracket:
            // The template placed it as a name.
            if (is_plain_name(value)) return std::string(value);
            return std::nullopt;
        case QuoteContext::LineComment:
            if (contains_any(value, "\r\n")) return std::nullopt;
            return std::string(value);
        case QuoteContext::BlockComment:
            if (contains_any(value, "*/")) return std::nullopt;
            return std::string(value);
        case QuoteContext::Dollar:
            if (contains_any(value, "$")) return std::nullopt;
            return std::string(value);
        case QuoteContext::None:
            break;
    }
    if (is_plain_number(value) || is_plain_identifier(value)) return std::string(value);
    return std::nullopt;
}

namespace {

// value as it goes into the text the readings have read, before the
// character next (0: none known); nullopt when it cannot go in safely.
std::optional<std::string> place(const SqlReadings& readings, const SqlDialect& dialect,
                                 std::string_view value, char next) {
    const std::optional<QuoteContext> at = readings.agreed();
    if (!at) return std::nullopt;
    std::optional<std::string> v = quote_value(value, *at, dialect);
    if (!v) return std::nullopt;
    if (*at == QuoteContext::None) {
        // A sign after an operand would be an operator on it; after a
        // minus it would begin a comment.
        const char first = v->front();
        if (first == '-' || first == '+') {
            if (ends_operand(readings.last())) return std::nullopt;
            if (first == '-' && readings.last() == '-') {
                if (readings.before_last() == '-') return std::nullopt;
                v->insert(v->begin(), ' ');
            }
        }
        // A name before a quote would become the literal's prefix (E'...',
        // N'...', q'...'); before "$" it would be part of a tag or a name.
        if (next == '\'' || next == '"' || next == '`' || next == '$') return std::nullopt;
    }
    // In a literal, a last byte above 0x7F (the value's, or the text's
    // before an empty one) may take the template's backslash after it into
    // one character (Shift-JIS, GBK, Big5), which then escapes nothing.
    const char last = v->empty() ? readings.last() : v->back();
    if ((*at == QuoteContext::Single || *at == QuoteContext::Double) && next == '\\' &&
        static_cast<unsigned char>(last) >= 0x80)
        return std::nullopt;
    // Every reading must keep the value inside the span it began in.
    SqlReadings after = readings;
    after.feed(*v);
    const std::optional<QuoteContext> end = after.agreed();
    if (!end || *end != *at) return std::nullopt;
    return v;
}

}  // namespace

void ClauseText::append_literal(std::string_view text) {
    if (text.empty()) return;
    if (pieces_.empty() || pieces_.back().kind != Piece::Literal) pieces_.push_back({Piece::Literal, {}});
    pieces_.back().text += text;
}

void ClauseText::append_value(std::string_view value) {
    pieces_.push_back({Piece::Value, std::string(value)});
}

void ClauseText::append(const ClauseText& other) {
    for (const Piece& p : other.pieces_) {
        if (p.kind == Piece::Literal)
            append_literal(p.text);
        else
            pieces_.push_back(p);
    }
}

void ClauseText::resolve_hold(std::string_view hold) {
    for (Piece& p : pieces_)
        if (p.kind == Piece::Hold) p = {Piece::Value, std::string(hold)};
}

void ClauseText::expand(std::string_view tmpl, const std::vector<std::string>& values) {
    // The template's own text with the places of the values, before the
    // hold places are found in it.
    std::vector<Piece> raw;
    const auto literal = [&](std::string_view s) {
        if (s.empty()) return;
        if (raw.empty() || raw.back().kind != Piece::Literal) raw.push_back({Piece::Literal, {}});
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
        if (is_digit(c) && d <= values.size() + 1) {
            // "\0" and the digit one above the count name no value.
            if (d >= 1 && d <= values.size()) raw.push_back({Piece::Value, values[d - 1]});
        } else {
            literal(tmpl.substr(bs + 1, 1));
        }
        i = bs + 2;
    }
    // The hold places are the "{hold}" of the template's own text.
    for (Piece& p : raw) {
        if (p.kind == Piece::Value) {
            pieces_.push_back(std::move(p));
            continue;
        }
        std::string_view s = p.text;
        for (std::size_t at = s.find(kHold); at != std::string_view::npos; at = s.find(kHold)) {
            append_literal(s.substr(0, at));
            pieces_.push_back({Piece::Hold, {}});
            s.remove_prefix(at + kHold.size());
        }
        append_literal(s);
    }
}

ClauseText::Rendered ClauseText::render_marked(std::string_view hold, std::optional<std::string>* refused,
                                               std::string_view before) const {
    Rendered out;
    bool refusal = false;
    if (refused != nullptr) refused->reset();
    SqlReadings readings(dialect_);
    readings.feed(before);
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        const Piece& p = pieces_[i];
        if (p.kind == Piece::Literal) {
            out.text += p.text;
            readings.feed(p.text);
            continue;
        }
        const std::string_view value = p.kind == Piece::Value ? std::string_view(p.text) : hold;
        const bool literal_next = i + 1 < pieces_.size() && pieces_[i + 1].kind == Piece::Literal;
        const char next = literal_next ? pieces_[i + 1].text.front() : '\0';
        const std::optional<std::string> v = place(readings, dialect_, value, next);
        if (!v) {
            if (!refusal && refused != nullptr) *refused = std::string(value);
            refusal = true;
            out.refused.emplace_back(out.text.size(), std::string(value));
            continue;
        }
        out.values.emplace_back(out.text.size(), v->size());
        out.pieces.push_back(i);
        out.text += *v;
        readings.feed(*v);
    }
    return out;
}

std::string ClauseText::render(std::string_view hold, std::optional<std::string>* refused,
                               std::string_view before) const {
    return render_marked(hold, refused, before).text;
}

std::string expand_template(std::string_view tmpl, const std::vector<std::string>& values,
                            std::string_view hold, const SqlDialect& dialect,
                            std::optional<std::string>* refused) {
    ClauseText t(dialect);
    t.expand(tmpl, values);
    return t.render(hold, refused);
}

std::string expand_template_marked(std::string_view tmpl, const std::vector<std::string>& values,
                                   std::string_view hold, const SqlDialect& dialect,
                                   const std::function<std::string(std::string_view)>& mark) {
    ClauseText t(dialect);
    t.expand(tmpl, values);
    const ClauseText::Rendered r = t.render_marked(hold);
    std::string out;
    std::size_t at = 0;
    for (const auto& [offset, value] : r.refused) {
        out.append(r.text, at, offset - at).append(mark(value));
        at = offset;
    }
    return out.append(r.text, at);
}

// ---- a placed where text ----

void PlacedClause::render(ClauseText clause, std::string_view before, std::optional<std::string>* refused) {
    clause_ = std::move(clause);
    rendered_ = clause_.render_marked("", refused, before);
}

void PlacedClause::render_for(const SqlDialect& dialect, std::string_view before,
                              std::optional<std::string>* refused) {
    clause_.set_dialect(dialect);
    rendered_ = clause_.render_marked("", refused, before);
}

void PlacedClause::edit(std::string_view edited) {
    const std::string& old = rendered_.text;
    if (edited == old) return;
    // The part the edit changed: between the longest common beginning and
    // the longest common end (which do not overlap).
    std::size_t lead = 0;
    while (lead < old.size() && lead < edited.size() && old[lead] == edited[lead]) ++lead;
    std::size_t tail = 0;
    while (tail < old.size() - lead && tail < edited.size() - lead &&
           old[old.size() - 1 - tail] == edited[edited.size() - 1 - tail])
        ++tail;
    const std::size_t old_tail = old.size() - tail;
    const std::size_t new_tail = edited.size() - tail;
    // Where each value stands in the edited text: moved with the text
    // around it where that is unchanged; else, in order, its text found
    // whole in the changed part (an edit around it that kept it).
    const std::size_t count = rendered_.values.size();
    std::vector<std::size_t> moved(count, std::string_view::npos);
    for (std::size_t k = 0; k < count; ++k) {
        const auto [offset, length] = rendered_.values[k];
        if (offset + length <= lead)
            moved[k] = offset;
        else if (offset >= old_tail)
            moved[k] = offset - old_tail + new_tail;
    }
    std::size_t from = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const auto [offset, length] = rendered_.values[k];
        if (moved[k] == std::string_view::npos && length > 0) {
            std::size_t until = edited.size();
            for (std::size_t j = k + 1; j < count; ++j) {
                if (moved[j] == std::string_view::npos) continue;
                until = moved[j];
                break;
            }
            const std::size_t at =
                edited.substr(0, until).find(std::string_view(old).substr(offset, length), from);
            if (at != std::string_view::npos) moved[k] = at;
        }
        if (moved[k] != std::string_view::npos) from = moved[k] + length;
    }
    ClauseText clause(clause_.dialect());
    ClauseText::Rendered rendered;
    rendered.text = std::string(edited);
    std::size_t at = 0;  // in edited: the text before is in the clause
    for (std::size_t k = 0; k < count; ++k) {
        if (moved[k] == std::string_view::npos) continue;  // the edit's own now
        const std::size_t length = rendered_.values[k].second;
        clause.append_literal(edited.substr(at, moved[k] - at));
        rendered.values.emplace_back(moved[k], length);
        rendered.pieces.push_back(clause.pieces().size());
        clause.append_value(clause_.pieces()[rendered_.pieces[k]].text);
        at = moved[k] + length;
    }
    clause.append_literal(edited.substr(at));
    clause_ = std::move(clause);
    rendered_ = std::move(rendered);
}

bool PlacedClause::placed_by_a_known_engine(std::string_view before) const {
    for (const SqlEngine e : kKnownSqlEngines) {
        ClauseText c = clause_;
        c.set_dialect(SqlDialectOf(e));
        std::optional<std::string> refused;
        (void)c.render_marked("", &refused, before);
        if (!refused) return true;
    }
    return false;
}

}  // namespace cvn::sqlx
