// The rule header section (3005) of a rules file, versions 1 and 2, its
// release, the data-preparation section's skip and quote stripping.
#include <cstring>
#include <type_traits>

#include "cvnshare_rules.h"
#include <cerrno>

#include "share_internal.hpp"

using namespace cvn::share;

namespace {

#define TRY(expr)                                                  \
    do {                                                           \
        if (const std::int32_t rc_ = (expr); rc_ != 0) return rc_; \
    } while (0)

// Fields of the packed records are read into a local and then stored: a
// reference or pointer to a packed member may be misaligned.
#define GET(method, lvalue)                         \
    do {                                            \
        std::remove_cvref_t<decltype(lvalue)> v_{}; \
        TRY(in.method(v_));                         \
        (lvalue) = v_;                              \
    } while (0)
#define GET_TEXT(lvalue, ...)                         \
    do {                                              \
        char* t_ = nullptr;                           \
        TRY(in.text(&t_ __VA_OPT__(, ) __VA_ARGS__)); \
        (lvalue) = t_;                                \
    } while (0)

// Smallest stored forms, for checking counts against the bytes left.
constexpr std::uint64_t kMinText = 2;
constexpr std::uint64_t kMinNumberedName = 4;
constexpr std::uint64_t kMinDimV1 = 6;
constexpr std::uint64_t kMinDimV2 = 19 * 2 + 4 * kMinText;

// n texts into an array of name entries.
std::int32_t read_name_array(FileCursor& in, CvnShrRuleHeader& h) {
    std::uint16_t n = 0;
    TRY(in.u16(n));
    TRY(in.need(n, kMinText));
    if (n == 0) return 0;
    CvnShrNameEntry* names = nullptr;
    TRY(alloc_zeroed(in.session(), sizeof(CvnShrNameEntry) * n, &names));
    h.names = names;
    h.name_count = n;
    for (std::uint16_t i = 0; i < n; ++i) GET_TEXT(h.names[i].text);
    return 0;
}

// The skip name list: n texts of at most 80 bytes each, appended in order.
std::int32_t read_skip_names(FileCursor& in, CvnShrRuleHeader& h) {
    std::uint16_t n = 0;
    TRY(in.u16(n));
    TRY(in.need(n, kMinText));
    CvnShrSkipName* tail = nullptr;
    for (std::uint16_t i = 0; i < n; ++i) {
        char* text = nullptr;
        GET_TEXT(text, CVNSHR_SKIP_NAME_MAX);
        CvnShrSkipName* node = nullptr;
        if (const std::int32_t rc = alloc_zeroed(in.session(), sizeof *node, &node); rc != 0) {
            (void)release(in.session(), text);
            return rc;
        }
        node->text = text;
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
std::int32_t read_numbered(FileCursor& in, Store store) {
    std::uint16_t n = 0;
    TRY(in.u16(n));
    TRY(in.need(n, kMinNumberedName));
    if (n == 0) return 0;
    CvnShrNumberedName* names = nullptr;
    TRY(alloc_zeroed(in.session(), sizeof(CvnShrNumberedName) * n, &names));
    store(n, names);
    for (std::uint16_t i = 0; i < n; ++i) {
        GET(i16, names[i].number);
        GET_TEXT(names[i].name);
    }
    return 0;
}

std::int32_t read_name_stripped(FileCursor& in, char*& field) {
    char* text = nullptr;
    TRY(in.text(&text));
    (void)nxShrStripQuotes(&text);
    field = text;
    return 0;
}

std::int32_t read_dim_v2(FileCursor& in, CvnShrDimEntry& d) {
    {
        char* t = nullptr;
        TRY(read_name_stripped(in, t));
        d.name = t;
    }
    GET(i16, d.build_method);
    {
        char* t = nullptr;
        TRY(read_name_stripped(in, t));
        d.parent = t;
    }
    GET(i16, d.update_mode);
    GET(i16, d.move_option);
    GET(low_byte, d.allow_property_changes);
    GET(low_byte, d.allow_formula_changes);
    GET(low_byte, d.no_share);
    GET(i16, d.sort_order);
    GET(low_byte, d.add_dimension);
    GET(low_byte, d.update_dimension);
    GET(i16, d.dimension_type);
    GET_TEXT(d.currency_member);
    GET(i16, d.after_share_value);
    GET(i16, d.share_option);
    GET(i16, d.accounts_a);
    GET(i16, d.accounts_b);
    GET(i16, d.conversion_type);
    GET_TEXT(d.conversion_member);
    GET(i16, d.flag_e);
    GET(low_byte, d.flag_t);
    TRY(read_numbered(in, [&d](std::uint16_t n, CvnShrNumberedName* names) {
        d.gen_name_count = n;
        d.gen_names = names;
    }));
    TRY(read_numbered(in, [&d](std::uint16_t n, CvnShrNumberedName* names) {
        d.level_name_count = n;
        d.level_names = names;
    }));
    return 0;
}

std::int32_t read_dim_v1(FileCursor& in, CvnShrDimEntry& d) {
    GET(i16, d.build_method);
    {
        char* t = nullptr;
        TRY(read_name_stripped(in, t));
        d.name = t;
    }
    {
        char* t = nullptr;
        TRY(read_name_stripped(in, t));
        d.parent = t;
    }
    return 0;
}

std::int32_t read_dims(FileCursor& in, CvnShrRuleHeader& h, bool v1) {
    std::uint16_t n = 0;
    TRY(in.u16(n));
    TRY(in.need(n, v1 ? kMinDimV1 : kMinDimV2));
    if (n == 0) return 0;
    CvnShrDimEntry** dims = nullptr;
    TRY(alloc_zeroed(in.session(), sizeof(CvnShrDimEntry*) * n, &dims));
    h.dims = dims;
    h.dim_count = n;
    for (std::uint16_t i = 0; i < n; ++i) {
        CvnShrDimEntry* d = nullptr;
        TRY(alloc_zeroed(in.session(), sizeof *d, &d));
        d->build_method = 1;
        h.dims[i] = d;
        TRY(v1 ? read_dim_v1(in, *d) : read_dim_v2(in, *d));
    }
    return 0;
}

std::int32_t read_v2(FileCursor& in, CvnShrRuleHeader& h) {
    GET(u16, h.field_count);
    GET_TEXT(h.header_text);
    GET(u16, h.skip_lines);
    TRY(read_skip_names(in, h));
    GET(u16, h.header_record1);
    GET(u16, h.header_record2);
    GET(u16, h.build_header_record);
    GET(u16, h.setting4);
    GET(u16, h.setting5);
    GET_TEXT(h.extra_text1);
    GET_TEXT(h.extra_text2);
    GET(u16, h.criteria_mode);
    GET_TEXT(h.alias_table);
    GET(low_byte, h.outline_flag);
    TRY(read_name_array(in, h));
    return read_dims(in, h, false);
}

std::int32_t read_v1(FileCursor& in, CvnShrRuleHeader& h) {
    h.criteria_mode = 1;
    GET(u16, h.field_count);
    TRY(in.skip(std::uint64_t{h.field_count} * 8));
    GET(u16, h.v1_word);
    GET_TEXT(h.header_text);
    GET(u16, h.skip_lines);
    TRY(read_skip_names(in, h));
    GET(u16, h.setting4);
    GET_TEXT(h.alias_table);
    TRY(read_name_array(in, h));
    GET(u16, h.global_update_mode);
    return read_dims(in, h, true);
}

std::int32_t free_numbered(CvnSessionBlock& s, std::uint16_t count, CvnShrNumberedName* names) {
    if (names == nullptr) return 0;
    for (std::uint16_t i = 0; i < count; ++i) TRY(release(s, names[i].name));
    return release(s, names);
}

std::int32_t free_dim(CvnSessionBlock& s, CvnShrDimEntry* d) {
    if (d == nullptr) return 0;
    TRY(release(s, d->name));
    TRY(release(s, d->parent));
    TRY(release(s, d->currency_member));
    TRY(release(s, d->conversion_member));
    TRY(free_numbered(s, d->gen_name_count, d->gen_names));
    TRY(free_numbered(s, d->level_name_count, d->level_names));
    return release(s, d);
}

}  // namespace

CVNSHARE_API int32_t nxShrReadRuleHeader(CvnSessionBlock* session, int32_t file, CvnShrRuleHeader** header,
                                         uint16_t version) {
    if (session == nullptr || header == nullptr) return EINVAL;
    *header = nullptr;
    if (version >= 3) return CVNSHR_RULE_VERSION;
    FileCursor in(*session, file);
    TRY(in.status());
    CvnShrRuleHeader* h = nullptr;
    TRY(alloc_zeroed(*session, sizeof *h, &h));
    *header = h;
    return version == 1 ? read_v1(in, *h) : read_v2(in, *h);
}

CVNSHARE_API int32_t nxShrFreeHdrStruct(CvnSessionBlock* session, CvnShrRuleHeader** header) {
    if (header == nullptr || *header == nullptr) return 0;
    if (session == nullptr) return EINVAL;
    CvnSessionBlock& s = *session;
    CvnShrRuleHeader* h = *header;
    TRY(release(s, h->header_text));
    TRY(release(s, h->extra_text1));
    TRY(release(s, h->extra_text2));
    TRY(release(s, h->alias_table));
    for (CvnShrSkipName* node = h->skip_names; node != nullptr;) {
        CvnShrSkipName* next = node->next;
        TRY(release(s, node->text));
        TRY(release(s, node));
        node = next;
    }
    if (h->names != nullptr) {
        for (std::uint16_t i = 0; i < h->name_count; ++i) TRY(release(s, h->names[i].text));
        TRY(release(s, h->names));
    }
    if (h->dims != nullptr) {
        for (std::uint16_t i = 0; i < h->dim_count; ++i) TRY(free_dim(s, h->dims[i]));
        TRY(release(s, h->dims));
    }
    return release(s, h);
}

CVNSHARE_API int32_t nxShrSkipRuleDPE(CvnSessionBlock* session, int32_t file, uint16_t field_count,
                                      uint16_t) {
    if (session == nullptr) return EINVAL;
    FileCursor in(*session, file);
    TRY(in.status());
    std::uint16_t word = 0;
    TRY(in.skip(std::uint64_t{field_count} * 8));
    TRY(in.u16(word));
    TRY(in.u16(word));
    for (int i = 0; i < 4; ++i) TRY(in.skip_text());
    TRY(in.skip(4));
    for (int i = 0; i < 4; ++i) TRY(in.skip_text());
    TRY(in.u16(word));
    return in.u16(word);
}

CVNSHARE_API int32_t nxShrStripQuotes(char** text) {
    if (text == nullptr || *text == nullptr) return 0;
    char* s = *text;
    if (s[0] != '"') return 0;
    char* last = std::strrchr(s + 1, '"');
    if (last == nullptr) return 1;
    // Drop the closing quote (what follows it moves left), then the opening.
    std::memmove(last, last + 1, std::strlen(last + 1) + 1);
    std::memmove(s, s + 1, std::strlen(s + 1) + 1);
    return 0;
}
