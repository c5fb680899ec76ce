// The name rule that every member, generation, level, user-attribute and
// alias name must pass, and the trimming of blanks around a text. Both go
// through the multi-byte text services with the session's locale.
#include <cstring>

#include "mbtext32.h"
#include "name_compare.hpp"
#include "name_rule.hpp"

namespace cvn::outline {
namespace {

constexpr std::uint32_t kClassFlags = 0x80000010u;
constexpr std::uint32_t kBlank = 0x40;
constexpr std::uint32_t kDefined = 0x200;
constexpr std::uint16_t kMaxChars = 80;
// No name may begin with one of these.
constexpr const char* kForbiddenFirst = "@=_+-{}().|\\',<";
// A character takes at most 4 bytes: a longer text cannot be 80 characters.
constexpr std::size_t kMaxBytes = 4 * kMaxChars;

}  // namespace

bool name_valid(std::uint32_t locale, const char* text) noexcept {
    if (text == nullptr || text[0] == '\0') return false;
    const std::size_t bytes = strnlen(text, kMaxBytes + 1);
    if (bytes > kMaxBytes) return false;
    const std::uint16_t chars = GCNumChars(locale, text, -1, 0);
    if (chars < 1 || chars > kMaxChars) return false;
    if (std::memchr(text, '"', bytes) != nullptr) return false;
    const std::uint32_t first = GCGetCharTypeW(locale, GCGetChar(locale, text, 0), kClassFlags);
    if ((first & kDefined) != 0 && (first & kBlank) != 0) return false;
    if (GCStrchr(locale, kForbiddenFirst, -1, text, 0) != nullptr) return false;
    const char* last = GCPrevChar(locale, text, text + bytes, 0);
    if (GCByteLength(locale, last, 0) < 2 && (GCGetCharType(locale, last, kClassFlags) & kBlank) != 0)
        return false;
    if (compare_nocase(text, "$$$UNIVERSE$$$") == 0 || compare_nocase(text, "#Missing") == 0) return false;
    return true;
}

void copy_cut(std::uint32_t locale, char* dest, std::size_t capacity, const char* text) noexcept {
    if (dest == nullptr || capacity == 0) return;
    std::size_t length = 0;
    if (text != nullptr) {
        for (const char* p = text; *p != '\0';) {
            const char* next = GCNextChar(locale, p, 0);
            const auto n = static_cast<std::size_t>(next > p ? next - p : 1);
            if (length + n > capacity - 1) break;
            length += n;
            p += n;
        }
        std::memcpy(dest, text, length);
    }
    dest[length] = '\0';
}

void trim_blanks(std::uint32_t locale, char* text) noexcept {
    if (text == nullptr) return;
    char* start = text;
    while (*start != '\0' && (GCGetCharType(locale, start, kClassFlags) & kBlank) != 0) {
        start = GCNextChar(locale, start, 0);
    }
    // The end of the last character that is not a blank.
    char* end = start;
    for (char* p = start; *p != '\0';) {
        char* next = GCNextChar(locale, p, 0);
        if ((GCGetCharType(locale, p, kClassFlags) & kBlank) == 0) end = next;
        p = next;
    }
    const std::size_t n = static_cast<std::size_t>(end - start);
    std::memmove(text, start, n);
    text[n] = '\0';
}

}  // namespace cvn::outline
