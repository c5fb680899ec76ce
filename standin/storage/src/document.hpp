// The checked tables of one compound document: its bytes, sector sizes,
// FAT, mini FAT, directory, the root storage's children in order and the
// sectors of the mini stream. Built once at open; read-only afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cvn/stg/storage.hpp"

namespace cvn::stg {

// Special sector and directory numbers of the format.
inline constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

inline constexpr std::uint32_t kMiniSectorBytes = 64;
inline constexpr std::uint32_t kDirEntryBytes = 128;

struct DirEntry {
    std::u16string name;
    bool name_ok = false;   // its length field fits the 64-byte name area
    std::uint8_t type = 0;  // 0 unused, 1 storage, 2 stream, 5 root
    std::uint32_t left = kNoStream;
    std::uint32_t right = kNoStream;
    std::uint32_t child = kNoStream;
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
};

struct Document {
    std::vector<std::uint8_t> bytes;  // the file, padded with zeros to whole sectors
    std::uint32_t sector_bytes = 512;
    std::uint32_t cutoff = 4096;     // streams below this size live in the mini stream
    std::uint64_t sector_count = 0;  // sectors after the header
    std::vector<std::uint32_t> fat;
    std::vector<std::uint32_t> mini_fat;
    std::vector<DirEntry> dir;
    std::vector<std::uint32_t> root_children;  // directory entries, in order
    std::vector<std::uint32_t> mini_sectors;   // regular sectors of the mini stream
    std::uint64_t mini_stream_size = 0;

    std::uint64_t sector_offset(std::uint32_t n) const { return (std::uint64_t{n} + 1) * sector_bytes; }
    // File offset of mini sector m (m must be below mini_sector_count()).
    std::uint64_t mini_offset(std::uint32_t m) const;
    std::uint64_t mini_sector_count() const {
        return (mini_stream_size + kMiniSectorBytes - 1) / kMiniSectorBytes;
    }

    // The regular sectors of the chain from `start`, or Corrupt when a link
    // leaves the file or the FAT, or the chain is longer than the file has
    // sectors (a loop).
    StgStatus chain(std::uint32_t start, std::vector<std::uint32_t>& out) const;
    // The same through the mini FAT, within the mini stream.
    StgStatus mini_chain(std::uint32_t start, std::vector<std::uint32_t>& out) const;
};

// Checks `bytes` as a compound document and builds its tables.
StgStatus parse_document(std::vector<std::uint8_t> bytes, std::shared_ptr<Document>& out);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(const std::u16string& s);
// UTF-8 to UTF-16 (a bad byte becomes U+FFFD).
std::u16string to_utf16(std::string_view s);

}  // namespace cvn::stg
