// The generic wrappers behind cvbapi's plain exports: each export is one
// row (its Basic arguments and the C call made of them) and these helpers
// do the rest: the guard and stack reset, trimmed names, Booleans, lists
// kept as the context's pending list, text results and records going out.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "basic_records.hpp"
#include "checked_alloc.hpp"
#include "conventions.hpp"
#include "cvn/api_checks.hpp"
#include "cvnapi_instance.h"
#include "handles.hpp"
#include "message_stack.hpp"
#include "pending_lists.hpp"
#include "text_lists.hpp"

namespace cvn::basic {

// A name argument, trimmed in place.
inline char* name_in(char* text) noexcept {
    trim_name(text);
    return text;
}

// The short forms the export rows use: an Integer (its low 16 bits), a
// Boolean (1 or 0), a name trimmed in place, a second context's handle.
inline std::uint16_t I(std::int32_t v) noexcept {
    return static_cast<std::uint16_t>(integer_arg(v));
}
inline std::uint8_t B(std::int32_t v) noexcept {
    return boolean_in(v);
}
inline char* T(char* text) noexcept {
    return name_in(text);
}
inline CvnContextRec* source_context(std::int32_t number) noexcept {
    return context_arg(number);
}

// The last two parameter types of a (non-generic) lambda: the count and the
// array of a list.
template <class F>
struct ListParams : ListParams<decltype(&F::operator())> {};
template <class L, class N, class A>
struct ListParams<std::int32_t (L::*)(N*, A**) const> {
    using Count = N;
    using Array = A;
};

// A list: fn(&count, &array) calls the C function; the array becomes the
// pending list of kind and its count is written to *out, an Integer or a
// Long (nothing is written on an error or for a NULL context).
template <class Out, class Fn>
Status list_out(CvnContextRec* ctx, std::uint16_t kind, Out* out, Fn&& fn, bool keep_empty = false) {
    using P = ListParams<std::decay_t<Fn>>;
    typename P::Count count{};
    typename P::Array* array = nullptr;
    const std::int32_t rc = fn(&count, &array);
    if (ctx == nullptr) return rc;
    std::uint32_t answer = 0;
    const Status result =
        produce_list(*ctx, rc, kind, static_cast<std::uint32_t>(count), array, &answer, keep_empty);
    if (result.ok() && out != nullptr) *out = static_cast<Out>(answer);
    return result;
}

// A record going in: its texts trimmed in place, then copied over the C
// record (cleared or read first by the caller). Nothing for a NULL record.
template <class CRecord>
const CRecord* record_in(RecordMap map, void* basic, CRecord& c) noexcept {
    if (basic == nullptr) return nullptr;
    trim_fields(map, basic);
    from_basic(map, basic, &c);
    return &c;
}

// A text list going in: fn(array, n) calls the C function with the packed
// array of n slots of width bytes cut from text. For an exact list n is the
// count, and a text holding another number of names is refused with
// CVNAPI_MISSING_ARG and its message (argument position of the list in the
// C function's call, the function's name) before any call: the C function
// would take a count of 0 as "no names" and report success, and blank slots
// as names. An at-most list takes the count's first names and stops at the
// text's end: n is the smaller of the two. A NULL context or text passes no
// array and the count as given; so does an at-most list with a count of 0
// or below. A name the list takes that its slot cannot hold whole (width
// bytes less the terminator, its trailing blanks aside: a fixed-length
// Basic string pads with them) is refused whole with the client API's
// words (1030009, the name quoted) and nothing is sent: cut, it would name
// another user, group, script or member.
template <class Fn>
Status names_in(CvnContextRec* ctx, const char* text, std::int32_t count, std::uint16_t width, CountRule rule,
                const char* function, std::uint16_t position, Fn&& fn) {
    const auto given = static_cast<std::uint32_t>(count);
    if (ctx == nullptr || text == nullptr) return fn(nullptr, given);
    if (count <= 0 && rule == CountRule::AtMost) return fn(nullptr, given);
    const std::uint32_t n = slots_taken(text, static_cast<std::uint32_t>(std::max(count, 0)), rule);
    const std::vector<std::string_view> elements = text_list_elements(text);
    for (std::size_t i = 0; i < std::min<std::size_t>(elements.size(), n); ++i) {
        std::string_view name = elements[i];
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (name.size() < width) continue;
        const std::string whole(name);
        return cvn::api::report_refusal(ctx, CVNAPI_NAME_TOO_LONG, CVN_MSG_ERROR, whole.c_str(),
                                        CVN_ARG_STRING);
    }
    void* array = nullptr;
    const Status built = build_name_array(*ctx->instance, text, n, width, rule, &array);
    if (built.code() == CVNAPI_MISSING_ARG)
        return cvn::api::report_refusal(ctx, CVNAPI_MISSING_ARG, CVN_MSG_ERROR, &position, CVN_ARG_UINT16,
                                        function, CVN_ARG_STRING);
    if (!built.ok()) return built;
    const InstanceBlock<void> names = owned(ctx->instance, array);
    return fn(names.get(), n);
}

// A text result by rule 5: length 0 writes a NUL and makes no call.
template <class Fn>
Status text_out_of(CvnContextRec* ctx, char* buffer, std::int32_t length, Fn&& fn) {
    const std::uint16_t n = length_arg(length);
    if (n == 0) {
        if (buffer != nullptr) buffer[0] = '\0';
        return Status();
    }
    char* text = nullptr;
    const std::int32_t rc = fn(&text);
    if (rc != 0 || ctx == nullptr) return rc;
    const InstanceBlock<char> result = owned(ctx->instance, text);
    text_out(buffer, n, result.get());
    return Status();
}

// A record going out: cleared over its Basic size, then filled by the map
// from the C record the call allocated, which is freed.
template <class CRecord, class Fn>
Status record_out(CvnContextRec* ctx, RecordMap map, void* basic, std::size_t basic_size, Fn&& fn) {
    CRecord* handed = nullptr;
    const std::int32_t rc = fn(&handed);
    if (rc != 0 || ctx == nullptr) return rc;
    const InstanceBlock<CRecord> record = owned(ctx->instance, handed);
    if (basic != nullptr) {
        if (record != nullptr) {
            to_basic(map, record.get(), basic, basic_size);
        } else {
            std::memset(basic, 0, basic_size);
        }
    }
    return Status();
}

}  // namespace cvn::basic

// Defines an export of an export-row list: the row's name, its Basic
// parameters (the context first, named c) and the C call, which sees the
// context as ctx (NULL for a NULL or dead handle).
#define CVB_DEFINE_EXPORT(name, params, call)                                          \
    CVBAPI_API int32_t name params {                                                   \
        return on_context(c, [&](CvnContextRec* ctx) -> cvn::Status { return call; }); \
    }
