// Alias combination texts: the split into member items (separated by a
// comma or by "->", double-quoted parts kept whole without their quotes,
// blanks trimmed, at most 100 bytes of whole characters an item, empty
// items skipped) and the check that every item names a member.
#include <cstring>

#include "combination_text.hpp"
#include "mbtext32.h"
#include "name_hash.hpp"
#include "name_rule.hpp"

namespace cvn::outline {

void split_combination(std::uint32_t locale, const char* text,
                       const std::function<bool(const char* item)>& each) noexcept {
    if (text == nullptr) return;
    char item[kCombinationItemBytes + 1];
    std::size_t length = 0;
    bool quoted = false;
    auto emit = [&]() {
        item[length] = '\0';
        length = 0;
        trim_blanks(locale, item);
        return item[0] == '\0' || each(item);
    };
    const char* p = text;
    while (*p != '\0') {
        if (*p == '"') {
            quoted = !quoted;
            ++p;
            continue;
        }
        if (!quoted && (*p == ',' || (p[0] == '-' && p[1] == '>'))) {
            if (!emit()) return;
            p += *p == ',' ? 1 : 2;
            continue;
        }
        const char* next = GCNextChar(locale, p, 0);
        const auto n = static_cast<std::size_t>(next > p ? next - p : 1);
        // Whole characters only; the rest of a long item is dropped.
        if (length + n <= kCombinationItemBytes) {
            std::memcpy(item + length, p, n);
            length += n;
        }
        p += n;
    }
    (void)emit();
}

int check_combination(const CvnOtlData& outline, const char* text) noexcept {
    const std::uint32_t locale = outline.session != nullptr ? outline.session->locale_handle : 0;
    FindFilter f;
    f.names = true;
    f.aliases = true;
    f.table = 0;
    bool all_found = true;
    split_combination(locale, text, [&](const char* item) {
        all_found = general_find(outline, item, f) != nullptr;
        return all_found;
    });
    return all_found ? 0 : 1;
}

}  // namespace cvn::outline
