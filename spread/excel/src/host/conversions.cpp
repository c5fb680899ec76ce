// Counted and C copies, leading spaces, cell addresses and the argument
// readers with their common core: the kind the reader wants gives the
// value, an error its code, missing or empty the default, a reference or
// array of one element is converted (0x4002) and read again.
#include "conversions.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cvn/utf8_cut.hpp"
#include "layer_imports.hpp"
#include "strings.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

// Turns host argument records into plain C values and copies text between counted and C form, in
// blocks from the layer's allocator. The readers share read_core, which hands the record to the
// reader's own take function and otherwise sorts out errors, missing values and conversions. The
// take function fills a local, and the reader writes its destination only once the outcome is
// known; finish then reports a wrong kind if the caller gave a name id. A conversion calls the
// host and so empties the scratch pool: argument records built before a read do not survive it.
unsigned char* counted_copy(const char* text) {
    if (text == nullptr) text = "";
    const std::size_t n = cvn::cut_at_character(text, 255).size();
    void* block = nullptr;
    if (layer_alloc(static_cast<std::int32_t>(n + 2), &block) != 0 || block == nullptr) return nullptr;
    auto* out = static_cast<unsigned char*>(block);
    out[0] = static_cast<unsigned char>(n);
    std::memcpy(out + 1, text, n);
    out[n + 1] = 0;
    return out;
}

// The length comes from the first byte, not from a terminator, so zero bytes inside the text are
// copied too. A null input gives an empty string, not null; null means the allocation failed.
char* c_copy(const unsigned char* counted) {
    const std::size_t n = counted != nullptr ? counted[0] : 0;
    void* block = nullptr;
    if (layer_alloc(static_cast<std::int32_t>(n + 4), &block) != 0 || block == nullptr) return nullptr;
    auto* out = static_cast<char*>(block);
    if (n > 0) std::memcpy(out, counted + 1, n);
    out[n] = '\0';
    return out;
}

// The scan is bounded by the length byte, so a text of nothing but spaces returns its full length
// and never reads past the end.
int leading_spaces(const unsigned char* counted) {
    if (counted == nullptr) return 0;
    int k = 0;
    while (k < counted[0] && counted[1 + k] == ' ') ++k;
    return k;
}

std::string cell_address(std::uint32_t row, std::uint32_t col) {
    std::string letters;
    // The sum is made in 64 bits so that the largest column index cannot wrap to zero and give no
    // letters.
    std::uint64_t n = static_cast<std::uint64_t>(col) + 1;
    while (n > 0) {
        // Taking one off first makes the digits run from A to Z with no zero. Column index 27
        // starts as 28: 27 % 26 gives B, 27 / 26 leaves 1, then 0 gives A, so the result is "AB".
        --n;
        letters.insert(letters.begin(), static_cast<char>('A' + n % 26));
        n /= 26;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%lu", letters.c_str(), static_cast<unsigned long>(row) + 1);
    return buffer;
}

namespace {

// Reads a record of the kind the reader wants: take answers whether it took
// the value; another kind fails with 15.
template <class Take>
ArgRead read_core(const XlValue* v, bool missing_given, bool arrays_only, Take&& take, int depth = 0) {
    // A null record counts as a wrong kind, not as a missing argument, so no default applies.
    if (v == nullptr) return ArgRead::failed(kWrongKind);
    ArgRead r = ArgRead::failed(kWrongKind);
    if (take(*v)) {
        r = ArgRead::taken();
    } else if (v->kind == XLK_ERR) {
        r = ArgRead::failed(v->val.err);
    } else if (v->kind == XLK_MISSING || v->kind == XLK_NIL) {
        r = ArgRead::defaulted();
    } else if ((v->kind == XLK_MULTI || (!arrays_only && (v->kind == XLK_REF || v->kind == XLK_SREF))) &&
               depth < 4) {
        // The owner must live until the nested read returns, because the array's items lie in host
        // memory that is freed when this block ends. A take function that keeps a pointer into
        // them has to copy first.
        HostValue owned;
        XlValue* in = const_cast<XlValue*>(v);
        const int rc = xl(XLS_COERCE, owned, {in, xl_int(XLK_MULTI)});
        // Cells not yet calculated answer code 0, apart from the error codes; mCell returns null
        // to the host when it sees it.
        if (rc == XLR_UNCALCED) return ArgRead::failed(0);
        if (rc != XLR_OK) return ArgRead::failed(kWrongKind);
        XlValue& array = *owned;
        // A 1 by 1 array is read through its single item and a plain value directly, while 2 by 1
        // fails as a wrong kind. The depth limit ends the recursion if conversions keep giving
        // arrays.
        if (array.kind == XLK_MULTI && array.val.array.rows == 1 && array.val.array.columns == 1)
            r = read_core(&array.val.array.items[0], false, arrays_only, take, depth + 1);
        else if (array.kind != XLK_MULTI)
            r = read_core(&array, false, arrays_only, take, depth + 1);
        else
            r = ArgRead::failed(kWrongKind);
    }
    if (missing_given && r.was_defaulted()) r = ArgRead::taken();
    return r;
}

void wrong_type_message(int name_id, std::uint16_t type_id) {
    // Callers pass 0 to stay silent, as mCell does for its member names.
    if (name_id <= 0) return;
    const std::string name = load_string(static_cast<std::uint16_t>(name_id));
    const std::string type = load_string(type_id);
    const std::string format = load_string(kStrWrongType);
    char text[256];
    std::snprintf(text, sizeof text, format.c_str(), name.c_str(), type.c_str());
    layer_message(-15, 4, text);
}

ArgRead finish(ArgRead r, int name_id, std::uint16_t type_id) {
    if (r.has_failed()) wrong_type_message(name_id, type_id);
    return r;
}

}  // namespace

ArgRead read_bool(const XlValue* v, std::int16_t* dest, std::int16_t def, bool missing_given, int name_id) {
    std::int16_t got = def;
    const ArgRead r = read_core(v, missing_given, false, [&](const XlValue& x) {
        if (x.kind != XLK_BOOL) return false;
        got = static_cast<std::int16_t>(x.val.boolean);
        return true;
    });
    // The destination is written here alone, so a failed read leaves the caller's value untouched.
    if (r.has_value()) *dest = got;
    return finish(r, name_id, kStrTypeBoolean);
}

ArgRead read_number(const XlValue* v, double* dest, double def, bool missing_given, int name_id) {
    double got = def;
    const ArgRead r = read_core(v, missing_given, false, [&](const XlValue& x) {
        if (x.kind == XLK_NUM)
            got = x.val.num;
        else if (x.kind == XLK_INT)
            got = x.val.w;
        else
            return false;
        return true;
    });
    if (r.has_value()) *dest = got;
    return finish(r, name_id, kStrTypeNumber);
}

ArgRead read_text(const XlValue* v, char** dest, bool missing_given, int name_id) {
    const unsigned char* got = nullptr;
    char* copy = nullptr;
    const ArgRead r = read_core(v, missing_given, false, [&](const XlValue& x) {
        if (x.kind != XLK_STR) return false;
        // Copied at once: a converted array is freed before the reader ends.
        got = x.val.str;
        copy = c_copy(got);
        return true;
    });
    if (r.has_value()) {
        // A missing argument never ran the copy, so an empty string is made here; the caller can
        // free the result the same way in both cases.
        if (copy == nullptr) {
            static const unsigned char kEmpty[1] = {0};
            copy = c_copy(kEmpty);
        }
        *dest = copy;
    } else {
        layer_free(copy);
    }
    return finish(r, name_id, kStrTypeString);
}

ArgRead read_item(const XlValue* v, std::int16_t* dest, std::int16_t def, bool missing_given, int name_id) {
    double d = def;
    const ArgRead r = read_number(v, &d, def, missing_given, name_id);
    // A wrong kind has already been reported by read_number, so returning now avoids a second
    // message.
    if (!r.was_taken()) return r;  // defaulted: the destination stays as it was
    // The range is checked on the double: 1e300 or NaN never reach a cast.
    if (!(d >= 1.0 && d < 8.0)) {
        const std::string name =
            name_id > 0 ? load_string(static_cast<std::uint16_t>(name_id)) : std::string();
        const std::string format = load_string(kStrOutOfRange);
        char text[256];
        std::snprintf(text, sizeof text, format.c_str(), name.c_str(), 1, 7);
        layer_message(-15, 4, text);
        return ArgRead::failed(kOutOfRange);
    }
    *dest = static_cast<std::int16_t>(std::trunc(d));
    return ArgRead::taken();
}

ArgRead read_ref(const XlValue* v, XlValue** dest, int name_id) {
    XlValue* got = nullptr;
    const ArgRead r = read_core(v, false, true, [&](const XlValue& x) {
        if (x.kind != XLK_REF && x.kind != XLK_SREF) return false;
        void* block = nullptr;
        // Should the allocation fail, the record falls through to a wrong kind, since arrays_only
        // keeps references out of the conversion.
        if (layer_alloc(sizeof(XlValue), &block) != 0 || block == nullptr) return false;
        std::memcpy(block, &x, sizeof(XlValue));
        got = static_cast<XlValue*>(block);
        return true;
    });
    if (r.was_taken()) *dest = got;
    return finish(r, name_id, kStrTypeRange);
}

}  // namespace cvn::excel
