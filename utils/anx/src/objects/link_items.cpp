// Link records to listable items and descriptors to new cell link entries.
#include "link_items.hpp"

#include <algorithm>
#include <cstring>

#include "cvnapi_instance.h"
#include "mbtext32.h"

namespace cvn::anx {

// unique_ptr skips its deleter for null, but free_entry calls this directly and may pass a null
// record, hence the test.
void InstanceFree::operator()(void* block) const {
    if (block != nullptr) (void)CvnFree(instance, block);
}

Block alloc_block(CVN_HINSTANCE instance, std::size_t size) {
    void* p = nullptr;
    // The size is tested before it is narrowed to 32 bits; otherwise 2^32 + 81 would ask for 81
    // bytes and the memset below would run far past them.
    if (size > UINT32_MAX || CvnAlloc(instance, static_cast<std::uint32_t>(size), &p) != 0 || p == nullptr)
        return Block(nullptr, InstanceFree{instance});
    // Callers rely on the zeros: fill_descriptor and build_entry set only some fields and leave
    // the rest as they are here.
    std::memset(p, 0, size);
    return Block(p, InstanceFree{instance});
}

std::string cut_chars(std::string_view s, std::size_t max_chars, std::size_t max_bytes) {
    const std::string text(s);  // NUL-terminated: stepping stops at its end
    std::size_t at = 0;
    for (std::size_t n = 0; n < max_chars && at < text.size(); ++n) {
        const auto len = static_cast<std::size_t>(GCByteLength(0, text.c_str() + at, 0));
        // Both limits count whole characters. With two-byte characters and max_bytes 3, the first
        // brings at to 2, the second would reach 4, and the result is 2 bytes.
        if (at + len > max_bytes) break;  // the character would not fit whole
        at += len;
    }
    // A text that ends in the middle of a character can step at beyond its end, so the cut is held
    // to the text's size.
    return text.substr(0, std::min(at, text.size()));
}

// Returns a view into the field itself, so it lasts only as long as the field does. The search
// stops at size, which lets a completely filled field without a NUL be read whole.
std::string_view field_text(const char* field, std::size_t size) {
    if (field == nullptr) return {};
    const void* nul = std::memchr(field, 0, size);
    return {field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size};
}

namespace {

// A text from outside of unknown length (a pointer in a link record), read
// no further than max_chars characters can reach.
std::string pointer_text(const char* p, std::size_t max_chars) {
    if (p == nullptr) return {};
    // Allows four bytes for each character: a limit of 80 characters looks for the NUL in at most
    // 320 bytes.
    return cut_chars(field_text(p, max_chars * 4), max_chars);
}

}  // namespace

// Size must be at least 1, since size - 1 is the byte limit that keeps room for the NUL. The byte
// limit can bite before the character limit: an 81-byte field holds 80 ASCII characters but only
// 40 two-byte ones. Bytes after the NUL are not cleared.
void put_text(char* field, std::size_t size, std::string_view text, std::size_t max_chars) {
    const std::string t = cut_chars(text, max_chars, size - 1);
    std::memcpy(field, t.data(), t.size());
    field[t.size()] = '\0';
}

std::string join_member_names(const CvnAnxDescriptor& d, std::string_view separator) {
    std::string out;
    for (std::uint32_t i = 0; d.member_names != nullptr && i < d.member_count; ++i) {
        if (i > 0) out += separator;
        out += field_text(d.member_names[i], CVN_ANX_MEMBER_LEN);
    }
    return out;
}

std::int32_t copy_member_names(CVN_HINSTANCE instance, char* const* names, std::uint16_t count, Block& out) {
    // Emptied before anything can fail, so an empty out means either no names or no memory; only
    // the returned status tells them apart.
    out = Block(nullptr, InstanceFree{instance});
    if (names == nullptr || count == 0) return kAnxOk;
    // Multiplied as size_t; the largest count, 65535, needs 5,308,335 bytes, which alloc_block
    // accepts.
    Block block = alloc_block(instance, std::size_t{count} * CVN_ANX_MEMBER_LEN);
    if (!block) return kAnxNoMemory;
    char* slots = static_cast<char*>(block.get());
    // A null name leaves an empty slot instead of being skipped, so slot i still belongs to name
    // i.
    for (std::size_t i = 0; i < count; ++i)
        put_text(slots + i * CVN_ANX_MEMBER_LEN, CVN_ANX_MEMBER_LEN, pointer_text(names[i], kMemberChars),
                 kMemberChars);
    out = std::move(block);
    return kAnxOk;
}

namespace {

// Fills the descriptor from the entry's record; false for a kind that is
// not listed (or an entry without a record). members is the record's array
// of the cell's member names, as many as the caller's member count.
bool fill_descriptor(const CslLinkEntry& e, CvnAnxDescriptor& d, char* const*& members) {
    if (e.record == nullptr) return false;
    switch (e.kind) {
        case CSL_LINK_PARTITION: {
            const auto* r = static_cast<const CslLinkPartition*>(e.record);
            d.kind = kObjPartition;
            put_text(text_area(d), kTextField, pointer_text(r->server, kTextChars), kTextChars);
            put_text(d.user, sizeof d.user, pointer_text(r->user, sizeof d.user - 1), sizeof d.user - 1);
            d.modified = 0;
            // Only the low 16 bits are kept: 0x12345 becomes 0x2345.
            d.attributes = static_cast<std::uint16_t>(r->value88 & 0xFFFF);
            members = r->members;
            return true;
        }
        case CSL_LINK_NOTE: {
            const auto* r = static_cast<const CslLinkNote*>(e.record);
            d.kind = kObjNote;
            put_text(d.user, sizeof d.user, field_text(r->creator, sizeof r->creator), sizeof d.user - 1);
            put_text(text_area(d), kTextField, field_text(r->note, sizeof r->note), kTextChars);
            d.modified = static_cast<std::uint32_t>(r->header0);
            d.attributes = static_cast<std::uint16_t>(r->value88 & 0xFFFF);
            d.storage_flags = static_cast<std::uint16_t>(r->header4);
            members = r->members;
            return true;
        }
        case CSL_LINK_FILE:
        case CSL_LINK_URL: {
            const auto* r = static_cast<const CslLinkFile*>(e.record);
            d.kind = e.kind == CSL_LINK_FILE ? kObjFile : kObjUrl;
            put_text(d.user, sizeof d.user, field_text(r->creator, sizeof r->creator), sizeof d.user - 1);
            put_text(text_area(d), 512, field_text(r->path, sizeof r->path), 511);
            // The description starts at byte 512 of the text area, right behind the path field, so
            // neither text can run into the other.
            put_text(description_area(d), 80, field_text(r->description, sizeof r->description), 79);
            d.modified = static_cast<std::uint32_t>(r->header0);
            d.attributes = static_cast<std::uint16_t>(r->value88 & 0xFFFF);
            d.storage_flags = static_cast<std::uint16_t>(r->header4);
            members = r->members;
            return true;
        }
        case CSL_LINK_DRILL_THROUGH: {
            const auto* r = static_cast<const CslLinkDrillThrough*>(e.record);
            d.kind = kObjDrillThrough;
            // The fields change meaning for this kind: user holds the server, the text area the
            // report's description, and the description area the service.
            put_text(d.user, sizeof d.user, field_text(r->server, sizeof r->server), sizeof d.user - 1);
            put_text(text_area(d), 512, field_text(r->description, sizeof r->description), 511);
            put_text(description_area(d), 80, field_text(r->service, sizeof r->service), 79);
            d.modified = static_cast<std::uint32_t>(r->zero0);
            d.attributes = static_cast<std::uint16_t>(r->one & 0xFFFF);
            // The member texts the report carries (its context count and
            // strings) are the report's own; they neither count nor limit
            // the cell's member names listed with it.
            members = r->members;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

std::int32_t build_items(CVN_HINSTANCE instance, const CslLinkEntry* entries, std::size_t count,
                         std::uint16_t member_count, LinkItems& out) {
    out.clear();
    // Items gather in a local list and reach out only at the end. An early return destroys the
    // list, and with it each block built so far.
    LinkItems items;
    for (std::size_t i = 0; entries != nullptr && i < count; ++i) {
        const CslLinkEntry& e = entries[i];
        Block desc = alloc_block(instance, sizeof(CvnAnxDescriptor));
        if (!desc) return kAnxNoMemory;
        auto* d = static_cast<CvnAnxDescriptor*>(desc.get());
        char* const* members = nullptr;
        // The skipped entry's descriptor block is freed by its Block as the loop goes on.
        if (!fill_descriptor(e, *d, members)) continue;  // not a listed kind
        auto item = std::make_unique<AnxLinkItem>();
        item->kind = static_cast<std::int16_t>(d->kind);
        item->address = alloc_block(instance, kAddressBytes);
        if (!item->address) return kAnxNoMemory;
        // An entry without an address keeps the zeros from alloc_block. The address is then held
        // twice, in the item's own block and inside the descriptor.
        if (e.address_block != nullptr) std::memcpy(item->address.get(), e.address_block, kAddressBytes);
        std::memcpy(&d->address, item->address.get(), kAddressBytes);
        if (copy_member_names(instance, members, member_count, item->names) != kAnxOk) return kAnxNoMemory;
        d->member_count = item->names ? member_count : 0;
        // The descriptor only borrows the names; item->names owns them. The two must stay together
        // in the item, or this pointer dangles.
        d->member_names = static_cast<char(*)[CVN_ANX_MEMBER_LEN]>(item->names.get());
        item->descriptor = std::move(desc);
        // Skipped kinds make positions differ: a note, an unlisted kind and a URL give two items,
        // with entry 0 and 2. Use this index, not the item's position, to get back to the caller's
        // array.
        item->entry = i;
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return kAnxOk;
}

std::unique_ptr<AnxLinkItem> item_from_descriptor(CVN_HINSTANCE instance, const CvnAnxDescriptor& desc) {
    auto item = std::make_unique<AnxLinkItem>();
    item->kind = static_cast<std::int16_t>(desc.kind);
    item->address = alloc_block(instance, kAddressBytes);
    item->descriptor = alloc_block(instance, sizeof(CvnAnxDescriptor));
    // When just one allocation succeeded, destroying the item frees it.
    if (!item->address || !item->descriptor) return nullptr;
    std::memcpy(item->address.get(), &desc.address, kAddressBytes);
    CvnAnxDescriptor* d = item->desc();
    std::memcpy(d, &desc, sizeof desc);
    // The memcpy also brought over the caller's names pointer. It is cleared so that the item
    // never refers to names it does not own, and set again only once they are copied.
    d->member_count = 0;
    d->member_names = nullptr;
    // A count above 65535 is taken as no names, which bounds the block size below.
    if (desc.member_names != nullptr && desc.member_count > 0 && desc.member_count <= UINT16_MAX) {
        const std::size_t size = std::size_t{desc.member_count} * CVN_ANX_MEMBER_LEN;
        item->names = alloc_block(instance, size);
        if (!item->names) return nullptr;
        // Copies the slots as they are, without cutting again, so the source must really hold
        // count x 81 bytes.
        std::memcpy(item->names.get(), desc.member_names, size);
        d->member_count = desc.member_count;
        d->member_names = static_cast<char(*)[CVN_ANX_MEMBER_LEN]>(item->names.get());
    }
    return item;
}

// Carries over only the user and the texts. The descriptor's address, member names, modified time,
// attributes and storage flags are not copied, so those parts of the new blocks stay zero.
std::int32_t build_entry(CVN_HINSTANCE instance, const CvnAnxDescriptor& desc, CslLinkEntry** out) {
    Block entry = alloc_block(instance, sizeof(CslLinkEntry));
    Block address = alloc_block(instance, kAddressBytes);
    if (!entry || !address) return kAnxNoMemory;
    const char* text = reinterpret_cast<const char*>(&desc.text);
    const std::string_view user = field_text(desc.user, sizeof desc.user);
    Block record(nullptr, InstanceFree{instance});
    std::uint16_t kind = 0;
    if (desc.kind == kObjNote) {
        record = alloc_block(instance, sizeof(CslLinkNote));
        if (!record) return kAnxNoMemory;
        auto* r = static_cast<CslLinkNote*>(record.get());
        kind = CSL_LINK_NOTE;
        put_text(r->creator, sizeof r->creator, user, 30);
        put_text(r->note, sizeof r->note, field_text(text, kTextField), kTextChars);
    } else if (desc.kind == kObjFile || desc.kind == kObjUrl) {
        record = alloc_block(instance, sizeof(CslLinkFile));
        if (!record) return kAnxNoMemory;
        auto* r = static_cast<CslLinkFile*>(record.get());
        kind = desc.kind == kObjFile ? CSL_LINK_FILE : CSL_LINK_URL;
        put_text(r->creator, sizeof r->creator, user, 30);
        put_text(r->path, sizeof r->path, field_text(text, 512), 511);
        // Reads the same layout that fill_descriptor writes: path in the first 512 bytes,
        // description in the 80 after them.
        put_text(r->description, sizeof r->description, field_text(text + 512, 80), 79);
    }
    auto* e = static_cast<CslLinkEntry*>(entry.get());
    e->kind = kind;
    // Ownership passes to the entry only after every allocation has succeeded; up to here the
    // Blocks free everything on an early return. From now on free_entry has to release all three.
    e->address_block = static_cast<std::uint8_t*>(address.release());
    e->record = record.release();
    *out = static_cast<CslLinkEntry*>(entry.release());
    return kAnxOk;
}

void free_entry(CVN_HINSTANCE instance, CslLinkEntry* entry) {
    if (entry == nullptr) return;
    InstanceFree f{instance};
    // The entry goes last, because the two pointers are read out of it.
    f(entry->address_block);
    f(entry->record);
    f(entry);
}

}  // namespace cvn::anx
