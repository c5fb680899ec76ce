// Wildcard matching of directory entry names (rules in wildcard.hpp).
#include "wildcard.hpp"

namespace cvn::sys {
namespace {

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "*" and "?" over the whole name; iterative with one backtrack point, so
// no pattern can make it take more than pattern x name steps.
bool glob(std::string_view p, std::string_view n) {
    std::size_t pi = 0, ni = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            resume = ni;
        } else if (pi < p.size() && (p[pi] == '?' || fold(p[pi]) == fold(n[ni]))) {
            ++pi;
            ++ni;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            ni = ++resume;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (pattern.empty()) return false;
    const bool name_has_dot = name.find('.') != std::string_view::npos;
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
        if (glob(pattern, name)) return true;
        return !name_has_dot && glob(pattern.substr(0, pattern.size() - 2), name);
    }
    if (pattern.back() == '.' && pattern != "." && pattern != "..") {
        return !name_has_dot && glob(pattern.substr(0, pattern.size() - 1), name);
    }
    return glob(pattern, name);
}

}  // namespace cvn::sys
