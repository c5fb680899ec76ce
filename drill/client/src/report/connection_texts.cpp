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

std::size_t find_entry(std::string_view text, std::string_view name) {
    if (name.empty()) return std::string_view::npos;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = start;
        while (at < text.size() && text[at] == ' ') ++at;
        if (text.substr(at, name.size()) == name) return at;
        const std::size_t semi = text.find(';', start);
        if (semi == std::string_view::npos) return std::string_view::npos;
        start = semi + 1;
    }
}

std::string entry_value(std::string_view text, std::string_view name) {
    const std::size_t at = find_entry(text, name);
    if (at == std::string_view::npos) return {};
    const std::string_view value = text.substr(at + name.size());
    return std::string(value.substr(0, value.find(';')));
}

std::string remove_entry(std::string_view text, std::string_view name) {
    const std::size_t at = find_entry(text, name);
    if (at == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, at));
    const std::size_t semi = text.find(';', at + name.size());
    if (semi != std::string_view::npos && semi + 1 < text.size()) out.append(text.substr(semi + 1));
    return out;
}

std::string replace_entry(std::string_view text, std::string_view name, std::string_view value) {
    const std::size_t at = find_entry(text, name);
    if (at == std::string_view::npos) {
        std::string out(name);
        out.append(value);
        for (std::string_view kept : {std::string_view("UID="), std::string_view("PWD=")})
            if (find_entry(text, kept) != std::string_view::npos)
                out.append(";").append(kept).append(entry_value(text, kept));
        return out;
    }
    const std::size_t from = at + name.size();
    const std::size_t semi = text.find(';', from);
    std::string out(text.substr(0, from));
    out.append(value);
    if (semi != std::string_view::npos) out.append(text.substr(semi));
    return out;
}

namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// The keywords whose values are passwords.
constexpr std::string_view kPasswordNames[] = {"PWD", "PASSWORD"};

// Whether the text at `at` spells the keyword, in any case.
bool keyword_at(std::string_view text, std::size_t at, std::string_view keyword) {
    if (at + keyword.size() > text.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i)
        if (upper(text[at + i]) != keyword[i]) return false;
    return true;
}

bool password_name(std::string_view name) {
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    for (std::string_view keyword : kPasswordNames)
        if (name.size() == keyword.size() && keyword_at(name, 0, keyword)) return true;
    return false;
}

// Where the value that starts at `from` ends: at the ";" that ends its
// entry, or npos when it runs to the end. A value that starts with "{"
// (blanks before it skipped) is braced: it runs to the "}" that closes it
// ("}}" inside stands for a "}" of the value), so that a ";" inside is the
// value's own; a brace never closed takes the rest of the text.
std::size_t value_end(std::string_view text, std::size_t from) {
    std::size_t at = from;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at < text.size() && text[at] == '{') {
        for (++at; at < text.size(); ++at) {
            if (text[at] != '}') continue;
            if (at + 1 < text.size() && text[at + 1] == '}') {
                ++at;  // an escaped "}" of the value
                continue;
            }
            break;
        }
        if (at >= text.size()) return std::string_view::npos;
    }
    return text.find(';', at);
}

// Where the entry that starts at `start` ends (its ";" or npos), and the
// position of its "=" (npos when it has none).
std::size_t entry_end(std::string_view text, std::size_t start, std::size_t& equals) {
    const std::size_t semi = text.find(';', start);
    equals = text.find('=', start);
    if (equals == std::string_view::npos || (semi != std::string_view::npos && semi < equals)) {
        equals = std::string_view::npos;
        return semi;
    }
    return value_end(text, equals + 1);
}

// The length of a password keyword (in any case), the blanks after it and
// its "=" at `at`, as the entries without_passwords drops are named; 0 when
// none stands there.
std::size_t password_keyword_at(std::string_view text, std::size_t at) {
    for (std::string_view keyword : kPasswordNames) {
        if (!keyword_at(text, at, keyword)) continue;
        std::size_t equals = at + keyword.size();
        while (equals < text.size() && text[equals] == ' ') ++equals;
        if (equals < text.size() && text[equals] == '=') return equals + 1 - at;
    }
    return 0;
}

}  // namespace

std::string without_passwords(std::string_view text) {
    std::string out;
    bool first = true;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t equals = 0;
        const std::size_t semi = entry_end(text, start, equals);
        const std::size_t end = semi == std::string_view::npos ? text.size() : semi;
        const std::string_view entry = text.substr(start, end - start);
        if (equals == std::string_view::npos || !password_name(text.substr(start, equals - start))) {
            if (!first) out.push_back(';');
            out.append(entry);
            first = false;
        }
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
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
