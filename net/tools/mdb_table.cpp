// Reading the message table and writing corvane.mdb.
#include "mdb_table.hpp"

#include <map>

#include "cvn/byte_codec.hpp"

namespace cvn::mdb {
namespace {

// Turns the text table into the database image in two steps. The parser cuts lines into number,
// level and text and collects them in a map, which detects repeats and yields them sorted; the
// writer regroups them by thousand and emits offsets, entries and texts. Offsets are computed
// before the bytes they point at are written, so the size sums and the emitting loops must cover
// the same slots. Results reach the caller only on success.
constexpr std::uint32_t kBase = 1000000;
constexpr std::uint32_t kMissing = 0x7FFFFFFF;
// 8,191 entries of 8 bytes make 65,528 and pass; one more makes 65,536 and is refused.
constexpr std::size_t kMaxRegion = 0xFFFF;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Removes the field from rest. Exhausted input gives an empty field, which parse_table then
// rejects as a bad number or level.
std::string_view next_field(std::string_view& rest) {
    rest = trim(rest);
    std::size_t n = 0;
    while (n < rest.size() && !is_space(rest[n])) ++n;
    std::string_view field = rest.substr(0, n);
    rest.remove_prefix(n);
    return field;
}

// At most two conversions, each "%s": the reader substitutes nothing else.
bool plain_format(std::string_view text) {
    int conversions = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // A "%" at the very end and a doubled "%%" both fail here.
        if (i + 1 >= text.size() || text[i + 1] != 's') return false;
        ++conversions;
        ++i;
    }
    return conversions <= 2;
}

}  // namespace

bool parse_table(std::string_view table, std::vector<Message>& out, std::string& error) {
    std::map<std::uint32_t, Message> seen;
    int line_no = 0;
    while (!table.empty()) {
        const std::size_t nl = table.find('\n');
        std::string_view line = table.substr(0, nl);
        // A last line without a newline gives npos, so everything left is consumed and the loop
        // ends.
        table.remove_prefix(nl == std::string_view::npos ? table.size() : nl + 1);
        ++line_no;
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        const std::string where = "line " + std::to_string(line_no) + ": ";

        Message m;
        const std::string_view number = next_field(line);
        // Exactly seven digits means stoul below can neither throw nor overflow.
        if (number.size() != 7 || number.find_first_not_of("0123456789") != std::string_view::npos) {
            error = where + "bad message number";
            return false;
        }
        m.number = static_cast<std::uint32_t>(std::stoul(std::string(number)));
        if (m.number < kBase || m.number > 1999999) {
            error = where + "message number out of range";
            return false;
        }
        const std::string_view level = next_field(line);
        if (level == "-") {
            m.level = 0;
        } else if (level.size() == 1 && level[0] >= '1' && level[0] <= '8') {
            m.level = level[0] - '0';
        } else {
            error = where + "bad level";
            return false;
        }
        m.text = std::string(trim(line));
        if (m.text.empty()) {
            error = where + "empty text";
            return false;
        }
        if (!plain_format(m.text)) {
            error = where + "text may hold at most two %s and no other %";
            return false;
        }
        if (!seen.emplace(m.number, m).second) {
            error = where + "message " + std::string(number) + " given twice";
            return false;
        }
    }
    out.clear();
    for (auto& [number, m] : seen) out.push_back(std::move(m));
    return true;
}

bool write_database(const std::vector<Message>& messages, std::vector<std::uint8_t>& out,
                    std::string& error) {
    // group -> index -> text, in order
    std::map<std::uint32_t, std::map<std::uint32_t, const std::string*>> groups;
    // Number 1002005 lands in group 2 at index 5. The map borrows pointers to the texts, so
    // messages must stay unchanged until the end, and a number below kBase would wrap.
    for (const Message& m : messages) groups[(m.number - kBase) / 1000][m.number % 1000] = &m.text;
    if (groups.empty()) {
        error = "no messages";
        return false;
    }
    const std::uint32_t group_count = groups.rbegin()->first + 1;
    const std::size_t table_size = std::size_t{group_count} * 4;
    std::size_t entry_count = 0;
    // Counts slots, not messages: a group holding only index 5 takes six entries.
    for (const auto& [g, entries] : groups) entry_count += entries.rbegin()->first + 1;
    const std::size_t entries_size = entry_count * 8;
    if (table_size > kMaxRegion || entries_size > kMaxRegion) {
        error = "group table or entries region reaches 65,536 bytes";
        return false;
    }

    ByteWriter w;
    std::size_t entry_at = table_size;
    for (std::uint32_t g = 0; g < group_count; ++g) {
        auto it = groups.find(g);
        if (it == groups.end()) {
            w.u32(kMissing);
            continue;
        }
        w.u32(static_cast<std::uint32_t>(entry_at));
        entry_at += std::size_t{it->second.rbegin()->first + 1} * 8;
    }
    // Offsets count from the start of the database. For the single message 1000002 "ab" the table
    // takes 4 bytes and three entries take 24, so its text sits at 28 with length 3.
    std::size_t text_at = table_size + entries_size;
    std::string texts;
    for (const auto& [g, entries] : groups) {
        const std::size_t group_text_start = texts.size();
        for (std::uint32_t i = 0; i <= entries.rbegin()->first; ++i) {
            auto e = entries.find(i);
            if (e == entries.end()) {
                w.u16(0);
                w.u16(0);
                w.u32(kMissing);
                continue;
            }
            const std::size_t length = e->second->size() + 1;
            // Checked before the length is narrowed to 16 bits, where it would otherwise be cut.
            if (length > 0xFFFF) {
                error = "text of message " + std::to_string(kBase + g * 1000 + i) + " is too long";
                return false;
            }
            w.u16(static_cast<std::uint16_t>(length));
            w.u16(0);
            w.u32(static_cast<std::uint32_t>(text_at));
            texts.append(*e->second);
            texts.push_back('\0');
            text_at += length;
        }
        // The limit holds for each group separately; all texts together may be larger.
        if (texts.size() - group_text_start > kMaxRegion) {
            error = "texts of group " + std::to_string(g) + " reach 65,536 bytes";
            return false;
        }
    }
    w.raw(texts.data(), texts.size());
    if (!w.ok()) {
        error = "write failed";
        return false;
    }
    out = w.take_bytes();
    return true;
}

}  // namespace cvn::mdb
