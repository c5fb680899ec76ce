// A compound document writer for tests only, written apart from the reader
// (it shares none of its code): lays out the FAT sectors, DIFAT sectors,
// directory, mini FAT, mini stream and the large streams one after the
// other, and says where each went so that tests can damage them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace cvn::stg::testing {

struct CfbElement {
    std::string name;  // ASCII
    std::vector<std::uint8_t> data;
    bool storage = false;
};

// The minimum FAT size lets a small document have DIFAT sectors without megabytes of data.
struct CfbOptions {
    int version = 3;                    // 3: 512-byte sectors, 4: 4096
    std::uint32_t min_fat_sectors = 0;  // more than 109 needs DIFAT sectors
};

// Where the writer put things (sector numbers; entries by directory index,
// the root being entry 0 and the elements following in the order given).
struct CfbFile {
    std::vector<std::uint8_t> bytes;
    std::uint32_t sector_bytes = 512;
    std::uint32_t fat_sectors = 0;
    // This and the two mini fields below hold the end-of-chain mark when the document has no such
    // region.
    std::uint32_t difat_first = 0xFFFFFFFE;
    std::uint32_t dir_first = 0;
    std::uint32_t minifat_first = 0xFFFFFFFE;
    std::uint32_t ministream_first = 0xFFFFFFFE;
    std::vector<std::uint32_t> starts;  // per element: first sector (or mini sector)
    // False for storages as well as for large streams.
    std::vector<bool> in_mini;

    std::size_t sector_offset(std::uint32_t n) const { return (std::size_t{n} + 1) * sector_bytes; }
    // Plain arithmetic works because the directory sectors are contiguous. With 512-byte sectors
    // there are four entries in each, so entry 5 lies 128 bytes into the second.
    std::size_t entry_offset(std::uint32_t e) const {
        const std::uint32_t per = sector_bytes / 128;
        return sector_offset(dir_first + e / per) + (e % per) * 128;
    }
    // Offset of FAT entry n (FAT sectors are sectors 0 .. fat_sectors - 1).
    std::size_t fat_entry_offset(std::uint32_t n) const {
        // With 512-byte sectors, entry 130 is slot 2 of FAT sector 1, at offset 1024 + 8 = 1032.
        return sector_offset(n / (sector_bytes / 4)) + (n % (sector_bytes / 4)) * 4;
    }
    void put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // Little-endian, like put32. The top byte is widened to unsigned first, so its shift by 24
    // cannot reach a sign bit.
    std::uint32_t get32(std::size_t at) const {
        return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
               (std::uint32_t{bytes[at + 3]} << 24);
    }
};

// Sizes every region first, then assigns sector numbers, then fills in the bytes. The number of
// FAT sectors depends on all the other regions, and every later offset depends on it.
inline CfbFile write_cfb(const std::vector<CfbElement>& elements, const CfbOptions& opt = {}) {
    constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD,
                            kDifSect = 0xFFFFFFFC;
    CfbFile f;
    const std::uint32_t ss = opt.version == 4 ? 4096 : 512;
    const std::uint32_t per = ss / 4;
    f.sector_bytes = ss;
    auto ceil_div = [](std::size_t a, std::size_t b) { return static_cast<std::uint32_t>((a + b - 1) / b); };

    // Regions in sectors.
    const std::uint32_t dir_sectors = ceil_div((elements.size() + 1) * 128, ss);
    std::vector<std::uint8_t> mini;
    std::vector<std::uint32_t> mini_chain_len;
    std::uint32_t big_sectors = 0;
    for (const CfbElement& e : elements) {
        // The limit must equal the cut-off written at header offset 56, or a reader would follow
        // the wrong chain.
        const bool small = !e.storage && e.data.size() < 4096;
        f.in_mini.push_back(small);
        if (small) {
            // An empty stream takes no mini sector, so the next small stream gets the same start
            // number.
            f.starts.push_back(static_cast<std::uint32_t>(mini.size() / 64));
            mini_chain_len.push_back(ceil_div(e.data.size(), 64));
            mini.insert(mini.end(), e.data.begin(), e.data.end());
            // Pads to a whole mini sector so that the next stream starts on a boundary: 700 bytes
            // grow by 4 to 704, or 11 mini sectors. The outer remainder adds nothing when the size
            // is already a multiple of 64.
            mini.resize(mini.size() + (64 - mini.size() % 64) % 64, 0);
        } else {
            f.starts.push_back(0);  // set below
            mini_chain_len.push_back(0);
            big_sectors += e.storage ? 0 : ceil_div(e.data.size(), ss);
        }
    }
    const std::uint32_t mini_sectors = static_cast<std::uint32_t>(mini.size() / 64);
    const std::uint32_t minifat_sectors = ceil_div(mini_sectors * 4, ss);
    const std::uint32_t ministream_sectors = ceil_div(mini.size(), ss);
    const std::uint32_t content = dir_sectors + minifat_sectors + ministream_sectors + big_sectors;
    std::uint32_t fat = std::max<std::uint32_t>(1, opt.min_fat_sectors);
    std::uint32_t difat = 0;
    // The FAT must also describe its own sectors and the DIFAT's, so it grows until it covers them
    // all. With 128 entries per sector and 128 content sectors, one FAT sector is too few (129 to
    // cover) and two suffice (130).
    for (;;) {
        // The header lists 109 FAT sectors, and each DIFAT sector lists `per - 1` more: 240 FAT
        // sectors at 512 bytes leave 131, which takes two.
        difat = fat > 109 ? ceil_div(fat - 109, per - 1) : 0;
        if (std::size_t{fat} * per >= content + fat + difat) break;
        ++fat;
    }
    f.fat_sectors = fat;
    const std::uint32_t total = fat + difat + content;
    // The extra block is the header, which fills a whole sector in either version. The zero fill
    // also supplies name terminators, padding and unused directory entries.
    f.bytes.assign((std::size_t{total} + 1) * ss, 0);

    std::vector<std::uint32_t> table(std::size_t{fat} * per, kFree);
    std::uint32_t next = 0;
    // The FAT comes first so that FAT sector i is sector i, which fat_entry_offset() and the
    // header slots rely on.
    for (std::uint32_t i = 0; i < fat; ++i) table[next++] = kFatSect;
    if (difat > 0) f.difat_first = next;
    for (std::uint32_t i = 0; i < difat; ++i) table[next++] = kDifSect;
    // Claims the next `count` sectors as one chain and returns the first. Three sectors from 5
    // link 5 to 6, 6 to 7 and 7 to the end; a count of zero claims nothing and returns the end
    // mark.
    auto region = [&](std::uint32_t count) {
        const std::uint32_t first = count ? next : kEnd;
        for (std::uint32_t i = 0; i < count; ++i, ++next) table[next] = i + 1 < count ? next + 1 : kEnd;
        return first;
    };
    f.dir_first = region(dir_sectors);
    f.minifat_first = region(minifat_sectors);
    f.ministream_first = region(ministream_sectors);
    // Replaces the placeholder starts of the large streams; storages keep 0.
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (!f.in_mini[i] && !elements[i].storage)
            f.starts[i] = region(ceil_div(elements[i].data.size(), ss));

    // Header.
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        f.bytes[at] = static_cast<std::uint8_t>(v);
        f.bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(sig, sig + 8, f.bytes.begin());
    put16(24, 0x3E);
    put16(26, static_cast<std::uint16_t>(opt.version));
    put16(28, 0xFFFE);
    // The sector size as a power of two: 1 << 9 is 512 and 1 << 12 is 4096.
    put16(30, opt.version == 4 ? 12 : 9);
    put16(32, 6);
    f.put32(40, opt.version == 4 ? dir_sectors : 0);
    f.put32(44, fat);
    f.put32(48, f.dir_first);
    f.put32(56, 4096);
    f.put32(60, f.minifat_first);
    f.put32(64, minifat_sectors);
    f.put32(68, f.difat_first);
    f.put32(72, difat);
    // The slots run from offset 76 to 512, and those past the last FAT sector are marked free.
    for (std::uint32_t i = 0; i < 109; ++i) f.put32(76 + 4 * i, i < fat ? i : kFree);
    // DIFAT sectors: FAT sector numbers from 109 on, then the next one.
    for (std::uint32_t d = 0; d < difat; ++d) {
        const std::size_t at = f.sector_offset(f.difat_first + d);
        for (std::uint32_t i = 0; i < per - 1; ++i) {
            // With 512-byte sectors, the first DIFAT sector covers FAT sectors 109 to 235 and the
            // second starts at 236. The last slot of each is kept for the link.
            const std::uint32_t n = 109 + d * (per - 1) + i;
            f.put32(at + 4 * i, n < fat ? n : kFree);
        }
        f.put32(at + 4 * (per - 1), d + 1 < difat ? f.difat_first + d + 1 : kEnd);
    }
    for (std::size_t i = 0; i < table.size(); ++i)
        f.put32(f.fat_entry_offset(static_cast<std::uint32_t>(i)), table[i]);
    // Mini FAT and mini stream.
    std::vector<std::uint32_t> minitable(std::size_t{minifat_sectors} * per, kFree);
    // Links are mini sector numbers, not regular ones. A 200-byte stream starting at 0 gets 0 to
    // 1, 1 to 2, 2 to 3, then the end mark.
    for (std::size_t i = 0; i < elements.size(); ++i)
        for (std::uint32_t k = 0; k < mini_chain_len[i]; ++k)
            minitable[f.starts[i] + k] = k + 1 < mini_chain_len[i] ? f.starts[i] + k + 1 : kEnd;
    for (std::size_t i = 0; i < minitable.size(); ++i)
        f.put32(f.sector_offset(f.minifat_first + static_cast<std::uint32_t>(i / per)) + (i % per) * 4,
                minitable[i]);
    for (std::size_t i = 0; i < mini.size(); ++i)
        f.bytes[f.sector_offset(f.ministream_first + static_cast<std::uint32_t>(i / ss)) + i % ss] = mini[i];
    for (std::size_t e = 0; e < elements.size(); ++e) {
        if (f.in_mini[e] || elements[e].storage) continue;
        for (std::size_t i = 0; i < elements[e].data.size(); ++i)
            f.bytes[f.sector_offset(f.starts[e] + static_cast<std::uint32_t>(i / ss)) + i % ss] =
                elements[e].data[i];
    }
    // Directory: the root, then the elements; the root's child is the first
    // element by name order and each links the next by its right sibling.
    std::vector<std::uint32_t> order(elements.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return s;
    };
    // Shorter names sort first and equal lengths compare in upper case, so "AA", "ab", "Book",
    // "Workbook" is the resulting order.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::string& x = elements[a].name;
        const std::string& y = elements[b].name;
        return x.size() != y.size() ? x.size() < y.size() : upper(x) < upper(y);
    });
    auto entry = [&](std::uint32_t index, const std::string& name, std::uint8_t type, std::uint32_t child,
                     std::uint32_t right, std::uint32_t start, std::uint64_t size) {
        const std::size_t at = f.entry_offset(index);
        // Each ASCII byte becomes one UTF-16 unit. The name area is 64 bytes with its terminator,
        // so a name may have at most 31 characters.
        for (std::size_t i = 0; i < name.size(); ++i) put16(at + 2 * i, static_cast<std::uint8_t>(name[i]));
        // The length is in bytes and counts the terminator: "Book" gives 10.
        put16(at + 64, static_cast<std::uint16_t>(2 * name.size() + 2));
        f.bytes[at + 66] = type;
        f.bytes[at + 67] = 1;  // black
        f.put32(at + 68, 0xFFFFFFFF);
        f.put32(at + 72, right);
        f.put32(at + 76, child);
        f.put32(at + 116, start);
        f.put32(at + 120, static_cast<std::uint32_t>(size));
        f.put32(at + 124, static_cast<std::uint32_t>(size >> 32));
    };
    // Element numbers shift by one because the root is entry 0. The root's start and size describe
    // the mini stream, padding included.
    entry(0, "Root Entry", 5, order.empty() ? 0xFFFFFFFF : order[0] + 1, 0xFFFFFFFF, f.ministream_first,
          mini.size());
    // No entry has a left sibling, so the tree is a plain list to the right and an in-order walk
    // yields the sorted order.
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint32_t i = order[k];
        const std::uint32_t right = k + 1 < order.size() ? order[k + 1] + 1 : 0xFFFFFFFF;
        const CfbElement& e = elements[i];
        entry(i + 1, e.name, e.storage ? 1 : 2, 0xFFFFFFFF, right, e.storage ? 0 : f.starts[i],
              e.storage ? 0 : e.data.size());
    }
    return f;
}

}  // namespace cvn::stg::testing
