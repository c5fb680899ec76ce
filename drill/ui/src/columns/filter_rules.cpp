// The filter pages' rules: see filter_rules.hpp.
#include "filter_rules.hpp"

#include <cstdio>
#include <cstring>

namespace cvn::dt {

namespace {

// Builds filter conditions as text and stores them in a column info. Chosen values are turned into
// one operand by join_values, add_term appends a term to the text so far, and set_condition writes
// the result into the fixed field; add_term and set_condition share the limit kConditionMax, so a
// text accepted by the first also fits the second. The file also picks the text that a client
// failure is shown with.
bool same_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> operators_for(std::int16_t kind) {
    std::vector<std::string> ops = {"in", "not in"};
    if (kind == CVNDT_KIND_CHARACTER) ops.insert(ops.end(), {"like", "not like"});
    ops.insert(ops.end(), {"=", "<>", "<", "<=", ">", ">="});
    return ops;
}

std::string_view trim_right(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<std::string> add_term(std::string_view current, std::string_view table, std::string_view column,
                                    std::string_view op, std::string_view value, Join join) {
    // Trailing blanks go first, so a text of blanks only counts as empty and the term gets no join
    // word in front.
    const std::string_view text = trim_right(current);
    std::string addition;
    if (!text.empty()) addition = join == Join::Or ? " OR \r\n" : " AND \r\n";
    addition.append(table).append(".").append(column).append(" ").append(op).append(" ").append(value);
    // Counts the join word and its line break too: "T.C = 1" joined by Or to another "T.C = 1"
    // takes 7 + 6 + 7 = 20 characters. A total of 255 passes, 256 is refused.
    if (text.size() + addition.size() >= kConditionMax + 1) return std::nullopt;
    return std::string(text) + addition;
}

// For a character column, the values a'b and c with `multiple` set give ('a''b','c'); for other
// kinds, 1 and 2 give (1,2). Without `multiple` the parentheses are left out, even for several
// values.
std::string join_values(const std::vector<std::string>& values, bool multiple, std::int16_t kind) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ",";
        if (kind != CVNDT_KIND_CHARACTER) {
            out += values[i];
            continue;
        }
        // A quote inside the value is doubled, so it never ends the literal.
        out += "'";
        for (char c : values[i]) out += c == '\'' ? std::string("''") : std::string(1, c);
        out += "'";
    }
    return multiple ? "(" + out + ")" : out;
}

bool takes_list(std::string_view op) {
    return same_ascii(op, "in") || same_ascii(op, "not in");
}

void clear_condition(CvnDTColumnInfo& info) {
    // Zeroes the whole field, so a shorter text copied in later is terminated and keeps no tail of
    // the old one.
    std::memset(info.condition, 0, sizeof info.condition);
    info.condition_end = 0;
    info.filter_only = 0;
}

bool set_condition(CvnDTColumnInfo& info, std::string_view text) {
    // Checked before anything is cleared, so a refused text leaves the old condition and flag in
    // place.
    if (text.size() > kConditionMax) return false;
    clear_condition(info);
    if (text.empty()) return true;
    std::memcpy(info.condition, text.data(), text.size());
    if (info.display_order <= 0) info.filter_only = 1;
    return true;
}

std::string condition_text(const CvnDTColumnInfo& info) {
    // A condition of full length fills the field without a terminator, so the read has to stop at
    // the field's size.
    return std::string(info.condition, strnlen(info.condition, sizeof info.condition));
}

std::string failure_text(CVNDT_HANDLE context, std::string_view given) {
    if (!given.empty()) return std::string(given);
    // The buffer is one byte longer than the size passed on, so its last byte stays zero. If the
    // call leaves both variables untouched, the result is "Drill-Through Error : 0".
    char text[256] = {};
    std::int32_t number = 0;
    (void)CvnDTAPIGetError(context, &number, text, 255);
    std::string out(trim_right(std::string_view(text, strnlen(text, sizeof text))));
    if (out.empty()) {
        char fallback[64];
        std::snprintf(fallback, sizeof fallback, "Drill-Through Error : %d", number);
        out = fallback;
    }
    return out;
}

}  // namespace cvn::dt
