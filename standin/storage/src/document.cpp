// Reading a compound document's header, FAT (with its DIFAT chain), mini
// FAT, directory and mini stream, each checked against the file.
//
// Header, 512 bytes at offset 0 (little-endian):
//   off size field
//     0    8 signature D0 CF 11 E0 A1 B1 1A E1
//     8   16 class id
//    24    2 minor version
//    26    2 major version: 3 (512-byte sectors) or 4 (4096-byte sectors)
//    28    2 byte order mark FFFE
//    30    2 sector shift: 9 or 12, as the major version says
//    32    2 mini sector shift: 6
//    34    6 reserved
//    40    4 directory sectors (0 in version 3)
//    44    4 FAT sectors
//    48    4 first directory sector
//    52    4 transaction signature
//    56    4 mini stream cut-off: 4096
//    60    4 first mini FAT sector
//    64    4 mini FAT sectors
//    68    4 first DIFAT sector
//    72    4 DIFAT sectors
//    76  436 the first 109 FAT sector numbers
// Sector n starts at (n + 1) x sector size (version 4 pads the header to
// 4096 bytes). A DIFAT sector holds sector size / 4 - 1 further FAT sector
// numbers and, last, the next DIFAT sector.
//
// Directory entry, 128 bytes:
//     0   64 name, UTF-16LE with its terminator
//    64    2 name length in bytes, terminator included
//    66    1 type: 0 unused, 1 storage, 2 stream, 5 root
//    67    1 colour
//    68    4 left sibling   72 4 right sibling   76 4 child
//    80   16 class id       96 4 state bits     100 16 times
//   116    4 first sector (root: of the mini stream)
//   120    8 size (version 3 uses the low 32 bits only)
#include "document.hpp"

#include <algorithm>
#include <cstring>

#include "cvn/byte_fields.hpp"

namespace cvn::stg {

namespace {

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderFatSlots = 109;
constexpr std::size_t kHeaderBytes = 512;

// The FAT: header slots first, then the DIFAT chain.
StgStatus read_fat(Document& d, const std::uint8_t* header) {
    const std::uint32_t fat_sectors = cvn::load_le<std::uint32_t>(header + 44);
    if (fat_sectors > d.sector_count) return StgStatus::Corrupt;
    std::vector<std::uint32_t> numbers;
    numbers.reserve(fat_sectors);
    for (std::size_t i = 0; i < kHeaderFatSlots && numbers.size() < fat_sectors; ++i)
        numbers.push_back(cvn::load_le<std::uint32_t>(header + 76 + 4 * i));
    const std::uint32_t per_difat = d.sector_bytes / 4 - 1;
    std::uint32_t difat = cvn::load_le<std::uint32_t>(header + 68);
    std::vector<std::uint32_t> difat_seen;  // a DIFAT chain that comes back to a sector loops
    while (numbers.size() < fat_sectors) {
        if (difat >= d.sector_count ||
            std::find(difat_seen.begin(), difat_seen.end(), difat) != difat_seen.end())
            return StgStatus::Corrupt;
        difat_seen.push_back(difat);
        const std::uint8_t* p = d.bytes.data() + d.sector_offset(difat);
        for (std::uint32_t i = 0; i < per_difat && numbers.size() < fat_sectors; ++i)
            numbers.push_back(cvn::load_le<std::uint32_t>(p + 4 * i));
        difat = cvn::load_le<std::uint32_t>(p + 4 * per_difat);
    }
    const std::uint32_t per_sector = d.sector_bytes / 4;
    d.fat.reserve(std::size_t{fat_sectors} * per_sector);
    for (std::uint32_t n : numbers) {
        if (n >= d.sector_count) return StgStatus::Corrupt;
        const std::uint8_t* p = d.bytes.data() + d.sector_offset(n);
        for (std::uint32_t i = 0; i < per_sector; ++i)
            d.fat.push_back(cvn::load_le<std::uint32_t>(p + 4 * i));
    }
    return StgStatus::Ok;
}

DirEntry read_entry(const std::uint8_t* p, bool version4) {
    DirEntry e;
    const std::uint16_t name_bytes = cvn::load_le<std::uint16_t>(p + 64);
    e.name_ok = name_bytes <= 64 && name_bytes % 2 == 0;
    if (e.name_ok && name_bytes >= 2) {
        for (std::uint16_t i = 0; i + 2 < name_bytes; i += 2)
            e.name.push_back(static_cast<char16_t>(cvn::load_le<std::uint16_t>(p + i)));
    }
    e.type = p[66];
    e.left = cvn::load_le<std::uint32_t>(p + 68);
    e.right = cvn::load_le<std::uint32_t>(p + 72);
    e.child = cvn::load_le<std::uint32_t>(p + 76);
    e.start = cvn::load_le<std::uint32_t>(p + 116);
    e.size = version4 ? cvn::load_le<std::uint64_t>(p + 120) : cvn::load_le<std::uint32_t>(p + 120);
    return e;
}

StgStatus read_directory(Document& d, const std::uint8_t* header, bool version4) {
    std::vector<std::uint32_t> sectors;
    if (d.chain(cvn::load_le<std::uint32_t>(header + 48), sectors) != StgStatus::Ok || sectors.empty())
        return StgStatus::Corrupt;
    const std::uint32_t per_sector = d.sector_bytes / kDirEntryBytes;
    d.dir.reserve(sectors.size() * per_sector);
    for (std::uint32_t s : sectors) {
        const std::uint8_t* p = d.bytes.data() + d.sector_offset(s);
        for (std::uint32_t i = 0; i < per_sector; ++i)
            d.dir.push_back(read_entry(p + kDirEntryBytes * i, version4));
    }
    return d.dir[0].type == 5 && d.dir[0].name_ok ? StgStatus::Ok : StgStatus::Corrupt;
}

// The root's children in the order of their sibling tree (in-order walk,
// without recursion); a link out of the directory, an unused entry or an
// entry met twice is Corrupt.
StgStatus order_children(Document& d) {
    std::vector<char> seen(d.dir.size(), 0);
    std::vector<std::uint32_t> stack;
    std::uint32_t at = d.dir[0].child;
    seen[0] = 1;
    for (;;) {
        while (at != kNoStream) {
            if (at >= d.dir.size() || seen[at]) return StgStatus::Corrupt;
            const DirEntry& e = d.dir[at];
            if (!e.name_ok || (e.type != 1 && e.type != 2)) return StgStatus::Corrupt;
            seen[at] = 1;
            stack.push_back(at);
            at = e.left;
        }
        if (stack.empty()) return StgStatus::Ok;
        const std::uint32_t node = stack.back();
        stack.pop_back();
        d.root_children.push_back(node);
        at = d.dir[node].right;
    }
}

StgStatus read_mini(Document& d, const std::uint8_t* header) {
    const DirEntry& root = d.dir[0];
    d.mini_stream_size = root.size;
    if (root.size > 0) {
        if (d.chain(root.start, d.mini_sectors) != StgStatus::Ok) return StgStatus::Corrupt;
        // The mini stream must lie inside the root entry's chain.
        if (d.mini_sectors.size() * std::uint64_t{d.sector_bytes} < root.size) return StgStatus::Corrupt;
    }
    const std::uint32_t first = cvn::load_le<std::uint32_t>(header + 60);
    if (first == kEndOfChain || cvn::load_le<std::uint32_t>(header + 64) == 0) return StgStatus::Ok;
    std::vector<std::uint32_t> sectors;
    if (d.chain(first, sectors) != StgStatus::Ok) return StgStatus::Corrupt;
    for (std::uint32_t s : sectors) {
        const std::uint8_t* p = d.bytes.data() + d.sector_offset(s);
        for (std::uint32_t i = 0; i < d.sector_bytes / 4; ++i)
            d.mini_fat.push_back(cvn::load_le<std::uint32_t>(p + 4 * i));
    }
    return StgStatus::Ok;
}

}  // namespace

std::uint64_t Document::mini_offset(std::uint32_t m) const {
    const std::uint32_t per_sector = sector_bytes / kMiniSectorBytes;
    return sector_offset(mini_sectors[m / per_sector]) + std::uint64_t{m % per_sector} * kMiniSectorBytes;
}

StgStatus Document::chain(std::uint32_t start, std::vector<std::uint32_t>& out) const {
    out.clear();
    for (std::uint32_t at = start; at != kEndOfChain; at = fat[at]) {
        if (at >= sector_count || at >= fat.size() || out.size() >= sector_count) return StgStatus::Corrupt;
        out.push_back(at);
    }
    return StgStatus::Ok;
}

StgStatus Document::mini_chain(std::uint32_t start, std::vector<std::uint32_t>& out) const {
    out.clear();
    for (std::uint32_t at = start; at != kEndOfChain; at = mini_fat[at]) {
        if (at >= mini_fat.size() || at >= mini_sector_count() || out.size() >= mini_fat.size())
            return StgStatus::Corrupt;
        out.push_back(at);
    }
    return StgStatus::Ok;
}

StgStatus parse_document(std::vector<std::uint8_t> bytes, std::shared_ptr<Document>& out) {
    if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        return StgStatus::NotCompound;
    if (bytes.size() > kMaxFileBytes) return StgStatus::TooLarge;
    if (bytes.size() < kHeaderBytes) return StgStatus::Corrupt;
    auto d = std::make_shared<Document>();
    const std::uint16_t major = cvn::load_le<std::uint16_t>(bytes.data() + 26);
    const std::uint16_t shift = cvn::load_le<std::uint16_t>(bytes.data() + 30);
    const bool version4 = major == 4;
    if (cvn::load_le<std::uint16_t>(bytes.data() + 28) != 0xFFFE ||
        cvn::load_le<std::uint16_t>(bytes.data() + 32) != 6)
        return StgStatus::Corrupt;
    if (!((major == 3 && shift == 9) || (version4 && shift == 12))) return StgStatus::Corrupt;
    d->sector_bytes = 1u << shift;
    d->cutoff = cvn::load_le<std::uint32_t>(bytes.data() + 56);
    if (d->cutoff != 4096) return StgStatus::Corrupt;
    // Whole sectors only: a short last sector is padded with zeros.
    const std::size_t whole = (bytes.size() + d->sector_bytes - 1) / d->sector_bytes * d->sector_bytes;
    bytes.resize(std::max<std::size_t>(whole, d->sector_bytes), 0);
    d->bytes = std::move(bytes);
    d->sector_count = d->bytes.size() / d->sector_bytes - 1;
    const std::uint8_t* header = d->bytes.data();
    if (StgStatus s = read_fat(*d, header); s != StgStatus::Ok) return s;
    if (StgStatus s = read_directory(*d, header, version4); s != StgStatus::Ok) return s;
    if (StgStatus s = order_children(*d); s != StgStatus::Ok) return s;
    if (StgStatus s = read_mini(*d, header); s != StgStatus::Ok) return s;
    out = std::move(d);
    return StgStatus::Ok;
}

std::string to_utf8(const std::u16string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string to_utf16(std::string_view s) {
    std::u16string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        std::uint32_t c = 0xFFFD;
        std::size_t n = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            n = 4;
        }
        if (n > 1) {
            if (i + n > s.size()) {
                n = 1;
            } else {
                c = b & (0xFF >> (n + 1));
                for (std::size_t k = 1; k < n; ++k) {
                    const auto t = static_cast<std::uint8_t>(s[i + k]);
                    if ((t & 0xC0) != 0x80) {
                        c = 0xFFFD;
                        n = k;
                        break;
                    }
                    c = (c << 6) | (t & 0x3F);
                }
            }
        }
        i += n;
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c));
        }
    }
    return out;
}

}  // namespace cvn::stg
