// The texts of a drill-through link: see connection_texts.hpp.
#include "connection_texts.hpp"

namespace cvn::dtapi {

namespace {

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The start of the character whose last byte is at `end - 1`.
std::size_t character_start(std::string_view text, std::size_t end) {
    std::size_t at = end - 1;
    while (at > 0 && continuation(text[at])) --at;
    return at;
}

}  // namespace

std::string keyword_field(std::string_view connection, std::string_view keyword) {
    const std::size_t at = connection.find(keyword);
    if (at == std::string_view::npos) return {};
    const std::string_view rest = connection.substr(at + keyword.size());
    const std::size_t next = rest.find("@@SYS");
    if (next == std::string_view::npos) return std::string(rest);
    if (next == 0) return {};
    // The separator is one character, which may take several bytes.
    return std::string(rest.substr(0, character_start(rest, next)));
}

std::uint16_t prompt_flags(std::string_view connection) {
    const std::size_t at = connection.find(kPromptKeyword);
    if (at == std::string_view::npos) return 0;
    std::uint32_t value = 0;  // arithmetic modulo 2^32 keeps the low 16 bits right
    for (std::size_t i = at + kPromptKeyword.size(); i < connection.size(); ++i) {
        const char c = connection[i];
        if (c < '0' || c > '9') break;
        value = value * 10u + static_cast<std::uint32_t>(c - '0');
    }
    return static_cast<std::uint16_t>(value & 0xFFFFu);
}

namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// White space around a keyword and before a value: blanks, tabs, line ends.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The keywords whose values are passwords, upper-cased.
constexpr std::string_view kPasswordNames[] = {"PWD", "PASSWORD", "AUTHPASSWORD", "ENCRYPTED_PWD"};
// The password keyword the login reads and the prompt replaces.
constexpr std::string_view kPwd = "PWD";

// Whether the text at `at` spells the keyword, in any case.
bool keyword_at(std::string_view text, std::size_t at, std::string_view keyword) {
    if (at + keyword.size() > text.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i)
        if (upper(text[at + i]) != keyword[i]) return false;
    return true;
}

bool same_keyword(std::string_view name, std::string_view keyword) {
    return name.size() == keyword.size() && keyword_at(name, 0, keyword);
}

bool password_name(std::string_view name) {
    name = trimmed(name);
    for (std::string_view keyword : kPasswordNames)
        if (same_keyword(name, keyword)) return true;
    return false;
}

// A value is braced ("{...}", "}}" inside standing for a "}") or quoted
// ("\"...\"", "\"\"" inside standing for a quote) when that is its first
// character after white space; its ";" are its own. The closing character
// of a braced or quoted value that starts at `open`: npos when it is never
// closed (the value then runs to the end of the text).
std::size_t closing(std::string_view text, std::size_t open) {
    const char close = text[open] == '{' ? '}' : '"';
    for (std::size_t at = open + 1; at < text.size(); ++at) {
        if (text[at] != close) continue;
        if (at + 1 < text.size() && text[at + 1] == close) {
            ++at;  // a doubled closing character of the value
            continue;
        }
        return at;
    }
    return std::string_view::npos;
}

// Where the value that starts at `from` begins when it is braced or quoted
// (white space before it skipped); npos when it is plain.
std::size_t opening(std::string_view text, std::size_t from) {
    std::size_t at = from;
    while (at < text.size() && blank(text[at])) ++at;
    return at < text.size() && (text[at] == '{' || text[at] == '"') ? at : std::string_view::npos;
}

// Where the value that starts at `from` ends: at the ";" that ends its
// entry, or npos when it runs to the end.
std::size_t value_end(std::string_view text, std::size_t from) {
    std::size_t at = from;
    if (const std::size_t open = opening(text, from); open != std::string_view::npos) {
        at = closing(text, open);
        if (at == std::string_view::npos) return std::string_view::npos;
    }
    return text.find(';', at);
}

// One "name=value" entry of a connection text.
struct Entry {
    std::size_t start = 0;                        // its first character
    std::size_t equals = std::string_view::npos;  // its "=", npos when it has none
    std::size_t semi = std::string_view::npos;    // the ";" that ends it, npos at the end
    std::string_view name(std::string_view text) const {
        return equals == std::string_view::npos ? std::string_view()
                                                : trimmed(text.substr(start, equals - start));
    }
};

Entry entry_at(std::string_view text, std::size_t start) {
    Entry e;
    e.start = start;
    const std::size_t semi = text.find(';', start);
    // Only up to the ";": a name has no "=" beyond its entry.
    const std::size_t equals = text.substr(0, semi).find('=', start);
    if (equals == std::string_view::npos) {
        e.semi = semi;
        return e;
    }
    e.equals = equals;
    e.semi = value_end(text, equals + 1);
    return e;
}

// Calls f(entry) for every entry in order until it answers true; answers
// that entry's start, or npos.
template <class F>
std::size_t each_entry(std::string_view text, F f) {
    for (std::size_t start = 0; start <= text.size();) {
        const Entry e = entry_at(text, start);
        if (f(e)) return start;
        if (e.semi == std::string_view::npos) break;
        start = e.semi + 1;
    }
    return std::string_view::npos;
}

// The keyword of an entry name such as "DSN=" (its "=" dropped).
std::string_view keyword_of(std::string_view name) {
    if (!name.empty() && name.back() == '=') name.remove_suffix(1);
    return trimmed(name);
}

// Whether an entry's name is the name asked for: the password keyword in
// any case (as drivers read keywords), other names as they are spelt.
bool names(std::string_view entry_name, std::string_view keyword) {
    if (same_keyword(keyword, kPwd)) return same_keyword(entry_name, kPwd);
    return !keyword.empty() && entry_name == keyword;
}

// The first entry of that name; start npos when there is none.
Entry find(std::string_view text, std::string_view name) {
    const std::string_view keyword = keyword_of(name);
    Entry found;
    const std::size_t at = each_entry(text, [&](const Entry& e) {
        if (!names(e.name(text), keyword)) return false;
        found = e;
        return true;
    });
    if (at == std::string_view::npos) found.start = std::string_view::npos;
    return found;
}

// The value that stands from `from` to `end` (npos: the end of the text):
// a braced or quoted one without its braces or quotes and with its doubled
// closing characters single.
std::string value_text(std::string_view text, std::size_t from, std::size_t end) {
    if (end == std::string_view::npos) end = text.size();
    const std::size_t open = opening(text, from);
    if (open == std::string_view::npos || open >= end) return std::string(text.substr(from, end - from));
    const char close = text[open] == '{' ? '}' : '"';
    std::size_t stop = closing(text, open);
    if (stop == std::string_view::npos) stop = text.size();
    std::string out;
    for (std::size_t at = open + 1; at < stop; ++at) {
        out.push_back(text[at]);
        if (text[at] == close) ++at;  // the doubled one
    }
    return out;
}

// Where an entry's own text begins: after the white space before its name.
std::size_t name_start(std::string_view text, const Entry& e) {
    std::size_t at = e.start;
    const std::size_t end = e.semi == std::string_view::npos ? text.size() : e.semi;
    while (at < end && blank(text[at])) ++at;
    return at;
}

}  // namespace

std::size_t find_entry(std::string_view text, std::string_view name) {
    const Entry e = find(text, name);
    return e.start == std::string_view::npos ? std::string_view::npos : name_start(text, e);
}

std::string entry_value(std::string_view text, std::string_view name) {
    const Entry e = find(text, name);
    if (e.start == std::string_view::npos) return {};
    return value_text(text, e.equals + 1, e.semi);
}

std::string remove_entry(std::string_view text, std::string_view name) {
    const std::string_view keyword = keyword_of(name);
    // Every password entry goes with the password's: a prompted password
    // must be the only one the text still holds.
    const bool password = same_keyword(keyword, kPwd);
    std::string out;
    std::size_t kept = 0;  // the text before this is handled
    bool removed = false;
    (void)each_entry(text, [&](const Entry& e) {
        const std::string_view n = e.name(text);
        if (password ? !password_name(n) : (removed || !names(n, keyword))) return false;
        const std::size_t at = name_start(text, e);
        out.append(text.substr(kept, at - kept));
        kept = e.semi == std::string_view::npos ? text.size() : e.semi + 1;
        removed = true;
        return false;
    });
    if (!removed) return std::string(text);
    if (kept < text.size()) out.append(text.substr(kept));
    return out;
}

std::string entry_text(std::string_view value) {
    if (value.find(';') == std::string_view::npos && opening(value, 0) == std::string_view::npos)
        return std::string(value);
    std::string out = "{";
    for (const char c : value) {
        out.push_back(c);
        if (c == '}') out.push_back('}');
    }
    out.push_back('}');
    return out;
}

std::string replace_entry(std::string_view text, std::string_view name, std::string_view value) {
    const Entry e = find(text, name);
    if (e.start == std::string_view::npos) {
        std::string out(name);
        out.append(value);
        // The user and password entries as they stand, braces and quotes
        // kept, so that they read back the same.
        for (std::string_view kept : {std::string_view("UID="), std::string_view("PWD=")}) {
            const Entry k = find(text, kept);
            if (k.start == std::string_view::npos) continue;
            const std::size_t at = name_start(text, k);
            const std::size_t end = k.semi == std::string_view::npos ? text.size() : k.semi;
            out.append(";").append(text.substr(at, end - at));
        }
        return out;
    }
    std::string out(text.substr(0, e.equals + 1));
    out.append(value);
    if (e.semi != std::string_view::npos) out.append(text.substr(e.semi));
    return out;
}

namespace {

// The length of a password keyword (in any case), the white space after it
// and its "=" at `at`; 0 when none stands there.
std::size_t password_keyword_at(std::string_view text, std::size_t at) {
    for (std::string_view keyword : kPasswordNames) {
        if (!keyword_at(text, at, keyword)) continue;
        std::size_t equals = at + keyword.size();
        while (equals < text.size() && blank(text[equals])) ++equals;
        if (equals < text.size() && text[equals] == '=') return equals + 1 - at;
    }
    return 0;
}

}  // namespace

std::string connection_text_fault(std::string_view text) {
    bool unclosed = false;
    (void)each_entry(text, [&](const Entry& e) {
        if (e.equals == std::string_view::npos) return false;
        const std::size_t open = opening(text, e.equals + 1);
        unclosed = open != std::string_view::npos && closing(text, open) == std::string_view::npos;
        return unclosed;
    });
    if (unclosed) return "a value that begins with \"{\" or a double quote is never closed";
    // What remains once the password entries are gone holds no password
    // keyword where an entry could start.
    const std::string rest = without_passwords(text);
    for (std::size_t at = 0; at < rest.size(); ++at) {
        const bool start = at == 0 || rest[at - 1] == ';' || rest[at - 1] == '{' || rest[at - 1] == '"' ||
                           blank(rest[at - 1]);
        if (start && password_keyword_at(rest, at) != 0)
            return "a password entry stands inside the name or value of another entry";
    }
    return {};
}

std::string without_passwords(std::string_view text) {
    std::string out;
    bool first = true;
    (void)each_entry(text, [&](const Entry& e) {
        const std::size_t end = e.semi == std::string_view::npos ? text.size() : e.semi;
        if (e.equals == std::string_view::npos || !password_name(e.name(text))) {
            if (!first) out.push_back(';');
            out.append(text.substr(e.start, end - e.start));
            first = false;
        }
        return false;
    });
    return out;
}

std::string masked(std::string_view text) {
    // Built piece by piece, so that the value never gets into the copy.
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t keyword = password_keyword_at(text, at);
        if (keyword == 0) {
            out.push_back(text[at++]);
            continue;
        }
        out.append(text.substr(at, keyword)).append("***");
        at = value_end(text, at + keyword);
        if (at == std::string_view::npos) break;
    }
    return out;
}

}  // namespace cvn::dtapi
