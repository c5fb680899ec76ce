// The call wrapper, the scratch pool and its record constructors.
#include "xl_call.hpp"

#include <cstring>
#include <vector>

#include "addin_state.hpp"

namespace cvn::excel {

// Builds argument records in one small shared pool, passes them to the host and empties the pool
// after each wrapped call. Arguments must therefore be built right before the call that uses them,
// and no pointer to them may be kept past it. Answers that need freeing go into a HostValue, which
// frees them through the unwrapped host call and so leaves the pool alone.
static_assert(sizeof(XlValue) % 8 == 0, "pool takes keep records aligned");

void* ScratchPool::take(std::size_t n) {
    const std::size_t rounded = (n + 1) & ~static_cast<std::size_t>(1);
    // Compared with the room left rather than added to used_, which never exceeds the pool size,
    // so the subtraction cannot go below zero.
    if (rounded > kScratchBytes - used_) return nullptr;
    void* p = bytes_ + used_;
    used_ += rounded;
    // Bytes from earlier calls are still there after empty(), so they are cleared; fields a
    // constructor does not set are then zero.
    std::memset(p, 0, rounded);
    return p;
}

ScratchPool& scratch() {
    static ScratchPool pool;
    return pool;
}

int xl_v(int fn, XlValue* result, int count, XlValue* const* args) {
    const int rc = XlCallHostV(fn, result, count, args);
    // Emptied whatever the return code, so a failed call also ends the life of its arguments.
    scratch().empty();
    return rc;
}

int xl(int fn, XlValue* result, std::initializer_list<XlValue*> args) {
    return xl_v(fn, result, static_cast<int>(args.size()), args.begin());
}

namespace {

// Frees a host result (0x4000) when it holds a text, array or reference.
void xl_free(XlValue* result) {
    if (result->kind == XLK_STR || result->kind == XLK_MULTI || result->kind == XLK_REF)
        (void)XlCallHost(XLS_FREE, nullptr, 1, result);
}

}  // namespace

int xl_v(int fn, HostValue& result, int count, XlValue* const* args) {
    // The answer goes into a separate record because the old value of result may itself be an
    // argument of this call; adopt frees it only after the host has returned.
    XlValue answer{};
    const int rc = xl_v(fn, &answer, count, args);
    result.adopt(answer, rc);
    return rc;
}

int xl(int fn, HostValue& result, std::initializer_list<XlValue*> args) {
    return xl_v(fn, result, static_cast<int>(args.size()), args.begin());
}

int xl_command(int fn, std::initializer_list<XlValue*> args) {
    HostValue v;
    return xl(fn, v, args);
}

HostValue& HostValue::operator=(HostValue&& other) noexcept {
    // Without this test a self-move would free the value and then lose it. Forgetting the source
    // afterwards keeps two owners from freeing one block.
    if (this != &other) {
        reset();
        value_ = other.value_;
        owned_ = other.owned_;
        other.forget();
    }
    return *this;
}

void HostValue::reset() {
    if (owned_) xl_free(&value_);
    forget();
}

void HostValue::adopt(const XlValue& answered, int rc) {
    reset();
    value_ = answered;
    // After a failed call the record can still be read but is never freed.
    owned_ = rc == XLR_OK;
}

namespace {

// Null when the pool is full; the constructors pass that null on instead of writing through it.
XlValue* record(std::uint16_t kind) {
    auto* v = static_cast<XlValue*>(scratch().take(sizeof(XlValue)));
    if (v != nullptr) v->kind = kind;
    return v;
}

}  // namespace

XlValue* xl_num(double d) {
    XlValue* v = record(XLK_NUM);
    if (v != nullptr) v->val.num = d;
    return v;
}

XlValue* xl_str(char* placeholder_text) {
    XlValue* v = record(XLK_STR);
    if (v == nullptr || placeholder_text == nullptr) return v;
    const std::size_t n = std::strlen(placeholder_text + (placeholder_text[0] != '\0' ? 1 : 0));
    if (placeholder_text[0] == '\0') {
        // An empty text has no placeholder to overwrite: a zero length byte.
        static unsigned char empty_text[1] = {0};
        v->val.str = empty_text;
        return v;
    }
    // Writes into the caller's buffer: "?abc" becomes the byte 3 followed by "abc". The buffer
    // must be writable and stay alive until the call is over. A longer text keeps its bytes, but
    // the length stops at 255.
    placeholder_text[0] = static_cast<char>(n > 255 ? 255 : n);
    v->val.str = reinterpret_cast<unsigned char*>(placeholder_text);
    return v;
}

XlValue* xl_bool(int b) {
    XlValue* v = record(XLK_BOOL);
    if (v != nullptr) v->val.boolean = b != 0 ? 1 : 0;
    return v;
}

XlValue* xl_int(std::int16_t w) {
    XlValue* v = record(XLK_INT);
    if (v != nullptr) v->val.w = w;
    return v;
}

XlValue* xl_err(std::uint16_t code) {
    XlValue* v = record(XLK_ERR);
    if (v != nullptr) v->val.err = code;
    return v;
}

XlValue* xl_missing() {
    return record(XLK_MISSING);
}

XlValue* xl_ref(int first_row, int last_row, int first_col, int last_col) {
    XlValue id{};
    // Ordinal 2 directly: the wrapper would empty the pool under us.
    if (XlCallHost(XLS_SHEET_ID, &id, 0) != XLR_OK || id.kind != XLK_REF) return nullptr;
    return xl_sheet_ref(id.val.ref.sheet_id, first_row, last_row, first_col, last_col);
}

XlValue* xl_sheet_ref(std::int32_t sheet_id, int first_row, int last_row, int first_col, int last_col) {
    XlValue* v = record(XLK_REF);
    if (v == nullptr) return nullptr;
    // The area list comes from the same pool as the record that points to it, so both end
    // together.
    auto* list = static_cast<XlAreaList*>(scratch().take(sizeof(XlAreaList)));
    if (list == nullptr) return nullptr;
    list->count = 1;
    // Rows are stored in 16 bits and columns in 8, so callers must stay within 65535 and 255;
    // larger values would wrap.
    list->areas[0].first_row = static_cast<std::uint16_t>(first_row);
    list->areas[0].last_row = static_cast<std::uint16_t>(last_row);
    list->areas[0].first_col = static_cast<std::uint8_t>(first_col);
    list->areas[0].last_col = static_cast<std::uint8_t>(last_col);
    v->val.ref.areas = list;
    v->val.ref.sheet_id = sheet_id;
    return v;
}

// The record only points at the string, which must outlive the call and stays the caller's to
// free.
XlValue* xl_counted(const unsigned char* counted) {
    XlValue* v = record(XLK_STR);
    if (v != nullptr) v->val.str = const_cast<unsigned char*>(counted);
    return v;
}

XlValue* xl_cell(int row, int col) {
    return xl_ref(row, row, col, col);
}

XlValue* xl_row(int row) {
    return xl_ref(row, row, 0, state().last_column);
}

XlValue* xl_column(int col) {
    return xl_ref(0, state().last_row, col, col);
}

}  // namespace cvn::excel
