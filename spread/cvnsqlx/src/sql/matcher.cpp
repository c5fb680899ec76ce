// The recursive matcher over byte offsets of the member name and the
// pattern. A sub-match that failed has no effect (the hold text is rolled
// back and captures are only set on success) and its result depends on the
// offsets alone, so failed offsets are remembered and never tried twice.
#include "matcher.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "mbtext32.h"

namespace cvn::sqlx {
namespace {

// The number after "{hold" as the C library's atoi reads it (blanks, sign,
// digits), clamped to the bytes a member can have; a negative count holds
// nothing.
std::size_t hold_count(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])) != 0) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::size_t n = 0;
    constexpr std::size_t kMax = 1u << 30;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = std::min(kMax, n * 10 + (s[i] - '0'));
    return negative ? 0 : n;
}

void set_captures(Captures& c, std::string_view first, Captures&& rest) {
    Captures out;
    out.reserve(rest.size() + 1);
    out.emplace_back(first);
    for (std::string& r : rest) out.push_back(std::move(r));
    c = std::move(out);
}

class Matcher {
public:
    Matcher(std::string_view text, std::string_view pattern) : t_(text), p_(pattern) {}

    // Text from byte ti against the pattern bytes [pb, pe).
    bool match(std::size_t ti, std::size_t pb, std::size_t pe, Captures& c, std::string& h) {
        const Key key{ti, pb, pe};
        if (failed_.count(key) != 0) return false;
        const std::size_t mark = h.size();
        if (step(ti, pb, pe, c, h)) return true;
        h.resize(mark);
        failed_.insert(key);
        return false;
    }

private:
    struct Key {
        std::size_t t, pb, pe;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t x = k.t * 0x9E3779B97F4A7C15ull;
            x ^= k.pb + 0x7F4A7C159E3779B9ull + (x << 6) + (x >> 2);
            x ^= k.pe + 0x94D049BB133111EBull + (x << 6) + (x >> 2);
            return static_cast<std::size_t>(x);
        }
    };

    bool step(std::size_t ti, std::size_t pb, std::size_t pe, Captures& c, std::string& h) {
        const std::string_view t = t_.substr(ti);
        const std::string_view p = p_.substr(pb, pe - pb);
        if (t.empty() && p.empty()) return true;
        if (t.empty() && p == "*") return true;
        if (t.empty() || p.empty()) return false;

        // Escape: "\c" matches the byte c.
        if (p.size() > 1 && p[0] == '\\' && p[1] == t[0]) return match(ti + 1, pb + 2, pe, c, h);

        // Alternation at the first "|", unless a backslash escapes it.
        if (const std::size_t bar = p.find('|'); bar != std::string_view::npos) {
            const char* prev = bar == 0 ? nullptr : GCPrevChar(0, p.data(), p.data() + bar, 0);
            if (prev == nullptr || *prev != '\\') {
                Captures fc;
                std::string fh;
                if (match(ti, pb, pb + bar, fc, fh)) {
                    set_captures(c, t.substr(0, std::min(bar, t.size())), std::move(fc));
                    h += fh;
                    return true;
                }
                return match(ti, pb + bar + 1, pe, c, h);
            }
        }

        // Hold element "{holdN}": the next N bytes go to the hold text.
        if (p.starts_with("{hold")) {
            const std::size_t n = hold_count(p.substr(5));
            if (t.size() >= n) {
                h.append(t.substr(0, n));
                const std::size_t close = p.find('}', 5);
                const std::size_t next = close == std::string_view::npos ? pb + 5 : pb + close + 1;
                return match(ti + n, next, pe, c, h);
            }
        }

        // A run of "?" captures that many bytes as one value.
        const std::size_t k = std::min(p.find_first_not_of('?'), p.size());
        if (k > 0 && t.size() >= k) {
            Captures fc;
            std::string fh;
            if (match(ti + k, pb + k, pe, fc, fh)) {
                set_captures(c, t.substr(0, k), std::move(fc));
                h += fh;
                return true;
            }
        }

        // Star: the shortest run of whole characters that lets the rest match.
        if (p[0] == '*') {
            Captures fc;
            std::string fh;
            for (std::size_t j = 0;;) {
                if (match(ti + j, pb + 1, pe, fc, fh)) {
                    set_captures(c, t.substr(0, j), std::move(fc));
                    h += fh;
                    return true;
                }
                if (j >= t.size()) return false;
                const auto len = static_cast<std::size_t>(std::max(1, GCByteLength(0, t.data() + j, 0)));
                j = std::min(t.size(), j + len);
            }
        }

        if (t == p) return true;
        if (t[0] == p[0]) return match(ti + 1, pb + 1, pe, c, h);
        return false;
    }

    std::string_view t_;
    std::string_view p_;
    std::unordered_set<Key, KeyHash> failed_;
};

}  // namespace

int MatchRule(std::string_view member, std::string_view pattern, Captures& captures, std::string& hold) {
    captures.clear();
    if (pattern.starts_with('!')) {
        const std::string_view rest = pattern.substr(1);
        Captures own;
        std::string own_hold;
        return Matcher(member, rest).match(0, 0, rest.size(), own, own_hold) ? 0 : 1;
    }
    return Matcher(member, pattern).match(0, 0, pattern.size(), captures, hold) ? 1 : 0;
}

std::vector<std::string> captured_values(const Captures& captures) {
    std::vector<std::string> out;
    for (const std::string& c : captures)
        if (!c.empty()) out.push_back(c);
    return out;
}

std::string join_captures(const Captures& captures) {
    std::string out;
    for (std::size_t i = 0; i < captures.size(); ++i) {
        if (i > 0) out += ',';
        out += captures[i];
    }
    return out;
}

}  // namespace cvn::sqlx
