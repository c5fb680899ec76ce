// The gesture hook's pure rules.
#include "cvn/byte_fields.hpp"
#include "gesture_rules.hpp"

namespace cvn::excel {

namespace {

std::uint32_t word_at(const std::uint8_t* p) {
    return cvn::load_le<std::uint32_t>(p);
}

constexpr std::size_t kMostNames = 7;

}  // namespace

bool cell_cursor_mask(const std::vector<std::uint8_t>& bits) {
    // The later word starts at byte 120 and takes four bytes, so 124 is the least size that holds
    // both; an empty or shorter mask is simply no match.
    if (bits.size() < 124) return false;
    const std::uint32_t a = word_at(bits.data() + 112);
    const std::uint32_t b = word_at(bits.data() + 120);
    return (a == 126 && b == 24) || (a == 32775 && b == 32775);
}

bool cell_cursor_data(const std::uint8_t* data, std::size_t size) {
    // The word at byte 12 ends at byte 16, hence the least size; null data is no match.
    if (data == nullptr || size < 16) return false;
    struct Pair {
        std::uint32_t hot;
        std::uint32_t mask;
    };
    static constexpr Pair kPairs[] = {
        {0x70007u, 0xFFFF3FF0u}, {0x90009u, 0xFFFF03FCu}, {0xE000Eu, 0xFF0380FFu}, {0x40004u, 0xFFFFFFC3u}};
    const std::uint32_t hot = word_at(data);
    const std::uint32_t mask = word_at(data + 12);
    for (const Pair& p : kPairs) {
        if (p.hot == hot && p.mask == mask) return true;
    }
    return false;
}

std::string tip_text(const std::string& names, std::string* longest) {
    std::string out;
    std::string name;
    std::size_t count = 0;
    if (longest != nullptr) longest->clear();
    auto finish_name = [&] {
        out += name;
        out += ' ';
        // Length is counted in bytes after '&' is doubled, and the first of equally long names
        // stays. For "Jan#R & D" the text becomes "Jan R&&D " and the longest name "R&&D".
        if (longest != nullptr && name.size() > longest->size()) *longest = name;
        name.clear();
        ++count;
    };
    for (const char c : names) {
        if (c == '#') {
            finish_name();
            // Tested only at a separator, so seven names without a trailing '#' come out whole,
            // while "a#b#c#d#e#f#g#h" ends in "g ...".
            if (count == kMostNames) {
                out += "...";
                return out;
            }
            continue;
        }
        if (c == ' ') continue;
        name += c;
        if (c == '&') name += '&';
    }
    if (!names.empty()) finish_name();
    return out;
}

}  // namespace cvn::excel
