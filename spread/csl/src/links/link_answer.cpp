// Link answers read into cell link entries.
#include "cvn/byte_codec.hpp"
#include "cvn/byte_fields.hpp"
#include "link_answer.hpp"

#include <cstring>
#include <string_view>

#include "memory.hpp"
#include "strings.hpp"
#include "text_util.hpp"

namespace cvn::sheet {

namespace {

// Layer string numbers for the three texts read_drill_report puts into an entry; the answer itself
// does not carry them.
constexpr std::uint16_t kStrReportDescription = 150;
constexpr std::uint16_t kStrReportService = 151;
constexpr std::uint16_t kStrReportServer = 152;
// A note length above this gives an empty text.
constexpr std::uint16_t kNoteLengthLimit = 65533;
// Bytes in the address block that opens each partition, note, file and URL in the answer.
// make_entry allocates a block of this size for the entry's address_block.
constexpr std::int32_t kBlockSize = 32;

// The record at the reader's position: its type, payload and where the
// next one starts. False at the end of the answer or when the record runs
// past it.
struct Record {
    std::uint16_t type = 0;
    // Payload bytes alone; the 4 bytes of type and length in front are not counted.
    std::uint16_t length = 0;
    const std::uint8_t* payload = nullptr;
    // An offset from the start of the answer, not from this record, so it can be assigned straight
    // to the reader's position.
    std::uint32_t next = 0;
};

// End and Bad are kept apart because read_command_echo accepts an answer that stops here but
// refuses a broken record. A null answer counts as End.
enum class At : std::uint8_t { Record, End, Bad };

// Looks without moving: the caller sets r.record to out.next once it has accepted the record, so a
// refused one can be looked at again. The checks subtract from the length instead of adding to the
// position, so a large length cannot wrap. With r.length 122 and a record at 100 of length 18, 122
// - 100 - 4 = 18 just fits; the payload starts at 104 and next is 122, where the following call
// gives End.
At record_at(const AnswerReader& r, Record& out) {
    const std::uint32_t at = r.record;
    if (r.answer == nullptr || at >= r.length) return At::End;
    if (r.length - at < 4) return At::Bad;
    out.type = load_le<std::uint16_t>(r.answer + at);
    out.length = load_le<std::uint16_t>(r.answer + at + 2);
    if (r.length - at - 4 < out.length) return At::Bad;
    out.payload = r.answer + at + 4;
    out.next = at + 4u + out.length;
    return At::Record;
}

// The record of `type` with at least `minimum` payload bytes, or -6.
Status expect(const AnswerReader& r, std::uint16_t type, std::uint16_t minimum, Record& out) {
    // The end of the answer, a broken record, another type and a short payload all give the same
    // code. The reader stays where it was, also on success.
    if (record_at(r, out) != At::Record || out.type != type || out.length < minimum) return CSL_BAD_ANSWER;
    return 0;
}

// Texts within one payload: a u8 or u16 length and its bytes. Empty, and
// the reader failed, when the payload ends first.
std::string_view text_of(ByteReader& c, std::size_t length) {
    // The view points into the answer's own bytes and has no terminator, so it must be copied
    // before the answer goes away.
    const std::span<const std::uint8_t> b = c.take(length);
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}
std::string_view text8(ByteReader& c) {
    const std::uint8_t length = c.u8();
    return text_of(c, length);
}
std::string_view text16(ByteReader& c) {
    const std::uint16_t length = c.u16();
    return text_of(c, length);
}

// A text into a zero-filled field, cut at a character boundary.
void put_field(char* field, std::size_t size, std::string_view text) {
    if (!text.empty()) copy_cut(field, size, text);
}

void* alloc(std::size_t size) {
    void* block = nullptr;
    if (CSLAlloc(static_cast<std::int32_t>(size), &block) != 0) return nullptr;
    return block;
}

// A C string of the text in a block of its length + 1.
char* copy_text(std::string_view text) {
    // No terminator is written: the code counts on the block arriving zero-filled. An empty text
    // still gets a block of 1 byte, so null means out of memory and nothing else.
    auto* s = static_cast<char*>(alloc(text.size() + 1));
    if (s != nullptr && !text.empty()) std::memcpy(s, text.data(), text.size());
    return s;
}

// Gives back a record and the strings it owns, which depends on the kind. Notes, files and URLs
// keep their texts inside the record. The members list is left alone because the entries share it
// and its owner frees it once.
void free_record(std::uint16_t kind, void* record) {
    if (record == nullptr) return;
    if (kind == CSL_LINK_PARTITION) {
        auto* p = static_cast<CslLinkPartition*>(record);
        // The region's password is wiped before its block goes back.
        if (p->password != nullptr) {
            // The writes go through a volatile pointer so that the compiler cannot drop them as
            // useless just before the block is freed.
            volatile char* w = p->password;
            while (*w != '\0') *w++ = '\0';
        }
        for (char* s : {p->server, p->unused, p->application, p->database, p->user, p->password}) {
            (void)CSLFree(s);
        }
    } else if (kind == CSL_LINK_DRILL_THROUGH) {
        auto* d = static_cast<CslLinkDrillThrough*>(record);
        // The array is freed by the count stored beside it, so context_strings and context_count
        // must be set together.
        free_string_array(d->context_strings, d->context_count);
        (void)CSLFree(d->connection);
    }
    (void)CSLFree(record);
}

void clear_entry(CslLinkEntry& e) {
    free_record(e.kind, e.record);
    (void)CSLFree(e.address_block);
    // Back to the empty state, so a later pass over the array does not free the same blocks again.
    e = CslLinkEntry{};
}

// The entry's block and record, zero-filled; false (nothing kept) when out
// of memory.
bool make_entry(CslLinkEntry& e, std::uint16_t kind, std::size_t record_size) {
    // What the entry held is overwritten, not freed, so callers pass an entry that is still empty.
    e = CslLinkEntry{};
    // Both blocks have an owner until both exist: if one allocation fails, the other block goes
    // back on return.
    CslBlockPtr<std::uint8_t> block(static_cast<std::uint8_t*>(alloc(kBlockSize)));
    CslBlockPtr<void> record(alloc(record_size));
    if (block == nullptr || record == nullptr) return false;
    // The entry's now; clear_entry gives them back.
    e.address_block = block.release();
    e.record = record.release();
    e.kind = kind;
    return true;
}

// Relies on the four kinds from partition to URL being consecutive numbers. Drill-through reports
// are outside the range, so read_entry_value passes them over.
bool linked_kind(std::uint16_t kind) {
    return kind >= CSL_LINK_PARTITION && kind <= CSL_LINK_URL;
}

// Record 49's count against the entries left: -35 above them.
Status kind_count(AnswerReader& r, std::uint32_t capacity, std::uint32_t filled, std::uint32_t& count) {
    // The reader has already passed record 49 when the count is refused; read_kind puts it back.
    std::uint16_t kind = 0;
    std::int32_t n = 0;
    if (Status rc = read_link_kind(r, &kind, &n); rc != 0) return rc;
    // A negative count turns into a huge unsigned one, -1 into 4294967295, and so fails the room
    // check below.
    count = static_cast<std::uint32_t>(n);
    // The first test keeps the subtraction from wrapping. With capacity 5 and 3 filled, 2 are
    // left: a count of 2 passes and 3 is refused.
    if (filled > capacity || count > capacity - filled) return CSL_FREE_FORM;
    return 0;
}

// One linked partition: the block and six strings.
Status partition_entry(ByteReader& c, CslLinkEntry& e) {
    // The whole partition is read as views before anything is allocated, so a payload that ends
    // early leaves nothing to free.
    const std::span<const std::uint8_t> block = c.take(kBlockSize);
    std::string_view texts[6];
    for (std::string_view& t : texts) t = text8(c);
    if (!c.ok()) return CSL_BAD_ANSWER;
    if (!make_entry(e, CSL_LINK_PARTITION, sizeof(CslLinkPartition))) return CSL_NO_MEMORY;
    std::memcpy(e.address_block, block.data(), kBlockSize);
    auto* p = static_cast<CslLinkPartition*>(e.record);
    // The slots stand in the order of the strings in the answer; changing either order alone would
    // put texts into the wrong fields.
    char** slots[6] = {&p->server, &p->unused, &p->application, &p->database, &p->user, &p->password};
    for (int i = 0; i < 6; ++i) {
        *slots[i] = copy_text(texts[i]);
        if (*slots[i] == nullptr) {
            // Also gives back the strings copied in earlier rounds; the slots after this one are
            // still null.
            clear_entry(e);
            return CSL_NO_MEMORY;
        }
    }
    return 0;
}

// One note, file or URL.
Status object_entry(ByteReader& c, std::uint16_t kind, CslLinkEntry& e) {
    std::string_view description, creator, text;
    // The reads follow the order of the answer: block, u16, i32, description (not for a note),
    // creator, text. Each read moves the reader, so they cannot be reordered.
    const std::span<const std::uint8_t> block = c.take(kBlockSize);
    const std::uint16_t header4 = c.u16();
    const std::int32_t header0 = c.i32();
    if (kind != CSL_LINK_NOTE) description = text8(c);
    creator = text8(c);
    if (kind == CSL_LINK_NOTE) {
        // A note length above the limit carries no text: the note is empty.
        const std::uint16_t length = c.u16();
        // Lengths 65534 and 65535 take no bytes, so the next entry is read from directly behind
        // the length.
        if (length <= kNoteLengthLimit) text = text_of(c, length);
    } else {
        text = text16(c);
    }
    // One check covers the reads above, and it comes before make_entry so that a short payload
    // allocates nothing.
    if (!c.ok()) return CSL_BAD_ANSWER;
    if (kind == CSL_LINK_NOTE) {
        if (!make_entry(e, kind, sizeof(CslLinkNote))) return CSL_NO_MEMORY;
        auto* n = static_cast<CslLinkNote*>(e.record);
        n->header0 = header0;
        n->header4 = static_cast<std::int16_t>(header4);
        put_field(n->note, sizeof n->note, text);
        put_field(n->creator, sizeof n->creator, creator);
    } else {
        if (!make_entry(e, kind, sizeof(CslLinkFile))) return CSL_NO_MEMORY;
        auto* f = static_cast<CslLinkFile*>(e.record);
        f->header0 = header0;
        f->header4 = static_cast<std::int16_t>(header4);
        put_field(f->path, sizeof f->path, text);
        put_field(f->description, sizeof f->description, description);
        put_field(f->creator, sizeof f->creator, creator);
    }
    std::memcpy(e.address_block, block.data(), kBlockSize);
    return 0;
}

// The records 49 and the kind's record of partitions, notes, files or URLs.
Status read_kind(AnswerReader& r, std::uint16_t kind, CslLinkEntry* entries, std::uint32_t capacity,
                 std::uint32_t& filled) {
    // No array is accepted with capacity 0, as read_link_records passes when no links are
    // announced; kind_count then lets only a count of 0 through.
    if (entries == nullptr && capacity != 0) return CSL_BAD_ITEM;
    // Kept because kind_count moves past record 49: a later failure has to put the reader back in
    // front of it.
    const std::uint32_t start = r.record;
    std::uint32_t count = 0;
    if (Status rc = kind_count(r, capacity, filled, count); rc != 0) {
        r.record = start;
        return rc;
    }
    // With a count of 0 no second record is expected, and the reader stays behind record 49.
    if (count == 0) return 0;
    static constexpr std::uint16_t kTypes[] = {kAnsPartitions, kAnsNotes, kAnsFiles, kAnsUrls};
    Record rec;
    // The table is indexed by kind - 1, so kind must be 1 to 4. read_attached_objects checks its
    // kind first; the other callers pass fixed kinds.
    if (Status rc = expect(r, kTypes[kind - 1], 0, rec); rc != 0) {
        r.record = start;
        return rc;
    }
    // All entries of a kind lie one after another in this single payload, so one reader runs
    // through the whole loop.
    ByteReader c(rec.payload, rec.length);
    for (std::uint32_t i = 0; i < count; ++i) {
        // kind_count kept the count within the entries left.
        CVN_ASSERT(filled < capacity);
        CslLinkEntry& e = entries[filled];
        const Status rc = kind == CSL_LINK_PARTITION ? partition_entry(c, e) : object_entry(c, kind, e);
        if (rc != 0) {
            // The reader goes back, but entries filled in earlier rounds stay and remain counted
            // in filled; the caller frees them.
            r.record = start;
            return rc;
        }
        // Counted only once complete. An entry that failed is empty, so filled is exactly the
        // number that holds blocks.
        ++filled;
    }
    // Moves by the record's length and not by what was read, so bytes left over behind the last
    // entry are skipped.
    r.record = rec.next;
    return 0;
}

// A record 256 {u16 length, text} as a new C string.
Status read_text(AnswerReader& r, char** out) {
    Record rec;
    if (Status rc = expect(r, kAnsText, 2, rec); rc != 0) return rc;
    ByteReader c(rec.payload, rec.length);
    const std::string_view text = text16(c);
    if (!c.ok()) return CSL_BAD_ANSWER;
    *out = copy_text(text);
    if (*out == nullptr) return CSL_NO_MEMORY;
    // Moved only after the copy exists, so a failure leaves the reader at this record.
    r.record = rec.next;
    return 0;
}

// `count` records 256 and one more: the member contexts and the connection
// string. Nothing stays allocated on failure; the reader moves only on
// success.
Status read_texts(AnswerReader& r, std::int32_t count, char*** strings, char** connection) {
    *strings = nullptr;
    *connection = nullptr;
    const std::uint32_t start = r.record;
    // Every string takes at least a record head: a count the answer cannot
    // hold is refused before anything is allocated.
    if (count < 0 || static_cast<std::uint32_t>(count) > (r.length - r.record) / 4) return CSL_BAD_ANSWER;
    // The deleter carries the count, so leaving early gives back the array with the strings copied
    // so far.
    StringArrayPtr list(nullptr, StringArrayFree{count});
    if (count > 0) {
        list.reset(static_cast<char**>(alloc(static_cast<std::size_t>(count) * sizeof(char*))));
        if (list == nullptr) return CSL_NO_MEMORY;
    }
    Status rc = 0;
    for (std::int32_t i = 0; rc.ok() && i < count; ++i) rc = read_text(r, &list.get()[i]);
    // Read last on purpose: nothing can fail after it, so the connection string never has to be
    // freed here.
    if (rc.ok()) rc = read_text(r, connection);
    if (!rc.ok()) {
        r.record = start;
        return rc;
    }
    *strings = list.release();  // the caller's now
    return 0;
}

}  // namespace

// The count must be the one the array was made with.
void free_string_array(char** strings, std::int32_t count) {
    StringArrayFree{count}(strings);
}

// Clears the first count entries and then frees the array, so entries behind count must not hold
// any blocks.
void free_link_entries(CslLinkEntry* entries, std::uint32_t count) {
    if (entries == nullptr) return;
    for (std::uint32_t i = 0; i < count; ++i) clear_entry(entries[i]);
    (void)CSLFree(entries);
}

// Checks the header and dimension records and leaves the reader at the record after them, where
// the other read functions go on. The reader keeps the pointer and copies nothing, so the answer
// must outlive it.
Status start_link_answer(const std::uint8_t* answer, std::uint32_t length, AnswerReader& r) {
    r = AnswerReader{};
    if (answer == nullptr) return CSL_BAD_ANSWER;
    r.answer = answer;
    r.length = length;
    Record header;
    if (record_at(r, header) != At::Record || header.type != CSL_ANS_HEADER || header.length < 18)
        return CSL_BAD_ANSWER;
    // Both values lie within the 18 payload bytes checked above.
    r.first_column = load_le<std::int32_t>(header.payload + 2);
    r.first_row = load_le<std::int32_t>(header.payload + 6);
    r.record = header.next;
    Record dims;
    if (record_at(r, dims) != At::Record || dims.type != CSL_ANS_DIMENSIONS) {
        r.record = 0;
        return CSL_BAD_ANSWER;
    }
    // Walks the items of the payload: one byte, a length byte, then that many bytes. An item with
    // length 5 takes 7 bytes, so the next starts at 7. The items must end exactly at the payload's
    // end, so later code can walk them without checking again.
    for (std::uint32_t at = 0; at < dims.length;) {
        if (dims.length - at < 2u || dims.length - at - 2u < dims.payload[at + 1]) {
            r.record = 0;
            return CSL_BAD_ANSWER;
        }
        at += 2u + dims.payload[at + 1];
    }
    // r.record still points at the dimension record here, so this is the offset of its payload
    // within the answer.
    r.dimensions = r.record + 4u;
    r.dimensions_length = dims.length;
    r.record = dims.next;
    return 0;
}

// The echo is optional: at the end of the answer, or at another or too short a record, has_links
// becomes 0, the result is 0 and the reader stays, so that record is still there for the next
// read.
Status read_command_echo(AnswerReader& r, std::int16_t* has_links, std::uint8_t* command) {
    Record rec;
    const At at = record_at(r, rec);
    if (at == At::Bad) return CSL_BAD_ANSWER;
    if (at == At::End || rec.type != CSL_ANS_COMMAND || rec.length < 2) {
        if (has_links != nullptr) *has_links = 0;
        return 0;
    }
    const std::uint16_t echoed = load_le<std::uint16_t>(rec.payload);
    // Another command leaves both outputs as the caller set them, but its record is passed all the
    // same.
    if (echoed == kCmdDrill) {
        if (has_links != nullptr) *has_links = 1;
        if (command != nullptr) *command = static_cast<std::uint8_t>(echoed & 0xFF);
    }
    r.record = rec.next;
    return 0;
}

// Either output may be null; the record is checked and passed just the same.
Status read_pair(AnswerReader& r, std::int32_t* first, std::int32_t* second) {
    Record rec;
    if (Status rc = expect(r, kAnsPair, 8, rec); rc != 0) return rc;
    if (first != nullptr) *first = load_le<std::int32_t>(rec.payload);
    if (second != nullptr) *second = load_le<std::int32_t>(rec.payload + 4);
    r.record = rec.next;
    return 0;
}

Status read_link_count(AnswerReader& r, std::uint32_t* count) {
    if (count != nullptr) *count = 0;
    Record rec;
    if (Status rc = expect(r, kAnsLinkCount, 4, rec); rc != 0) return rc;
    // A negative number becomes a very large count here; read_link_records refuses it against the
    // bytes left.
    if (count != nullptr) *count = static_cast<std::uint32_t>(load_le<std::int32_t>(rec.payload));
    r.record = rec.next;
    return 0;
}

Status read_name_block(AnswerReader& r, std::uint8_t* block) {
    Record rec;
    if (Status rc = expect(r, kAnsNameBlock, 0, rec); rc != 0) return rc;
    // The caller's block needs room for 32 bytes. Of a 40-byte payload 32 are copied and the rest
    // is skipped; a 20-byte one leaves the last 12 bytes of the block unchanged.
    if (block != nullptr) std::memcpy(block, rec.payload, rec.length < kBlockSize ? rec.length : kBlockSize);
    r.record = rec.next;
    return 0;
}

Status read_object_number(AnswerReader& r, std::int32_t* number) {
    Record rec;
    if (Status rc = expect(r, kAnsObjectNumber, 4, rec); rc != 0) return rc;
    if (number != nullptr) *number = load_le<std::int32_t>(rec.payload);
    r.record = rec.next;
    return 0;
}

// Moves past the record on success, so a caller that then refuses the kind or count has to put the
// reader back itself.
Status read_link_kind(AnswerReader& r, std::uint16_t* kind, std::int32_t* count) {
    Record rec;
    if (Status rc = expect(r, kAnsLinkKind, 6, rec); rc != 0) return rc;
    if (kind != nullptr) *kind = load_le<std::uint16_t>(rec.payload);
    if (count != nullptr) *count = load_le<std::int32_t>(rec.payload + 2);
    r.record = rec.next;
    return 0;
}

// New entries go in from entries[filled] on, so calls for several kinds can fill one array in
// turn.
Status read_linked_partitions(AnswerReader& r, CslLinkEntry* entries, std::uint32_t capacity,
                              std::uint32_t& filled) {
    return read_kind(r, CSL_LINK_PARTITION, entries, capacity, filled);
}

Status read_attached_objects(AnswerReader& r, std::uint16_t kind, CslLinkEntry* entries,
                             std::uint32_t capacity, std::uint32_t& filled) {
    // Keeps partitions out and the kind within the table read_kind indexes.
    if (kind < CSL_LINK_NOTE || kind > CSL_LINK_URL) return CSL_BAD_ITEM;
    return read_kind(r, kind, entries, capacity, filled);
}

// Fills the single entry at position, counted from 1, so 3 means entries[2]. The count in the kind
// record is the number of context strings here, not of links.
Status read_drill_report(AnswerReader& r, CslLinkEntry* entries, std::uint32_t capacity,
                         std::uint32_t position) {
    const std::uint32_t start = r.record;
    std::uint16_t kind = 0;
    std::int32_t count = 0;
    if (Status rc = read_link_kind(r, &kind, &count); rc != 0) return rc;
    // Position 0 is refused because position - 1 would wrap to a huge index.
    if (entries == nullptr || position == 0 || position > capacity) {
        r.record = start;
        return CSL_FREE_FORM;
    }
    char** raw_strings = nullptr;
    char* raw_connection = nullptr;
    if (Status rc = read_texts(r, count, &raw_strings, &raw_connection); rc != 0) {
        r.record = start;
        return rc;
    }
    // Owned at once, so both are given back if make_entry fails.
    StringArrayPtr strings(raw_strings, StringArrayFree{count});
    CslBlockPtr<char> connection(raw_connection);
    CslLinkEntry& e = entries[position - 1];
    if (!make_entry(e, CSL_LINK_DRILL_THROUGH, sizeof(CslLinkDrillThrough))) {
        r.record = start;
        return CSL_NO_MEMORY;
    }
    auto* d = static_cast<CslLinkDrillThrough*>(e.record);
    // From here the entry owns the strings, and clear_entry is what frees them after a failure.
    d->context_count = count;
    d->context_strings = strings.release();  // the entry's now
    d->connection = connection.release();
    d->one = 1;
    // An exception while fetching or copying the layer's texts becomes an error code, after the
    // entry and its strings are given back.
    try {
        copy_cut(d->description, sizeof d->description, layer_string(kStrReportDescription));
        copy_cut(d->service, sizeof d->service, layer_string(kStrReportService));
        copy_cut(d->server, sizeof d->server, layer_string(kStrReportServer));
    } catch (...) {
        clear_entry(e);
        r.record = start;
        return CSL_NO_MEMORY;
    }
    return 0;
}

Status read_member_names(AnswerReader& r, CslLinkEntry* entries, std::uint32_t count, std::int32_t name_count,
                         char*** names) {
    if (names == nullptr) return CSL_BAD_ITEM;
    *names = nullptr;
    const std::uint32_t start = r.record;
    if (name_count < 0 || static_cast<std::uint32_t>(name_count) > (r.length - r.record) / 4)
        return CSL_BAD_ANSWER;
    StringArrayPtr held(nullptr, StringArrayFree{name_count});
    if (name_count > 0) {
        held.reset(static_cast<char**>(alloc(static_cast<std::size_t>(name_count) * sizeof(char*))));
        if (held == nullptr) return CSL_NO_MEMORY;
    }
    // The plain pointer stays valid after held is released; with no names it is null, and so are
    // the entries' members.
    char** const list = held.get();
    for (std::int32_t i = 0; i < name_count; ++i) {
        Record rec;
        // At least 1 byte, for the length in front of the name.
        Status rc = expect(r, kAnsMemberName, 1, rec);
        std::string_view text;
        if (rc == 0) {
            ByteReader c(rec.payload, rec.length);
            text = text8(c);
            if (!c.ok()) rc = CSL_BAD_ANSWER;
        }
        if (rc == 0) {
            list[i] = copy_text(text);
            if (list[i] == nullptr) rc = CSL_NO_MEMORY;
        }
        // The entries have not been touched yet: they get the list only when all names are read,
        // so none points to a freed array.
        if (rc != 0) {
            r.record = start;
            return rc;
        }
        r.record = rec.next;
    }
    // Every entry lists the cell's members, the drill-through report's too:
    // the object manager shows them for whichever object is chosen.
    for (std::uint32_t i = 0; entries != nullptr && i < count; ++i) {
        CslLinkEntry& e = entries[i];
        // Empty entries have no record to hold the list.
        if (e.record == nullptr) continue;
        if (e.kind == CSL_LINK_DRILL_THROUGH) static_cast<CslLinkDrillThrough*>(e.record)->members = list;
        if (e.kind == CSL_LINK_PARTITION) static_cast<CslLinkPartition*>(e.record)->members = list;
        if (e.kind == CSL_LINK_NOTE) static_cast<CslLinkNote*>(e.record)->members = list;
        if (e.kind == CSL_LINK_FILE || e.kind == CSL_LINK_URL)
            static_cast<CslLinkFile*>(e.record)->members = list;
    }
    *names = held.release();  // the caller's now, shared by the entries
    return 0;
}

Status read_entry_value(AnswerReader& r, CslLinkEntry* entries, std::uint32_t count) {
    Record rec;
    if (Status rc = expect(r, kAnsEntryValue, 4, rec); rc != 0) return rc;
    // One value for the whole answer, written into each partition, note, file and URL entry.
    const std::int32_t value = load_le<std::int32_t>(rec.payload);
    for (std::uint32_t i = 0; entries != nullptr && i < count; ++i) {
        CslLinkEntry& e = entries[i];
        if (!linked_kind(e.kind) || e.record == nullptr) continue;
        if (e.kind == CSL_LINK_PARTITION) static_cast<CslLinkPartition*>(e.record)->value88 = value;
        if (e.kind == CSL_LINK_NOTE) static_cast<CslLinkNote*>(e.record)->value88 = value;
        if (e.kind == CSL_LINK_FILE || e.kind == CSL_LINK_URL)
            static_cast<CslLinkFile*>(e.record)->value88 = value;
    }
    r.record = rec.next;
    return 0;
}

Status read_context_list(AnswerReader& r, std::int32_t* count, char*** strings, char** connection) {
    if (count == nullptr || strings == nullptr || connection == nullptr) return CSL_BAD_ITEM;
    *count = 0;
    *strings = nullptr;
    *connection = nullptr;
    // read_texts goes back only to the point behind the count record, so the position in front of
    // it is kept here.
    const std::uint32_t start = r.record;
    Record rec;
    if (Status rc = expect(r, kAnsContextCount, 4, rec); rc != 0) return rc;
    const std::int32_t n = load_le<std::int32_t>(rec.payload);
    r.record = rec.next;
    if (Status rc = read_texts(r, n, strings, connection); rc != 0) {
        r.record = start;
        return rc;
    }
    *count = n;
    // Set only on success; after a failure the count stays 0 and both pointers null.
    return 0;
}

Status read_link_records(AnswerReader& r, LinkAnswer& out) {
    // Reset without freeing, so the caller must have given back whatever out held.
    out = LinkAnswer{};
    const std::uint32_t start = r.record;
    // Everything is built here and handed to out at the very end, so a failed read leaves out
    // empty.
    LinkAnswer links;
    std::uint32_t announced = 0;
    // Each step runs only while rc is 0, so the first failure falls through to the single clean-up
    // below.
    Status rc = read_pair(r, &links.pair[0], &links.pair[1]);
    if (rc == 0) rc = read_link_count(r, &announced);
    // Every link takes bytes of the answer: a count it cannot hold is
    // refused before the array is made.
    if (rc == 0 && announced > r.length - r.record) rc = CSL_BAD_ANSWER;
    // With no links announced the array stays null, but the four kind records are still read and
    // must each have a count of 0.
    if (rc == 0 && announced > 0) {
        links.entries = static_cast<CslLinkEntry*>(alloc(announced * sizeof(CslLinkEntry)));
        if (links.entries == nullptr) rc = CSL_NO_MEMORY;
    }
    for (std::uint16_t kind = CSL_LINK_PARTITION; rc == 0 && kind <= CSL_LINK_URL; ++kind)
        rc = read_kind(r, kind, links.entries, announced, links.count);
    // A link still missing after the four kinds is taken to be the drill-through report. With 5
    // announced and groups of 2, 0, 1 and 1, count is 4, so the report goes to position 5 and
    // count becomes 5.
    if (rc == 0 && links.count < announced) {
        rc = read_drill_report(r, links.entries, announced, links.count + 1);
        if (rc == 0) ++links.count;
    }
    std::int32_t names = 0;
    if (rc == 0) {
        Record rec;
        rc = expect(r, kAnsNameCount, 4, rec);
        if (rc == 0) {
            names = load_le<std::int32_t>(rec.payload);
            r.record = rec.next;
        }
    }
    if (rc == 0) rc = read_member_names(r, links.entries, links.count, names, &links.members);
    // Set before the next read can fail, because free_link_answer frees the names by this count.
    if (rc == 0) links.member_count = names;
    if (rc == 0) rc = read_entry_value(r, links.entries, links.count);
    if (rc != 0) {
        free_link_answer(links);
        r.record = start;
        return rc;
    }
    // The pointers are copied, not the blocks: out owns them now, and links must not be freed as
    // well.
    out = links;
    return 0;
}

void free_link_answer(LinkAnswer& links) {
    // The array is as long as record 48 announced; entries past the filled
    // ones are empty.
    free_link_entries(links.entries, links.count);
    // The names are freed once, here, although each filled entry points to them; clearing the
    // entries leaves them alone.
    free_string_array(links.members, links.member_count);
    links = LinkAnswer{};
}

}  // namespace cvn::sheet
