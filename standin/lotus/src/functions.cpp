// Declared macro functions called by name: the engine knows each one's C
// signature from the shared header, marshals the test's arguments into
// exactly those C arguments (checking kind and range), calls the export
// found by its plain name, and reads out buffers back within their size.
// A name never declared, not exported or not known is a recorded failure.
#include <dlfcn.h>

#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <tuple>
#include <utility>

#include "host_impl.hpp"

namespace cvn::lotus {

namespace {

// Bytes after an out buffer that the engine fills and checks afterwards.
constexpr std::size_t kGuardBytes = 16;
// The same value fills the buffer proper, which lets invoke tell an untouched buffer from a
// written one.
constexpr unsigned char kGuardByte = 0xA5;
// The largest out text buffer a test may ask for.
constexpr std::size_t kMaxOutText = 1u << 16;

// Remembers where an out argument is stored so that invoke can read it back after the call. A null
// argument gets no slot and therefore yields no OutValue.
struct OutSlot {
    enum class Kind { Text, Int16, Int32 } kind;
    std::size_t index;  // into the storage of its kind
    // Used by Text only, and without the guard bytes.
    std::size_t capacity = 0;
};

// Storage for one call's arguments; it lives until the call has returned.
struct Marshal {
    // The C arguments point into these containers. A deque keeps its elements in place when it
    // grows at the end; a vector could move them and leave earlier pointers dangling.
    std::deque<std::string> texts;
    std::deque<LsxRange> ranges;
    std::deque<std::array<std::u16string, LSX_MEMBER_NAMES>> name_texts;
    // Each record points into the matching element of name_texts, so the two must live equally
    // long.
    std::deque<LsxMemberNames> names;
    std::deque<std::array<std::int16_t, LSX_SHEET_OPTION_VALUES>> options;
    std::deque<std::vector<unsigned char>> out_texts;
    std::deque<std::int16_t> out16;
    std::deque<std::int32_t> out32;
    // In parameter order, whatever the kind, which is also the order of FunctionResult::outs.
    std::vector<OutSlot> outs;
    std::string error;

    // Keeps the first error only and counts from 1 for the reader: i = 0 gives "argument 1: ...".
    // The constant false lets a take overload report and return in one statement.
    bool fail(std::size_t i, const std::string& why) {
        if (error.empty()) error = "argument " + std::to_string(i + 1) + ": " + why;
        return false;
    }
};

// The take overloads are chosen by the C parameter type, so a signature alone decides which
// conversion runs. An object reference is passed by value and, unlike the pointer parameters, has
// no null form.
bool take(const Arg& a, LsxObjectRef& out, Marshal& m, std::size_t i) {
    if (a.kind != Arg::Kind::Object) return m.fail(i, "an object reference is expected");
    out = a.ref;
    return true;
}

bool take(const Arg& a, const char*& out, Marshal& m, std::size_t i) {
    if (a.kind == Arg::Kind::Null) {
        out = nullptr;
        return true;
    }
    if (a.kind != Arg::Kind::Text) return m.fail(i, "a text is expected");
    // The function gets a pointer to a copy held in m, so the caller's Arg stays out of its reach.
    out = m.texts.emplace_back(a.text).c_str();
    return true;
}

// A capacity of 65536 is accepted, 65537 is refused with the same message as a wrong kind.
bool take(const Arg& a, char*& out, Marshal& m, std::size_t i) {
    if (a.kind == Arg::Kind::Null) {
        out = nullptr;
        return true;
    }
    if (a.kind != Arg::Kind::OutText || a.capacity > kMaxOutText)
        return m.fail(i, "an out text buffer is expected");
    // For a capacity of 10 this allocates 26 bytes, all set to the guard byte; the function can be
    // told of the 10 only through another argument.
    auto& buf = m.out_texts.emplace_back(a.capacity + kGuardBytes, kGuardByte);
    m.outs.push_back({OutSlot::Kind::Text, m.out_texts.size() - 1, a.capacity});
    out = reinterpret_cast<char*>(buf.data());
    return true;
}

// Integer and Long are both accepted for either width, and the value decides: 32767 fits an
// int16_t, 32768 is reported as out of range instead of being cut down by the cast.
template <class I>
bool take_int(const Arg& a, I& out, Marshal& m, std::size_t i) {
    if (a.kind != Arg::Kind::Integer && a.kind != Arg::Kind::Long) return m.fail(i, "a number is expected");
    if (a.i < std::numeric_limits<I>::min() || a.i > std::numeric_limits<I>::max()) {
        return m.fail(i, std::to_string(a.i) + " is out of range");
    }
    out = static_cast<I>(a.i);
    return true;
}

bool take(const Arg& a, std::int16_t& out, Marshal& m, std::size_t i) {
    return take_int(a, out, m, i);
}

bool take(const Arg& a, std::int32_t& out, Marshal& m, std::size_t i) {
    return take_int(a, out, m, i);
}

bool take(const Arg& a, std::int16_t*& out, Marshal& m, std::size_t i) {
    if (a.kind == Arg::Kind::Null) {
        out = nullptr;
        return true;
    }
    if (a.kind != Arg::Kind::OutInt) return m.fail(i, "an out number is expected");
    // Starts at 0, so a function that leaves the number alone reads back as 0.
    out = &m.out16.emplace_back(0);
    m.outs.push_back({OutSlot::Kind::Int16, m.out16.size() - 1});
    return true;
}

bool take(const Arg& a, std::int32_t*& out, Marshal& m, std::size_t i) {
    if (a.kind == Arg::Kind::Null) {
        out = nullptr;
        return true;
    }
    if (a.kind != Arg::Kind::OutInt) return m.fail(i, "an out number is expected");
    out = &m.out32.emplace_back(0);
    m.outs.push_back({OutSlot::Kind::Int32, m.out32.size() - 1});
    return true;
}

bool take(const Arg& a, const LsxRange*& out, Marshal& m, std::size_t i) {
    if (a.kind == Arg::Kind::Null) {
        out = nullptr;
        return true;
    }
    if (a.kind != Arg::Kind::Range) return m.fail(i, "a range record is expected");
    // Points at a copy that lives as long as m, not at the test's own record.
    out = &m.ranges.emplace_back(a.range);
    return true;
}

bool take(const Arg& a, const LsxMemberNames*& out, Marshal& m, std::size_t i) {
    if (a.kind == Arg::Kind::Null) {
        out = nullptr;
        return true;
    }
    if (a.kind != Arg::Kind::Names) return m.fail(i, "a record of member names is expected");
    // The names are copied first, because the record holds bare pointers to their characters. An
    // empty name becomes a pointer to a NUL, not a null pointer.
    const auto& texts = m.name_texts.emplace_back(a.names);
    LsxMemberNames& rec = m.names.emplace_back();
    for (std::size_t k = 0; k < LSX_MEMBER_NAMES; ++k) {
        // char16_t and uint16_t share size and representation; the record
        // type is the C header's.
        rec.names[k] = reinterpret_cast<const std::uint16_t*>(texts[k].c_str());
    }
    out = &rec;
    return true;
}

bool take(const Arg& a, const std::int16_t*& out, Marshal& m, std::size_t i) {
    if (a.kind == Arg::Kind::Null) {
        out = nullptr;
        return true;
    }
    if (a.kind != Arg::Kind::Options) return m.fail(i, "a record of option values is expected");
    // The function receives a pointer to the first of LSX_SHEET_OPTION_VALUES numbers; no length
    // goes with it.
    out = m.options.emplace_back(a.options).data();
    return true;
}

// The fold runs left to right and stops at the first false: if the second of three arguments is
// wrong, the third is never converted. args is indexed unchecked, so its size must already equal
// the number of parameters.
template <class Tuple, std::size_t... I>
bool take_all(Tuple& values, const std::vector<Arg>& args, Marshal& m, std::index_sequence<I...>) {
    return (take(args[I], std::get<I>(values), m, I) && ...);
}

using Invoker = FunctionResult (*)(Host::Impl& h, void* f, const std::vector<Arg>& args);

// One instance exists per C signature, yet all share the Invoker type, which is what lets them sit
// in one table. P... must match the export's real parameters, since f arrives as a bare address.
template <class... P>
FunctionResult invoke(Host::Impl& h, void* f, const std::vector<Arg>& args) {
    FunctionResult r;
    // Must come before take_all, which indexes args by the parameter count.
    if (args.size() != sizeof...(P)) {
        r.error = "takes " + std::to_string(sizeof...(P)) + " arguments, not " + std::to_string(args.size());
        return r;
    }
    Marshal m;
    std::tuple<P...> values{};
    // Nothing has been called yet when this fails, so a wrong argument never reaches the
    // extension.
    if (!take_all(values, args, m, std::index_sequence_for<P...>{})) {
        r.error = m.error;
        return r;
    }
    auto* fn = reinterpret_cast<std::int32_t (*)(P...)>(f);
    try {
        r.value = std::apply(fn, values);
    } catch (...) {
        // ok stays false and the out buffers are neither checked nor read.
        r.error = "an exception left the function";
        return r;
    }
    // Set before the buffers are read: a refusal below goes to the engine's errors but leaves the
    // call itself successful.
    r.ok = true;
    for (const OutSlot& s : m.outs) {
        OutValue v;
        if (s.kind == OutSlot::Kind::Int16) {
            v.number = m.out16[s.index];
        } else if (s.kind == OutSlot::Kind::Int32) {
            v.number = m.out32[s.index];
        } else {
            const auto& buf = m.out_texts[s.index];
            // With a capacity of 10 this checks bytes 10 to 25. One refusal per buffer is enough,
            // hence the break.
            for (std::size_t k = s.capacity; k < buf.size(); ++k) {
                if (buf[k] != kGuardByte) {
                    h.refuse("the function wrote past its out buffer of " + std::to_string(s.capacity));
                    break;
                }
            }
            const auto* begin = reinterpret_cast<const char*>(buf.data());
            // Bounded by the capacity, so the scan stops before the guard bytes; n equal to the
            // capacity means that no NUL was found.
            const std::size_t n = strnlen(begin, s.capacity);
            // Separates two cases without a NUL. A buffer still full of guard bytes was never
            // written and gives an empty text with no refusal. With a capacity of 4, "abc" and a
            // NUL gives "abc", while "abcd" and a NUL is refused twice, once for the guard byte
            // and once for the missing NUL, and still gives "abcd".
            bool untouched = true;
            for (std::size_t k = 0; k < s.capacity; ++k) untouched = untouched && buf[k] == kGuardByte;
            if (n < s.capacity) {
                v.text.assign(begin, n);
            } else if (!untouched) {
                h.refuse("the function left its out text without a NUL");
                v.text.assign(begin, n);
            }
        }
        r.outs.push_back(std::move(v));
    }
    return r;
}

// Left undefined on purpose of matching: only a pointer to a function returning int32_t has a
// specialization, so any other type in the table fails to compile.
template <class F>
struct InvokerOf;
// Takes the parameter list apart so that the shared header's typedef remains the one place where a
// signature is written.
template <class... P>
struct InvokerOf<std::int32_t (*)(P...)> {
    static constexpr Invoker value = &invoke<P...>;
};

struct Signature {
    std::string_view name;
    Invoker invoker;
};

// Keep the size in step with the rows: too many do not compile, but too few leave entries with an
// empty name and a null invoker. Names are compared exactly with the declared spelling.
constexpr std::array<Signature, 30> kSignatures{{
    {"mCell", InvokerOf<LsxFnCell>::value},
    {"mSetMenu", InvokerOf<LsxFnSetMenu>::value},
    {"mGetCurrency", InvokerOf<LsxFnGetCurrency>::value},
    {"mSetCurrency", InvokerOf<LsxFnSetCurrency>::value},
    {"mRetrieve", InvokerOf<LsxFnRetrieve>::value},
    {"mGetMemberInfo", InvokerOf<LsxFnGetMemberInfo>::value},
    {"mGetDataPoint", InvokerOf<LsxFnGetDataPoint>::value},
    {"mGetStyleInt", InvokerOf<LsxFnGetStyleInt>::value},
    {"mGetStyleStr", InvokerOf<LsxFnGetStyleStr>::value},
    {"mKeepOnly", InvokerOf<LsxFnKeepOnly>::value},
    {"mRemoveOnly", InvokerOf<LsxFnRemoveOnly>::value},
    {"mZoomIn", InvokerOf<LsxFnZoomIn>::value},
    {"mZoomOut", InvokerOf<LsxFnZoomOut>::value},
    {"mPivot", InvokerOf<LsxFnPivot>::value},
    {"mRedizAroz", InvokerOf<LsxFnRedizAroz>::value},
    {"mGetSheetOptionStr", InvokerOf<LsxFnGetSheetOptionStr>::value},
    {"mGetSheetOptionInt", InvokerOf<LsxFnGetSheetOptionInt>::value},
    {"mSetSheetOptions", InvokerOf<LsxFnSetSheetOptions>::value},
    {"mSetSheetOpt", InvokerOf<LsxFnSetSheetOpt>::value},
    {"mGetGlobalOption", InvokerOf<LsxFnGetGlobalOption>::value},
    {"mSetGlobalOptions", InvokerOf<LsxFnSetGlobalOptions>::value},
    {"mSetGlobalOption", InvokerOf<LsxFnSetGlobalOption>::value},
    {"mCascade", InvokerOf<LsxFnCascade>::value},
    {"mUnlock", InvokerOf<LsxFnUnlock>::value},
    {"mSend", InvokerOf<LsxFnSend>::value},
    {"mCalculate", InvokerOf<LsxFnCalculate>::value},
    {"mCancelCalc", InvokerOf<LsxFnCancelCalc>::value},
    {"mConnect", InvokerOf<LsxFnConnect>::value},
    {"mDisconnect", InvokerOf<LsxFnDisconnect>::value},
    {"mSetStyle", InvokerOf<LsxFnSetStyle>::value},
}};

}  // namespace

// A call has to pass four lookups in turn, namely a loaded extension, a declaration, a signature
// and an export, before the invoker runs. Each failure is recorded through fail and also returned
// in the result's error.
FunctionResult Host::Impl::call(int id, std::string_view name, const std::vector<Arg>& args) {
    FunctionResult r;
    // Writes to the r of the enclosing function and returns a copy of it, so whatever the invoker
    // already filled in is kept.
    const auto fail = [&](std::string why) {
        r.error = std::move(why);
        refuse("call " + std::string(name) + ": " + r.error);
        return r;
    };
    Extension* e = extension(id);
    if (e == nullptr) return fail("no extension " + std::to_string(id));
    const DeclarationInfo* decl = nullptr;
    for (const DeclarationInfo& d : e->info.declarations) {
        // The loop does not stop at a match, so the last matching declaration wins. From here on
        // decl->name is used, not the spelling the test passed.
        if (iequal(d.name, name)) decl = &d;
    }
    if (decl == nullptr) return fail("never declared");
    const Signature* sig = nullptr;
    for (const Signature& s : kSignatures) {
        if (s.name == decl->name) sig = &s;
    }
    if (sig == nullptr) return fail("no known C signature");
    void* f = dlsym(e->handle, decl->name.c_str());
    if (f == nullptr) return fail("the extension does not export it");
    // Noted before the call, so lines logged by services during it fall between this one and the
    // result.
    note("call " + decl->name);
    r = sig->invoker(*this, f, args);
    if (!r.ok) return fail(r.error);
    note("call " + decl->name + " -> " + std::to_string(r.value));
    return r;
}

}  // namespace cvn::lotus
