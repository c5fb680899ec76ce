// A test-only Basic caller: calls the bindings' exports as a 32-bit Basic
// program's declared functions do. It finds each export in the library's
// export table, then by name in the loaded library (its stdcall name must
// carry four bytes for each argument passed), and calls it through its own
// declared type, never a type made up from the arguments. Arguments:
//   BasicString&  a String variable (a BSTR) passed ByVal: an ANSI copy,
//                 NUL-terminated, copied back over the whole string after
//                 the call; a null BSTR (vbNullString) passes NULL
//   Integer       an Integer by value: a 32-bit argument whose high half
//                 holds noise, so only its low 16 bits may count
//   Long          a Long by value (handles are Longs)
//   int16_t*      an Integer ByRef;  int32_t*  a Long ByRef
//   Record&       a user type or fixed-length string ByRef: its bytes
//   NullRef       ByVal 0& where a reference is declared: NULL
// The bindings take no BSTR, VARIANT or SAFEARRAY: only what a declared
// call makes of them.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "cvn/basic/export_table.hpp"
#include "cvn/ole/ole.hpp"

namespace cvn::basic::test {

// A Basic String variable.
class BasicString {
public:
    BasicString() = default;  // vbNullString
    explicit BasicString(std::string_view ansi);
    ~BasicString();
    BasicString(const BasicString&) = delete;
    BasicString& operator=(const BasicString&) = delete;

    BSTR bstr() const { return bstr_; }
    bool is_null() const { return bstr_ == nullptr; }
    // The whole string (embedded NULs included) in the ANSI code page.
    std::string whole() const;
    // The string up to its first NUL, as a Basic program trims a buffer.
    std::string text() const;
    std::size_t length() const { return cvn::ole::view(bstr_).size(); }
    void replace(std::u16string_view wide);

private:
    BSTR bstr_ = nullptr;
};

// Space$(n): a buffer of n blanks for an export to fill.
inline std::string spaces(std::size_t n) {
    return std::string(n, ' ');
}

struct Integer {
    std::int16_t value;
};
struct Long {
    std::int32_t value;
};
struct NullRef {};

// A user type or fixed-length string as its bytes.
struct Record {
    std::vector<std::uint8_t> bytes;
    explicit Record(std::size_t size, std::uint8_t fill = 0) : bytes(size, fill) {}
    void put_u16(std::size_t at, std::uint16_t v);
    void put_u32(std::size_t at, std::uint32_t v);
    // A fixed-length string field filled as Basic fills one: the text, then
    // blanks to its width.
    void put_fixed(std::size_t at, std::size_t width, std::string_view text);
};

// How each kind of argument crosses the call.
template <class T>
struct Pass;

template <>
struct Pass<BasicString> {
    explicit Pass(BasicString& s);
    char* value() { return source_.is_null() ? nullptr : ansi_.data(); }
    void copy_back();
    BasicString& source_;
    std::vector<char> ansi_;
};
template <>
struct Pass<Integer> {
    explicit Pass(Integer i)
        : word_(static_cast<std::int32_t>(0x5A5A0000u | static_cast<std::uint16_t>(i.value))) {}
    std::int32_t value() const { return word_; }
    void copy_back() {}
    std::int32_t word_;
};
template <>
struct Pass<Long> {
    explicit Pass(Long l) : v_(l.value) {}
    std::int32_t value() const { return v_; }
    void copy_back() {}
    std::int32_t v_;
};
template <>
struct Pass<std::int16_t*> {
    explicit Pass(std::int16_t* p) : p_(p) {}
    std::int16_t* value() const { return p_; }
    void copy_back() {}
    std::int16_t* p_;
};
template <>
struct Pass<std::int32_t*> {
    explicit Pass(std::int32_t* p) : p_(p) {}
    std::int32_t* value() const { return p_; }
    void copy_back() {}
    std::int32_t* p_;
};
template <>
struct Pass<Record> {
    explicit Pass(Record& r) : r_(r) {}
    void* value() const { return r_.bytes.data(); }
    void copy_back() {}
    Record& r_;
};
template <>
struct Pass<NullRef> {
    explicit Pass(NullRef) {}
    void* value() const { return nullptr; }
    void copy_back() {}
};

// The argument an export declares, made from what a Pass hands over: a
// record's bytes become the declared record pointer; everything else must
// already have the declared type.
template <class Param, class Value>
Param as_parameter(Value v) {
    if constexpr (std::is_same_v<Value, void*> && std::is_pointer_v<Param>) {
        return static_cast<Param>(v);
    } else {
        static_assert(std::is_same_v<Param, Value>, "argument does not match the export's parameter");
        return v;
    }
}

class BasicCaller {
public:
    // Loads the library at path; table is its export table.
    BasicCaller(const char* path, std::span<const ExportEntry> table);
    ~BasicCaller();
    BasicCaller(const BasicCaller&) = delete;
    BasicCaller& operator=(const BasicCaller&) = delete;

    // Calls the export `fn` (its declaration gives the types) as a Basic
    // program does: found in the export table, then by its plain name in the
    // loaded library, and called through the address found there with its
    // own type. An export missing from the table or the library, or whose
    // stdcall name disagrees with the arguments given, fails the test and
    // answers -1.
    template <class... Params, class... Args>
    std::int32_t call(std::int32_t (*fn)(Params...), Args&&... args) {
        static_assert(sizeof...(Params) == sizeof...(Args), "the export takes another number of arguments");
        using Fn = std::int32_t (*)(Params...);
        void* address = resolve(reinterpret_cast<void (*)()>(fn), 4 * sizeof...(Args));
        if (address == nullptr) return -1;
        const Fn found = reinterpret_cast<Fn>(address);
        std::tuple<Pass<std::decay_t<Args>>...> passes{Pass<std::decay_t<Args>>(args)...};
        const std::int32_t rc =
            std::apply([&](auto&... p) { return found(as_parameter<Params>(p.value())...); }, passes);
        std::apply([](auto&... p) { (p.copy_back(), ...); }, passes);
        return rc;
    }

private:
    void* resolve(void (*fn)(), std::size_t argument_bytes);

    void* library_ = nullptr;
    std::span<const ExportEntry> table_;
};

}  // namespace cvn::basic::test
