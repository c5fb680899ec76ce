// The site list of a partition definition file, decoded into and encoded
// from a partition definition context, and the letters in which the file
// keeps passwords.
//
// Record 4510, all integers little-endian and unaligned; a counted string
// is {u16 n, n bytes} without terminator:
//   u16 site count, the sites, u32 trailing value.
// A site:
//   server (<= 30), application (<= 8), database (<= 8), user (<= 30),
//   password letters (<= 200), site text, u16 area count a, a area strings,
//   the mapping, u32 first and u32 second site value.
// A mapping:
//   u16 kind (1, 2, 4), u16 form (1, 2), u16 value (current layout only);
//   form 1, kind 1: flag byte A;
//   form 2: u32 m, m name pairs; u16 k (<= a), k times {u16 area index,
//     u32 c, c name pairs}; kind 1: u32 value, flag byte B; kind 2:
//     partner user (<= 30), partner password letters (<= 200).
// Name pairs are two counted strings of at most 80 bytes each.
#include <cstring>

#include "cvn/session.hpp"
#include "partition_file.hpp"

namespace cvn::api::ddb {

namespace {

using cvn::net::session_alloc;
using cvn::net::session_free;

// The letter at position i stands for the value i.
constexpr char kAlphabet[17] = "KDMTBRPXGLHWSNFZ";
// Two letters make one byte, so 200 letters decode to at most 100 bytes; kPasswordBytes adds the
// terminating NUL. A change to one constant needs the matching change to the other.
constexpr std::size_t kPasswordLetters = 200;
constexpr std::size_t kPasswordBytes = 101;
constexpr std::size_t kPairNameMax = 80;
// The fewest bytes a site can take: five counted strings and the site
// text (2 each), the area count, kind and form, two site values.
constexpr std::size_t kMinSiteBytes = 6 * 2 + 2 + 4 + 8;
// Two empty counted strings, each just its u16 length.
constexpr std::size_t kMinPairBytes = 4;
// An area list without pairs: the u16 area index and the u32 pair count.
constexpr std::size_t kMinAreaListBytes = 6;
constexpr std::uint16_t kKind1 = CVN_PARTITION_KIND_1;
constexpr std::uint16_t kKind2 = CVN_PARTITION_KIND_2;
constexpr std::uint16_t kKind4 = CVN_PARTITION_KIND_4;

bool kind_known(std::uint16_t kind) {
    return kind == kKind1 || kind == kKind2 || kind == kKind4;
}
bool form_known(std::uint16_t form) {
    return form == CVN_MAPPING_FORM_1 || form == CVN_MAPPING_FORM_2;
}

// The position of c in the alphabet, so 'K' gives 0, 'D' gives 1 and 'Z' gives 15; a byte outside
// it, a lower-case letter included, gives -1.
int letter_value(std::uint8_t c) {
    for (int i = 0; i < 16; ++i)
        if (static_cast<std::uint8_t>(kAlphabet[i]) == c) return i;
    return -1;
}

// Allocates count zeroed T through sb into out (nothing for count 0).
template <class T>
Status alloc_zeroed(const CvnSessionBlock& sb, std::size_t count, T*& out) {
    // Cleared before the checks so that a caller may store out in a context even when this fails,
    // as read_pairs does.
    out = nullptr;
    if (count == 0) return Status();
    // Keeps count * sizeof(T) within the 32-bit size that session_alloc takes; without it the cast
    // below could cut the size while the memset runs over the full length.
    if (count > 0xFFFFFFFFu / sizeof(T)) return Status(CVN_OPCODE_SHORT_FILE);
    void* block = nullptr;
    if (Status s = session_alloc(sb, static_cast<std::uint32_t>(count * sizeof(T)), &block); !s.ok())
        return s;
    // The zeroes matter for cleanup: when reading stops halfway, the entries not reached yet hold
    // null pointers and zero counts, which is what the free functions then find.
    std::memset(block, 0, count * sizeof(T));
    out = static_cast<T*>(block);
    return Status();
}

// The next counted string, at most max bytes (0: no maximum).
Status take_counted(ByteReader& r, std::size_t max, std::span<const std::uint8_t>& out) {
    const std::uint16_t n = r.u16();
    if (!r.ok()) return Status(CVN_OPCODE_SHORT_FILE);
    // The length is held against the maximum before any text is taken, so a string that is too
    // long is told apart from one that runs past the data.
    if (max != 0 && n > max) return Status(CVNDDB_STRING_TOO_LONG);
    out = r.take(n);
    return Status(r.ok() ? 0 : CVN_OPCODE_SHORT_FILE);
}

// A counted string into a fixed field of width bytes (its NUL included).
Status read_fixed(ByteReader& r, char* field, std::size_t width) {
    std::span<const std::uint8_t> b;
    // One byte of the field is kept for the NUL: a field of 31 bytes accepts up to 30.
    if (Status s = take_counted(r, width - 1, b); !s.ok()) return s;
    std::memcpy(field, b.data(), b.size());
    field[b.size()] = '\0';
    return Status();
}

// A counted string into a newly allocated, NUL-terminated string.
Status read_alloc(const CvnSessionBlock& sb, ByteReader& r, std::size_t max, char*& out) {
    std::span<const std::uint8_t> b;
    if (Status s = take_counted(r, max, b); !s.ok()) return s;
    char* text = nullptr;
    // The extra byte holds the NUL and also keeps the count above zero, so an empty string becomes
    // an allocated "" and not a null pointer.
    if (Status s = alloc_zeroed(sb, b.size() + 1, text); !s.ok()) return s;
    std::memcpy(text, b.data(), b.size());
    out = text;
    return Status();
}

// The field must hold kPasswordBytes: the limit of 200 letters gives at most 100 decoded bytes,
// and letters_to_password adds the NUL.
Status read_password(ByteReader& r, char* field) {
    std::span<const std::uint8_t> letters;
    if (Status s = take_counted(r, kPasswordLetters, letters); !s.ok()) return s;
    return letters_to_password(letters, field);
}

Status read_pairs(const CvnSessionBlock& sb, ByteReader& r, CvnNamePairList& list) {
    const std::uint32_t count = r.u32();
    // Checks the count against the data before anything is allocated for it. With 399 bytes left
    // at most 99 pairs can follow (399 / 4), so a count of 100 is refused here.
    if (!r.ok() || count > r.remaining() / kMinPairBytes) return Status(CVN_OPCODE_SHORT_FILE);
    // Packed records: their pointer fields are set by value, never bound.
    char** first = nullptr;
    char** second = nullptr;
    Status s = alloc_zeroed(sb, count, first);
    // Hung on the list before the status is looked at, so that free_pairs can release the first
    // array when the second cannot be allocated.
    list.first = first;
    if (s.ok()) s = alloc_zeroed(sb, count, second);
    list.second = second;
    if (!s.ok()) return s;
    // Set once both arrays exist but before the names are read: free_pairs goes by this count, so
    // names read before a failure are reached. When an array is missing the count stays 0 and no
    // entry is touched.
    list.count = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (Status s = read_alloc(sb, r, kPairNameMax, first[i]); !s.ok()) return s;
        if (Status s = read_alloc(sb, r, kPairNameMax, second[i]); !s.ok()) return s;
    }
    return Status();
}

// Frees the names, then the two arrays, and leaves the list empty, so a list may be freed again or
// filled anew. read_mapping relies on that when an area index comes twice.
void free_pairs(const CvnSessionBlock& sb, CvnNamePairList& list) noexcept {
    for (std::uint32_t i = 0; i < list.count; ++i) {
        if (list.first != nullptr) (void)session_free(sb, list.first[i]);
        if (list.second != nullptr) (void)session_free(sb, list.second[i]);
    }
    (void)session_free(sb, list.first);
    (void)session_free(sb, list.second);
    list.first = nullptr;
    list.second = nullptr;
    list.count = 0;
}

// area_count must be the count area_lists was allocated with, since the array carries no length of
// its own.
void free_mapping(const CvnSessionBlock& sb, CvnSiteMapping& m, std::uint16_t area_count) noexcept {
    free_pairs(sb, m.members);
    if (m.area_lists != nullptr) {
        for (std::uint16_t i = 0; i < area_count; ++i) free_pairs(sb, m.area_lists[i]);
        (void)session_free(sb, m.area_lists);
        m.area_lists = nullptr;
    }
}

// Works on a site that was read only in part, because the site starts out zeroed and read_site
// hangs each block on it as soon as it can.
void free_site(const CvnSessionBlock& sb, CvnPartitionSite& site) noexcept {
    free_mapping(sb, site.mapping, site.area_count);
    (void)session_free(sb, site.text);
    site.text = nullptr;
    if (site.areas != nullptr) {
        for (std::uint16_t i = 0; i < site.area_count; ++i) (void)session_free(sb, site.areas[i]);
        (void)session_free(sb, site.areas);
        site.areas = nullptr;
    }
    // Reset last: both the mapping's area lists and the area names above are walked by this count.
    site.area_count = 0;
}

Status read_mapping(const CvnSessionBlock& sb, ByteReader& r, Layout layout, CvnPartitionSite& site) {
    CvnSiteMapping& m = site.mapping;
    // Fields that the kind and form do not carry stay zero, and the list pointers are null until
    // they are read.
    std::memset(&m, 0, sizeof m);
    m.kind = r.u16();
    m.form = r.u16();
    // The older layout has no value in the data, so none is read and the form stands in for it.
    // Reading a u16 here for that layout would shift everything after it.
    m.value = layout == Layout::Current ? r.u16() : m.form;
    if (!r.ok()) return Status(CVN_OPCODE_SHORT_FILE);
    if (!kind_known(m.kind)) return Status(CVNDDB_BAD_KIND);
    if (!form_known(m.form)) return Status(CVNDDB_BAD_FORM);
    // Form 1 ends here. Kind 1 adds a flag byte; kinds 2 and 4 take nothing more from the data.
    if (m.form == CVN_MAPPING_FORM_1) {
        if (m.kind == kKind1) m.flag_a = r.u8();
        return Status(r.ok() ? 0 : CVN_OPCODE_SHORT_FILE);
    }
    if (Status s = read_pairs(sb, r, m.members); !s.ok()) return s;
    CvnNamePairList* area_lists = nullptr;
    // Sized by the site's areas and not by the lists in the file, because the lists are stored
    // under their area index. Areas without a list keep an empty, zeroed entry.
    if (Status s = alloc_zeroed(sb, site.area_count, area_lists); !s.ok()) return s;
    // Hung on the mapping before the lists are read, so that free_mapping finds them after a
    // failure.
    m.area_lists = area_lists;
    const std::uint16_t lists = r.u16();
    if (!r.ok() || lists > r.remaining() / kMinAreaListBytes) return Status(CVN_OPCODE_SHORT_FILE);
    // With three areas, four lists are refused even if their indexes are all valid.
    if (lists > site.area_count) return Status(CVNDDB_BAD_AREA_LISTS);
    for (std::uint16_t i = 0; i < lists; ++i) {
        const std::uint16_t index = r.u16();
        if (!r.ok()) return Status(CVN_OPCODE_SHORT_FILE);
        // An index past the site's areas would land outside the list array.
        if (index >= site.area_count) return Status(CVNDDB_BAD_AREA_LISTS);
        // A second list for one area replaces the first; nothing leaks.
        free_pairs(sb, area_lists[index]);
        if (Status s = read_pairs(sb, r, area_lists[index]); !s.ok()) return s;
    }
    if (m.kind == kKind1) {
        m.kind1_value = r.u32();
        m.flag_b = r.u8();
        return Status(r.ok() ? 0 : CVN_OPCODE_SHORT_FILE);
    }
    // Kind 2 ends with the partner's user and password. Kind 4 passes both branches and has
    // nothing after its area lists.
    if (m.kind == kKind2) {
        if (Status s = read_fixed(r, m.partner_user, sizeof m.partner_user); !s.ok()) return s;
        return read_password(r, m.partner_password);
    }
    return Status();
}

// Reads the fields in file order into a site that must be zeroed. On failure it frees nothing:
// what was allocated stays on the site for free_site.
Status read_site(const CvnSessionBlock& sb, ByteReader& r, Layout layout, CvnPartitionSite& site) {
    if (Status s = read_fixed(r, site.server, sizeof site.server); !s.ok()) return s;
    if (Status s = read_fixed(r, site.application, sizeof site.application); !s.ok()) return s;
    if (Status s = read_fixed(r, site.database, sizeof site.database); !s.ok()) return s;
    if (Status s = read_fixed(r, site.user, sizeof site.user); !s.ok()) return s;
    if (Status s = read_password(r, site.password); !s.ok()) return s;
    char* text = nullptr;
    // Maximum 0 means that the u16 length is the sole limit, 65535 bytes.
    if (Status s = read_alloc(sb, r, 0, text); !s.ok()) return s;
    site.text = text;
    const std::uint16_t count = r.u16();
    // Each area name takes at least its two length bytes, which bounds the count before the array
    // is allocated.
    if (!r.ok() || count > r.remaining() / 2) return Status(CVN_OPCODE_SHORT_FILE);
    char** areas = nullptr;
    if (Status s = alloc_zeroed(sb, count, areas); !s.ok()) return s;
    site.areas = areas;
    // Set together with the array and before the names, so that free_site covers a partly read
    // list. read_mapping also needs it, to size its area lists and check their indexes.
    site.area_count = count;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (Status s = read_alloc(sb, r, 0, areas[i]); !s.ok()) return s;
    }
    if (Status s = read_mapping(sb, r, layout, site); !s.ok()) return s;
    site.value1 = r.u32();
    site.value2 = r.u32();
    return Status(r.ok() ? 0 : CVN_OPCODE_SHORT_FILE);
}

// ---- writing ----

// A fixed field's text: it must end within its width.
Status fixed_text(const char* field, std::size_t width, std::string_view& out) {
    // A result equal to width means no NUL was found inside the field; strnlen keeps the search
    // from running past it.
    const std::size_t n = ::strnlen(field, width);
    if (n >= width) return Status(CVNDDB_STRING_TOO_LONG);
    out = std::string_view(field, n);
    return Status();
}

Status write_counted(ByteWriter& w, std::string_view text, std::size_t max) {
    // Even without a maximum the text must fit the u16 length in front of it.
    if ((max != 0 && text.size() > max) || text.size() > 0xFFFF) return Status(CVNDDB_STRING_TOO_LONG);
    w.counted_text16(text);
    return Status();
}

Status write_fixed(ByteWriter& w, const char* field, std::size_t width) {
    std::string_view text;
    if (Status s = fixed_text(field, width, text); !s.ok()) return s;
    return write_counted(w, text, width - 1);
}

// A null text is written as an empty string. Reading it back gives an allocated "" and not null.
Status write_string(ByteWriter& w, const char* text, std::size_t max) {
    return write_counted(w, text != nullptr ? std::string_view(text) : std::string_view(), max);
}

// The field must be kPasswordBytes wide. At most 100 bytes are accepted, which become at most 200
// letters, the limit read_password applies.
Status write_password(ByteWriter& w, const char* field) {
    std::string_view bytes;
    if (Status s = fixed_text(field, kPasswordBytes, bytes); !s.ok()) return s;
    return write_counted(w, password_to_letters(bytes), kPasswordLetters);
}

Status write_pairs(ByteWriter& w, const CvnNamePairList& list) {
    // A count without its arrays is refused; a null name inside an array is not, as write_string
    // takes it as empty.
    if (list.count > 0 && (list.first == nullptr || list.second == nullptr)) return Status(CVNSD_BAD_ARG);
    w.u32(list.count);
    for (std::uint32_t i = 0; i < list.count; ++i) {
        if (Status s = write_string(w, list.first[i], kPairNameMax); !s.ok()) return s;
        if (Status s = write_string(w, list.second[i], kPairNameMax); !s.ok()) return s;
    }
    return Status();
}

// Writes the current layout whatever layout the context was read from, so the value is part of the
// output every time.
Status write_mapping(ByteWriter& w, const CvnPartitionSite& site) {
    const CvnSiteMapping& m = site.mapping;
    if (!kind_known(m.kind)) return Status(CVNDDB_BAD_KIND);
    if (!form_known(m.form)) return Status(CVNDDB_BAD_FORM);
    w.u16(m.kind);
    w.u16(m.form);
    w.u16(m.value);
    if (m.form == CVN_MAPPING_FORM_1) {
        if (m.kind == kKind1) w.u8(m.flag_a);
        return Status();
    }
    if (Status s = write_pairs(w, m.members); !s.ok()) return s;
    // Only lists that hold pairs are written, counted first.
    std::uint16_t lists = 0;
    // Counts in a first pass because the number precedes the lists. Pair counts of 0, 3, 0 and 1
    // give two lists, written below under the indexes 1 and 3.
    if (m.area_lists != nullptr) {
        for (std::uint16_t i = 0; i < site.area_count; ++i)
            if (m.area_lists[i].count != 0) ++lists;
    }
    w.u16(lists);
    // The test of lists also covers a null area_lists: the count is then 0 and the array is not
    // touched.
    for (std::uint16_t i = 0; lists != 0 && i < site.area_count; ++i) {
        if (m.area_lists[i].count == 0) continue;
        w.u16(i);
        if (Status s = write_pairs(w, m.area_lists[i]); !s.ok()) return s;
    }
    if (m.kind == kKind1) {
        w.u32(m.kind1_value);
        w.u8(m.flag_b);
    } else if (m.kind == kKind2) {
        if (Status s = write_fixed(w, m.partner_user, sizeof m.partner_user); !s.ok()) return s;
        if (Status s = write_password(w, m.partner_password); !s.ok()) return s;
    }
    return Status();
}

Status write_site(ByteWriter& w, const CvnPartitionSite& site) {
    if (Status s = write_fixed(w, site.server, sizeof site.server); !s.ok()) return s;
    if (Status s = write_fixed(w, site.application, sizeof site.application); !s.ok()) return s;
    if (Status s = write_fixed(w, site.database, sizeof site.database); !s.ok()) return s;
    if (Status s = write_fixed(w, site.user, sizeof site.user); !s.ok()) return s;
    if (Status s = write_password(w, site.password); !s.ok()) return s;
    if (Status s = write_string(w, site.text, 0); !s.ok()) return s;
    // Checked before the count is written; a null entry in an existing array is written as an
    // empty string.
    if (site.area_count > 0 && site.areas == nullptr) return Status(CVNSD_BAD_ARG);
    w.u16(site.area_count);
    for (std::uint16_t i = 0; i < site.area_count; ++i) {
        if (Status s = write_string(w, site.areas[i], 0); !s.ok()) return s;
    }
    if (Status s = write_mapping(w, site); !s.ok()) return s;
    w.u32(site.value1);
    w.u32(site.value2);
    return Status();
}

}  // namespace

// The high half of a byte comes first: 0x41 has the halves 4 and 1 and becomes "BD".
std::string password_to_letters(std::string_view password) {
    std::string letters;
    letters.reserve(password.size() * 2);
    for (const char c : password) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte == 0) break;
        letters.push_back(kAlphabet[byte >> 4]);
        letters.push_back(kAlphabet[byte & 0x0F]);
    }
    return letters;
}

// The reverse of password_to_letters: "BD" gives 4 and 1, hence 0x41. No letters give an empty
// string. After a failure out may hold some decoded bytes but has no NUL from here, so it must not
// be used as a string.
Status letters_to_password(std::span<const std::uint8_t> letters, char* out) {
    if (letters.size() % 2 != 0) return Status(CVN_PARTITION_BAD_DATA);
    std::size_t n = 0;
    for (std::size_t i = 0; i < letters.size(); i += 2) {
        const int high = letter_value(letters[i]);
        const int low = letter_value(letters[i + 1]);
        if (high < 0 || low < 0) return Status(CVN_PARTITION_BAD_DATA);
        out[n++] = static_cast<char>((high << 4) | low);
    }
    out[n] = '\0';
    return Status();
}

Status decode_sites(const CvnSessionBlock& sb, ByteReader& r, Layout layout, CvnPartitionDefCtx& ctx) {
    const std::uint16_t count = r.u16();
    // A site takes at least 26 bytes. With 259 bytes left at most nine can follow, so a count of
    // ten is refused before the array is allocated.
    if (!r.ok() || count > r.remaining() / kMinSiteBytes) return Status(CVN_OPCODE_SHORT_FILE);
    CvnPartitionSite* sites = nullptr;
    if (Status s = alloc_zeroed(sb, count, sites); !s.ok()) return s;
    // The zeroed array goes on ctx before the first site is read, so that free_sites can release a
    // partly decoded list.
    ctx.sites = sites;
    ctx.site_count = count;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (Status s = read_site(sb, r, layout, sites[i]); !s.ok()) return s;
    }
    ctx.trailing_value = r.u32();
    return Status(r.ok() ? 0 : CVN_OPCODE_SHORT_FILE);
}

// A failure can come after earlier sites went into w, so the output is of use only when this
// returns 0.
Status encode_sites(const CvnPartitionDefCtx& ctx, ByteWriter& w) {
    if (ctx.site_count > 0 && ctx.sites == nullptr) return Status(CVNSD_BAD_ARG);
    w.u16(ctx.site_count);
    for (std::uint16_t i = 0; i < ctx.site_count; ++i) {
        if (Status s = write_site(w, ctx.sites[i]); !s.ok()) return s;
    }
    w.u32(ctx.trailing_value);
    // Catches a failure the writer recorded itself, which the steps above do not look at one by
    // one.
    return Status(w.ok() ? 0 : CVNDDB_STRING_TOO_LONG);
}

// Resets the context as well, so a second call finds no array and frees nothing.
void free_sites(const CvnSessionBlock& sb, CvnPartitionDefCtx& ctx) noexcept {
    if (ctx.sites != nullptr) {
        for (std::uint16_t i = 0; i < ctx.site_count; ++i) free_site(sb, ctx.sites[i]);
        (void)session_free(sb, ctx.sites);
    }
    ctx.sites = nullptr;
    ctx.site_count = 0;
}

}  // namespace cvn::api::ddb
