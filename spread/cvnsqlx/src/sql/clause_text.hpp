// The where clauses of the rules: a template expanded with the values a
// match captured ("\1" ... "\9") and the run's hold text ("{hold}").
//
// Member names come from the database outline, not from the profile's
// author, so no member name can change what the statement does. The
// statement's text is read as the data source's engine reads it (quoted
// spans, identifiers, comments, dollar quoting), from the text before the
// where clause through every value placed so far, and each value goes in
// as its place needs:
// - inside a '...' literal (or a "..." literal of engines that read it so),
//   with the literal's quote doubled; a backslash is where engines differ
//   (ordinary in standard SQL, an escape in some), so it is doubled as well
//   where the engine is known to escape with it, kept where it is known to
//   read it as an ordinary character, and refused where that is not known;
//   a value right after an escaping backslash of the template is refused;
// - inside an identifier quote ("...", `...`, [...]), only when it is a
//   plain name (the template placed it there as a column or table name);
//   inside "..." of an engine that reads it as a name or a literal by
//   whether such a column exists, never;
// - outside quotes, only when it is one plain token, a plain number
//   (optional sign, digits, at most one decimal point) or a plain
//   identifier that is no SQL keyword, and it cannot run together with the
//   text around it into another token (a sign after an operand, a literal
//   prefix before a quote, a dollar-quote tag);
// - inside a comment, when it cannot end the comment; inside a dollar
//   quote, when it cannot end the quote.
// Anything else is refused. Where the dialect does not know how its engine
// reads something the text holds (a bracket or backtick of an unknown
// engine, a backslash in a literal where backslashes are not known, ...),
// the text is read each way, and a value goes in only where every reading
// puts it in the same place and keeps it there. Where a reading is not
// followed at all (a q'...' literal, a "/*!" comment, a carriage return in
// a line comment, ...), every value from there on is refused.
// The template's own text is never changed; a refused value is left out
// and named, so that the caller can refuse the statement.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::sqlx {

// Where a character of a statement stands for the engine: in its code, in
// a '...' or "..." span, in a `...` or [...] identifier, in a comment or
// in a dollar-quoted text.
enum class QuoteContext { None, Single, Double, Backtick, Bracket, LineComment, BlockComment, Dollar };

// How the data source reads a backslash in a quoted literal: not known,
// as an ordinary character (standard SQL), or as an escape of the next
// character.
enum class LiteralEscape { Unknown, Standard, Backslash };

// Whether an engine reads a piece of syntax: no, yes, not known.
enum class Reading { No, Yes, Unknown };

// What "..." is to an engine: an identifier (standard SQL), a literal, or
// either, by whether a column of that name exists.
enum class DoubleQuoted { Identifier, Literal, NameOrLiteral };

// What a data source's engine makes of the text of a statement, where
// engines differ.
struct SqlDialect {
    LiteralEscape escape = LiteralEscape::Standard;
    Reading brackets = Reading::No;          // [...] quotes an identifier
    Reading doubled_brackets = Reading::No;  // "]]" in it is one bracket of the name
    Reading backticks = Reading::No;         // `...` quotes an identifier
    DoubleQuoted double_quotes = DoubleQuoted::Identifier;
    Reading hash_comments = Reading::No;     // "#" comments to the line end
    Reading dollar_quotes = Reading::No;     // $tag$...$tag$ quotes a text
    Reading nested_comments = Reading::No;   // "/*" inside a block comment nests
    Reading q_quotes = Reading::No;          // q'<c>...<c>' quotes a text
    Reading hidden_code = Reading::No;       // "/*!" and "/*M!" hold statement text
    Reading paren_variables = Reading::No;   // @name(...) is one token up to ")" or a blank
    Reading dash_needs_space = Reading::No;  // "--" comments only before white space
    bool operator==(const SqlDialect&) const = default;
};

// Standard SQL as far as a statement's text goes: '...' literals without
// escapes, "..." identifiers, "--" and "/* */" comments.
inline constexpr SqlDialect kStandardSql{};

// The engines whose reading of a statement's text is known, by the
// driver's file name (as the data source list reports it, upper-cased):
// MySQL and MariaDB ("MYODBC", "MAODBC"), SQLite ("SQLITE"), PostgreSQL
// ("PSQLODBC"), SQL Server ("SQLSRV", "MSODBCSQL", "SQLNCLI", and FreeTDS's
// "TDSODBC", which speaks its protocol); any other driver's engine is not
// known.
enum class SqlEngine { Unknown, MySql, Sqlite, PostgreSql, SqlServer };
SqlEngine SqlEngineOfDriver(std::string_view driver_file);
inline constexpr SqlEngine kKnownSqlEngines[] = {SqlEngine::MySql, SqlEngine::Sqlite, SqlEngine::PostgreSql,
                                                 SqlEngine::SqlServer};

// How an engine reads a statement's text; for the unknown engine, a
// dialect in which every reading that differs between engines is not
// known.
SqlDialect SqlDialectOf(SqlEngine engine);

// The dialect of a data source by its driver's file name.
SqlDialect SqlDialectOfDriver(std::string_view driver_file);

// One reading of a statement's text, one character at a time. q-quotes,
// hidden statement text and the readings of "]]", of a carriage return in
// a line comment and of an escaping backslash after a byte above 0x7F are
// never followed: where they may matter, the reading is lost. Where the
// text meets another reading the dialect does not know, the character is
// left unread and the reading names it, so that it can go on as two
// readings, one for each way.
class SqlReader {
public:
    // The readings a dialect may leave unknown and a reader splits on.
    enum class Split { None, Escape, Brackets, Backticks, Hash, Dollar, Nested, Dash };

    explicit SqlReader(const SqlDialect& dialect) : d_(dialect) {}
    // Reads c; Split::None, or the unknown reading c met (then the reader
    // must not be used further).
    Split feed(char c);
    // The reader with that reading known one way or the other.
    SqlReader with(Split s, bool yes) const;
    // Where the next character stands when it is an ordinary character (a
    // letter).
    QuoteContext context() const;
    // False while a beginning or end is pending that a letter would
    // continue (a dollar-quote tag or delimiter, a parameter's name), or
    // right after a backslash that escapes.
    bool settled() const;
    // The reading was lost at some character it does not follow: the spans
    // after it are not known.
    bool unsure() const { return unsure_; }

private:
    // A beginning or end of a span seen in part.
    enum class Pending {
        None,
        Dash,
        Dash2,
        Slash,
        DollarTag,
        Star,
        InnerSlash,
        CloseBracket,
        VarName,
        VarParen
    };
    void step(char c);
    void code(char c);
    bool code_pending(char c);
    void literal(char c);
    void block(char c);
    void dollar(char c);
    void open(Reading r, QuoteContext span);
    void parameter();
    // The reading r, when known; else the split is noted.
    bool known(Reading r, Split s);
    SqlDialect d_;
    Split met_ = Split::None;
    QuoteContext span_ = QuoteContext::None;
    Pending pending_ = Pending::None;
    bool escaped_ = false;  // in a literal: this character is escaped
    bool unsure_ = false;
    int depth_ = 0;          // block comment nesting
    int comment_chars_ = 0;  // characters read since a block comment opened
    int var_chars_ = 0;      // name characters of a parameter after its sign
    bool tag_after_digit_ = false;
    std::string tag_;          // dollar quote delimiter, "$tag$"
    std::size_t matched_ = 0;  // characters of the closing delimiter seen
    char prev_ = ' ', prev2_ = ' ';
};

// Every reading a dialect's engine may have of a statement's text: one
// reader for each way of the readings the dialect does not know that the
// text met so far.
class SqlReadings {
public:
    explicit SqlReadings(const SqlDialect& dialect);
    void feed(char c);
    void feed(std::string_view text) {
        for (char c : text) feed(c);
    }
    // The context every reading gives the next ordinary character; nullopt
    // when they differ, when one is not settled or lost its reading.
    std::optional<QuoteContext> agreed() const;
    const std::vector<SqlReader>& readers() const { return readers_; }
    // The last two characters read (blanks before the first).
    char last() const { return prev_; }
    char before_last() const { return prev2_; }

private:
    std::vector<SqlReader> readers_;
    char prev_ = ' ', prev2_ = ' ';
};

// value as it must stand at a place of that context for the dialect;
// nullopt when it cannot stand there without possibly changing the
// statement. Outside quotes this is the value itself or nothing: how it
// meets the text around it is checked by ClauseText.
std::optional<std::string> quote_value(std::string_view value, QuoteContext context,
                                       const SqlDialect& dialect = kStandardSql);
// True for an optional sign, digits and at most one decimal point, with
// at least one digit.
bool is_plain_number(std::string_view value);
// True for ASCII letters, digits and "_", not starting with a digit.
bool is_plain_name(std::string_view value);
// A plain name that is no SQL keyword (letter case ignored).
bool is_plain_identifier(std::string_view value);

// A rule text under construction: the templates' own text, the inserted
// values and the places of the hold text, rendered once the run's hold
// text is known, for a data source of the given dialect.
class ClauseText {
public:
    struct Piece {
        enum Kind { Literal, Value, Hold } kind;
        std::string text;  // Literal and Value
    };
    // The rendered text and the place of each value taken into it (with a
    // blank put before it), in order, with the piece each came from; and
    // where each refused value would have stood, with the value.
    struct Rendered {
        std::string text;
        std::vector<std::pair<std::size_t, std::size_t>> values;   // offset, length
        std::vector<std::size_t> pieces;                           // of each value
        std::vector<std::pair<std::size_t, std::string>> refused;  // offset, value
    };

    explicit ClauseText(const SqlDialect& dialect = kStandardSql) : dialect_(dialect) {}

    // Expands template into the text: "\d" gives captured value d (nothing
    // for "\0" and for the digit one above the count; a higher digit gives
    // itself), "\c" gives c, a trailing backslash stays; every "{hold}" of
    // the expanded template text marks a place of the hold text.
    void expand(std::string_view tmpl, const std::vector<std::string>& values);
    // Appends text of the generator's own (" AND ").
    void append_literal(std::string_view text);
    // Appends a value to be placed as its place needs.
    void append_value(std::string_view value);
    // Appends the pieces of another clause.
    void append(const ClauseText& other);
    // Every hold place becomes a value: the hold text.
    void resolve_hold(std::string_view hold);
    void set_dialect(const SqlDialect& dialect) { dialect_ = dialect; }
    const SqlDialect& dialect() const { return dialect_; }
    bool empty() const { return pieces_.empty(); }
    const std::vector<Piece>& pieces() const { return pieces_; }

    // The text with the values placed as their places need, and hold in
    // every hold place; before is the statement's text in front of it,
    // read first. A value that cannot be placed safely is left out; the
    // first such value goes to *refused (when given), which is reset when
    // every value was placed.
    std::string render(std::string_view hold, std::optional<std::string>* refused = nullptr,
                       std::string_view before = {}) const;
    Rendered render_marked(std::string_view hold, std::optional<std::string>* refused = nullptr,
                           std::string_view before = {}) const;

private:
    std::vector<Piece> pieces_;
    SqlDialect dialect_;
};

// The template expanded and rendered at once; a refused value is left out
// and named in *refused.
std::string expand_template(std::string_view tmpl, const std::vector<std::string>& values,
                            std::string_view hold, const SqlDialect& dialect = kStandardSql,
                            std::optional<std::string>* refused = nullptr);
// The same, with every refused value shown by mark(value) where it would
// have stood (the rules editor's preview, which is never run).
std::string expand_template_marked(std::string_view tmpl, const std::vector<std::string>& values,
                                   std::string_view hold, const SqlDialect& dialect,
                                   const std::function<std::string(std::string_view)>& mark);

// A where text and the values placed in it: the clause it was rendered
// from (its own text and the values as they were captured) and where each
// value stands in the text. A change of data source renders the clause
// again for the new engine; a hand edit keeps as values those the edit
// left alone.
class PlacedClause {
public:
    // Renders clause for its dialect after the statement's text before;
    // *refused as ClauseText::render.
    void render(ClauseText clause, std::string_view before, std::optional<std::string>* refused);
    // The same clause rendered again for another dialect.
    void render_for(const SqlDialect& dialect, std::string_view before, std::optional<std::string>* refused);
    // The text rendered last, or edited, with its values' places; the
    // clause it stands for.
    const std::string& text() const { return rendered_.text; }
    const ClauseText::Rendered& rendered() const { return rendered_; }
    const ClauseText& clause() const { return clause_; }
    // The text edited by hand into edited: each value that stands wholly in
    // the text the edit left as it was (before the first changed character
    // or after the last), or whose text the changed part still holds whole
    // (found in order between the values kept around it), stays a value;
    // everything else, refused values included, is the edit's own text.
    void edit(std::string_view edited);
    // Whether some engine whose reading is known places every value of the
    // clause after before (so that a refusal for an unknown engine comes
    // from not knowing it).
    bool placed_by_a_known_engine(std::string_view before) const;

private:
    ClauseText clause_;
    ClauseText::Rendered rendered_;
};

}  // namespace cvn::sqlx
