// Rule application to one data record: cutting it into fields, the field
// operations, replacing, criteria and the dimension build header fields.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cvn/session.hpp"
#include "apply.hpp"
#include "field_list.hpp"
#include "mbtext32.h"
#include "share_internal.hpp"

using namespace cvn::share;

namespace {

// A field keeps at most this many bytes (plus the rest of its last
// multi-byte character).
constexpr std::size_t kFieldMax = 8191;
// Joined texts grow in steps of this many bytes.
constexpr std::size_t kJoinStep = 300;
// The longest joined or created text an allocation is asked for.
constexpr std::size_t kTextLimit = 0xFFFFFFF0u;

// The byte length of the character at p: a byte below 0x80 is a whole
// character in UTF-8, others ask the locale.
inline std::size_t char_length(GCLOCALE locale, const char* p) noexcept {
    // The ASCII test comes first so that plain text costs no locale call; cutting, case mapping
    // and the searches without letter case all step by this length, so they move over whole
    // characters.
    if (static_cast<unsigned char>(*p) < 0x80) return 1;
    return static_cast<std::size_t>(GCByteLength(locale, p, 0));
}

// The field buffer of a record being cut.
struct FieldBuffer {
    // The 8 spare bytes take the tail of the last character: append still accepts one at length
    // 8190, so a 4-byte character there ends at 8194, inside the 8199 bytes of the array.
    char bytes[kFieldMax + 8];
    std::size_t length = 0;

    // Appends the character when the buffer holds fewer than 8191 bytes.
    void append(const char* p, std::size_t n) noexcept {
        // A full buffer drops the character and reports nothing; the cutters still move on through
        // the record, so the excess of an overlong field is passed over.
        if (length >= kFieldMax) return;
        std::memcpy(bytes + length, p, n);
        length += n;
    }
    // Appends a run of one-byte characters, each while the buffer holds
    // fewer than 8191 bytes.
    void append_run(const char* p, std::size_t n) noexcept {
        if (length >= kFieldMax) return;
        // Only the part that fits is copied, so a run may be cut at exactly 8191 bytes. That
        // splits no character, since the caller passes runs of bytes below 0x80 only.
        if (n > kFieldMax - length) n = kFieldMax - length;
        std::memcpy(bytes + length, p, n);
        length += n;
    }
};

// Appends the buffer as a field at the end of the list.
cvn::Status emit(CvnSessionBlock& s, FieldBuffer& buffer, CvnShrField*& head, CvnShrField*& tail,
                 std::uint16_t& count) noexcept {
    CvnShrField* node = nullptr;
    if (Status st = new_field(s, buffer.bytes, buffer.length, &node); !st.ok()) return st;
    // The list is doubly linked and tail is the cutter's own running pointer, so each field is
    // added without walking the list from its head.
    node->prev = tail;
    if (tail == nullptr) {
        head = node;
    } else {
        tail->next = node;
    }
    tail = node;
    // The buffer is emptied only after the node is linked, which makes it ready for the next
    // field; callers need not reset it.
    buffer.length = 0;
    ++count;
    return 0;
}

// Fixed-width fields. A character that would carry a field past the width
// ends the field before it and begins the next one, so no byte is lost and
// the later columns keep their places.
cvn::Status cut_fixed(CvnSessionBlock& s, const char* p, std::uint16_t width, CvnShrField*& head,
                      CvnShrField*& tail, std::uint16_t& count) noexcept {
    FieldBuffer buffer;
    while (*p != '\0') {
        const std::size_t n = char_length(s.locale_handle, p);
        // Width counts bytes, not characters. With width 3 and a 2-byte character after "ab", 2 +
        // 2 exceeds 3, so "ab" goes out alone and the character opens the next field. The length >
        // 0 test keeps a character wider than the whole width from producing an empty field before
        // it.
        if (buffer.length > 0 && buffer.length + n > width && buffer.length < kFieldMax) {
            if (Status st = emit(s, buffer, head, tail, count); !st.ok()) return st;
        }
        buffer.append(p, n);
        p += n;
        // This also ends a field that holds one character wider than the width, so the loop never
        // waits for an exact fit. With width 4, "abcdefghij" becomes "abcd", "efgh" and "ij", the
        // last from the test after the loop.
        if (buffer.length >= width) {
            if (Status st = emit(s, buffer, head, tail, count); !st.ok()) return st;
        }
    }
    if (buffer.length > 0) {
        if (Status st = emit(s, buffer, head, tail, count); !st.ok()) return st;
    }
    return 0;
}

// Cuts at each delimiter, or at runs of white space in blanks mode, with separators inside double
// quotes taken as text. The quotes themselves are removed: with a comma, "a,b",c gives the fields
// a,b and c. Two delimiters in a row give an empty field, while a record ending in a delimiter
// gets no empty field after it. With delimiter 0 nothing separates, and the record becomes one
// field.
cvn::Status cut_delimited(CvnSessionBlock& s, const char* p, std::uint8_t delimiter, CvnShrField*& head,
                          CvnShrField*& tail, std::uint16_t& count) noexcept {
    FieldBuffer buffer;
    bool in_quotes = false;
    // Remembers that a quoted part closed in the current field, so that blanks mode can tell an
    // empty quoted field from mere spacing.
    bool after_quote = false;
    const bool blanks = delimiter == CVNSHR_DELIM_BLANKS;
    auto end_field = [&]() -> cvn::Status {
        if (Status st = emit(s, buffer, head, tail, count); !st.ok()) return st;
        in_quotes = false;
        after_quote = false;
        return 0;
    };
    while (*p != '\0') {
        // A run of bytes below 0x80 with no meaning here goes in whole.
        const char* q = p;
        for (;;) {
            const auto d = static_cast<unsigned char>(*q);
            // A byte of 0x80 or more ends the run because its character length must come from the
            // locale; quotes and backslashes end it because they may change how the bytes after
            // them are read.
            if (d == 0 || d >= 0x80 || d == '"' || d == '\\') break;
            if (!in_quotes && (blanks ? std::isspace(d) != 0 : d == delimiter)) break;
            ++q;
        }
        if (q != p) {
            buffer.append_run(p, static_cast<std::size_t>(q - p));
            p = q;
            // Going back to the loop's head rechecks for the end of the record, so the code below
            // sees a byte that is not NUL and that stopped the run. Each branch there moves p on,
            // which is what ends the loop.
            continue;
        }
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            in_quotes = !in_quotes;
            if (!in_quotes) after_quote = true;
            ++p;
            continue;
        }
        // An escaped quote enters the field as a plain quote and leaves the quoting state alone. A
        // backslash before anything else has no special meaning and is handled as an ordinary byte
        // further down. Reading p[1] is in bounds, as p[0] is not the terminator.
        if (c == '\\' && p[1] == '"') {
            buffer.append(p + 1, 1);
            p += 2;
            continue;
        }
        if (!in_quotes) {
            if (blanks) {
                if (c < 0x80 && std::isspace(c)) {
                    // Several blanks together make one separator, and leading blanks make no
                    // field. After a closed pair of quotes the field counts even when empty: ""
                    // followed by a space and b gives an empty field and then b.
                    if (buffer.length > 0 || after_quote) {
                        if (Status st = end_field(); !st.ok()) return st;
                    }
                    ++p;
                    continue;
                }
            } else if (c == delimiter) {
                if (Status st = end_field(); !st.ok()) return st;
                ++p;
                continue;
            }
        }
        const std::size_t n = char_length(s.locale_handle, p);
        buffer.append(p, n);
        p += n;
    }
    if (buffer.length > 0) {
        if (Status st = end_field(); !st.ok()) return st;
    }
    return 0;
}

// A growing text for joins, through the session's reallocate function.
class JoinBuffer {
public:
    // The buffer holds a reference to the session block, so it must not outlive it. start must
    // succeed before add or text is used, since add relies on a capacity that start sets.
    explicit JoinBuffer(CvnSessionBlock& s) : s_(s) {}

    [[nodiscard]] cvn::Status start() noexcept {
        // The block comes zeroed, so text() is a valid empty string even when the join adds
        // nothing.
        if (Status st = alloc_zeroed(s_, kJoinStep, data_); !st.ok()) return st;
        capacity_ = kJoinStep;
        return 0;
    }
    [[nodiscard]] cvn::Status add(const char* text) noexcept {
        const std::size_t n = std::strlen(text);
        // The check subtracts from the limit instead of adding to the length, and it leaves one
        // byte for the terminator.
        if (n > kTextLimit - length_ - 1) return CVNSD_BAD_ARG;
        // Capacity grows by whole steps until text and terminator fit: with 300 bytes held, length
        // 290 and 20 more to add, 311 are needed and 600 are asked for.
        std::size_t want = capacity_;
        while (want < length_ + n + 1) want += kJoinStep;
        if (want > kTextLimit) return CVNSD_BAD_ARG;
        if (want != capacity_) {
            void* block = data_.get();
            if (Status st = cvn::net::session_realloc(s_, static_cast<std::uint32_t>(want), &block); !st.ok())
                return st;
            // The reallocation took the old block: the owner now holds the new one.
            static_cast<void>(data_.release());
            data_.reset(static_cast<char*>(block));
            capacity_ = want;
        }
        // Copies the terminator along with the text, so the buffer is a complete string after each
        // add and the next one overwrites that terminator.
        std::memcpy(data_.get() + length_, text, n + 1);
        length_ += n;
        return 0;
    }
    const char* text() const noexcept { return data_.get(); }
    std::size_t length() const noexcept { return length_; }

private:
    CvnSessionBlock& s_;
    Block<char> data_;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
};

// Reads entry i of a packed list of 16-bit field numbers, at 2 * i bytes past the offset; memcpy
// makes no demand on alignment. Nothing is checked here, so callers must keep i below the count
// stored in the item.
std::int16_t list_entry(const void* base, std::size_t offset, std::uint16_t i) noexcept {
    std::int16_t v = 0;
    std::memcpy(&v, static_cast<const std::uint8_t*>(base) + offset + sizeof v * i, sizeof v);
    return v;
}

// Starts text and joins into it the texts of the n fields an item lists
// (their numbers stand from offset `at` of the item on); a listed field
// that is not there, or holds no text, adds nothing.
cvn::Status join_listed(JoinBuffer& text, CvnShrField* head, const void* item, std::size_t at,
                        std::uint16_t n) noexcept {
    if (Status st = text.start(); !st.ok()) return st;
    for (std::uint16_t i = 0; i < n; ++i) {
        const CvnShrField* f = field_at(head, list_entry(item, at, i));
        if (f != nullptr && f->text != nullptr) {
            if (Status st = text.add(f->text); !st.ok()) return st;
        }
    }
    return 0;
}

// Puts the joined text into the first listed field and removes the other listed ones. The whole
// text is gathered before any field changes, because the listed numbers refer to the list as it
// stood on entry.
cvn::Status do_join(CvnSessionBlock& s, CvnShrField*& head, const CvnShrPayJoin& join) noexcept {
    const std::uint16_t n = join.count;
    if (n == 0) return 0;
    const std::size_t at = offsetof(CvnShrPayJoin, fields);
    JoinBuffer text(s);
    if (Status st = join_listed(text, head, &join, at, n); !st.ok()) return st;
    if (CvnShrField* first = field_at(head, list_entry(&join, at, 0)); first != nullptr) {
        if (Status st = set_text(s, first, text.text(), text.length()); !st.ok()) return st;
    }
    // Removal runs from the last entry back to the second, so with numbers in rising order the
    // ones still to come keep their meaning. For the list 1, 3, 4, field 4 goes before field 3;
    // the other way round, old field 4 would have moved to number 3 and been missed.
    for (std::uint16_t i = n; i-- > 1;) {
        CvnShrField* f = field_at(head, list_entry(&join, at, i));
        if (f == nullptr) continue;
        // The node is taken out of the list before it is freed, and head is passed by reference
        // because the removed node may be the first.
        unlink(head, f);
        if (Status st = free_field(s, f); !st.ok()) return st;
    }
    return 0;
}

// Unlike do_join, this leaves the source fields as they are and puts the joined text into a new
// field ahead of the one at the item's position.
cvn::Status do_create_joined(CvnSessionBlock& s, CvnShrField*& head,
                             const CvnShrPayCreateJoined& item) noexcept {
    const std::uint16_t n = item.count;
    if (n == 0) return 0;
    CvnShrField* before = field_at(head, item.position);
    // The target is looked up before any text is built; when that position has no field, nothing
    // is created and the call succeeds.
    if (before == nullptr) return 0;
    const std::size_t at = offsetof(CvnShrPayCreateJoined, fields);
    JoinBuffer text(s);
    if (Status st = join_listed(text, head, &item, at, n); !st.ok()) return st;
    CvnShrField* node = nullptr;
    if (Status st = new_field(s, text.text(), text.length(), &node); !st.ok()) return st;
    insert_before(head, before, node);
    return 0;
}

// Strips spaces and tabs from both ends in place, so the pointer held by the field stays valid.
// The tail goes first: a text of blanks only is then already empty when the leading ones are
// counted, and the move is skipped.
void trim(char* text) noexcept {
    std::size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    text[n] = '\0';
    std::size_t lead = 0;
    while (text[lead] == ' ' || text[lead] == '\t') ++lead;
    // The ranges overlap, hence memmove, and the + 1 brings the terminator. For two spaces, "ab"
    // and one space, n is 4 and lead 2, so 3 bytes move.
    if (lead != 0) std::memmove(text, text + lead, n - lead + 1);
}

// Only bytes that are whole ASCII characters change case; others are stepped over as complete
// characters, so none of their later bytes is taken for a letter. The text keeps its length.
void map_case(GCLOCALE locale, char* text, bool upper) noexcept {
    for (char* p = text; *p != '\0';) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            *p = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
            ++p;
        } else {
            p += char_length(locale, p);
        }
    }
}

// An empty or missing field gets no prefix or suffix. A null rule text counts as empty, so the
// field's text is then copied unchanged.
cvn::Status do_affix(CvnSessionBlock& s, CvnShrField* f, const char* rule_text, bool prefix) noexcept {
    if (f == nullptr || f->text == nullptr || f->text[0] == '\0') return 0;
    const char* add = rule_text != nullptr ? rule_text : "";
    const std::size_t a = std::strlen(add);
    const std::size_t t = std::strlen(f->text);
    Block<char> held;
    if (Status st = alloc_raw(s, a + t + 1, held); !st.ok()) return st;
    char* joined = held.get();
    if (prefix) {
        std::memcpy(joined, add, a);
        std::memcpy(joined + a, f->text, t);
    } else {
        std::memcpy(joined, f->text, t);
        std::memcpy(joined + t, add, a);
    }
    joined[a + t] = '\0';
    // The field takes the new text before the old block is freed, so if that free fails the field
    // still points at a complete string.
    char* old = f->text;
    f->text = held.release();
    return free_block(s, old);
}

// Splits after length bytes: "abcdef" with 2 gives "ab" and then "cdef". A negative length counts
// as 0 and one past the end as the whole text, so a field with text always becomes two, one of
// them possibly empty, and later fields move by the same one place in each case.
cvn::Status do_split(CvnSessionBlock& s, CvnShrField* f, std::int16_t length) noexcept {
    if (f == nullptr || f->text == nullptr || f->text[0] == '\0') return 0;
    const std::size_t n = std::strlen(f->text);
    const std::size_t keep =
        length < 0 ? 0 : (static_cast<std::size_t>(length) < n ? static_cast<std::size_t>(length) : n);
    CvnShrField* rest = nullptr;
    // The second field copies its part before the first is cut short; if this allocation fails,
    // the original text is still whole.
    if (Status st = new_field(s, f->text + keep, n - keep, &rest); !st.ok()) return st;
    f->text[keep] = '\0';
    insert_after(f, rest);
    return 0;
}

// Moves a field by taking it out first and then counting `to` in the list that remains. For a b c
// d, moving 2 to 3 leaves a c d, and putting b before the third field gives a c b d, where b
// stands third.
void do_move(CvnShrField*& head, std::int16_t from, std::int16_t to) noexcept {
    // With no field or just one there is nothing to reorder, and leaving here means the list is
    // never empty after the unlink below.
    if (head == nullptr || head->next == nullptr) return;
    CvnShrField* f = field_at(head, from);
    if (f == nullptr) return;
    unlink(head, f);
    if (to <= 1) {
        insert_before(head, head, f);
    } else {
        insert_before(head, field_at(head, to), f);  // NULL: at the end
    }
}

// The text with [at, at + drop) replaced by `with`; a deletion is done in
// place, anything else in a new allocation of exactly its length.
cvn::Status splice(CvnSessionBlock& s, CvnShrField* f, std::size_t at, std::size_t drop, const char* with,
                   std::size_t with_length) noexcept {
    // Callers must have checked that at + drop does not pass the end of the text, as the lengths
    // below are unsigned. They must also read f->text again afterwards, since a replacement moves
    // it to another block.
    const std::size_t n = std::strlen(f->text);
    if (with_length == 0) {
        // Closes the gap within the same block, terminator included. Deleting 2 bytes at 1 from
        // "abcde" moves the 3 bytes of "de" and its NUL.
        std::memmove(f->text + at, f->text + at + drop, n - at - drop + 1);
        return 0;
    }
    Block<char> out;
    if (Status st = alloc_raw(s, n - drop + with_length + 1, out); !st.ok()) return st;
    std::memcpy(out.get(), f->text, at);
    std::memcpy(out.get() + at, with, with_length);
    std::memcpy(out.get() + at + with_length, f->text + at + drop, n - at - drop + 1);
    char* old = f->text;
    f->text = out.release();
    return free_block(s, old);
}

// The texts of a replace item. False when there is nothing to replace: no
// field text, or an empty search text (which would match forever).
struct Replacement {
    // Both texts are borrowed from the rule item, so they last only as long as the rule does.
    const char* search;
    std::size_t search_length;
    const char* with;
    std::size_t with_length;
};
bool replacement_of(const CvnSessionBlock* session, const CvnShrField* field, const CvnShrPayReplace* item,
                    Replacement& r) noexcept {
    if (session == nullptr || field == nullptr || field->text == nullptr || item == nullptr) return false;
    const char* search = item->search;
    if (search == nullptr || search[0] == '\0') return false;
    // A missing replacement counts as an empty one, which makes splice delete each match.
    const char* with = item->replacement != nullptr ? item->replacement : "";
    r = Replacement{search, std::strlen(search), with, std::strlen(with)};
    return true;
}

// Contains test of a criterion: exact bytes at every byte position, or
// without letter case at every character position.
bool contains(GCLOCALE locale, const char* text, const char* sought, bool exact) noexcept {
    // An empty field contains nothing, not even an empty sought text; a field with text contains
    // an empty one at its first position when the comparison is exact.
    if (text == nullptr || text[0] == '\0') return false;
    const char* c = sought != nullptr ? sought : "";
    const std::size_t n = std::strlen(c);
    const std::size_t t = std::strlen(text);
    if (exact) {
        // Written as i + n <= t because t - n would wrap round when the sought text is the longer
        // one.
        for (std::size_t i = 0; i + n <= t; ++i) {
            if (std::memcmp(text + i, c, n) == 0) return true;
        }
        return false;
    }
    // Compares the same number of bytes on both sides and steps by character, so a match cannot
    // begin in the middle of a multi-byte character.
    for (const char* p = text; static_cast<std::size_t>(p - text) + n <= t; p += char_length(locale, p)) {
        if (GCStrcmp(locale, p, static_cast<std::int32_t>(n), c, static_cast<std::int32_t>(n),
                     GC_CMP_IGNORE_CASE) == 0) {
            return true;
        }
        // With an empty sought text the loop condition still holds at the terminator; this stops
        // the step from going past it.
        if (*p == '\0') break;
    }
    return false;
}

// Sets the result by the operator from a comparison (negative, 0,
// positive) and a contains test; unknown operators leave it.
void apply_operator(std::uint16_t op, int cmp, bool contained, std::uint16_t& result) noexcept {
    switch (op) {
        case 1:
            result = cmp == 0;
            break;
        case 2:
            result = cmp != 0;
            break;
        case 3:
            result = cmp > 0;
            break;
        case 4:
            result = cmp < 0;
            break;
        case 5:
            result = cmp >= 0;
            break;
        case 6:
            result = cmp <= 0;
            break;
        case 7:
            result = contained;
            break;
        case 8:
            result = !contained;
            break;
        // Leaving the result alone means it keeps what the condition before gave, or 0 when this
        // is the first.
        default:
            break;
    }
}

// A value within 1e-12 of 0 counts as 0, the missing value excepted.
double settle(double v) noexcept {
    // Both the field's value and the condition's limit pass through here, so 1e-13 and 0 compare
    // as equal. The bounds themselves are outside: 1e-12 stays as it is.
    if (v != CVNSHR_MISSING_VALUE && v > -1e-12 && v < 1e-12) return 0.0;
    return v;
}

// Orders two texts by byte value, a null one counting as empty. Signed chars would sort bytes of
// 0x80 and more before the letters. A text that is the start of the other sorts first: "ab"
// against "abc" gives 0 - 99.
int compare_unsigned(const char* a, const char* b) noexcept {
    const auto* x = reinterpret_cast<const unsigned char*>(a != nullptr ? a : "");
    const auto* y = reinterpret_cast<const unsigned char*>(b != nullptr ? b : "");
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}

// A header keyword and the type that nxShrParseDBHeader stores for it.
struct Keyword {
    const char* text;
    std::uint16_t type;
};
// Order matters, because the parser settles on the first keyword that begins the text. DUPGENALIAS
// must stay ahead of DUPGEN: otherwise "DUPGENALIAS2" would match DUPGEN, find an A where a digit
// is due, and be refused. A new keyword that begins with an existing one has to stand before it.
constexpr Keyword kKeywords[] = {
    {"GEN", CVNSHR_HDR_GEN},
    {"DUPGENALIAS", CVNSHR_HDR_DUPGENALIAS},
    {"DUPGEN", CVNSHR_HDR_DUPGEN},
    {"LEVEL", CVNSHR_HDR_LEVEL},
    {"DUPLEVALIAS", CVNSHR_HDR_DUPLEVALIAS},
    {"DUPLEVEL", CVNSHR_HDR_DUPLEVEL},
    {"PARENT", CVNSHR_HDR_PARENT},
    {"CHILD", CVNSHR_HDR_CHILD},
    {"ALIAS", CVNSHR_HDR_ALIAS},
    {"ATTRIB", CVNSHR_HDR_ATTRIB},
    {"FORMULA", CVNSHR_HDR_FORMULA},
    {"CURNAME", CVNSHR_HDR_CURNAME},
    {"CURCAT", CVNSHR_HDR_CURCAT},
    {"USERATTRIB", CVNSHR_HDR_USERATTRIB},
};

}  // namespace

namespace cvn::share {

// Reads a number with its usual decoration and rewrites the text in place to the plain form:
// "$(1,234.50)" yields -1234.5 and leaves "-1234.50". On false, value is untouched but the text
// may already be partly rewritten, so a caller that needs the original passes a copy.
bool parse_number(char* text, double& value) noexcept {
    if (text == nullptr) return false;
    const auto first = static_cast<unsigned char>(text[0]);
    // strchr also finds the terminator of its own set, so an empty text needs the separate test
    // for NUL; it then fails the digit test and is refused.
    if (std::strchr("$#(+-.", first) == nullptr || first == '\0') {
        if (!std::isdigit(first)) return false;
    }
    if (first == '#') {
        // "#Mi" in any letter case, whatever follows: the missing value.
        if (std::strlen(text) >= 3 && strncasecmp(text, "#Mi", 3) == 0) {
            value = CVNSHR_MISSING_VALUE;
            return true;
        }
        return false;
    }
    if (first == '$' && text[1] == '\0') return false;

    // Prefix: bytes before the first digit or point; a minus or an opening
    // parenthesis makes the number negative; one byte twice running makes
    // the text no number.
    std::size_t i = 0;
    bool negative = false;
    unsigned char previous = 0;
    while (text[i] != '\0' && !std::isdigit(static_cast<unsigned char>(text[i])) && text[i] != '.') {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == previous) return false;
        if (c == '-' || c == '(') negative = true;
        previous = c;
        ++i;
    }
    // Body, written back from the text's start.
    std::size_t w = 0;
    // The write index never overtakes the read index, so the compaction needs no second buffer.
    // Commas, parentheses and percent signs are dropped without effect on the value: "50%" is 50.
    bool point = false;
    for (std::size_t j = i; text[j] != '\0'; ++j) {
        const auto c = static_cast<unsigned char>(text[j]);
        if (std::isdigit(c)) {
            text[w++] = static_cast<char>(c);
        } else if (c == '%' || c == '(' || c == ')' || c == ',') {
            continue;
        } else if (c == '.') {
            if (point) return false;
            point = true;
            text[w++] = '.';
        } else if (c == 'E' || c == 'e') {
            text[w++] = static_cast<char>(c);
            const char sign = text[j + 1];
            if (sign == '+' || sign == '-') {
                text[w++] = sign;
                // The sign has been copied already; skipping it keeps the loop from refusing it as
                // a stray character. The exponent's digits are only looked at below and are copied
                // by the next rounds.
                ++j;
                long exponent = 0;
                // Stopping at 1000 keeps a long row of digits from overflowing the sum. The limit
                // applies to both signs: "1e+308" and "1e-308" are refused, 307 is the largest
                // exponent taken.
                for (std::size_t k = j + 1;
                     std::isdigit(static_cast<unsigned char>(text[k])) && exponent < 1000; ++k) {
                    exponent = exponent * 10 + (text[k] - '0');
                }
                if (exponent >= 308) return false;
            }
        } else {
            return false;
        }
    }
    text[w] = '\0';
    errno = 0;
    double v = std::strtod(text, nullptr);
    // An exponent without a sign is not checked above: a value that
    // overflows is no number either.
    if (!std::isfinite(v)) return false;
    if (negative) {
        v = -v;
        // There is always room for the sign: a negative number had at least one prefix byte, the
        // minus or parenthesis, which was not copied into the body. The + 1 moves the terminator
        // as well.
        std::memmove(text + 1, text, w + 1);
        text[0] = '-';
    }
    value = v;
    return true;
}

}  // namespace cvn::share

CVNSHARE_API int32_t nxShrApplyDelim(CvnSessionBlock* session, const char* record, CvnShrField** head,
                                     uint16_t width, uint8_t delimiter, uint16_t* count, uint16_t) {
    return guarded([&]() -> cvn::Status {
        // Both outputs are cleared before the arguments are judged, so even a refused call leaves
        // no old list or count behind.
        if (head != nullptr) *head = nullptr;
        if (count != nullptr) *count = 0;
        if (session == nullptr || head == nullptr || count == nullptr) return CVNSD_BAD_ARG;
        // A record that begins with two backslashes yields no fields and still succeeds, as a null
        // record does.
        if (record == nullptr || (record[0] == '\\' && record[1] == '\\')) return 0;
        CvnShrField* first = nullptr;
        CvnShrField* tail = nullptr;
        std::uint16_t n = 0;
        // A width other than 0 takes precedence over the delimiter. The list and count are handed
        // out even when cutting fails part way, so the caller owns, and has to free, the fields
        // made up to then.
        const cvn::Status rc = width != 0 ? cut_fixed(*session, record, width, first, tail, n)
                                          : cut_delimited(*session, record, delimiter, first, tail, n);
        *head = first;
        *count = n;
        return rc;
    });
}

// Applies one field operation to the record's list. Criteria rules are passed over, and so are
// rules without an item or payload and operations on a field that the record lacks: all of these
// answer 0, so short records go on through the remaining rules.
CVNSHARE_API int32_t nxShrApplyRule(CvnSessionBlock* session, CvnShrField** head, const CvnShrRule* rule) {
    return guarded([&]() -> cvn::Status {
        if (session == nullptr || head == nullptr || rule == nullptr) return 0;
        if (rule->kind != nullptr && rule->kind->kind != CVNSHR_RULE_FIELD_OP) return 0;
        if (rule->item_count == 0 || rule->items[0] == nullptr) return 0;
        // Only the first item of the rule is applied.
        const CvnShrRuleItem& item = *rule->items[0];
        const void* p = item.payload;
        if (p == nullptr) return 0;
        CvnSessionBlock& s = *session;
        // A reference to the caller's head, so operations that insert, move or remove the first
        // field update it there.
        CvnShrField*& list = *head;
        auto field = [&](std::int16_t position) { return field_at(list, position); };
        switch (item.type) {
            case CVNSHR_ITEM_TRIM:
            case CVNSHR_ITEM_UNDERSCORES:
            case CVNSHR_ITEM_UPPER:
            case CVNSHR_ITEM_LOWER: {
                CvnShrField* f = field(static_cast<const CvnShrPayField*>(p)->field);
                if (f == nullptr || f->text == nullptr) return 0;
                if (item.type == CVNSHR_ITEM_TRIM) {
                    trim(f->text);
                } else if (item.type == CVNSHR_ITEM_UNDERSCORES) {
                    for (char* c = f->text; *c != '\0'; ++c) {
                        if (*c == ' ') *c = '_';
                    }
                } else {
                    map_case(s.locale_handle, f->text, item.type == CVNSHR_ITEM_UPPER);
                }
                return 0;
            }
            case CVNSHR_ITEM_SPLIT: {
                const auto* split = static_cast<const CvnShrPaySplit*>(p);
                return do_split(s, field(split->field), split->length);
            }
            case CVNSHR_ITEM_JOIN:
                return do_join(s, list, *static_cast<const CvnShrPayJoin*>(p));
            case CVNSHR_ITEM_CREATE_JOINED:
                return do_create_joined(s, list, *static_cast<const CvnShrPayCreateJoined*>(p));
            case CVNSHR_ITEM_REPLACE: {
                const auto* r = static_cast<const CvnShrPayReplace*>(p);
                CvnShrField* f = field(r->field);
                if (f == nullptr) return 0;
                return r->whole_word != 0 ? nxShrReplaceWholeWord(session, f, r)
                                          : nxShrReplaceSubString(session, f, r);
            }
            case CVNSHR_ITEM_PREFIX:
            case CVNSHR_ITEM_SUFFIX: {
                const auto* a = static_cast<const CvnShrPayAffix*>(p);
                return do_affix(s, field(a->field), a->text, item.type == CVNSHR_ITEM_PREFIX);
            }
            case CVNSHR_ITEM_MOVE: {
                const auto* m = static_cast<const CvnShrPayMove*>(p);
                do_move(list, m->from, m->to);
                return 0;
            }
            case CVNSHR_ITEM_CREATE_TEXT: {
                const auto* c = static_cast<const CvnShrPayCreateText*>(p);
                // The new field goes in ahead of the one at this position, so a position past the
                // last field creates nothing.
                CvnShrField* before = field(c->position);
                if (before == nullptr) return 0;
                const char* text = c->text != nullptr ? c->text : "";
                CvnShrField* node = nullptr;
                if (Status st = new_field(s, text, std::strlen(text), &node); !st.ok()) return st;
                insert_before(list, before, node);
                return 0;
            }
            default:
                return 0;
        }
    });
}

// Replaces the first match, or each one when `every` is set, wherever it stands in the text.
// Without match_case the comparison is left to the locale.
CVNSHARE_API int32_t nxShrReplaceSubString(CvnSessionBlock* session, CvnShrField* field,
                                           const CvnShrPayReplace* item) {
    return guarded([&]() -> cvn::Status {
        Replacement r{};
        if (!replacement_of(session, field, item, r)) return 0;
        const auto [search, sl, with, wl] = r;
        const bool exact = item->match_case != 0;
        const bool every = item->every != 0;
        const GCLOCALE locale = session->locale_handle;
        std::size_t pos = 0;
        std::size_t n = std::strlen(field->text);
        for (;;) {
            // This check ends the search and also keeps the comparison below, which reads sl
            // bytes, within the text.
            if (n < pos + sl) return 0;
            // Read afresh in each round, because splice may have put the text into a new block.
            const char* at = field->text + pos;
            const bool match = exact ? std::memcmp(at, search, sl) == 0
                                     : GCStrcmp(locale, at, static_cast<std::int32_t>(sl), search,
                                                static_cast<std::int32_t>(sl), GC_CMP_IGNORE_CASE) == 0;
            if (!match) {
                pos += char_length(locale, at);
                continue;
            }
            if (Status s = splice(*session, field, pos, sl, with, wl); !s.ok()) return s;
            n = n - sl + wl;
            // Going on after the inserted text keeps it from being searched again. Replacing each
            // a in "aXa" by aa gives "aaXaa" and ends, with n going 3, 4, 5 and pos reaching 5.
            pos += wl;
            if (!every) return 0;
        }
    });
}

// Matches whole words only, a word being what lies between spaces. With `every`, red to blue turns
// "red redder red" into "blue redder blue".
CVNSHARE_API int32_t nxShrReplaceWholeWord(CvnSessionBlock* session, CvnShrField* field,
                                           const CvnShrPayReplace* item) {
    return guarded([&]() -> cvn::Status {
        Replacement r{};
        if (!replacement_of(session, field, item, r)) return 0;
        const auto [search, sl, with, wl] = r;
        std::size_t pos = 0;
        for (;;) {
            const std::size_t n = std::strlen(field->text);
            if (n < pos + sl) return 0;
            const char* word = field->text + pos;
            const char* space = std::strchr(word, ' ');
            // The last word has no space after it and runs to the end of the text. Two spaces in a
            // row give a word of length 0, which cannot match because the search text is never
            // empty.
            const std::size_t length = space != nullptr ? static_cast<std::size_t>(space - word) : n - pos;
            const bool match = length == sl && (item->match_case != 0 ? std::strncmp(word, search, sl) == 0
                                                                      : strncasecmp(word, search, sl) == 0);
            if (match) {
                if (Status s = splice(*session, field, pos, sl, with, wl); !s.ok()) return s;
                if (item->every == 0) return 0;
                pos += wl;
            } else {
                pos += length;
            }
            // Steps over the one space after the word, which also gets the loop past an empty
            // word. At the end of the text pos stays on the terminator, and the length check ends
            // the next round.
            if (field->text[pos] == ' ') ++pos;
        }
    });
}

// Tests one field against the conditions of a criteria rule and sets *result to 1 or 0. The
// reader's rule run uses it to decide whether a record is dropped, so a field that is missing
// counts as not met, whatever the operator.
CVNSHARE_API int32_t nxShrApplyCriteria(CvnSessionBlock* session, CvnShrField* head, const CvnShrRule* rule,
                                        uint16_t* result) {
    return guarded([&]() -> cvn::Status {
        if (result == nullptr) return 0;
        *result = 0;
        if (session == nullptr || rule == nullptr || rule->kind == nullptr || rule->kind->detail == nullptr)
            return 0;
        const std::int32_t kind = rule->kind->kind;
        const CvnShrCriterion& c = *rule->kind->detail;
        CvnShrField* f = field_at(head, c.field);
        if (f == nullptr || f->text == nullptr || c.cond_count == 0 || c.conds == nullptr) return 0;
        const GCLOCALE locale = session->locale_handle;
        std::uint16_t r = 0;
        double value = 0;
        if (kind == CVNSHR_RULE_NUMERIC_CRIT) {
            // A field that is no number meets no numeric condition, "not equal" included. Parsing
            // rewrites the field's own text, so later rules and the contains test below see the
            // plain form, such as 1234 for "1,234".
            if (!parse_number(f->text, value)) return 0;
            value = settle(value);
        }
        for (std::uint16_t i = 0; i < c.cond_count; ++i) {
            if (kind == CVNSHR_RULE_STRING_CRIT) {
                const CvnShrStringCond& cond = static_cast<const CvnShrStringCond*>(c.conds)[i];
                const bool exact = cond.match_case != 0;
                const int cmp = exact ? compare_unsigned(f->text, cond.text)
                                      : GCStrcmp(locale, f->text, -1, cond.text, -1, GC_CMP_IGNORE_CASE);
                // The search is made only for the two operators that use its outcome.
                const bool in = (cond.op == 7 || cond.op == 8) && contains(locale, f->text, cond.text, exact);
                apply_operator(cond.op, cmp, in, r);
            } else if (kind == CVNSHR_RULE_NUMERIC_CRIT) {
                const CvnShrNumericCond& cond = static_cast<const CvnShrNumericCond*>(c.conds)[i];
                // The condition belongs to the rule: it is parsed in a copy.
                char number[64];
                // The copy holds at most 63 bytes and the terminator. A condition that is missing,
                // too long or no number ends the loop, and the result of the conditions before it
                // stands.
                if (cond.text == nullptr || std::strlen(cond.text) >= sizeof number) break;
                std::strcpy(number, cond.text);
                double limit = 0;
                if (!parse_number(number, limit)) break;
                limit = settle(limit);
                const int cmp = value < limit ? -1 : (value > limit ? 1 : 0);
                const bool in = (cond.op == 7 || cond.op == 8) && contains(locale, f->text, cond.text, true);
                apply_operator(cond.op, cmp, in, r);
            } else {
                break;
            }
            // With combination 1 all conditions must hold, so the first failure settles it; with 2
            // the first success does. Each condition overwrites r, so with any other value the
            // last condition alone decides.
            if (c.combination == 1 && r == 0) break;
            if (c.combination == 2 && r == 1) break;
        }
        *result = r;
        return 0;
    });
}

// Splits a header such as "GEN2,Product" into its type, the number 2 and the dimension text
// "Product". The answer 1 means that the text is no such header; the caller's field is then
// unchanged.
CVNSHARE_API int32_t nxShrParseDBHeader(CvnSessionBlock* session, const char* text,
                                        CvnShrHeaderField* field) {
    return guarded([&]() -> cvn::Status {
        if (session == nullptr || text == nullptr || field == nullptr) return 1;
        const char* comma = std::strchr(text, ',');
        // Both a comma and some text after it are required. That text is taken as it stands,
        // spaces included, while spaces ahead of the keyword are skipped.
        if (comma == nullptr || comma[1] == '\0') return 1;
        const char* p = text;
        while (p < comma && *p == ' ') ++p;
        const std::size_t part = static_cast<std::size_t>(comma - p);
        for (const Keyword& k : kKeywords) {
            const std::size_t kl = std::strlen(k.text);
            // The comparison minds letter case and never reaches past the comma, as a keyword
            // longer than the part before it is passed over first.
            if (kl > part || std::strncmp(p, k.text, kl) != 0) continue;
            if (part <= kl || !std::isdigit(static_cast<unsigned char>(p[kl]))) return 1;
            std::uint16_t number = 0;
            for (const char* d = p + kl; std::isdigit(static_cast<unsigned char>(*d)); ++d) {
                number = static_cast<std::uint16_t>(number * 10 + (*d - '0'));
            }
            const std::size_t n = std::strlen(comma + 1);
            Block<char> dimension;
            // The extra zeroed byte is the terminator, which is why only n bytes are copied.
            if (Status s = alloc_zeroed(*session, n + 1, dimension); !s.ok()) return s;
            std::memcpy(dimension.get(), comma + 1, n);
            // The field is filled only once the allocation has succeeded, so a failure leaves it
            // as the caller had it.
            field->type = k.type;
            field->number = number;
            field->dimension = dimension.release();  // the caller frees it
            return 0;
        }
        return 1;
    });
}
