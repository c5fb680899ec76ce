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

unsigned char* value_text() {
    static unsigned char buffer[kValueTextBytes];
    return buffer;
}

char* value_text_target() {
    unsigned char* buffer = value_text();
    std::memset(buffer, 0, kValueTextBytes);
    return reinterpret_cast<char*>(buffer + 1);
}

std::uint32_t retrieve_lock_operation(double lock) {
    if (lock == 1) return CSL_OP_RETRIEVE;
    if (lock == 2) return CSL_OP_RETRIEVE_LOCK;
    if (lock == 3) return CSL_OP_LOCK_ONLY;
    return 0;
}

Frame::~Frame() {
    for (XlValue& v : host_refs_) xl_free(&v);
}

bool Frame::begin() {
    if (!command_precheck()) return false;
    enter_instance();
    return true;
}

XlValue* Frame::number(double d) {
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
    result_.val.err = static_cast<std::uint16_t>(code);
    return &result_;
}

XlValue* Frame::text(const unsigned char* counted) {
    result_ = XlValue{};
    result_.kind = XLK_STR;
    result_.val.str = const_cast<unsigned char*>(counted);
    return &result_;
}

XlValue* Frame::value_text_result() {
    unsigned char* buffer = value_text();
    buffer[kValueTextBytes - 1] = '\0';
    const std::size_t n = std::strlen(reinterpret_cast<const char*>(buffer + 1));
    buffer[0] = static_cast<unsigned char>(n > 255 ? 255 : n);
    return text(buffer);
}

int Frame::text_arg(const XlValue* v, char** out, int name_id) {
    *out = nullptr;
    const int r = read_text(v, out, true, name_id);
    keep(*out);
    return r == kTaken ? -1 : r;
}

int Frame::sheet_arg(const XlValue* v, char** out, int name_id) {
    const int r = text_arg(v, out, name_id);
    if (r != -1) return r;
    if (**out != '\0') return -1;
    char* active = nullptr;
    const int a = active_sheet_name(&active);
    keep(active);
    if (a != -1) return a == 0 ? kNoActiveSheet : a;
    *out = active;
    return -1;
}

int Frame::sheet_and_range(const XlValue* sheet_name, const XlValue* range_ref, char** sheet, CslRange* range,
                           std::uint32_t* flags) {
    const int r = sheet_arg(sheet_name, sheet);
    return r != -1 ? r : range_arg(range_ref, *sheet, range, flags);
}

int Frame::used_range_of(const char* sheet, CslRange* range) {
    XlValue used{};
    XlAreaList area{};
    const int u = used_range(sheet, &used, &area);
    if (u != -1) return u;
    return range_of(used, range, false) == -1 ? -1 : kHostFailed;
}

int Frame::range_arg(const XlValue* v, const char* sheet, CslRange* range, std::uint32_t* flags) {
    XlValue* ref = nullptr;
    const int r = read_ref(v, &ref, kArgRange);
    keep(ref);
    if (r == kDefault) {
        const int u = used_range_of(sheet, range);
        if (u != -1) return u;
        *flags |= CSL_OP_USED_RANGE;
        return -1;
    }
    if (r != kTaken) return r;
    if (range_of(*ref, range, true) != -1) return kWrongKind;
    *flags |= CSL_OP_RANGE_GIVEN;
    return -1;
}

int Frame::selection_arg(const XlValue* v, CslRange** list) {
    XlValue* ref = nullptr;
    const int r = read_ref(v, &ref, kArgSelection);
    keep(ref);
    const XlValue* source = ref;
    if (r == kDefault) {
        host_refs_.reserve(host_refs_.size() + 1);  // holding it cannot fail once made
        XlValue sel{};
        const int s = selection(&sel);
        if (s != -1) return s;
        host_refs_.push_back(sel);
        source = &host_refs_.back();
    } else if (r != kTaken) {
        return r;
    }
    int count = 0;
    const int a = area_list(*source, list, &count);
    keep(*list);
    return a;
}

int Frame::corner_arg(const XlValue* v, XlValue* out, int name_id) {
    XlValue* ref = nullptr;
    const int r = read_ref(v, &ref, name_id);
    keep(ref);
    if (r == kTaken) {
        *out = *ref;
        return -1;
    }
    if (r != kDefault) return r;
    host_refs_.reserve(host_refs_.size() + 1);  // holding it cannot fail once made
    XlValue cell{};
    const int a = active_cell(&cell);
    if (a != -1) return a;
    host_refs_.push_back(cell);
    *out = cell;
    return -1;
}

}  // namespace cvn::excel
