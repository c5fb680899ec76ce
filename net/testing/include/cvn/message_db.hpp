// Reader of the message database corvane.mdb: the group offset table and all
// message entries in memory, one group's texts cached, any other text read
// from the file when it is asked for. Every offset and length taken from the
// file is checked against the file; a damaged file gives fallback texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/status.hpp"
#include "cvnnet_base.h"

namespace cvn::net {

// File layout, little-endian:
//   group offset table at 0: one u32 per group g (messages 1,000,000 +
//     g x 1000 + 0..999): file offset of the group's first entry, or
//     0x7FFFFFFF for a group without messages. The first entry that is not
//     0x7FFFFFFF equals the table's size in bytes.
//   message entries behind the table, 8 bytes each, a group's entries
//   contiguous from index 0:
//     off size field
//       0    2 text length, NUL included (0 for a missing message)
//       2    2 not read (0)
//       4    4 file offset of the text (0x7FFFFFFF for a missing message)
//     The region ends where the texts begin: at the text offset of its first
//     entry whose first four bytes are not zero.
//   texts: NUL-terminated, group by group in entry order.
// Table, entries region and a cached group's texts are each below 65,536 bytes.
inline constexpr std::uint32_t kMdbMissing = 0x7FFFFFFF;
inline constexpr std::uint32_t kMdbEntryBytes = 8;
inline constexpr std::uint32_t kMdbMaxRegion = 0xFFFF;
inline constexpr std::uint32_t kMessageBase = 1000000;

class MessageDb {
public:
    // How a lookup ended.
    enum class Found : std::uint8_t {
        Text,      // the message's text
        Missing,   // no such message (or the entry is unusable)
        ReadError  // the entry is there but its text could not be read
    };

    // Opens file_name (a path as the system spells it) and keeps group
    // cache_group's texts in memory (a negative group caches nothing; a group
    // the table marks missing caches nothing either). Returns 0, 1040006 for
    // an empty name, 1040007 when the file cannot be opened, 1040008 when its
    // table or entries cannot be read, 1040009 when cache_group is beyond the
    // table. out is set only on success.
    static Status open(std::string_view file_name, int cache_group, std::unique_ptr<MessageDb>& out);

    ~MessageDb();
    MessageDb(const MessageDb&) = delete;
    MessageDb& operator=(const MessageDb&) = delete;

    // Looks up the stored text of a message number. Text: `text` holds the
    // stored bytes up to their NUL. ReadError: `status` is 1040008 when the
    // file could not be read, 0 when the text is short or lies outside the
    // file. Safe to call from several threads at once (positioned reads).
    Found lookup(std::uint32_t number, std::string& text, Status& status) const;

    const std::string& file_name() const noexcept { return name_; }
    std::uint32_t group_count() const noexcept { return static_cast<std::uint32_t>(table_.size()); }
    std::uint16_t table_size() const noexcept { return table_size_; }
    std::uint16_t entries_size() const noexcept { return entries_size_; }
    std::int16_t cached_group() const noexcept { return cached_group_; }
    std::int32_t cached_last() const noexcept { return cached_last_; }
    std::size_t cached_bytes() const noexcept { return cache_.size(); }

private:
    MessageDb() = default;

    struct Entry {
        std::uint16_t length;
        std::uint16_t spare;
        std::uint32_t offset;
    };
    std::size_t entry_count() const noexcept { return entries_.size() / kMdbEntryBytes; }
    Entry entry(std::size_t index) const noexcept;
    bool group_first(std::uint32_t group, std::size_t& first) const noexcept;
    std::size_t group_end(std::uint32_t group) const noexcept;
    Status cache(int group);

    int fd_ = -1;
    std::uint64_t file_size_ = 0;
    std::string name_;
    std::vector<std::uint32_t> table_;
    std::uint16_t table_size_ = 0;
    std::vector<std::uint8_t> entries_;
    std::uint16_t entries_size_ = 0;
    std::vector<std::uint8_t> cache_;
    std::uint32_t cache_start_ = 0;
    std::int16_t cached_group_ = -1;
    std::int32_t cached_last_ = -1;
};

}  // namespace cvn::net
