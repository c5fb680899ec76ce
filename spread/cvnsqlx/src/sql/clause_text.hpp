// The where clauses of the rules: a template expanded with the values a
// match captured ("\1" ... "\9") and the run's hold text ("{hold}").
//
// Member names come from the database outline, not from the profile's
// author, so no member name can change what the statement does: inside a
// quoted span of the template ('...' or "...") a name goes in with that
// quote doubled; outside quotes it goes in as it stands only when it is
// one plain token, a plain number (optional sign, digits, at most one
// decimal point) or a plain identifier (ASCII letters, digits and "_", not
// starting with a digit, not an SQL keyword), which a template may place
// there on purpose as a column or table name; anything else goes in as a
// quoted literal. Where the data source reads a backslash in a literal as
// an escape, a name's backslashes are doubled inside quotes too. The
// template's own text is never changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cvn::sqlx {

// Where an inserted value stands in its template.
enum class QuoteContext { None, Single, Double };

// How the data source reads a quoted literal: Standard SQL (only the
// quote itself is doubled) or Backslash (a backslash escapes the next
// character as well).
enum class LiteralEscape { Standard, Backslash };

// A rule text under construction: the templates' own text, the inserted
// values and the places of the hold text, rendered once the run's hold
// text is known.
class ClauseText {
public:
    struct Piece {
        enum Kind { Literal, Value, Hold } kind;
        std::string text;  // Literal and Value
        QuoteContext context = QuoteContext::None;
    };

    // Expands template into the text: "\d" gives captured value d (nothing
    // for "\0" and for the digit one above the count; a higher digit gives
    // itself), "\c" gives c, a trailing backslash stays; every "{hold}" of
    // the expanded template text marks a place of the hold text.
    void expand(std::string_view tmpl, const std::vector<std::string>& values);
    // Appends text of the generator's own (" AND ").
    void append_literal(std::string_view text);
    bool empty() const { return pieces_.empty(); }
    const std::vector<Piece>& pieces() const { return pieces_; }

    // The text with the values quoted as their places and the data
    // source's literals need, and hold in every hold place.
    std::string render(std::string_view hold, LiteralEscape escape = LiteralEscape::Standard) const;

private:
    void add_literal(std::string_view text, QuoteContext& q);
    std::vector<Piece> pieces_;
};

// value as it must stand in a template at a place with that context.
std::string quote_value(std::string_view value, QuoteContext context,
                        LiteralEscape escape = LiteralEscape::Standard);
// True for an optional sign, digits and at most one decimal point, with
// at least one digit.
bool is_plain_number(std::string_view value);
// True for ASCII letters, digits and "_", not starting with a digit, that
// is no SQL keyword (letter case ignored).
bool is_plain_identifier(std::string_view value);

// The template expanded and rendered at once (the rules editor's preview).
std::string expand_template(std::string_view tmpl, const std::vector<std::string>& values,
                            std::string_view hold, LiteralEscape escape = LiteralEscape::Standard);

}  // namespace cvn::sqlx
