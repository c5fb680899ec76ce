// Copies between the layer's cell link entries and the grid's links.
#include "link_table.hpp"

#include <cstring>

namespace cvn::grid {

namespace {

// Makes owned copies, so the result outlives the layer's list. A null list or a count of 0 or less
// gives no names.
std::vector<std::string> names_of(std::int32_t count, char* const* names) {
    std::vector<std::string> out;
    if (names == nullptr || count <= 0) return out;
    out.reserve(static_cast<std::size_t>(count));
    // A null name becomes an empty string rather than being skipped, so the names after it keep
    // their positions and the size still equals the count.
    for (std::int32_t i = 0; i < count; ++i) out.emplace_back(names[i] != nullptr ? names[i] : "");
    return out;
}

// A fixed field of a layer record as a C string (the layer terminates its
// fields; a full field is cut at its width here all the same).
template <std::size_t N>
void put_fixed(Field<N>& field, const char* text, std::size_t width) noexcept {
    char copy[N] = {};
    // At most N - 1 bytes are taken, so the zeroed buffer always ends in a NUL even when the
    // source has none. A source 80 wide going into a field of 80 gives 79 bytes and the NUL; one
    // 20 wide gives 20.
    std::memcpy(copy, text, width < N - 1 ? width : N - 1);
    put(field, copy);
}

// Turns one layer entry into a link that points to nothing of the layer's, so the entry can be
// freed straight afterwards.
Link convert(const CslLinkEntry& e, std::uint32_t number, std::int32_t member_count, char* const* members) {
    Link l;
    l.number = number;
    l.kind = e.kind;
    if (e.address_block != nullptr) std::memcpy(l.key.data(), e.address_block, l.key.size());
    // An entry without a record still becomes a link with its number, kind and key. Dropping it
    // would shift the numbers of the links after it.
    if (e.record == nullptr) return l;
    switch (e.kind) {
        case CSL_LINK_PARTITION: {
            const auto* p = static_cast<const CslLinkPartition*>(e.record);
            put(l.partition_text, p->server);
            put(l.area, p->unused);
            put(l.application, p->application);
            put(l.database, p->database);
            put(l.user, p->user);
            put(l.password, p->password);
            // The member names come from the one list shared by the cell's entries, and each link
            // takes its own copy.
            l.members = names_of(member_count, members);
            break;
        }
        case CSL_LINK_NOTE: {
            const auto* n = static_cast<const CslLinkNote*>(e.record);
            l.object_number = static_cast<std::uint32_t>(n->header0);
            put_fixed(l.note, n->note, sizeof n->note);
            put_fixed(l.creator, n->creator, sizeof n->creator);
            l.members = names_of(member_count, members);
            break;
        }
        case CSL_LINK_FILE:
        case CSL_LINK_URL: {
            const auto* f = static_cast<const CslLinkFile*>(e.record);
            l.object_number = static_cast<std::uint32_t>(f->header0);
            put_fixed(l.name, f->path, sizeof f->path);
            put_fixed(l.description, f->description, sizeof f->description);
            put_fixed(l.creator, f->creator, sizeof f->creator);
            l.members = names_of(member_count, members);
            break;
        }
        case CSL_LINK_DRILL_THROUGH: {
            const auto* d = static_cast<const CslLinkDrillThrough*>(e.record);
            l.object_number = static_cast<std::uint32_t>(d->zero0);
            // The three texts of a report use the general fields: its description goes into name,
            // its service into description and its server into creator. Code that reads these
            // fields must look at the kind first.
            put_fixed(l.name, d->description, sizeof d->description);
            put_fixed(l.description, d->service, sizeof d->service);
            put_fixed(l.creator, d->server, sizeof d->server);
            l.report_flags = d->one;
            // A report brings its own strings, so the cell's shared member list is not used for
            // it.
            l.members = names_of(d->context_count, d->context_strings);
            if (d->connection != nullptr) l.connection = d->connection;
            break;
        }
        default:
            break;
    }
    return l;
}

// Overwrites up to the first NUL. The volatile pointer keeps the compiler from dropping writes to
// memory that is about to be freed.
void wipe(char* text) noexcept {
    if (text == nullptr) return;
    volatile char* w = text;
    while (*w != '\0') *w++ = '\0';
}

}  // namespace

Link::~Link() {
    // Wipes the full width of the field. Link declares its copy operations and so has no implicit
    // move: when a vector of links grows, the elements are copied and the old ones pass through
    // here.
    volatile char* w = password.data();
    for (std::size_t i = 0; i < password.size(); ++i) w[i] = '\0';
}

// Entry i becomes link i + 1, which is how a caller's number later finds its place in the table. A
// null array gives an empty table.
LinkTable convert_links(const CslLinkEntry* entries, std::uint32_t count, std::int32_t member_count,
                        char* const* members) {
    LinkTable table;
    if (entries == nullptr) return table;
    table.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        table.push_back(convert(entries[i], i + 1, member_count, members));
    return table;
}

void free_layer_links(CslLinkEntry* entries, std::uint32_t count, std::int32_t member_count,
                      char** members) noexcept {
    // Frees inside out: the texts a record points to, then the record and key, then the array.
    // Reversing this would read pointers from freed memory.
    for (std::uint32_t i = 0; entries != nullptr && i < count; ++i) {
        CslLinkEntry& e = entries[i];
        if (e.kind == CSL_LINK_PARTITION && e.record != nullptr) {
            auto* p = static_cast<CslLinkPartition*>(e.record);
            // The password must be overwritten before the loop below gives its memory back.
            wipe(p->password);
            for (char* s : {p->server, p->unused, p->application, p->database, p->user, p->password})
                (void)CSLFree(s);
        } else if (e.kind == CSL_LINK_DRILL_THROUGH && e.record != nullptr) {
            auto* d = static_cast<CslLinkDrillThrough*>(e.record);
            for (std::int32_t k = 0; d->context_strings != nullptr && k < d->context_count; ++k)
                (void)CSLFree(d->context_strings[k]);
            (void)CSLFree(d->context_strings);
            (void)CSLFree(d->connection);
        }
        (void)CSLFree(e.record);
        (void)CSLFree(e.address_block);
    }
    (void)CSLFree(entries);
    // One list for all the entries of the cell.
    for (std::int32_t i = 0; members != nullptr && i < member_count; ++i) (void)CSLFree(members[i]);
    (void)CSLFree(members);
}

Link link_of(const CvnGAnnexedObject& desc, const char* creator) {
    Link l;
    l.kind = desc.kind;
    l.object_number = desc.object_number;
    put(l.creator, creator);
    // The kind chooses which part of desc.text is read: the note for a note, the file part for
    // anything else. The caller must have checked the kind.
    if (desc.kind == CVNG_LINK_NOTE) {
        put_fixed(l.note, desc.text.note, sizeof desc.text.note);
    } else {
        put_fixed(l.name, desc.text.file.name, sizeof desc.text.file.name);
        put_fixed(l.description, desc.text.file.description, sizeof desc.text.file.description);
    }
    return l;
}

// Builds the entry mostly from pointers into the link, so the link must outlive this object and
// its texts and members must not change meanwhile.
LayerLink::LayerLink(Link& link) {
    entry_.kind = link.kind;
    entry_.address_block = link.key.data();
    for (std::string& m : link.members) members_.push_back(m.data());
    members_.push_back(nullptr);
    // The address is taken only after the last push_back, because a growing vector moves its
    // storage. The null pushed last marks the end of the list.
    char** names = members_.data();
    switch (link.kind) {
        case CSL_LINK_PARTITION:
            partition_.server = link.partition_text.data();
            partition_.unused = link.area.data();
            partition_.application = link.application.data();
            partition_.database = link.database.data();
            partition_.user = link.user.data();
            partition_.password = link.password.data();
            partition_.members = names;
            entry_.record = &partition_;
            break;
        case CSL_LINK_NOTE:
            note_.header0 = static_cast<std::int32_t>(link.object_number);
            // The field's whole width is copied, not just its text, so the grid's field must be at
            // least as wide as the layer's.
            std::memcpy(note_.note, link.note.data(), sizeof note_.note);
            std::memcpy(note_.creator, link.creator.data(), sizeof note_.creator);
            note_.members = names;
            entry_.record = &note_;
            break;
        case CSL_LINK_FILE:
        case CSL_LINK_URL:
            file_.header0 = static_cast<std::int32_t>(link.object_number);
            std::memcpy(file_.path, link.name.data(), sizeof file_.path);
            std::memcpy(file_.description, link.description.data(), sizeof file_.description);
            std::memcpy(file_.creator, link.creator.data(), sizeof file_.creator);
            file_.members = names;
            entry_.record = &file_;
            break;
        // Other kinds, such as a drill-through report, leave the entry's record null.
        default:
            break;
    }
}

// Note and file records keep the number in their own heads. For a partition this reads the unused
// file record, which gives 0.
std::uint32_t LayerLink::object_number() const noexcept {
    if (entry_.kind == CSL_LINK_NOTE) return static_cast<std::uint32_t>(note_.header0);
    return static_cast<std::uint32_t>(file_.header0);
}

}  // namespace cvn::grid
