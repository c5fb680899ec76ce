// Opening the message database and looking message texts up in it.
#include "cvn/message_db.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "cvn/byte_codec.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnnet_status.h"

namespace cvn::net {
namespace {

// Reads exactly n bytes at offset; false on an error or a short read.
bool read_at(int fd, std::uint64_t offset, std::size_t n, std::vector<std::uint8_t>& out, bool& io_error) {
    out.assign(n, 0);
    io_error = false;
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, out.data() + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            io_error = true;
            return false;
        }
        if (got == 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Table and entries region together never pass this many bytes.
constexpr std::size_t kHeadBytes = 2 * static_cast<std::size_t>(kMdbMaxRegion) + kMdbEntryBytes;

}  // namespace

MessageDb::~MessageDb() {
    if (fd_ >= 0) ::close(fd_);
}

MessageDb::Entry MessageDb::entry(std::size_t index) const noexcept {
    ByteReader r(entries_.data() + index * kMdbEntryBytes, kMdbEntryBytes);
    Entry e{};
    e.length = r.u16();
    e.spare = r.u16();
    e.offset = r.u32();
    return e;
}

// The index of the group's first entry, when the table gives the group one
// that lies on an entry boundary inside the entries region.
bool MessageDb::group_first(std::uint32_t group, std::size_t& first) const noexcept {
    if (group >= table_.size()) return false;
    const std::uint32_t at = table_[group];
    if (at == kMdbMissing || at < table_size_) return false;
    const std::uint32_t rel = at - table_size_;
    if (rel % kMdbEntryBytes != 0 || rel / kMdbEntryBytes >= entry_count()) return false;
    first = rel / kMdbEntryBytes;
    return true;
}

// One past the group's last entry: the first entry of the next group present
// in the table, or the end of the entries region.
std::size_t MessageDb::group_end(std::uint32_t group) const noexcept {
    for (std::uint32_t g = group + 1; g < table_.size(); ++g) {
        std::size_t first = 0;
        if (group_first(g, first)) return first;
    }
    return entry_count();
}

Status MessageDb::open(std::string_view file_name, int cache_group, std::unique_ptr<MessageDb>& out) {
    if (file_name.empty()) return Status(CVNNET_NO_MSGDB_NAME);
    std::unique_ptr<MessageDb> db(new MessageDb());
    db->name_ = std::string(file_name);
    const std::string path = cvn::sys::map_path(file_name);
    db->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (db->fd_ < 0) return Status(CVNNET_MSGDB_OPEN);
    struct stat st {};
    if (::fstat(db->fd_, &st) != 0 || !S_ISREG(st.st_mode)) return Status(CVNNET_MSGDB_READ);
    db->file_size_ = static_cast<std::uint64_t>(st.st_size);

    std::vector<std::uint8_t> head;
    bool io_error = false;
    const std::size_t head_bytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(db->file_size_, kHeadBytes));
    if (!read_at(db->fd_, 0, head_bytes, head, io_error)) return Status(CVNNET_MSGDB_READ);
    ByteReader r(head.data(), head.size());

    // Group offset table: its size is the first entry that is not missing,
    // and that entry must itself lie inside the table.
    std::uint32_t table_size = kMdbMissing;
    std::size_t scanned = 0;
    while (r.ok()) {
        const std::uint32_t v = r.u32();
        if (!r.ok()) break;
        scanned += 4;
        if (v != kMdbMissing) {
            table_size = v;
            break;
        }
    }
    if (!r.ok() || table_size % 4 != 0 || table_size < scanned || table_size > kMdbMaxRegion)
        return Status(CVNNET_MSGDB_READ);
    ByteReader t(head.data(), head.size());
    if (table_size > t.size()) return Status(CVNNET_MSGDB_READ);
    db->table_.resize(table_size / 4);
    for (auto& v : db->table_) v = t.u32();
    db->table_size_ = static_cast<std::uint16_t>(table_size);

    // Entries region: up to the text offset of its first entry whose length
    // word and spare word are not both zero.
    if (!r.seek(table_size)) return Status(CVNNET_MSGDB_READ);
    std::uint32_t texts_at = 0;
    for (;;) {
        const std::uint32_t first_word = r.u32();
        const std::uint32_t offset = r.u32();
        if (!r.ok()) return Status(CVNNET_MSGDB_READ);
        if (first_word != 0) {
            texts_at = offset;
            break;
        }
    }
    // The texts begin behind every entry scanned so far and inside the file.
    if (texts_at < r.pos() || (texts_at - table_size) % kMdbEntryBytes != 0 ||
        texts_at - table_size > kMdbMaxRegion || texts_at > db->file_size_ || texts_at > head.size())
        return Status(CVNNET_MSGDB_READ);
    db->entries_.assign(head.begin() + table_size, head.begin() + texts_at);
    db->entries_size_ = static_cast<std::uint16_t>(texts_at - table_size);

    if (Status s = db->cache(cache_group); !s.ok()) return s;
    out = std::move(db);
    return Status();
}

Status MessageDb::cache(int group) {
    if (group < 0) return Status();
    if (static_cast<std::size_t>(group) >= table_.size()) return Status(CVNNET_MSGDB_GROUP);
    const auto g = static_cast<std::uint32_t>(group);
    // A group without messages has nothing to keep in memory.
    if (table_[g] == kMdbMissing) return Status();
    std::size_t first = 0;
    if (!group_first(g, first)) return Status(CVNNET_MSGDB_READ);
    const std::size_t end = group_end(g);
    if (end < first) return Status(CVNNET_MSGDB_READ);

    // The group's texts run from its first present entry's text to the first
    // present text of the entries after it (or to the end of the file).
    auto first_text = [this](std::size_t from, std::size_t to, std::uint64_t& at) {
        for (std::size_t i = from; i < to; ++i) {
            const Entry e = entry(i);
            if (e.length != 0 || e.spare != 0) {
                at = e.offset;
                return true;
            }
        }
        return false;
    };
    std::uint64_t start = 0;
    std::uint64_t stop = file_size_;
    if (first_text(first, end, start)) {
        (void)first_text(end, entry_count(), stop);
        if (start > stop || stop > file_size_ || stop - start > kMdbMaxRegion)
            return Status(CVNNET_MSGDB_READ);
        bool io_error = false;
        if (!read_at(fd_, start, static_cast<std::size_t>(stop - start), cache_, io_error))
            return Status(CVNNET_MSGDB_READ);
        cache_start_ = static_cast<std::uint32_t>(start);
    }
    cached_group_ = static_cast<std::int16_t>(g);
    cached_last_ = static_cast<std::int32_t>(kMessageBase + g * 1000 + (end - first)) - 1;
    return Status();
}

MessageDb::Found MessageDb::lookup(std::uint32_t number, std::string& text, Status& status) const {
    status = Status();
    if (number < kMessageBase) return Found::Missing;
    const std::uint32_t g = (number - kMessageBase) / 1000;
    const std::uint32_t i = number % 1000;
    std::size_t first = 0;
    if (!group_first(g, first)) return Found::Missing;
    const bool cached = cached_group_ >= 0 && g == static_cast<std::uint32_t>(cached_group_);
    if (cached && static_cast<std::int64_t>(number) > cached_last_) return Found::Missing;
    const std::size_t end = group_end(g);
    if (end <= first) return Found::Missing;
    const std::size_t count = end - first;

    std::size_t p = 0;
    while (p < count && entry(first + p).offset == kMdbMissing) ++p;
    if (i < p || i >= count) return Found::Missing;
    const Entry e = entry(first + i);
    if (e.offset == kMdbMissing) return Found::Missing;
    if (e.length == 0) return Found::ReadError;

    std::span<const std::uint8_t> bytes;
    std::vector<std::uint8_t> read;
    if (cached && e.offset >= cache_start_ && e.offset - cache_start_ <= cache_.size() &&
        e.length <= cache_.size() - (e.offset - cache_start_)) {
        bytes = std::span<const std::uint8_t>(cache_.data() + (e.offset - cache_start_), e.length);
    } else {
        bool io_error = false;
        if (!read_at(fd_, e.offset, e.length, read, io_error)) {
            if (io_error) status = Status(CVNNET_MSGDB_READ);
            return Found::ReadError;
        }
        bytes = std::span<const std::uint8_t>(read.data(), read.size());
    }
    std::size_t n = 0;
    while (n < bytes.size() && bytes[n] != 0) ++n;
    text.assign(reinterpret_cast<const char*>(bytes.data()), n);
    return Found::Text;
}

}  // namespace cvn::net
