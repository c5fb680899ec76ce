// The where clauses of the rules: a template expanded with the values a
// match captured ("\1" ... "\9") and the run's hold text ("{hold}").
//
// Member names come from the database outline, not from the profile's
// author, so no member name can change what the statement does. The
// template's own text is followed through its quoted spans ('...' and
// "..." literals, `...` and [...] identifiers) and each value goes in as
// its place needs:
// - inside a literal, with the literal's quote doubled; a backslash is
//   where engines differ (ordinary in standard SQL, an escape in some), so
//   it is doubled as well where the data source is known to escape with
//   it, kept where the source is known to read it as an ordinary
//   character, and refused where that is not known; a value right after
//   an escaping backslash of the template is refused;
// - inside a backtick or bracket identifier, with its closing character
//   doubled;
// - outside quotes, as it stands only when it is one plain token, a plain
//   number (optional sign, digits, at most one decimal point) or a plain
//   identifier (ASCII letters, digits and "_", not starting with a digit,
//   not an SQL keyword), which a template may place there on purpose as a
//   column or table name; anything else goes in as a quoted literal.
// Where the source's reading of backslashes is not known and a literal of
// the template before a value holds a backslash, the spans themselves may
// lie elsewhere for the engine: every value from there on is refused.
// The template's own text is never changed; a refused value is left out
// and named, so that the caller can refuse the statement.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::sqlx {

// Where an inserted value stands in its template: outside quotes, in a
// '...' or "..." literal, in a `...` or [...] identifier.
enum class QuoteContext { None, Single, Double, Backtick, Bracket };

// How the data source reads a backslash in a quoted literal: not known,
// as an ordinary character (standard SQL), or as an escape of the next
// character.
enum class LiteralEscape { Unknown, Standard, Backslash };

// The reading of backslashes of a data source by its driver's file name
// (as the data source list reports it, upper-cased): drivers of engines
// that escape with a backslash by default ("MYODBC", "MAODBC") give
// Backslash, the SQLite drivers ("SQLITE") give Standard, any other
// Unknown.
LiteralEscape LiteralEscapeOfDriver(std::string_view driver_file);

// A rule text under construction: the templates' own text, the inserted
// values and the places of the hold text, rendered once the run's hold
// text is known, for a data source that reads backslashes as escape says.
class ClauseText {
public:
    struct Piece {
        enum Kind { Literal, Value, Hold } kind;
        std::string text;  // Literal and Value
        QuoteContext context = QuoteContext::None;
        // Value and Hold: placed right after a backslash of the template
        // that escapes (a source that escapes with backslashes), or after
        // a literal of the template holding a backslash.
        bool after_escape = false;
        bool after_backslash_literal = false;
    };

    explicit ClauseText(LiteralEscape escape = LiteralEscape::Standard) : escape_(escape) {}

    // Expands template into the text: "\d" gives captured value d (nothing
    // for "\0" and for the digit one above the count; a higher digit gives
    // itself), "\c" gives c, a trailing backslash stays; every "{hold}" of
    // the expanded template text marks a place of the hold text.
    void expand(std::string_view tmpl, const std::vector<std::string>& values);
    // Appends text of the generator's own (" AND ").
    void append_literal(std::string_view text);
    bool empty() const { return pieces_.empty(); }
    const std::vector<Piece>& pieces() const { return pieces_; }

    // The text with the values quoted as their places need, and hold in
    // every hold place. A value that cannot be placed safely is left out;
    // the first such value goes to *refused (when given), which is reset
    // when every value was placed.
    std::string render(std::string_view hold, std::optional<std::string>* refused = nullptr) const;

private:
    // The template's quote state, carried from one text to the next.
    struct Tracker {
        QuoteContext q = QuoteContext::None;
        bool escaped = false;            // the previous character escapes this one
        bool backslash_literal = false;  // a literal so far held a backslash
    };
    void add_literal(std::string_view text, Tracker& t);
    void step(Tracker& t, char c) const;
    std::vector<Piece> pieces_;
    LiteralEscape escape_;
};

// value as it must stand in a template at a place with that context;
// nullopt when it holds a backslash that would stand in a literal of a
// data source whose reading of backslashes is not known.
std::optional<std::string> quote_value(std::string_view value, QuoteContext context,
                                       LiteralEscape escape = LiteralEscape::Standard);
// True for an optional sign, digits and at most one decimal point, with
// at least one digit.
bool is_plain_number(std::string_view value);
// True for ASCII letters, digits and "_", not starting with a digit, that
// is no SQL keyword (letter case ignored).
bool is_plain_identifier(std::string_view value);

// The template expanded and rendered at once (the rules editor's preview);
// a refused value is left out and named in *refused.
std::string expand_template(std::string_view tmpl, const std::vector<std::string>& values,
                            std::string_view hold, LiteralEscape escape = LiteralEscape::Standard,
                            std::optional<std::string>* refused = nullptr);

}  // namespace cvn::sqlx
