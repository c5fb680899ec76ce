// The listable objects of a cell's link entries and back: each link entry
// the layer hands in becomes an AnxLinkItem (its own copy of the 32-byte
// address and a descriptor filled from the link record), and a descriptor
// of a newly attached object becomes a new cell link entry. Every block is
// allocated through the API instance, so that the caller can free what it
// is handed with CvnFree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cvnapi_annex.h"
#include "cvnapi_base.h"
#include "cvnsheet_records.h"

namespace cvn::anx {

// Message numbers of the library.
inline constexpr std::int32_t kAnxOk = 0;
inline constexpr std::int32_t kAnxNoMemory = 1001023;

// Annexed object kinds of the descriptor.
inline constexpr std::uint16_t kObjNote = 0;
inline constexpr std::uint16_t kObjFile = 1;
inline constexpr std::uint16_t kObjUrl = 2;
inline constexpr std::uint16_t kObjPartition = 1000;
inline constexpr std::uint16_t kObjDrillThrough = 1100;

inline constexpr std::size_t kAddressBytes = 32;
inline constexpr std::size_t kMemberChars = 80;  // of each member name; slots are 81 bytes

// A block allocated through the instance, freed through it.
struct InstanceFree {
    CVN_HINSTANCE instance = nullptr;
    void operator()(void* block) const;
};
using Block = std::unique_ptr<void, InstanceFree>;
// A zero-filled block of size bytes; empty when the allocator refuses.
Block alloc_block(CVN_HINSTANCE instance, std::size_t size);

// The text s cut to at most max_chars characters and max_bytes bytes,
// never inside a character.
std::string cut_chars(std::string_view s, std::size_t max_chars, std::size_t max_bytes = SIZE_MAX);
// The NUL-terminated text of a fixed field (all of it when it has no NUL).
std::string_view field_text(const char* field, std::size_t size);

// Copies the text, cut to max_chars whole characters that fit with the
// NUL, into a field of size bytes.
void put_text(char* field, std::size_t size, std::string_view text, std::size_t max_chars);

// The descriptor's text area: a note's whole text (600 bytes, 599
// characters at most), else a text of 512 bytes (a path or URL) followed
// by a description of 80 (79 characters at most).
inline constexpr std::size_t kTextField = sizeof(CvnAnnexText);
inline constexpr std::size_t kTextChars = 599;
inline constexpr std::size_t kPathField = 512;
inline constexpr std::size_t kPathChars = 511;
inline constexpr std::size_t kDescriptionField = 80;
inline constexpr std::size_t kDescriptionChars = 79;
inline char* text_area(CvnAnxDescriptor& d) {
    return reinterpret_cast<char*>(&d.text);
}
inline const char* text_area(const CvnAnxDescriptor& d) {
    return reinterpret_cast<const char*>(&d.text);
}
inline char* description_area(CvnAnxDescriptor& d) {
    return text_area(d) + kPathField;
}
inline const char* description_area(const CvnAnxDescriptor& d) {
    return text_area(d) + kPathField;
}

// The descriptor's member names joined by the separator.
std::string join_member_names(const CvnAnxDescriptor& d, std::string_view separator);

struct AnxLinkItem {
    std::int16_t kind = 0;
    std::size_t entry = SIZE_MAX;  // the caller's entry it was built from; none for a new object
    Block address;                 // 32 bytes
    Block descriptor;              // CvnAnxDescriptor
    Block names;                   // member count x 81 bytes, or none
    std::uint8_t* address_bytes() const { return static_cast<std::uint8_t*>(address.get()); }
    CvnAnxDescriptor* desc() const { return static_cast<CvnAnxDescriptor*>(descriptor.get()); }
};
using LinkItems = std::vector<std::unique_ptr<AnxLinkItem>>;

// Copies count member names into a block of count x 81 bytes (80
// characters of each at most). An empty block for no names or count 0.
// Returns kAnxNoMemory when the block cannot be had.
std::int32_t copy_member_names(CVN_HINSTANCE instance, char* const* names, std::uint16_t count, Block& out);

// One item per entry of a known link kind, in order; other kinds are
// skipped. Each lists member_count names of its record's member names (the
// cell's, as many as the caller's count; a drill-through report's own
// member texts do not count). On kAnxNoMemory out is empty and nothing
// built is left.
std::int32_t build_items(CVN_HINSTANCE instance, const CslLinkEntry* entries, std::size_t count,
                         std::uint16_t member_count, LinkItems& out);

// An item of a descriptor (a new object): its own address, descriptor and
// a copy of the count x 81-byte member names. Null when memory runs out.
std::unique_ptr<AnxLinkItem> item_from_descriptor(CVN_HINSTANCE instance, const CvnAnxDescriptor& desc);

// A new cell link entry for a note, file or URL descriptor: the entry, a
// zero address (the create-link function fills it) and the link record,
// all zero-filled before filling. The entry and its two blocks are
// allocated through the instance; on kAnxNoMemory *out is unchanged and
// nothing is left. Only these three kinds are ever attached; any other
// gives an entry of link kind 0 with an address and no record.
std::int32_t build_entry(CVN_HINSTANCE instance, const CvnAnxDescriptor& desc, CslLinkEntry** out);
// Frees an entry made by build_entry with its address and record.
void free_entry(CVN_HINSTANCE instance, CslLinkEntry* entry);

}  // namespace cvn::anx
