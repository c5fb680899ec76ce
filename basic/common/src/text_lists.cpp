// Cutting a Basic text list into C arrays.
#include "text_lists.hpp"

#include <algorithm>
#include <cstring>

#include "checked_alloc.hpp"
#include "conventions.hpp"
#include "cvnapi_instance.h"

namespace cvn::basic {

namespace {

// Blanks and tabs do not separate, so a name may contain them.
bool separator(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace

// The views point into text, which must outlive them. "\r\nEast\r\nWest\n" gives East and West:
// the last pass finds start at the end and adds nothing.
std::vector<std::string_view> text_list_elements(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && separator(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !separator(text[i])) ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

std::uint32_t slots_taken(const char* text, std::uint32_t count, CountRule rule) {
    if (rule == CountRule::Exact) return count;
    const std::size_t found = text_list_elements(text != nullptr ? text : "").size();
    return found < count ? static_cast<std::uint32_t>(found) : count;
}

Status build_name_array(CvnInstanceRec& instance, const char* text, std::uint32_t count, std::uint16_t width,
                        CountRule rule, void** array) noexcept {
    *array = nullptr;
    try {
        const std::vector<std::string_view> elements = text_list_elements(text != nullptr ? text : "");
        // Tested before the count 0 shortcut, so an exact list of 0 still refuses a text that
        // holds names.
        if (elements.size() < count || (rule == CountRule::Exact && elements.size() != count))
            return Status(CVNAPI_MISSING_ARG);
        // A width of 0 must stop here, since width - 1u below would wrap to a huge limit.
        if (count == 0 || width == 0) return Status();
        void* block = nullptr;
        if (Status s = alloc_cleared(instance, count, width, &block); !s.ok()) return s;
        auto* slots = static_cast<char*>(block);
        const std::size_t taken = std::min<std::size_t>(elements.size(), count);
        for (std::size_t i = 0; i < taken; ++i) {
            // The terminator comes from the cleared block: width 81 copies at most 80 characters
            // and leaves the last byte 0.
            const std::size_t n = std::min<std::size_t>(elements[i].size(), width - 1u);
            std::memcpy(slots + i * width, elements[i].data(), n);
        }
        *array = block;
        return Status();
    } catch (const std::bad_alloc&) {
        // The vector can throw, and an exception leaving a noexcept function would end the
        // program.
        return Status(CVNSD_NO_MEMORY);
    }
}

Status point_into_text(CvnInstanceRec& instance, char* text, std::uint32_t count, char*** pointers) noexcept {
    *pointers = nullptr;
    void* block = nullptr;
    // Widened to 64 bits before the addition, so the largest count does not wrap to 0.
    if (Status s = alloc_cleared(instance, std::uint64_t{count} + 1, sizeof(char*), &block); !s.ok())
        return s;
    auto** table = static_cast<char**>(block);
    std::uint32_t stored = 0;
    char* p = text;
    while (p != nullptr && *p != '\0' && stored < count) {
        while (separator(*p)) *p++ = '\0';
        if (*p == '\0') break;
        char* start = p;
        while (*p != '\0' && !separator(*p)) ++p;
        // The element is ended before trimming, so trim_name sees this name and not the rest of
        // the list.
        if (*p != '\0') *p++ = '\0';
        trim_name(start);
        table[stored++] = start;
    }
    *pointers = table;
    return Status();
}

}  // namespace cvn::basic
