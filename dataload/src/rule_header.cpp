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
constexpr std::uint64_t kMinNumberedName = 4;
constexpr std::uint64_t kMinDimV1 = 6;
constexpr std::uint64_t kMinDimV2 = 19 * 2 + 4 * kMinText;

// n texts into an array of name entries.
cvn::Status read_name_array(FileCursor& in, CvnShrRuleHeader& h) {
    std::uint16_t n = 0;
    SHR_TRY(in.u16(n));
    SHR_TRY(in.need(n, kMinText));
    if (n == 0) return 0;
    Block<CvnShrNameEntry> names;
    SHR_TRY(alloc_zeroed(in.session(), sizeof(CvnShrNameEntry) * n, names));
    // Linked at once: a failure further on leaves the texts read so far to
    // the header's free.
    h.names = names.release();
    h.name_count = n;
    for (std::uint16_t i = 0; i < n; ++i) SHR_GET_TEXT(h.names[i].text);
    return 0;
}

// The skip name list: n texts of at most 80 bytes each, appended in order.
cvn::Status read_skip_names(FileCursor& in, CvnShrRuleHeader& h) {
    std::uint16_t n = 0;
    SHR_TRY(in.u16(n));
    SHR_TRY(in.need(n, kMinText));
    CvnShrSkipName* tail = nullptr;
    for (std::uint16_t i = 0; i < n; ++i) {
        Block<char> text;
        SHR_TRY(in.text(text, CVNSHR_SKIP_NAME_MAX));
        Block<CvnShrSkipName> held;
        SHR_TRY(alloc_zeroed(in.session(), sizeof(CvnShrSkipName), held));
        CvnShrSkipName* node = held.release();
        node->text = text.release();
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
    SHR_TRY(in.u16(n));
    SHR_TRY(in.need(n, kMinNumberedName));
    if (n == 0) return 0;
    Block<CvnShrNumberedName> held;
    SHR_TRY(alloc_zeroed(in.session(), sizeof(CvnShrNumberedName) * n, held));
    CvnShrNumberedName* names = held.release();
    store(n, names);
    for (std::uint16_t i = 0; i < n; ++i) {
        SHR_GET(i16, names[i].number);
        SHR_GET_TEXT(names[i].name);
    }
    return 0;
}

cvn::Status read_name_stripped(FileCursor& in, char*& field) {
    Block<char> text;
    SHR_TRY(in.text(text));
    char* t = text.get();
    (void)nxShrStripQuotes(&t);
    field = text.release();
    return 0;
}

cvn::Status read_dim_v2(FileCursor& in, CvnShrDimEntry& d) {
    {
        char* t = nullptr;
        SHR_TRY(read_name_stripped(in, t));
        d.name = t;
    }
    SHR_GET(i16, d.build_method);
    {
        char* t = nullptr;
        SHR_TRY(read_name_stripped(in, t));
        d.parent = t;
    }
    SHR_GET(i16, d.update_mode);
    SHR_GET(i16, d.move_option);
    SHR_GET(low_byte, d.allow_property_changes);
    SHR_GET(low_byte, d.allow_formula_changes);
    SHR_GET(low_byte, d.no_share);
    SHR_GET(i16, d.sort_order);
    SHR_GET(low_byte, d.add_dimension);
    SHR_GET(low_byte, d.update_dimension);
    SHR_GET(i16, d.dimension_type);
    SHR_GET_TEXT(d.currency_member);
    SHR_GET(i16, d.after_share_value);
    SHR_GET(i16, d.share_option);
    SHR_GET(i16, d.accounts_a);
    SHR_GET(i16, d.accounts_b);
    SHR_GET(i16, d.conversion_type);
    SHR_GET_TEXT(d.conversion_member);
    SHR_GET(i16, d.flag_e);
    SHR_GET(low_byte, d.flag_t);
    SHR_TRY(read_numbered(in, [&d](std::uint16_t n, CvnShrNumberedName* names) {
        d.gen_name_count = n;
        d.gen_names = names;
    }));
    SHR_TRY(read_numbered(in, [&d](std::uint16_t n, CvnShrNumberedName* names) {
        d.level_name_count = n;
        d.level_names = names;
    }));
    return 0;
}

cvn::Status read_dim_v1(FileCursor& in, CvnShrDimEntry& d) {
    SHR_GET(i16, d.build_method);
    {
        char* t = nullptr;
        SHR_TRY(read_name_stripped(in, t));
        d.name = t;
    }
    {
        char* t = nullptr;
        SHR_TRY(read_name_stripped(in, t));
        d.parent = t;
    }
    return 0;
}

cvn::Status read_dims(FileCursor& in, CvnShrRuleHeader& h, bool v1) {
    std::uint16_t n = 0;
    SHR_TRY(in.u16(n));
    SHR_TRY(in.need(n, v1 ? kMinDimV1 : kMinDimV2));
    if (n == 0) return 0;
    Block<CvnShrDimEntry*> dims;
    SHR_TRY(alloc_zeroed(in.session(), sizeof(CvnShrDimEntry*) * n, dims));
    h.dims = dims.release();
    h.dim_count = n;
    for (std::uint16_t i = 0; i < n; ++i) {
        Block<CvnShrDimEntry> held;
        SHR_TRY(alloc_zeroed(in.session(), sizeof(CvnShrDimEntry), held));
        CvnShrDimEntry* d = held.release();
        d->build_method = 1;
        h.dims[i] = d;
        SHR_TRY(v1 ? read_dim_v1(in, *d) : read_dim_v2(in, *d));
    }
    return 0;
}

cvn::Status read_v2(FileCursor& in, CvnShrRuleHeader& h) {
    SHR_GET(u16, h.field_count);
    SHR_GET_TEXT(h.header_text);
    SHR_GET(u16, h.skip_lines);
    SHR_TRY(read_skip_names(in, h));
    SHR_GET(u16, h.header_record1);
    SHR_GET(u16, h.header_record2);
    SHR_GET(u16, h.build_header_record);
    SHR_GET(u16, h.setting4);
    SHR_GET(u16, h.setting5);
    SHR_GET_TEXT(h.extra_text1);
    SHR_GET_TEXT(h.extra_text2);
    SHR_GET(u16, h.criteria_mode);
    SHR_GET_TEXT(h.alias_table);
    SHR_GET(low_byte, h.outline_flag);
    SHR_TRY(read_name_array(in, h));
    return read_dims(in, h, false);
}

cvn::Status read_v1(FileCursor& in, CvnShrRuleHeader& h) {
    h.criteria_mode = 1;
    SHR_GET(u16, h.field_count);
    SHR_TRY(in.skip(std::uint64_t{h.field_count} * 8));
    SHR_GET(u16, h.v1_word);
    SHR_GET_TEXT(h.header_text);
    SHR_GET(u16, h.skip_lines);
    SHR_TRY(read_skip_names(in, h));
    SHR_GET(u16, h.setting4);
    SHR_GET_TEXT(h.alias_table);
    SHR_TRY(read_name_array(in, h));
    SHR_GET(u16, h.global_update_mode);
    return read_dims(in, h, true);
}

cvn::Status free_numbered(CvnSessionBlock& s, std::uint16_t count, CvnShrNumberedName* names) {
    if (names == nullptr) return 0;
    for (std::uint16_t i = 0; i < count; ++i) SHR_TRY(free_block(s, names[i].name));
    return free_block(s, names);
}

cvn::Status free_dim(CvnSessionBlock& s, CvnShrDimEntry* d) {
    if (d == nullptr) return 0;
    SHR_TRY(free_block(s, d->name));
    SHR_TRY(free_block(s, d->parent));
    SHR_TRY(free_block(s, d->currency_member));
    SHR_TRY(free_block(s, d->conversion_member));
    SHR_TRY(free_numbered(s, d->gen_name_count, d->gen_names));
    SHR_TRY(free_numbered(s, d->level_name_count, d->level_names));
    return free_block(s, d);
}

}  // namespace

CVNSHARE_API int32_t nxShrReadRuleHeader(CvnSessionBlock* session, int32_t file, CvnShrRuleHeader** header,
                                         uint16_t version) {
    return guarded([&]() -> cvn::Status {
        if (session == nullptr || header == nullptr) return EINVAL;
        *header = nullptr;
        if (version >= 3) return CVNSHR_RULE_VERSION;
        FileCursor in(*session, file);
        SHR_TRY(in.status());
        Block<CvnShrRuleHeader> held;
        SHR_TRY(alloc_zeroed(*session, sizeof(CvnShrRuleHeader), held));
        // Handed out before it is filled: a header read in part is the
        // caller's to free with nxShrFreeHdrStruct.
        CvnShrRuleHeader* h = held.release();
        *header = h;
        return version == 1 ? read_v1(in, *h) : read_v2(in, *h);
    });
}

CVNSHARE_API int32_t nxShrFreeHdrStruct(CvnSessionBlock* session, CvnShrRuleHeader** header) {
    return guarded([&]() -> cvn::Status {
        if (header == nullptr || *header == nullptr) return 0;
        if (session == nullptr) return EINVAL;
        CvnSessionBlock& s = *session;
        CvnShrRuleHeader* h = *header;
        SHR_TRY(free_block(s, h->header_text));
        SHR_TRY(free_block(s, h->extra_text1));
        SHR_TRY(free_block(s, h->extra_text2));
        SHR_TRY(free_block(s, h->alias_table));
        for (CvnShrSkipName* node = h->skip_names; node != nullptr;) {
            CvnShrSkipName* next = node->next;
            SHR_TRY(free_block(s, node->text));
            SHR_TRY(free_block(s, node));
            node = next;
        }
        if (h->names != nullptr) {
            for (std::uint16_t i = 0; i < h->name_count; ++i) SHR_TRY(free_block(s, h->names[i].text));
            SHR_TRY(free_block(s, h->names));
        }
        if (h->dims != nullptr) {
            for (std::uint16_t i = 0; i < h->dim_count; ++i) SHR_TRY(free_dim(s, h->dims[i]));
            SHR_TRY(free_block(s, h->dims));
        }
        return free_block(s, h);
    });
}

CVNSHARE_API int32_t nxShrSkipRuleDPE(CvnSessionBlock* session, int32_t file, uint16_t field_count,
                                      uint16_t) {
    return guarded([&]() -> cvn::Status {
        if (session == nullptr) return EINVAL;
        FileCursor in(*session, file);
        SHR_TRY(in.status());
        std::uint16_t word = 0;
        SHR_TRY(in.skip(std::uint64_t{field_count} * 8));
        SHR_TRY(in.u16(word));
        SHR_TRY(in.u16(word));
        for (int i = 0; i < 4; ++i) SHR_TRY(in.skip_text());
        SHR_TRY(in.skip(4));
        for (int i = 0; i < 4; ++i) SHR_TRY(in.skip_text());
        SHR_TRY(in.u16(word));
        return in.u16(word);
    });
}

CVNSHARE_API int32_t nxShrStripQuotes(char** text) {
    return guarded([&]() -> cvn::Status {
        if (text == nullptr || *text == nullptr) return 0;
        char* s = *text;
        if (s[0] != '"') return 0;
        char* last = std::strrchr(s + 1, '"');
        if (last == nullptr) return 1;
        // Drop the closing quote (what follows it moves left), then the opening.
        std::memmove(last, last + 1, std::strlen(last + 1) + 1);
        std::memmove(s, s + 1, std::strlen(s + 1) + 1);
        return 0;
    });
}
