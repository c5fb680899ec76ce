// Readers and checks for what extensions pass (texts, type words, decimal
// numbers), and how a returned value is shown to tests.
#include <charconv>
#include <cstring>

#include "host_impl.hpp"

namespace cvn::lotus {

bool type_known(std::uint16_t type) {
    // A bit outside both masks makes the word unknown. The switch then looks at the base alone, so
    // any combination of flag bits passes.
    if ((type & ~(LSX_T_BASE_MASK | LSX_T_FLAG_MASK)) != 0) return false;
    switch (type & LSX_T_BASE_MASK) {
        case LSX_T_EMPTY:
        case LSX_T_INTEGER:
        case LSX_T_LONG:
        case LSX_T_SINGLE:
        case LSX_T_DOUBLE:
        case LSX_T_TEXTREF:
        case LSX_T_STRING:
        case LSX_T_OBJECT:
        case LSX_T_BOOLEAN:
        case LSX_T_ARRAY:
            return true;
        default:
            return false;
    }
}

std::optional<std::string> read_text(const char* text) {
    if (text == nullptr) return std::nullopt;
    // Looks at no more than kMaxText + 1 chars, so a text of exactly kMaxText chars still passes
    // with its NUL, and a longer or unterminated one yields no value.
    const std::size_t n = strnlen(text, kMaxText + 1);
    if (n > kMaxText) return std::nullopt;
    return std::string(text, n);
}

std::optional<std::string> read_wide_text(const std::uint16_t* text) {
    if (text == nullptr) return std::nullopt;
    std::u16string w;
    for (std::size_t i = 0;; ++i) {
        // Index kMaxText is still read because it may hold the NUL; one past it gives up.
        if (i > kMaxText) return std::nullopt;
        std::uint16_t u = 0;
        std::memcpy(&u, text + i, sizeof u);
        if (u == 0) break;
        w.push_back(static_cast<char16_t>(u));
    }
    std::string out;
    std::uint32_t error = 0;
    if (!cvn::ole::wide_to_ansi(w, out, error)) return std::nullopt;
    return out;
}

// Folds only A to Z and ignores the locale, so bytes outside ASCII must match exactly.
bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::optional<double> parse_decimal(std::string_view text) {
    // from_chars reads the "C" locale's form whatever the process locale;
    // the checks before it keep out what a plain decimal never holds
    // ("inf", "nan", hexadecimal, blanks).
    std::string_view body = text;
    // The sign is taken off by hand because from_chars does not accept a leading '+'. What follows
    // must start with a digit or a point, so "--5" and "+-5" fail.
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty() || !((body.front() >= '0' && body.front() <= '9') || body.front() == '.'))
        return std::nullopt;
    for (const char c : body) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return std::nullopt;
    }
    double d = 0;
    const auto [end, ec] =
        std::from_chars(body.data(), body.data() + body.size(), d, std::chars_format::general);
    // The whole text must be consumed: "1e" stops before the 'e' and "1.2.3" before the second
    // point, so both fail. A lone "." is invalid, and "1e999" fails as out of range. "-2.5e1"
    // parses as 25 and returns -25.
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return negative ? -d : d;
}

std::string Value::show() const {
    // The missing flag wins over the base type, so whatever value is stored beside it is not
    // shown.
    if ((type & LSX_TF_MISSING) != 0) return "missing";
    switch (type & LSX_T_BASE_MASK) {
        case LSX_T_EMPTY:
            return "empty";
        case LSX_T_INTEGER:
            return "int " + std::to_string(i);
        case LSX_T_LONG:
            return "long " + std::to_string(i);
        case LSX_T_BOOLEAN:
            return "bool " + std::to_string(i);
        case LSX_T_SINGLE:
        case LSX_T_DOUBLE: {
            char buf[64];
            // This form writes the shortest digits that read back as the same double, so 0.1 shows
            // as "number 0.1". It adds no NUL, hence the string is built up to r.ptr.
            const auto r = std::to_chars(buf, buf + sizeof buf, d);
            return "number " + std::string(buf, r.ptr);
        }
        case LSX_T_STRING:
            return "text \"" + text + "\"";
        case LSX_T_OBJECT:
            return "object " + std::to_string(ref.class_word) + ":" + std::to_string(ref.object_word);
        default:
            // Bases without a case, such as arrays, show the full type word with its flag bits
            // included.
            return "type " + std::to_string(type);
    }
}

}  // namespace cvn::lotus
