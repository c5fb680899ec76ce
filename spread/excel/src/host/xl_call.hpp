// The one way the add-in calls the host: a wrapper over the callback
// library's ordinal 3 that empties the scratch pool after every call, and
// the scratch constructors that build argument records in that pool.
// Nothing taken from the pool survives the next wrapped call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "cvn/excel/xlcall.h"

namespace cvn::excel {

inline constexpr std::size_t kScratchBytes = 1024;

// The scratch pool: bytes handed out in order, each take rounded up to an
// even size; a take that would pass the end gives null.
class ScratchPool {
public:
    void* take(std::size_t n);
    void empty() { used_ = 0; }
    std::size_t used() const { return used_; }

private:
    alignas(16) unsigned char bytes_[kScratchBytes] = {};
    std::size_t used_ = 0;
};

ScratchPool& scratch();

// Calls function fn with the arguments (null arguments are passed as they
// are), then empties the pool; answers the host's return code.
int xl(int fn, XlValue* result, std::initializer_list<XlValue*> args);
int xl_v(int fn, XlValue* result, int count, XlValue* const* args);
// Calls a command or function whose answer is not needed: the answer is
// freed; the host's return code.
int xl_command(int fn, std::initializer_list<XlValue*> args);
// A value the host answered into the add-in's record, owned until it goes
// out of scope: a call through the overloads below takes it over only when
// the host answered XLR_OK, and the owner frees it (0x4000) once, on
// reset() or at its end (0x4000 only for a text, array or reference, the
// kinds the host allocates for). Move-only; a moved-from owner holds nothing.
class HostValue {
public:
    HostValue() = default;
    ~HostValue() { reset(); }
    HostValue(HostValue&& other) noexcept : value_(other.value_), owned_(other.owned_) { other.forget(); }
    HostValue& operator=(HostValue&& other) noexcept;
    HostValue(const HostValue&) = delete;
    HostValue& operator=(const HostValue&) = delete;

    // The record, for reading (and as an argument of a later call).
    XlValue& operator*() { return value_; }
    const XlValue& operator*() const { return value_; }
    XlValue* operator->() { return &value_; }
    const XlValue* operator->() const { return &value_; }
    XlValue* get() { return &value_; }
    const XlValue* get() const { return &value_; }
    bool owned() const { return owned_; }

    // Frees what it holds now and holds nothing.
    void reset();
    // Takes over a record the host answered (rc is the call's return code):
    // what it held before is freed first.
    void adopt(const XlValue& answered, int rc);

private:
    void forget() {
        value_ = XlValue{};
        owned_ = false;
    }
    XlValue value_{};
    bool owned_ = false;
};

// The calls above, answering into an owner.
int xl(int fn, HostValue& result, std::initializer_list<XlValue*> args);
int xl_v(int fn, HostValue& result, int count, XlValue* const* args);

// Scratch constructors; null when the pool is full.
XlValue* xl_num(double d);
// A text whose first character is a placeholder: the length of the rest
// (at most 255 bytes) is written over it, in place.
XlValue* xl_str(char* placeholder_text);
XlValue* xl_bool(int b);
XlValue* xl_int(std::int16_t w);
XlValue* xl_err(std::uint16_t code);
XlValue* xl_missing();
// A one-area reference on the active sheet (0-based, inclusive); its sheet
// id comes from 0x4004 through ordinal 2, which leaves the pool alone.
XlValue* xl_ref(int first_row, int last_row, int first_col, int last_col);
XlValue* xl_cell(int row, int col);
// A one-area reference on the sheet of a known id (no host call).
XlValue* xl_sheet_ref(std::int32_t sheet_id, int first_row, int last_row, int first_col, int last_col);
// A text record over a counted string that is already made (not copied).
XlValue* xl_counted(const unsigned char* counted);
XlValue* xl_row(int row);     // the whole row
XlValue* xl_column(int col);  // the whole column

}  // namespace cvn::excel
