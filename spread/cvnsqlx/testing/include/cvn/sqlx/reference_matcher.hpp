// The rules' matcher written out plainly (copied texts, no remembered
// failures), as the reference the remembering matcher must agree with.
// Exponential in the number of stars: for short patterns only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "matcher.hpp"
#include "mbtext32.h"

namespace cvn::sqlx::reference {

// Decides by plain recursion over copied remainders whether a text fits a rule pattern. match_rule
// takes off a leading "!" and enters match; match notes the length of the hold text, calls step,
// and cuts the hold text back when step fails; step uses up one pattern element and calls match
// for the rest. Captures grow from the end: the innermost match leaves an empty list, and an
// element that captures puts its text in front once the rest has matched.
inline bool match(const std::string& t, const std::string& p, Captures& c, std::string& h);

inline void set(Captures& c, const std::string& first, const Captures& rest) {
    Captures out{first};
    out.insert(out.end(), rest.begin(), rest.end());
    c = out;
}

inline bool step(const std::string& t, const std::string& p, Captures& c, std::string& h) {
    if (t.empty() && p.empty()) return true;
    if (t.empty() && p == "*") return true;
    if (t.empty() || p.empty()) return false;
    if (p.size() > 1 && p[0] == '\\' && p[1] == t[0]) return match(t.substr(1), p.substr(2), c, h);
    if (const std::size_t bar = p.find('|'); bar != std::string::npos) {
        const char* prev = bar == 0 ? nullptr : GCPrevChar(0, p.c_str(), p.c_str() + bar, 0);
        if (prev == nullptr || *prev != '\\') {
            Captures fc;
            std::string fh;
            if (match(t, p.substr(0, bar), fc, fh)) {
                set(c, t.substr(0, std::min(bar, t.size())), fc);
                h += fh;
                return true;
            }
            // The right part may hold further bars: "a|b|c" is tried as "a", then as "b|c".
            // Choosing this side adds no capture of its own.
            return match(t, p.substr(bar + 1), c, h);
        }
    }
    if (p.rfind("{hold", 0) == 0) {
        long n = std::strtol(p.c_str() + 5, nullptr, 10);
        n = std::clamp<long>(n, 0, 1L << 30);
        if (t.size() >= static_cast<std::size_t>(n)) {
            // "{hold2}x" against "abx" appends "ab" here and goes on with "x" against "x".
            h += t.substr(0, static_cast<std::size_t>(n));
            const std::size_t close = p.find('}', 5);
            return match(t.substr(static_cast<std::size_t>(n)),
                         p.substr(close == std::string::npos ? 5 : close + 1), c, h);
        }
    }
    const std::size_t k = std::min(p.find_first_not_of('?'), p.size());
    if (k > 0 && t.size() >= k) {
        Captures fc;
        std::string fh;
        if (match(t.substr(k), p.substr(k), fc, fh)) {
            set(c, t.substr(0, k), fc);
            h += fh;
            return true;
        }
    }
    if (p[0] == '*') {
        Captures fc;
        std::string fh;
        // Lengths are tried from zero up, so the shortest that lets the rest match wins: "*b"
        // against "abab" fails at "", "a" and "ab" and captures "aba".
        for (std::size_t j = 0;;) {
            if (match(t.substr(j), p.substr(1), fc, fh)) {
                set(c, t.substr(0, j), fc);
                h += fh;
                return true;
            }
            if (j >= t.size()) return false;
            j = std::min(t.size(),
                         j + static_cast<std::size_t>(std::max(1, GCByteLength(0, t.c_str() + j, 0))));
        }
    }
    if (t == p) return true;
    if (t[0] == p[0]) return match(t.substr(1), p.substr(1), c, h);
    return false;
}

inline bool match(const std::string& t, const std::string& p, Captures& c, std::string& h) {
    const std::size_t mark = h.size();
    if (step(t, p, c, h)) return true;
    // A hold element appends before the rest is known to match, so a failed try has to take its
    // text away again.
    h.resize(mark);
    return false;
}

inline int match_rule(const std::string& m, const std::string& p, Captures& c, std::string& h) {
    c.clear();
    if (!p.empty() && p[0] == '!') {
        Captures own;
        std::string own_hold;
        return match(m, p.substr(1), own, own_hold) ? 0 : 1;
    }
    return match(m, p, c, h) ? 1 : 0;
}

}  // namespace cvn::sqlx::reference
