// Module records and the machine's lists in the shared segment.
#include "module_record.hpp"

#include <algorithm>
#include <cstring>

namespace cvn::util {

namespace {

// Clearing the whole field first removes any longer old text and guarantees a closing NUL. At most
// width - 1 bytes are copied, so a 130-byte path keeps its first 120 in the 121-byte field.
void put_text(std::uint8_t* field, std::size_t width, std::string_view s) {
    std::memset(field, 0, width);
    std::memcpy(field, s.data(), std::min(s.size(), width - 1));
}

}  // namespace

std::string_view record_path(const std::uint8_t* rec) {
    const auto* p = reinterpret_cast<const char*>(rec + kOffPath);
    // The search stops at the field's end. A field without a NUL gives a view of the full 121
    // bytes, a length ring_sound treats as damage.
    const void* nul = std::memchr(p, 0, kPathBytes);
    return {p, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : kPathBytes};
}

// The link fields are left as they are: the process list that uses this head keeps its links
// elsewhere, and init_list writes the heads of the shared rings itself.
void write_head(std::uint8_t* rec, std::uint8_t link_kind, std::int32_t count) {
    rec[kOffLinkKind] = link_kind;
    put_text(rec + kOffPath, kPathBytes, kHeadPath);
    store_le<std::uint32_t>(rec + kOffMarker, kMarkerWord);
    store_le<std::int32_t>(rec + kOffCount, count);
}

// Version record, 109 bytes: u16 major, minor, release, module number at 0,
// 2, 4, 6; text of 101 bytes at 8.
void encode_version(const NxVersionRecord& v, std::uint8_t* out) {
    store_le<std::uint16_t>(out + 0, v.major);
    store_le<std::uint16_t>(out + 2, v.minor);
    store_le<std::uint16_t>(out + 4, v.release);
    store_le<std::uint16_t>(out + 6, v.module_number);
    const void* nul = std::memchr(v.text, 0, sizeof v.text);
    // A text with no NUL inside its field is stored as empty, not cut.
    const std::size_t n =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - v.text) : 0;
    put_text(out + 8, sizeof v.text, std::string_view(v.text, n));
}

WorkRecord make_work_record(std::string_view path, const NxVersionRecord& version, std::uint32_t marker) {
    WorkRecord w;
    std::uint8_t* info = w.info;
    put_text(info, kPathBytes, path);
    // The buffer starts at record byte 9, so record offsets are shifted down by that much: version
    // at 121, marker at 230, count at 234.
    encode_version(version, info + (kOffVersion - kOffPath));
    store_le<std::uint32_t>(info + (kOffMarker - kOffPath), marker);
    // Entering a module counts as its first use; entering it again adds to this number.
    store_le<std::int32_t>(info + (kOffCount - kOffPath), 1);
    return w;
}

// List initialisation: head h and `extra` further records form a ring, the
// head's next and previous leading round it in record order.
void SharedLists::init_list(std::int32_t head, std::int32_t extra) noexcept {
    std::uint8_t* h = record(head);
    store_le<std::int32_t>(h + kOffCount, extra);
    put_text(h + kOffPath, kPathBytes, kHeadPath);
    for (std::int32_t i = 0; i <= extra; ++i) {
        std::uint8_t* r = record(head + i);
        r[kOffLinkKind] = 0;
        // The modulo closes the ring. For head 1 with 30 extra records, record 1 gets next 2 and
        // previous 31, and record 31 gets next 1 and previous 30. With no extra records the head
        // points to itself both ways, which is how an empty list looks.
        store_le<std::int32_t>(r + kOffNext, head + (i + 1) % (extra + 1));
        store_le<std::int32_t>(r + kOffPrev, head + (i + extra) % (extra + 1));
        store_le<std::uint32_t>(r + kOffMarker, kMarkerWord);
    }
}

void SharedLists::init_if_fresh() noexcept {
    if (load_le<std::uint32_t>(record(kUsedHead) + kOffMarker) != kMarkerWord) init_list(kUsedHead, 0);
    if (load_le<std::uint32_t>(record(kFreeHead) + kOffMarker) != kMarkerWord)
        init_list(kFreeHead, kSegmentRecords - 2);
}

void SharedLists::reset() noexcept {
    std::memset(base_, 0, kSegmentBytes);
    init_list(kUsedHead, 0);
    init_list(kFreeHead, kSegmentRecords - 2);
}

// Walks one ring and sets a bit in seen for every record reached. The caller passes the same seen
// for both lists, so a record on both is caught. Each step must set a new bit, which ends the walk
// after 32 records at most.
bool SharedLists::ring_sound(std::int32_t head, std::uint32_t& seen) const noexcept {
    const std::uint8_t* h = record(head);
    if (load_le<std::uint32_t>(h + kOffMarker) != kMarkerWord || h[kOffLinkKind] != 0 ||
        record_path(h) != kHeadPath)
        return false;
    if (seen & (1u << head)) return false;
    seen |= 1u << head;
    std::int32_t cur = head;
    std::int32_t length = 0;
    for (;;) {
        const std::int32_t nx = next(cur);
        // The back link is tested before the head test, so the link that closes the ring is
        // checked too.
        if (!in_range(nx) || prev(nx) != cur) return false;
        if (nx == head) break;
        if (seen & (1u << nx)) return false;  // on two lists, or a loop that misses the head
        seen |= 1u << nx;
        const std::uint8_t* r = record(nx);
        if (r[kOffLinkKind] != 0) return false;
        // Free records may hold anything in their path and count, so these are checked on the used
        // list alone.
        if (head == kUsedHead) {
            const std::string_view path = record_path(r);
            if (path.empty() || path.size() == kPathBytes || load_le<std::int32_t>(r + kOffCount) < 1)
                return false;
        }
        cur = nx;
        ++length;
    }
    return load_le<std::int32_t>(h + kOffCount) == length;
}

bool SharedLists::sound() const noexcept {
    std::uint32_t seen = 0;
    // All 32 bits set means that no record has dropped off both lists.
    return ring_sound(kUsedHead, seen) && ring_sound(kFreeHead, seen) && seen == 0xFFFFFFFFu;
}

// Compares bytes exactly, so the path must have the form registry_path gives.
std::int32_t SharedLists::find(std::string_view path) const noexcept {
    std::int32_t cur = next(kUsedHead);
    for (std::int32_t steps = 0; steps < kSegmentRecords && in_range(cur) && cur != kUsedHead; ++steps) {
        if (record_path(record(cur)) == path) return cur;
        cur = next(cur);
    }
    return -1;
}

// The free head's previous link names the last record, 31 in a fresh segment. Once taken, the
// record is on neither list and sound() would fail, so it must be appended before the machine lock
// is released.
std::int32_t SharedLists::take_free() noexcept {
    const std::int32_t last = prev(kFreeHead);
    if (!in_range(last) || last == kFreeHead || last == kUsedHead) return -1;
    if (!unlink(kFreeHead, last)) return -1;
    // Clearing has to follow unlink, which still reads this record's links.
    std::memset(record(last), 0, kRecordBytes);
    return last;
}

bool SharedLists::append(std::int32_t head, std::int32_t n) noexcept {
    if (!in_range(head) || !in_range(n)) return false;
    std::uint8_t* h = record(head);
    std::uint8_t* r = record(n);
    const std::int32_t last = prev(head);
    if (!in_range(last)) return false;
    r[kOffLinkKind] = h[kOffLinkKind];
    store_le<std::int32_t>(r + kOffNext, head);
    store_le<std::int32_t>(r + kOffPrev, last);
    // On an empty list last is the head itself, so this write and the next set both of the head's
    // links to n.
    store_le<std::int32_t>(record(last) + kOffNext, n);
    store_le<std::int32_t>(h + kOffPrev, n);
    store_le<std::int32_t>(h + kOffCount, load_le<std::int32_t>(h + kOffCount) + 1);
    return true;
}

// Joins the neighbours and lowers the head's count; n keeps its old links until it is cleared or
// appended. Taking 31 from the full free ring links 30 to 1 and lowers the count from 30 to 29.
bool SharedLists::unlink(std::int32_t head, std::int32_t n) noexcept {
    if (!in_range(head) || !in_range(n)) return false;
    const std::int32_t p = prev(n);
    const std::int32_t x = next(n);
    if (!in_range(p) || !in_range(x)) return false;
    store_le<std::int32_t>(record(p) + kOffNext, x);
    store_le<std::int32_t>(record(x) + kOffPrev, p);
    std::uint8_t* h = record(head);
    store_le<std::int32_t>(h + kOffCount, load_le<std::int32_t>(h + kOffCount) - 1);
    return true;
}

std::size_t SharedLists::copy_entries(std::size_t max, std::uint8_t* out) const noexcept {
    std::size_t copied = 0;
    std::int32_t cur = next(kUsedHead);
    for (std::int32_t steps = 0; steps < kSegmentRecords && copied < max && in_range(cur) && cur != kUsedHead;
         ++steps) {
        // Copies from the path onward, leaving out the links, which mean nothing outside the
        // segment.
        std::memcpy(out + copied * kInfoBytes, record(cur) + kOffPath, kInfoBytes);
        ++copied;
        cur = next(cur);
    }
    return copied;
}

}  // namespace cvn::util
