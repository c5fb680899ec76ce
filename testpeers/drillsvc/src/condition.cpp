// Parsing and applying filter conditions, and the value order of a column.
#include "condition.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace cvn::drillsvc {

namespace {

// Works on ASCII letters alone, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when s begins with word, ASCII case ignored.
bool starts_with_word(std::string_view s, std::string_view word) {
    if (s.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(s[i]) != lower(word[i])) return false;
    return true;
}

// Position of the first of the two joiners in s at or after `from`, npos
// when none; `is_and` and `length` describe it.
std::size_t find_join(std::string_view s, std::size_t from, bool& is_and, std::size_t& length) {
    // The line break is part of the joiner, so a bare value such as "New OR Old" on one line is
    // not split.
    static constexpr std::string_view kOr = " OR \r\n";
    static constexpr std::string_view kAnd = " AND \r\n";
    for (std::size_t i = from; i < s.size(); ++i) {
        if (starts_with_word(s.substr(i), kOr)) {
            is_and = false;
            length = kOr.size();
            return i;
        }
        if (starts_with_word(s.substr(i), kAnd)) {
            is_and = true;
            length = kAnd.size();
            return i;
        }
    }
    return std::string_view::npos;
}

// The whole text must be one number: "12abc" and "12 " give nullopt, as does a value out of range
// for a double. from_chars takes no leading plus sign, so one is dropped first; `end` stays right
// because only the front moves.
std::optional<double> number(std::string_view s) {
    double v = 0;
    const char* end = s.data() + s.size();
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto [p, ec] = std::from_chars(s.data(), end, v);
    if (s.empty() || ec != std::errc() || p != end) return std::nullopt;
    return v;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A cursor parser: each step reads at pos_ and moves it past what it took, so on failure pos_
// tells where reading stopped. It keeps references to the caller's columns and reason text and
// must not outlive them.
class Parser {
public:
    Parser(std::string_view text, const std::vector<ColumnDescriptor>& columns, std::string& why)
        : s_(text), columns_(columns), why_(why) {}

    // Writes `out` only when the whole text has parsed. The three steps must run in this order:
    // op() needs the column to check like, and value() needs the operator to choose list or single
    // value and the column to check numbers.
    bool parse(Condition& out) {
        Condition c;
        for (;;) {
            Term t;
            if (!column(t) || !op(t) || !value(t)) return false;
            c.terms.push_back(std::move(t));
            // The end is accepted only after a complete term. A joiner at the very end leads to
            // another round, where column() fails.
            if (pos_ == s_.size()) break;
            bool is_and = false;
            std::size_t length = 0;
            // A joiner found further on is no use: it means stray text after a quoted value or a
            // list, as in "'East' x OR ".
            if (find_join(s_, pos_, is_and, length) != pos_)
                return fail("expected \" OR \" or \" AND \" and a line break");
            // One join is stored for each term after the first, so and_joins stays one shorter
            // than terms, which satisfies() relies on.
            c.and_joins.push_back(is_and);
            pos_ += length;
        }
        out = std::move(c);
        return true;
    }

private:
    bool fail(std::string what) {
        why_ = what + " at offset " + std::to_string(pos_);
        return false;
    }

    // The longest "table.column " of the report at the cursor.
    bool column(Term& t) {
        // Taking the longest match matters when a column name holds a blank: with columns "net"
        // and "net price", the text "T.net price = 5" begins with both "T.net " and "T.net price
        // ". Names must match exactly, case included, unlike the operator words.
        std::size_t best_len = 0;
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const std::string name = columns_[i].table + "." + columns_[i].column + " ";
            if (name.size() > best_len && s_.substr(pos_).starts_with(name)) {
                best_len = name.size();
                t.column = i;
            }
        }
        if (best_len == 0) return fail("no \"table.column\" of the report");
        pos_ += best_len;
        return true;
    }

    bool op(Term& t) {
        struct Word {
            std::string_view text;
            CompareOp op;
        };
        // Longer words first, so that "not in" is not read as something else
        // and "<=" not as "<".
        static constexpr Word kWords[] = {
            {"not like ", CompareOp::NotLike}, {"not in ", CompareOp::NotIn},
            {"like ", CompareOp::Like},        {"in ", CompareOp::In},
            {"<= ", CompareOp::LessEqual},     {">= ", CompareOp::GreaterEqual},
            {"<> ", CompareOp::NotEqual},      {"= ", CompareOp::Equal},
            {"< ", CompareOp::Less},           {"> ", CompareOp::Greater},
        };
        for (const Word& w : kWords) {
            if (!starts_with_word(s_.substr(pos_), w.text)) continue;
            t.op = w.op;
            const bool like = w.op == CompareOp::Like || w.op == CompareOp::NotLike;
            // Checked before the cursor moves, so the reported offset points at the operator
            // itself.
            if (like && !columns_[t.column].kind.starts_with("<C>"))
                return fail("like on a column that holds no characters");
            pos_ += w.text.size();
            return true;
        }
        return fail("no operator");
    }

    bool value(Term& t) {
        const bool list = t.op == CompareOp::In || t.op == CompareOp::NotIn;
        if (list) {
            // The operator has already taken one blank, so the parenthesis must follow at once;
            // "in  (" with two blanks is refused.
            if (pos_ >= s_.size() || s_[pos_] != '(') return fail("a list in parentheses expected");
            ++pos_;
            for (;;) {
                std::string v;
                // An empty list "()" or a trailing comma "(1,)" fails here, because a bare value
                // may not be empty. A quoted '' is accepted as an empty text.
                if (!one_value(v, ",)")) return false;
                t.values.push_back(std::move(v));
                skip_blanks();
                if (pos_ < s_.size() && s_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < s_.size() && s_[pos_] == ')') {
                    ++pos_;
                    break;
                }
                return fail("\",\" or \")\" expected");
            }
        } else {
            if (pos_ < s_.size() && s_[pos_] == '(') return fail("a list needs in or not in");
            std::string v;
            if (!one_value(v, {})) return false;
            t.values.push_back(std::move(v));
        }
        // Quoted values are checked too. After this, the condition side of every comparison on a
        // numeric column is known to be a number, and only the cell may fail to be one.
        if (columns_[t.column].numeric()) {
            for (const std::string& v : t.values)
                if (!number(v)) return fail("\"" + v + "\" is not a number");
        }
        return true;
    }

    // A quoted or bare value. A bare value ends at one of `stops` (in a
    // list) or at the next joiner or the end (alone).
    bool one_value(std::string& out, std::string_view stops) {
        skip_blanks();
        if (pos_ < s_.size() && s_[pos_] == '\'') {
            ++pos_;
            for (;;) {
                if (pos_ >= s_.size()) return fail("unterminated quoted value");
                if (s_[pos_] == '\'') {
                    // Two quotes in a row stand for one, so 'O''Hara' yields O'Hara; a quote
                    // followed by anything else ends the value.
                    if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
                        out.push_back('\'');
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    return true;
                }
                out.push_back(s_[pos_++]);
            }
        }
        std::size_t end = s_.size();
        if (!stops.empty()) {
            // A bare list value ends at the first comma or closing parenthesis, so a value that
            // holds either must be quoted.
            end = s_.find_first_of(stops, pos_);
            if (end == std::string_view::npos) return fail("unterminated list");
        } else {
            bool is_and = false;
            std::size_t length = 0;
            // npos is the largest size_t, so without a joiner the minimum stays at the end of the
            // text. The joiner's kind and length are dropped here; parse() finds it again at the
            // new cursor.
            end = std::min(end, find_join(s_, pos_, is_and, length));
        }
        const std::string_view v = trim(s_.substr(pos_, end - pos_));
        if (v.empty()) return fail("value expected");
        if (v.find('\'') != std::string_view::npos) return fail("quote inside a bare value");
        out.assign(v);
        // The cursor goes to the untrimmed end, which leaves the joiner's own leading blank in
        // place. Going by the trimmed length would stop short of the joiner when extra blanks
        // follow the value, and parse() would refuse the text.
        pos_ = end;
        return true;
    }

    void skip_blanks() {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }

    std::string_view s_;
    const std::vector<ColumnDescriptor>& columns_;
    std::string& why_;
    std::size_t pos_ = 0;
};

// In a numeric column a cell that is no number, an empty one included, ranks below every number,
// so it satisfies "< 5" and fails "> 5".
bool term_holds(const Term& t, const ColumnDescriptor& column, const std::string& cell) {
    const bool numeric = column.numeric();
    switch (t.op) {
        case CompareOp::In:
        case CompareOp::NotIn: {
            const bool found = std::any_of(t.values.begin(), t.values.end(), [&](const std::string& v) {
                return compare_values(cell, v, numeric) == 0;
            });
            // One search serves both operators: in wants a match and not in wants none. Numeric
            // values match by value, so a cell "5.0" is in (5).
            return found == (t.op == CompareOp::In);
        }
        case CompareOp::Like:
            return like_match(cell, t.values.front());
        case CompareOp::NotLike:
            return !like_match(cell, t.values.front());
        default:
            break;
    }
    const int c = compare_values(cell, t.values.front(), numeric);
    switch (t.op) {
        case CompareOp::Equal:
            return c == 0;
        case CompareOp::NotEqual:
            return c != 0;
        case CompareOp::Less:
            return c < 0;
        case CompareOp::LessEqual:
            return c <= 0;
        case CompareOp::Greater:
            return c > 0;
        default:
            return c >= 0;
    }
}

// Length of the UTF-8 character that begins with byte b (1 for a stray
// continuation byte, so that matching always advances).
std::size_t char_length(unsigned char b) {
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC0) return 2;
    return 1;
}

}  // namespace

bool parse_condition(std::string_view text, const std::vector<ColumnDescriptor>& columns, Condition& out,
                     std::string& why) {
    // Empty text is a valid condition without terms, and satisfies() lets every row through for
    // it.
    if (text.empty()) {
        out = {};
        return true;
    }
    return Parser(text, columns, why).parse(out);
}

// Terms combine strictly left to right, with no precedence for AND: "a OR b AND c" is (a OR b) AND
// c. With a true and c false the row fails, though AND-first reading would pass it.
bool satisfies(const Condition& c, const std::vector<ColumnDescriptor>& columns,
               const std::vector<std::string>& row) {
    static const std::string kNone;
    bool result = false;
    for (std::size_t i = 0; i < c.terms.size(); ++i) {
        const Term& t = c.terms[i];
        // A row shorter than the column list reads as empty text for the absent cells. kNone is
        // static so that both branches name an existing string and no cell is copied.
        const bool holds = term_holds(t, columns[t.column], t.column < row.size() ? row[t.column] : kNone);
        if (i == 0)
            result = holds;
        else
            result = c.and_joins[i - 1] ? (result && holds) : (result || holds);
    }
    return c.terms.empty() || result;
}

// By value "1900" is above "956.5", by bytes it is below. When just one side is a number the other
// comes first; when neither is, the bytes decide.
int compare_values(std::string_view a, std::string_view b, bool numeric) {
    if (numeric) {
        const auto x = number(a);
        const auto y = number(b);
        if (x && y) return *x < *y ? -1 : (*x > *y ? 1 : 0);
        if (x || y) return x ? 1 : -1;
    }
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool like_match(std::string_view text, std::string_view pattern) {
    // Iterative matching with one backtrack point for the last %.
    std::size_t t = 0, p = 0;
    // Only the last % needs remembering: an earlier one has already matched as little as it could.
    // For "abab" and "%ab", the first "ab" matches but text is left over, so the % grows one
    // character at a time until it covers "ab" and the rest fits.
    std::size_t star_p = std::string_view::npos, star_t = 0;
    while (t < text.size()) {
        // Wildcards are tested before plain equality, so a % or _ in the pattern never acts as a
        // literal character.
        if (p < pattern.size() && pattern[p] == '%') {
            star_p = p++;
            star_t = t;
        } else if (p < pattern.size() && pattern[p] == '_') {
            ++p;
            t += char_length(static_cast<unsigned char>(text[t]));
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star_p != std::string_view::npos) {
            p = star_p + 1;
            star_t += char_length(static_cast<unsigned char>(text[star_t]));
            t = star_t;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '%') ++p;
    // A character cut off at the end of the text can carry t past its size; that counts as no
    // match.
    return p == pattern.size() && t == text.size();
}

}  // namespace cvn::drillsvc
