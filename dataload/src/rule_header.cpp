// The rule header section (3005) of a rules file, versions 1 and 2, its
// release, the data-preparation section's skip and quote stripping.
#include <cerrno>
#include <cstring>
#include <type_traits>

#include "cvnshare_rules.h"
#include "share_internal.hpp"

using namespace cvn::share;

namespace {

// Smallest stored forms, for checking counts against the bytes left.
constexpr std::uint64_t kMinText = 2;
// A two-byte number plus an empty text: 2 + kMinText = 4 bytes for the shortest entry
// read_numbered can meet.
constexpr std::uint64_t kMinNumberedName = 4;
// The build method word plus the name and parent texts at their shortest: 2 + 2 + 2 = 6 bytes. It
// must follow read_dim_v1 if that layout changes.
constexpr std::uint64_t kMinDimV1 = 6;
// Comes to 46 bytes: 17 fixed fields in read_dim_v2 and the counts of its two numbered lists make
// 19 two-byte items, LowByte fields included, and name, parent, currency_member and
// conversion_member are the 4 texts. A field added to or dropped from read_dim_v2 changes this
// sum; too high a value would refuse valid files.
constexpr std::uint64_t kMinDimV2 = 19 * 2 + 4 * kMinText;

// n texts into an array of name entries.
cvn::Status read_name_array(FileCursor& in, CvnShrRuleHeader& h) {
    std::uint16_t n = 0;
    if (Status s = in.read(n); !s.ok()) return s;
    // Checked before the allocation, so a damaged count fails here rather than sizing a large
    // array. A count of 1000 needs at least 2000 bytes left.
    if (Status s = in.need(n, kMinText); !s.ok()) return s;
    // An empty list allocates nothing and leaves names null and name_count zero, as the zeroed
    // header had them.
    if (n == 0) return 0;
    Block<CvnShrNameEntry> names;
    if (Status s = alloc_zeroed(in.session(), sizeof(CvnShrNameEntry) * n, names); !s.ok()) return s;
    // Linked at once: a failure further on leaves the texts read so far to
    // the header's free.
    h.names = names.release();
    // Set to the full n before any text is read. The array is zeroed, so entries not reached after
    // a failure hold null, not garbage, when the header's free walks the count.
    h.name_count = n;
    for (std::uint16_t i = 0; i < n; ++i) {
        if (Status s = in.text_field([&](char* t) { h.names[i].text = t; }); !s.ok()) return s;
    }
    return 0;
}

// The skip name list: n texts of at most 80 bytes each, appended in order.
cvn::Status read_skip_names(FileCursor& in, CvnShrRuleHeader& h) {
    std::uint16_t n = 0;
    if (Status s = in.read(n); !s.ok()) return s;
    if (Status s = in.need(n, kMinText); !s.ok()) return s;
    // Remembers the last node so that appending keeps file order without walking the list.
    CvnShrSkipName* tail = nullptr;
    for (std::uint16_t i = 0; i < n; ++i) {
        // The text stays owned by its Block until a node exists to hold it, so a failed node
        // allocation does not strand it.
        Block<char> text;
        if (Status s = in.text(text, CVNSHR_SKIP_NAME_MAX); !s.ok()) return s;
        Block<CvnShrSkipName> held;
        if (Status s = alloc_zeroed(in.session(), sizeof(CvnShrSkipName), held); !s.ok()) return s;
        CvnShrSkipName* node = held.release();
        node->text = text.release();
        // The first node becomes the list head, later ones hang off the tail. The node is zeroed,
        // so its null next already ends the list, and linking it inside the loop makes a partly
        // read list reachable from the header.
        if (tail == nullptr) {
            h.skip_names = node;
        } else {
            tail->next = node;
        }
        tail = node;
    }
    return 0;
}

// n entries {u16 number, text} into a new array.
// The count and array go to the entry through the setter.
template <class Store>
cvn::Status read_numbered(FileCursor& in, Store store) {
    std::uint16_t n = 0;
    if (Status s = in.read(n); !s.ok()) return s;
    if (Status s = in.need(n, kMinNumberedName); !s.ok()) return s;
    // The setter is not called for an empty list, so the entry keeps its zero count and null
    // array.
    if (n == 0) return 0;
    Block<CvnShrNumberedName> held;
    if (Status s = alloc_zeroed(in.session(), sizeof(CvnShrNumberedName) * n, held); !s.ok()) return s;
    CvnShrNumberedName* names = held.release();
    // Runs before the entries are filled, so that if a read below fails, the array and the names
    // read so far already belong to the dimension entry and go with it in free_dim.
    store(n, names);
    for (std::uint16_t i = 0; i < n; ++i) {
        if (Status s = in.field<std::int16_t>([&](auto v) { names[i].number = v; }); !s.ok()) return s;
        if (Status s = in.text_field([&](char* t) { names[i].name = t; }); !s.ok()) return s;
    }
    return 0;
}

// A name text with its surrounding quotes stripped, handed to `store` to
// link into its field.
template <class Store>
cvn::Status read_name_stripped(FileCursor& in, Store store) {
    // The quotes are removed by shifting characters inside the same buffer, so t still points at
    // the start of its allocation and can be freed later. A name with an opening quote but no
    // closing one is not an error here: the strip result is dropped and the text is stored
    // unchanged.
    return in.text_field([&](char* t) {
        (void)nxShrStripQuotes(&t);
        store(t);
    });
}

// Reads follow the stored order of a version 2 entry, so moving a line shifts the meaning of
// everything after it. Name and parent lose their quotes; the currency and conversion members are
// kept as stored. Each value goes straight into d, which the header already owns, so an early
// return loses nothing.
cvn::Status read_dim_v2(FileCursor& in, CvnShrDimEntry& d) {
    if (Status s = read_name_stripped(in, [&](char* t) { d.name = t; }); !s.ok()) return s;
    if (Status s = in.field<std::int16_t>([&](auto v) { d.build_method = v; }); !s.ok()) return s;
    if (Status s = read_name_stripped(in, [&](char* t) { d.parent = t; }); !s.ok()) return s;
    if (Status s = in.field<std::int16_t>([&](auto v) { d.update_mode = v; }); !s.ok()) return s;
    if (Status s = in.field<std::int16_t>([&](auto v) { d.move_option = v; }); !s.ok()) return s;
    if (Status s = in.field<LowByte>([&](auto v) { d.allow_property_changes = v; }); !s.ok()) return s;
    if (Status s = in.field<LowByte>([&](auto v) { d.allow_formula_changes = v; }); !s.ok()) return s;
    if (Status s = in.field<LowByte>([&](auto v) { d.no_share = v; }); !s.ok()) return s;
    if (Status s = in.field<std::int16_t>([&](auto v) { d.sort_order = v; }); !s.ok()) return s;
    if (Status s = in.field<LowByte>([&](auto v) { d.add_dimension = v; }); !s.ok()) return s;
    if (Status s = in.field<LowByte>([&](auto v) { d.update_dimension = v; }); !s.ok()) return s;
    if (Status s = in.field<std::int16_t>([&](auto v) { d.dimension_type = v; }); !s.ok()) return s;
    if (Status s = in.text_field([&](char* t) { d.currency_member = t; }); !s.ok()) return s;
    if (Status s = in.field<std::int16_t>([&](auto v) { d.after_share_value = v; }); !s.ok()) return s;
    if (Status s = in.field<std::int16_t>([&](auto v) { d.share_option = v; }); !s.ok()) return s;
    if (Status s = in.field<std::int16_t>([&](auto v) { d.accounts_a = v; }); !s.ok()) return s;
    if (Status s = in.field<std::int16_t>([&](auto v) { d.accounts_b = v; }); !s.ok()) return s;
    if (Status s = in.field<std::int16_t>([&](auto v) { d.conversion_type = v; }); !s.ok()) return s;
    if (Status s = in.text_field([&](char* t) { d.conversion_member = t; }); !s.ok()) return s;
    if (Status s = in.field<std::int16_t>([&](auto v) { d.flag_e = v; }); !s.ok()) return s;
    if (Status s = in.field<LowByte>([&](auto v) { d.flag_t = v; }); !s.ok()) return s;
    const auto gen_names = [&d](std::uint16_t n, CvnShrNumberedName* names) {
        d.gen_name_count = n;
        d.gen_names = names;
    };
    const auto level_names = [&d](std::uint16_t n, CvnShrNumberedName* names) {
        d.level_name_count = n;
        d.level_names = names;
    };
    // The generation list comes before the level list in the file. Both have the same form, so
    // swapping the two calls would read without error and file the names under the wrong heading.
    if (Status s = read_numbered(in, gen_names); !s.ok()) return s;
    return read_numbered(in, level_names);
}

// In version 1 the build method precedes the name, the reverse of read_dim_v2. The other fields of
// the entry are not stored in this version and stay zero.
cvn::Status read_dim_v1(FileCursor& in, CvnShrDimEntry& d) {
    if (Status s = in.field<std::int16_t>([&](auto v) { d.build_method = v; }); !s.ok()) return s;
    if (Status s = read_name_stripped(in, [&](char* t) { d.name = t; }); !s.ok()) return s;
    if (Status s = read_name_stripped(in, [&](char* t) { d.parent = t; }); !s.ok()) return s;
    return 0;
}

// Builds an array of pointers to separately allocated entries. The count and array are put in the
// header first, then each entry is linked before it is filled, so nxShrFreeHdrStruct can release
// whatever a failure leaves behind.
cvn::Status read_dims(FileCursor& in, CvnShrRuleHeader& h, bool v1) {
    std::uint16_t n = 0;
    if (Status s = in.read(n); !s.ok()) return s;
    // The smallest entry depends on the version: 10 dimensions need at least 60 bytes in version 1
    // and 460 in version 2.
    if (Status s = in.need(n, v1 ? kMinDimV1 : kMinDimV2); !s.ok()) return s;
    if (n == 0) return 0;
    Block<CvnShrDimEntry*> dims;
    if (Status s = alloc_zeroed(in.session(), sizeof(CvnShrDimEntry*) * n, dims); !s.ok()) return s;
    h.dims = dims.release();
    // Covers slots that may never be filled: if the third of five entries fails to allocate, slots
    // 2 to 4 are still null, and free_dim accepts null.
    h.dim_count = n;
    for (std::uint16_t i = 0; i < n; ++i) {
        Block<CvnShrDimEntry> held;
        if (Status s = alloc_zeroed(in.session(), sizeof(CvnShrDimEntry), held); !s.ok()) return s;
        CvnShrDimEntry* d = held.release();
        // A default that stands until the reader stores the file's own value. In version 2 the
        // name is read first, so an entry that fails on its name keeps 1.
        d->build_method = 1;
        h.dims[i] = d;
        if (Status s = v1 ? read_dim_v1(in, *d) : read_dim_v2(in, *d); !s.ok()) return s;
    }
    return 0;
}

// The scalar fields and texts come first, then the name array, with the dimensions last. The order
// is the file's layout and has to match it exactly, since nothing in the data marks where one
// field ends and the next begins.
cvn::Status read_v2(FileCursor& in, CvnShrRuleHeader& h) {
    if (Status s = in.field<std::uint16_t>([&](auto v) { h.field_count = v; }); !s.ok()) return s;
    if (Status s = in.text_field([&](char* t) { h.header_text = t; }); !s.ok()) return s;
    if (Status s = in.field<std::uint16_t>([&](auto v) { h.skip_lines = v; }); !s.ok()) return s;
    if (Status s = read_skip_names(in, h); !s.ok()) return s;
    if (Status s = in.field<std::uint16_t>([&](auto v) { h.header_record1 = v; }); !s.ok()) return s;
    if (Status s = in.field<std::uint16_t>([&](auto v) { h.header_record2 = v; }); !s.ok()) return s;
    if (Status s = in.field<std::uint16_t>([&](auto v) { h.build_header_record = v; }); !s.ok()) return s;
    if (Status s = in.field<std::uint16_t>([&](auto v) { h.setting4 = v; }); !s.ok()) return s;
    if (Status s = in.field<std::uint16_t>([&](auto v) { h.setting5 = v; }); !s.ok()) return s;
    if (Status s = in.text_field([&](char* t) { h.extra_text1 = t; }); !s.ok()) return s;
    if (Status s = in.text_field([&](char* t) { h.extra_text2 = t; }); !s.ok()) return s;
    if (Status s = in.field<std::uint16_t>([&](auto v) { h.criteria_mode = v; }); !s.ok()) return s;
    if (Status s = in.text_field([&](char* t) { h.alias_table = t; }); !s.ok()) return s;
    if (Status s = in.field<LowByte>([&](auto v) { h.outline_flag = v; }); !s.ok()) return s;
    if (Status s = read_name_array(in, h); !s.ok()) return s;
    return read_dims(in, h, false);
}

cvn::Status read_v1(FileCursor& in, CvnShrRuleHeader& h) {
    // Version 1 stores no criteria mode, so it is fixed at 1 here, while read_v2 takes it from the
    // file. Other fields that only version 2 stores, such as header_record1 and extra_text1, stay
    // zero or null.
    h.criteria_mode = 1;
    if (Status s = in.field<std::uint16_t>([&](auto v) { h.field_count = v; }); !s.ok()) return s;
    // Passes over 8 bytes per field, so field_count must have been read first. The product is
    // formed in 64 bits: the largest count, 65535, gives 524280, which a 16-bit value could not
    // hold.
    if (Status s = in.skip(std::uint64_t{h.field_count} * 8); !s.ok()) return s;
    if (Status s = in.field<std::uint16_t>([&](auto v) { h.v1_word = v; }); !s.ok()) return s;
    if (Status s = in.text_field([&](char* t) { h.header_text = t; }); !s.ok()) return s;
    if (Status s = in.field<std::uint16_t>([&](auto v) { h.skip_lines = v; }); !s.ok()) return s;
    if (Status s = read_skip_names(in, h); !s.ok()) return s;
    if (Status s = in.field<std::uint16_t>([&](auto v) { h.setting4 = v; }); !s.ok()) return s;
    if (Status s = in.text_field([&](char* t) { h.alias_table = t; }); !s.ok()) return s;
    if (Status s = read_name_array(in, h); !s.ok()) return s;
    if (Status s = in.field<std::uint16_t>([&](auto v) { h.global_update_mode = v; }); !s.ok()) return s;
    return read_dims(in, h, true);
}

// Releases the names before the array, because the array holds the only pointers to them. A null
// array, left by an empty or unread list, counts as success.
cvn::Status free_numbered(CvnSessionBlock& s, std::uint16_t count, CvnShrNumberedName* names) {
    if (names == nullptr) return 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (Status st = free_block(s, names[i].name); !st.ok()) return st;
    }
    return free_block(s, names);
}

cvn::Status free_dim(CvnSessionBlock& s, CvnShrDimEntry* d) {
    // Slots past the point where read_dims stopped are null, and are passed over here.
    if (d == nullptr) return 0;
    if (Status st = free_block(s, d->name); !st.ok()) return st;
    if (Status st = free_block(s, d->parent); !st.ok()) return st;
    if (Status st = free_block(s, d->currency_member); !st.ok()) return st;
    if (Status st = free_block(s, d->conversion_member); !st.ok()) return st;
    if (Status st = free_numbered(s, d->gen_name_count, d->gen_names); !st.ok()) return st;
    if (Status st = free_numbered(s, d->level_name_count, d->level_names); !st.ok()) return st;
    // The entry goes last, since its fields are needed to reach the texts and lists above.
    return free_block(s, d);
}

}  // namespace

// Reads the section at the file's current position into a new header. Up to and including the
// header's allocation, a failure leaves *header null; after that *header is set even when an error
// is returned, so a caller must free it on both outcomes.
CVNSHARE_API int32_t nxShrReadRuleHeader(CvnSessionBlock* session, int32_t file, CvnShrRuleHeader** header,
                                         uint16_t version) {
    return guarded([&]() -> cvn::Status {
        if (session == nullptr || header == nullptr) return EINVAL;
        *header = nullptr;
        // Refused before the file is touched, with *header already cleared.
        if (version >= 3) return CVNSHR_RULE_VERSION;
        FileCursor in(*session, file);
        if (Status s = in.status(); !s.ok()) return s;
        Block<CvnShrRuleHeader> held;
        if (Status s = alloc_zeroed(*session, sizeof(CvnShrRuleHeader), held); !s.ok()) return s;
        // Handed out before it is filled: a header read in part is the
        // caller's to free with nxShrFreeHdrStruct.
        CvnShrRuleHeader* h = held.release();
        *header = h;
        // Any version other than 1 that passed the check above, 0 included, is read in the version
        // 2 layout.
        return version == 1 ? read_v1(in, *h) : read_v2(in, *h);
    });
}

// Frees a complete header or one left by a failed read. Members go before the structures that
// point to them, and the header itself last. The first failing release ends the work and its
// status is returned.
CVNSHARE_API int32_t nxShrFreeHdrStruct(CvnSessionBlock* session, CvnShrRuleHeader** header) {
    return guarded([&]() -> cvn::Status {
        // Tested before the session, so freeing nothing succeeds even with a null session.
        if (header == nullptr || *header == nullptr) return 0;
        if (session == nullptr) return EINVAL;
        CvnSessionBlock& s = *session;
        CvnShrRuleHeader* h = *header;
        if (Status st = free_block(s, h->header_text); !st.ok()) return st;
        if (Status st = free_block(s, h->extra_text1); !st.ok()) return st;
        if (Status st = free_block(s, h->extra_text2); !st.ok()) return st;
        if (Status st = free_block(s, h->alias_table); !st.ok()) return st;
        for (CvnShrSkipName* node = h->skip_names; node != nullptr;) {
            // Taken before the node is released, as node->next may not be read afterwards.
            CvnShrSkipName* next = node->next;
            if (Status st = free_block(s, node->text); !st.ok()) return st;
            if (Status st = free_block(s, node); !st.ok()) return st;
            node = next;
        }
        if (h->names != nullptr) {
            for (std::uint16_t i = 0; i < h->name_count; ++i) {
                if (Status st = free_block(s, h->names[i].text); !st.ok()) return st;
            }
            if (Status st = free_block(s, h->names); !st.ok()) return st;
        }
        if (h->dims != nullptr) {
            // The count is the number of slots, not of entries read, so null slots can occur after
            // a partial read.
            for (std::uint16_t i = 0; i < h->dim_count; ++i) {
                if (Status st = free_dim(s, h->dims[i]); !st.ok()) return st;
            }
            if (Status st = free_block(s, h->dims); !st.ok()) return st;
        }
        return free_block(s, h);
    });
}

// Moves past the data-preparation section without keeping anything from it. The texts vary in
// length, so the section has to be walked piece by piece: 8 bytes per field, two words, four
// texts, 4 bytes, four texts, two words. With field_count 3, the first text starts 24 + 4 = 28
// bytes in. The last parameter is unnamed and has no effect on the layout.
CVNSHARE_API int32_t nxShrSkipRuleDPE(CvnSessionBlock* session, int32_t file, uint16_t field_count,
                                      uint16_t) {
    return guarded([&]() -> cvn::Status {
        if (session == nullptr) return EINVAL;
        FileCursor in(*session, file);
        if (Status s = in.status(); !s.ok()) return s;
        // Scratch for words whose values are not used; each read overwrites the one before.
        std::uint16_t word = 0;
        // field_count comes from the caller and must match the file, or every later read starts at
        // the wrong place.
        if (Status s = in.skip(std::uint64_t{field_count} * 8); !s.ok()) return s;
        if (Status s = in.read(word); !s.ok()) return s;
        if (Status s = in.read(word); !s.ok()) return s;
        for (int i = 0; i < 4; ++i) {
            if (Status s = in.skip_text(); !s.ok()) return s;
        }
        if (Status s = in.skip(4); !s.ok()) return s;
        for (int i = 0; i < 4; ++i) {
            if (Status s = in.skip_text(); !s.ok()) return s;
        }
        if (Status s = in.read(word); !s.ok()) return s;
        return in.read(word);
    });
}

// Strips in place and never allocates, so *text keeps its address. Returns 0 when the quotes were
// removed or there was nothing to strip, including null input, and 1 when an opening quote has no
// partner, in which case the text is untouched.
CVNSHARE_API int32_t nxShrStripQuotes(char** text) {
    return guarded([&]() -> cvn::Status {
        if (text == nullptr || *text == nullptr) return 0;
        char* s = *text;
        // The quote must be the very first character; a leading space is enough to leave the text
        // as it is.
        if (s[0] != '"') return 0;
        // The search starts after the opening quote, so a lone quote does not match itself. It
        // finds the last quote, so inner ones survive: "a"b" becomes a"b.
        char* last = std::strrchr(s + 1, '"');
        if (last == nullptr) return 1;
        // Drop the closing quote (what follows it moves left), then the opening.
        std::memmove(last, last + 1, std::strlen(last + 1) + 1);
        // The length is measured again because the text is now one shorter. For "ab"c the first
        // move gives "abc and this one gives abc. The extra 1 in both moves carries the
        // terminator, and memmove is needed because source and target overlap.
        std::memmove(s, s + 1, std::strlen(s + 1) + 1);
        return 0;
    });
}
