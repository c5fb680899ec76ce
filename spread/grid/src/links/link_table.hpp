// The grid's copies of a cell's links: the link table a drill or link
// leaves in the grid, and the current link an operation on one link works
// on. They are the grid's own records, made from the layer's cell link
// entries; what goes back to the layer is a cell link entry built from
// them for the one call.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cvngrid.h"
#include "cvnsheet.h"

namespace cvn::grid {

// A text field of a link record: a text cut to its width less the NUL.
template <std::size_t N>
using Field = std::array<char, N>;

struct Link {
    std::uint32_t number = 0;  // from 1
    std::uint16_t kind = 0;
    // The layer's identification of the link, handed back to it to fetch,
    // update or delete the object (zero for a new object).
    std::array<std::uint8_t, 32> key{};
    // The u32 at the head of a note's, file's, URL's or report's record:
    // the number the server gave the object (the annex library shows it as
    // the object's modification time).
    std::uint32_t object_number = 0;
    // Linked partition: its six texts in the layer's order.
    Field<80> partition_text{};
    Field<31> area{};
    Field<9> application{};
    Field<9> database{};
    Field<31> user{};
    Field<101> password{};
    // Note (text, creator); file or URL (name, description, creator);
    // drill-through report (text, service, server).
    Field<600> note{};
    Field<512> name{};
    Field<80> description{};
    Field<31> creator{};
    std::int32_t report_flags = 0;
    // The member names that define the data cell (kinds 1 to 4), or the
    // report's member strings (kind 5).
    std::vector<std::string> members;
    std::string connection;  // kind 5

    Link() = default;
    Link(const Link&) = default;
    Link& operator=(const Link&) = default;
    ~Link();  // the partition's password wiped
};

// Copies text into the field, cut to fit with its NUL.
template <std::size_t N>
void put(Field<N>& field, const char* text) noexcept {
    field.fill('\0');
    if (text == nullptr) return;
    std::size_t n = 0;
    while (n + 1 < N && text[n] != '\0') ++n;
    for (std::size_t i = 0; i < n; ++i) field[i] = text[i];
}

// The table of a drill or link, numbered from 1 (empty: no table).
using LinkTable = std::vector<Link>;

// The layer's cell link entries turned into the grid's links. The data
// cell's member names go with kinds 1 to 4. Throws std::bad_alloc.
LinkTable convert_links(const CslLinkEntry* entries, std::uint32_t count, std::int32_t member_count,
                        char* const* members);

// Frees what cslBeginDrill handed over: each entry's key, record and its
// texts, the array, and the member-name list the entries share (once).
void free_layer_links(CslLinkEntry* entries, std::uint32_t count, std::int32_t member_count,
                      char** members) noexcept;

// A new note, file or URL link from the caller's description, with creator
// as its creator and a zero key.
Link link_of(const CvnGAnnexedObject& desc, const char* creator);

// The layer's view of one link for the length of one call: an entry whose
// key block and record point into this object. Kinds 1 to 4.
class LayerLink {
public:
    explicit LayerLink(Link& link);
    LayerLink(const LayerLink&) = delete;
    LayerLink& operator=(const LayerLink&) = delete;
    ~LayerLink() = default;
    CslLinkEntry* entry() noexcept { return &entry_; }
    // What the layer wrote back into the record's head (a new object's
    // number).
    std::uint32_t object_number() const noexcept;

private:
    CslLinkEntry entry_{};
    CslLinkPartition partition_{};
    CslLinkNote note_{};
    CslLinkFile file_{};
    std::vector<char*> members_;
};

}  // namespace cvn::grid
