// Value records in and out: argument records are checked before anything
// in them is believed, and results are built in blocks the host keeps
// until the add-in frees them with 0x4000.
#include <cstring>

#include "host_impl.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define CVNXL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in its own nested #if because a compiler without __has_feature could not
// parse the call, even behind a defined() check on the same line.
#define CVNXL_ASAN 1
#endif
#endif

#if defined(CVNXL_ASAN)
// Declared by hand from the sanitizer runtime. It returns the address of the first poisoned byte
// in the range, or null when the whole range may be read.
extern "C" void* __asan_region_is_poisoned(void* beg, std::size_t size);
#endif

namespace cvn::excel {

namespace {

constexpr std::size_t kMaxAreas = 1024;  // more areas than any selection can hold

// True when size bytes at p may be read. Under the address sanitizer a
// length or count that runs past its buffer is caught here instead of in
// the read; without it only the null pointer is refused.
bool readable(const void* p, std::size_t size) {
    if (p == nullptr) return false;
#if defined(CVNXL_ASAN)
    // A size of 0 skips the query, so an empty range at a non-null pointer counts as readable.
    if (size > 0 && __asan_region_is_poisoned(const_cast<void*>(p), size) != nullptr) return false;
#else
    (void)size;
#endif
    return true;
}

// Turns one single-valued record into a Value and copies string bytes out, so the result does not
// depend on the caller's buffer. On failure it returns nullopt with the reason in why; on success
// why is left alone. References, missing arguments and nested arrays fall to the default case and
// are refused, so read_arg must handle those kinds first.
std::optional<Value> read_scalar(const XlValue& v, std::string& why) {
    switch (v.kind) {
        case XLK_NUM:
            return Value::number(v.val.num);
        case XLK_STR: {
            const unsigned char* s = v.val.str;
            // The length byte is checked on its own first, because the next check has to read it
            // to know how far the string goes.
            if (!readable(s, 1)) {
                why = "string record without a readable length byte";
                return std::nullopt;
            }
            // The record is the length byte plus that many characters: a length byte of 5 needs 6
            // readable bytes. No closing NUL is required.
            if (!readable(s, 1u + s[0])) {
                why = "string length byte " + std::to_string(s[0]) + " runs past its buffer";
                return std::nullopt;
            }
            // Built from pointer and length, so a NUL inside the text is kept and a length of 0
            // gives an empty string rather than an empty value.
            return Value::str(std::string(reinterpret_cast<const char*>(s + 1), s[0]));
        }
        case XLK_BOOL:
            // Only 0 and 1 are accepted; a 2 is reported instead of being taken as true.
            if (v.val.boolean > 1) {
                why = "Boolean record holding " + std::to_string(v.val.boolean);
                return std::nullopt;
            }
            return Value::boolean_of(v.val.boolean != 0);
        case XLK_ERR:
            return Value::err(v.val.err);
        case XLK_INT:
            // Integers become ordinary numbers here, so later code sees no separate integer kind.
            return Value::number(v.val.w);
        case XLK_NIL:
            return Value::empty();
        default:
            break;
    }
    why = "kind " + std::to_string(v.kind) + " where a value is expected";
    return std::nullopt;
}

// Equal first and last are fine: that is a single row or column. Only the order is tested here,
// not the sheet's limits.
bool area_sane(const XlArea& a, std::string& why) {
    if (a.first_row > a.last_row || a.first_col > a.last_col) {
        why = "area with its first row or column after its last";
        return false;
    }
    return true;
}

}  // namespace

// Copies a caller's record into an Operand that owns its data. Each count or length is validated
// before it is used to reach further memory, and the first problem ends the read with nullopt and
// a reason in why. Kinds not handled here go to read_scalar, which also rejects unknown ones.
std::optional<Operand> read_arg(const XlValue* v, std::string& why) {
    if (!readable(v, sizeof(XlValue))) {
        why = "null or unreadable argument record";
        return std::nullopt;
    }
    Operand o;
    switch (v->kind) {
        case XLK_MISSING:
            return o;
        case XLK_REF: {
            const XlAreaList* list = v->val.ref.areas;
            if (list == nullptr) {
                // A sheet id alone (what 0x4004 answers).
                o.kind = Operand::Kind::Ref;
                o.ref.sheet_id = v->val.ref.sheet_id;
                return o;
            }
            // Only the two-byte count is checked at first; the size of the whole list is known
            // once the count has been read.
            if (!readable(list, sizeof(std::uint16_t))) {
                why = "unreadable area list";
                return std::nullopt;
            }
            const std::uint16_t count = list->count;
            // Refusing 0 and oversized counts first also bounds the size calculation below.
            if (count == 0 || count > kMaxAreas) {
                why = "area count " + std::to_string(count);
                return std::nullopt;
            }
            if (!readable(list, sizeof(std::uint16_t) + count * sizeof(XlArea))) {
                why = "area count " + std::to_string(count) + " runs past its list";
                return std::nullopt;
            }
            o.kind = Operand::Kind::Ref;
            o.ref.sheet_id = v->val.ref.sheet_id;
            for (std::uint16_t i = 0; i < count; ++i) {
                XlArea a;
                // The areas are packed straight after the two-byte count, area i starting at byte
                // 2 + i * sizeof(XlArea). Copying the bytes avoids assuming any alignment at that
                // offset.
                std::memcpy(&a, reinterpret_cast<const unsigned char*>(list) + 2 + i * sizeof(XlArea),
                            sizeof a);
                if (!area_sane(a, why)) return std::nullopt;
                o.ref.areas.push_back(Area{a.first_row, a.last_row, a.first_col, a.last_col});
            }
            return o;
        }
        case XLK_SREF: {
            // This form stores its area inside the record itself, so there is no list to follow
            // and the count can only be 1.
            if (v->val.sref.count != 1) {
                why = "one-area reference with count " + std::to_string(v->val.sref.count);
                return std::nullopt;
            }
            const XlArea a = v->val.sref.area;
            if (!area_sane(a, why)) return std::nullopt;
            o.kind = Operand::Kind::Ref;
            // The record carries no sheet id, so ref.sheet_id keeps its default, and is_sref tells
            // callers which form arrived.
            o.is_sref = true;
            o.ref.areas.push_back(Area{a.first_row, a.last_row, a.first_col, a.last_col});
            return o;
        }
        case XLK_MULTI: {
            // One factor is widened before multiplying: 65535 x 65535 is 4294836225, which would
            // overflow an int.
            const std::size_t n = static_cast<std::size_t>(v->val.array.rows) * v->val.array.columns;
            if (n == 0) {
                why = "array of " + std::to_string(v->val.array.rows) + " x " +
                      std::to_string(v->val.array.columns);
                return std::nullopt;
            }
            if (!readable(v->val.array.items, n * sizeof(XlValue))) {
                why = "array of " + std::to_string(n) + " elements runs past its data";
                return std::nullopt;
            }
            o.kind = Operand::Kind::Array;
            o.rows = v->val.array.rows;
            o.cols = v->val.array.columns;
            o.items.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                const XlValue& item = v->val.array.items[i];
                // A gap inside an array reads as an empty value, whereas a missing argument on its
                // own stays a missing Operand.
                if (item.kind == XLK_MISSING) {
                    o.items.push_back(Value::empty());
                    continue;
                }
                auto s = read_scalar(item, why);
                if (!s) {
                    // The prefix gives the element's flat index, counted from 0, in front of the
                    // reason read_scalar left.
                    why = "array element " + std::to_string(i) + ": " + why;
                    return std::nullopt;
                }
                o.items.push_back(std::move(*s));
            }
            return o;
        }
        default: {
            auto s = read_scalar(*v, why);
            if (!s) return std::nullopt;
            return Operand::of(std::move(*s));
        }
    }
}

// One-line text for an operand. Text is quoted so that "12" can be told from the number 12, a
// reference to a sheet alone ends at the "!", and an array shows only its size, as in {2x3}.
std::string describe(const Operand& o) {
    switch (o.kind) {
        case Operand::Kind::Missing:
            return "-";
        case Operand::Kind::Value:
            if (o.value.kind == Value::Kind::Text) return "\"" + o.value.text + "\"";
            if (o.value.kind == Value::Kind::Empty) return "(empty)";
            return o.value.show();
        case Operand::Kind::Ref: {
            std::string s = "@" + std::to_string(o.ref.sheet_id) + "!";
            for (std::size_t i = 0; i < o.ref.areas.size(); ++i) {
                if (i > 0) s += ",";
                s += area_text(o.ref.areas[i]);
            }
            return s;
        }
        case Operand::Kind::Array:
            return "{" + std::to_string(o.rows) + "x" + std::to_string(o.cols) + "}";
    }
    return "?";
}

namespace {

// A counted string of at most 255 bytes (longer texts are cut) and a NUL.
std::unique_ptr<unsigned char[]> counted(const std::string& s) {
    const std::size_t n = std::min<std::size_t>(s.size(), 255);
    // Two extra bytes hold the length and the NUL, which the length does not count. A text of 300
    // bytes gives a length byte of 255 and a block of 257 bytes.
    auto p = std::make_unique<unsigned char[]>(n + 2);
    p[0] = static_cast<unsigned char>(n);
    std::memcpy(p.get() + 1, s.data(), n);
    p[n + 1] = 0;
    return p;
}

}  // namespace

// Writes v into out. Text goes into a new block appended to strings, and out points into it, so
// strings must outlive out. Growing the vector moves only the owning pointers, not the blocks, so
// records filled earlier stay valid.
void fill_value(XlValue& out, const Value& v, std::vector<std::unique_ptr<unsigned char[]>>& strings) {
    std::memset(&out, 0, sizeof out);
    switch (v.kind) {
        case Value::Kind::Empty:
            out.kind = XLK_NIL;
            break;
        case Value::Kind::Number:
            out.kind = XLK_NUM;
            out.val.num = v.num;
            break;
        case Value::Kind::Bool:
            out.kind = XLK_BOOL;
            out.val.boolean = v.boolean ? 1 : 0;
            break;
        case Value::Kind::Error:
            out.kind = XLK_ERR;
            out.val.err = static_cast<std::uint16_t>(v.error);
            break;
        case Value::Kind::Text:
            strings.push_back(counted(v.text));
            out.kind = XLK_STR;
            out.val.str = strings.back().get();
            break;
    }
}

// Builds the packed layout that read_arg takes apart: a two-byte count, then the areas. With no
// areas the count is 0, but there is still room for one. Rows are narrowed to 16 bits and columns
// to 8, so coordinates must already fit.
std::unique_ptr<unsigned char[]> area_list(const std::vector<Area>& areas) {
    const std::size_t n = std::max<std::size_t>(areas.size(), 1);
    auto bytes = std::make_unique<unsigned char[]>(2 + n * sizeof(XlArea));
    const auto count = static_cast<std::uint16_t>(areas.size());
    std::memcpy(bytes.get(), &count, 2);
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const Area& a = areas[i];
        const XlArea x{static_cast<std::uint16_t>(a.first_row), static_cast<std::uint16_t>(a.last_row),
                       static_cast<std::uint8_t>(a.first_col), static_cast<std::uint8_t>(a.last_col)};
        std::memcpy(bytes.get() + 2 + i * sizeof(XlArea), &x, sizeof x);
    }
    return bytes;
}

// Writes a result for the add-in. Only text owns memory, so only text is entered in live; other
// kinds leave nothing to free.
void Host::Impl::put(XlValue* out, const Value& v) {
    if (out == nullptr) return;
    Handout h;
    fill_value(*out, v, h.strings);
    if (out->kind == XLK_STR) {
        void* key = out->val.str;
        h.kind = XLK_STR;
        // The allocator may hand out an address that was freed earlier. Taking it out of freed
        // keeps each address in at most one of the two tables.
        freed.erase(key);
        // Moving the Handout transfers ownership without moving the block, so the pointer already
        // stored in out remains correct.
        live.emplace(key, std::move(h));
    }
}

void Host::Impl::put_ref(XlValue* out, const Ref& r) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    Handout h;
    h.kind = XLK_REF;
    h.bytes = area_list(r.areas);
    auto* list = reinterpret_cast<XlAreaList*>(h.bytes.get());
    out->kind = XLK_REF;
    out->val.ref.areas = list;
    out->val.ref.sheet_id = r.sheet_id;
    freed.erase(list);
    live.emplace(list, std::move(h));
}

// One Handout owns the element records and all their strings, so freeing the array releases
// everything together. The strings inside are not keys in live and cannot be freed one by one.
void Host::Impl::put_array(XlValue* out, int rows, int cols, const std::vector<Value>& items) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    Handout h;
    h.kind = XLK_MULTI;
    h.items = std::make_unique<XlValue[]>(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) fill_value(h.items[i], items[i], h.strings);
    out->kind = XLK_MULTI;
    out->val.array.items = h.items.get();
    out->val.array.rows = static_cast<std::uint16_t>(rows);
    out->val.array.columns = static_cast<std::uint16_t>(cols);
    void* key = h.items.get();
    freed.erase(key);
    live.emplace(key, std::move(h));
}

// Releases a result by the address put, put_ref or put_array registered. Kinds that carry no
// pointer, and null pointers, succeed without doing anything; a refused free records an error and
// leaves the tables unchanged.
int Host::Impl::free_result(const XlValue* v) {
    if (v == nullptr) {
        record_error("free: null record");
        return XLR_BAD_ARG;
    }
    void* key = nullptr;
    switch (v->kind) {
        case XLK_STR:
            key = v->val.str;
            break;
        case XLK_REF:
            key = v->val.ref.areas;
            break;
        case XLK_MULTI:
            key = v->val.array.items;
            break;
        default:
            return XLR_OK;  // nothing was allocated for it
    }
    if (key == nullptr) return XLR_OK;
    const auto it = live.find(key);
    if (it == live.end()) {
        record_error(freed.count(key) != 0 ? "free: double free of a result"
                                           : "free: pointer the host never handed out");
        return XLR_BAD_ARG;
    }
    // A record whose kind was altered after it was handed out is refused, and its block stays
    // live.
    if (it->second.kind != v->kind) {
        record_error("free: kind " + std::to_string(v->kind) + " of a result handed out as kind " +
                     std::to_string(it->second.kind));
        return XLR_BAD_ARG;
    }
    // Erasing the entry destroys the Handout and with it the memory. The address is then
    // remembered purely as a number, so that a second free can be reported as such.
    live.erase(it);
    freed.insert(key);
    return XLR_OK;
}

Value Host::Impl::cell_value(const Sheet& s, int row, int col) const {
    // Uses find and not at, so reading a blank cell does not add an entry to the sparse map.
    const CellData* c = s.find(row, col);
    return c == nullptr ? Value::empty() : c->cell.value;
}

}  // namespace cvn::excel
