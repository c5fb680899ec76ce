// The macro functions' shared frame: pre-check, result records and the
// readers of sheet names, ranges, selections and pivot corners.
#include "macro_frame.hpp"

#include <cstring>

#include "addin_state.hpp"
#include "command_frame.hpp"
#include "conversions.hpp"
#include "layer_imports.hpp"
#include "sheets.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

// One static buffer serves every function that returns text. A result record from text() points
// into it instead of holding a copy, so the text lasts until the next value_text_target() clears
// it.
unsigned char* value_text() {
    static unsigned char buffer[kValueTextBytes];
    return buffer;
}

char* value_text_target() {
    unsigned char* buffer = value_text();
    // Clearing the whole buffer keeps the tail of a longer earlier text from showing behind a
    // shorter new one. Byte 0 stays free for the count that value_text_result() sets.
    std::memset(buffer, 0, kValueTextBytes);
    return reinterpret_cast<char*>(buffer + 1);
}

std::uint32_t retrieve_lock_operation(double lock) {
    // The comparison is exact, so 1.5 matches nothing and gives 0, as 4 does.
    if (lock == 1) return CSL_OP_RETRIEVE;
    if (lock == 2) return CSL_OP_RETRIEVE_LOCK;
    if (lock == 3) return CSL_OP_LOCK_ONLY;
    return 0;
}

Frame::~Frame() {
    // Host results are released here, ahead of the secrets and blocks, which go when the members
    // are destroyed.
    host_refs_.clear();
}

bool Frame::begin() {
    // A failed pre-check leaves the instance entry untouched; framed_macro then answers FALSE
    // without running the body.
    if (!command_precheck()) return false;
    enter_instance();
    return true;
}

XlValue* Frame::number(double d) {
    // The record is the function's static one and still carries the previous call's result, so it
    // is reset before the new kind and value go in.
    result_ = XlValue{};
    result_.kind = XLK_NUM;
    result_.val.num = d;
    return &result_;
}

XlValue* Frame::boolean(bool b) {
    result_ = XlValue{};
    result_.kind = XLK_BOOL;
    result_.val.boolean = b ? 1 : 0;
    return &result_;
}

XlValue* Frame::error(int code) {
    result_ = XlValue{};
    result_.kind = XLK_ERR;
    // The field is 16 bits wide, so a negative code is stored modulo 65536: -21 is held as 65515.
    result_.val.err = static_cast<std::uint16_t>(code);
    return &result_;
}

XlValue* Frame::text(const unsigned char* counted) {
    result_ = XlValue{};
    result_.kind = XLK_STR;
    // The record borrows the text, so it must outlive the frame, as the static value text buffer
    // does.
    result_.val.str = const_cast<unsigned char*>(counted);
    return &result_;
}

XlValue* Frame::value_text_result() {
    unsigned char* buffer = value_text();
    // This ends the text even if the layer filled every byte, so strlen stays inside the buffer. A
    // 256-byte text gives n = 256 and a count of 255, the most one length byte can hold.
    buffer[kValueTextBytes - 1] = '\0';
    const std::size_t n = std::strlen(reinterpret_cast<const char*>(buffer + 1));
    buffer[0] = static_cast<unsigned char>(n > 255 ? 255 : n);
    return text(buffer);
}

Step Frame::text_arg(const XlValue* v, char** out, int name_id) {
    *out = nullptr;
    const ArgRead r = read_text(v, out, true, name_id);
    // Kept before the answer is looked at, so a copy is freed even when the reader failed.
    keep(*out);
    return r.step_if_taken();
}

Step Frame::secret_arg(const XlValue* v, char** out, int name_id) {
    *out = nullptr;
    const ArgRead r = read_text(v, out, true, name_id);
    LayerSecret owned(*out);  // wiped and freed at once when it cannot be held
    if (owned) secrets_.push_back(std::move(owned));
    return r.step_if_taken();
}

Step Frame::sheet_arg(const XlValue* v, char** out, int name_id) {
    if (const Step r = text_arg(v, out, name_id); !r.goes_on()) return r;
    if (**out != '\0') return Step::go_on();
    LayerText active;
    const Step a = active_sheet_name(&active);
    // A result of 0 would reach Frame::fail as "not yet calculated" and give a null result, so it
    // is turned into the no-active-sheet code here; other failures pass unchanged.
    if (!a.goes_on()) return a.result() == 0 ? Step::end(kNoActiveSheet) : a;
    *out = active.get();
    keep(active.release());  // freed with the frame
    return Step::go_on();
}

Step Frame::sheet_and_range(const XlValue* sheet_name, const XlValue* range_ref, char** sheet,
                            CslRange* range, std::uint32_t* flags) {
    // The sheet comes first because a missing range is looked up on that sheet, which by then has
    // its final name.
    if (const Step r = sheet_arg(sheet_name, sheet); !r.goes_on()) return r;
    return range_arg(range_ref, *sheet, range, flags);
}

Step Frame::used_range_of(const char* sheet, CslRange* range) {
    XlValue used{};
    XlAreaList area{};
    if (const Step u = used_range(sheet, &used, &area); !u.goes_on()) return u;
    // Whatever stops the conversion is reported as kHostFailed, since the reference came from the
    // host and not from the caller.
    return range_of(used, range, false).goes_on() ? Step::go_on() : Step::end(kHostFailed);
}

Step Frame::range_arg(const XlValue* v, const char* sheet, CslRange* range, std::uint32_t* flags) {
    XlValue* ref = nullptr;
    const ArgRead r = read_ref(v, &ref, kArgRange);
    keep(ref);
    if (r.was_defaulted()) {
        // The flag is added only after the range was found, so a failure leaves the caller's flags
        // as they were.
        if (const Step u = used_range_of(sheet, range); !u.goes_on()) return u;
        *flags |= CSL_OP_USED_RANGE;
        return Step::go_on();
    }
    if (r.has_failed()) return Step::end(r.answer());
    if (!range_of(*ref, range, true).goes_on()) return Step::end(kWrongKind);
    *flags |= CSL_OP_RANGE_GIVEN;
    return Step::go_on();
}

Step Frame::selection_arg(const XlValue* v, CslRange** list) {
    XlValue* ref = nullptr;
    const ArgRead r = read_ref(v, &ref, kArgSelection);
    keep(ref);
    const XlValue* source = ref;
    if (r.was_defaulted()) {
        host_refs_.reserve(host_refs_.size() + 1);  // holding it cannot fail once made
        HostValue sel;
        if (const Step s = selection(&sel); !s.goes_on()) return s;
        host_refs_.push_back(std::move(sel));
        // The pointer leads into the vector's last element and stays good because nothing is added
        // before area_list has read it.
        source = host_refs_.back().get();
    } else if (r.has_failed()) {
        return Step::end(r.answer());
    }
    int count = 0;
    const Step a = area_list(*source, list, &count);
    // The list is kept whatever area_list answered, so a failure after it was allocated still
    // frees it.
    keep(*list);
    return a;
}

Step Frame::corner_arg(const XlValue* v, XlValue* out, int name_id) {
    XlValue* ref = nullptr;
    const ArgRead r = read_ref(v, &ref, name_id);
    keep(ref);
    if (r.was_taken()) {
        *out = *ref;
        return Step::go_on();
    }
    if (r.has_failed()) return Step::end(r.answer());
    host_refs_.reserve(host_refs_.size() + 1);  // holding it cannot fail once made
    HostValue cell;
    if (const Step a = active_cell(&cell); !a.goes_on()) return a;
    *out = *cell;
    // The record was copied out first because the move empties cell. Holding the host's value here
    // keeps whatever the copy points to alive as long as the frame.
    host_refs_.push_back(std::move(cell));
    return Step::go_on();
}

}  // namespace cvn::excel
