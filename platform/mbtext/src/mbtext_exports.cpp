// The exported GC* functions: argument checks, one call into the core, and
// a guard that turns any exception into a status.
#include <langinfo.h>

#include <cstring>
#include <new>
#include <string>

#include "char_class.hpp"
#include "cvn/export_guard.hpp"
#include "locale_registry.hpp"
#include "mbtext32.h"
#include "text_search.hpp"
#include "time_number.hpp"
#include "utf8.hpp"

using namespace cvn::mbtext;

namespace {

// Passes the body's own status through. Being noexcept, it ends the process if an exception ever
// got past cvn::guard, so none can unwind into a C caller.
template <class Body>
std::int32_t guarded(Body&& body) noexcept {
    return cvn::guard({GC_E_NO_MEMORY, GC_E_INTERNAL}, std::forward<Body>(body));
}

// The locale for a character function: an unknown handle gives the default.
LocalePtr locale_for(GCLOCALE handle) noexcept {
    // The character functions have no status to return, so known is dropped and a released handle
    // classifies with the default locale that lookup_locale returns for it.
    try {
        bool known = false;
        return lookup_locale(handle, known);
    } catch (...) {
        return builtin_locale();
    }
}

// The exports take const text but return char*, as strchr does. The result points into the
// caller's own text, so writing through it is allowed only where that text is writable.
char* writable(const char* p) noexcept {
    return const_cast<char*>(p);
}

void empty_text(char* target, std::int32_t target_size) noexcept {
    if (target != nullptr && target_size > 0) target[0] = '\0';
}

}  // namespace

// ---- Starting and locales ----

MBTEXT32_API int32_t GCInit(const char* /*locale_dir*/, int32_t reserved1, int32_t reserved2,
                            int32_t reserved3, int32_t reserved4) {
    // Checked before start_library, so a refused call is not counted and needs no GCTerm.
    if ((reserved1 | reserved2 | reserved3 | reserved4) != 0) return GC_E_FLAGS;
    // A GC_ALREADY start is counted too: after two GCInit calls the first GCTerm keeps the default
    // locale and the second drops it. Open handles outlive both.
    return guarded([] { return start_library(); });
}

MBTEXT32_API int32_t GCTerm(int32_t /*reserved*/) {
    return guarded([] { return stop_library(); });
}

MBTEXT32_API int32_t GCSetLocale(const char* name, int32_t mode) {
    return guarded([&] { return set_default_locale(name, mode); });
}

MBTEXT32_API GCLOCALE GCGetLocale(const char* name, int32_t mode, int32_t* out_status) {
    GCLOCALE handle = 0;
    // The handle leaves through the capture and the status through the return value, so a status
    // made from an exception also reaches the caller.
    const std::int32_t status = guarded([&] {
        std::int32_t s = GC_OK;
        handle = open_handle(name, mode, s);
        return s;
    });
    // 0 also names the default locale in later calls, so only out_status tells a failure. A real
    // handle is never 0: slot 0 in generation 1 gives 0x10001.
    if (status != GC_OK) handle = 0;
    if (out_status != nullptr) *out_status = status;
    return handle;
}

MBTEXT32_API int32_t GCReleaseLocale(GCLOCALE locale, int32_t /*reserved*/) {
    // Releasing raises the slot's generation, so a second release of 0x10001 gets GC_E_HANDLE even
    // when the slot is in use again as 0x20001. Handle 0 cannot be released.
    return guarded([&] { return release_handle(locale); });
}

// ---- Stepping ----

MBTEXT32_API char* GCNextChar(GCLOCALE /*locale*/, const char* ch, int32_t /*reserved*/) {
    if (ch == nullptr) return nullptr;
    return writable(next_char(ch));
}

MBTEXT32_API char* GCPrevChar(GCLOCALE /*locale*/, const char* start, const char* ch, int32_t /*reserved*/) {
    if (start == nullptr || ch == nullptr) return nullptr;
    return writable(prev_char(start, ch));
}

MBTEXT32_API int32_t GCByteLength(GCLOCALE /*locale*/, const char* ch, int32_t /*reserved*/) {
    if (ch == nullptr) return 1;
    return static_cast<int32_t>(decode(ch, kUntilNul).length);
}

MBTEXT32_API uint16_t GCNumChars(GCLOCALE /*locale*/, const char* text, int32_t length,
                                 int32_t /*reserved*/) {
    const std::size_t n = bounded_length(text, length);
    // Counted in full width so that the limit below sees the true number: 65,537 characters cast
    // directly would read as 1. A result of 65,535 therefore means that many or more.
    const std::size_t count = n == 0 ? 0 : count_chars(text, n);
    // Callers keep the count in 16 bits: a longer text must not wrap round
    // to a small count that passes a length check.
    return static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count);
}

MBTEXT32_API uint32_t GCGetChar(GCLOCALE /*locale*/, const char* ch, int32_t /*reserved*/) {
    if (ch == nullptr) return 0;
    return decode(ch, kUntilNul).code;
}

// ---- Classes ----

MBTEXT32_API uint32_t GCGetCharTypeW(GCLOCALE locale, uint32_t code, uint32_t flags) {
    if (flags != GC_CTYPE_CLASSES) return 0;
    // The temporary LocalePtr lives until the end of this statement, which keeps the locale_t
    // valid while char_classes uses it, even if another thread releases the handle.
    return char_classes(code, locale_for(locale)->get());
}

MBTEXT32_API uint32_t GCGetCharType(GCLOCALE locale, const char* ch, uint32_t flags) {
    if (ch == nullptr || flags != GC_CTYPE_CLASSES) return 0;
    return char_classes(decode(ch, kUntilNul).code, locale_for(locale)->get());
}

// ---- Mapping ----

MBTEXT32_API int32_t GCMapString(GCLOCALE locale, char* target, int32_t target_size, const char* source,
                                 int32_t source_length, uint32_t flags) {
    if (target == nullptr || source == nullptr || target_size < 0) return GC_E_ARGUMENT;
    if (flags != GC_MAP_UPPER && flags != GC_MAP_LOWER) {
        empty_text(target, target_size);
        return GC_E_FLAGS;
    }
    // Unlike locale_for, this function can report an unknown handle, so it looks the locale up
    // itself. loc then holds the locale until the mapping is done.
    bool known = false;
    LocalePtr loc;
    try {
        loc = lookup_locale(locale, known);
    } catch (...) {
        empty_text(target, target_size);
        return GC_E_NO_MEMORY;
    }
    if (!known) {
        empty_text(target, target_size);
        return GC_E_HANDLE;
    }
    const bool upper = flags == GC_MAP_UPPER;
    const std::size_t n = bounded_length(source, source_length);
    const std::size_t room = static_cast<std::size_t>(target_size);
    // -1 asks for the text up to its NUL, so the NUL is part of the result.
    const std::size_t needed = n + (source_length < 0 ? 1 : 0);
    // With "abc", length -1 and a 4-byte target, needed is 4 and the result is 3 plus a NUL. With
    // length 3, a 3-byte target is enough: it is filled without a NUL and 3 is returned.
    if (needed <= room) {
        const std::size_t written = map_text(target, room, source, n, upper, loc->get());
        if (written < room) target[written] = '\0';
        return static_cast<int32_t>(written);
    }
    if (room == 0) return GC_E_BUFFER;
    // One byte stays back for the NUL: "abcd" into 4 bytes leaves "abc" along with GC_E_BUFFER.
    // map_text stops before a character that does not fit, so the shortened text ends on a whole
    // one.
    const std::size_t written = map_text(target, room - 1, source, n, upper, loc->get());
    target[written] = '\0';
    return GC_E_BUFFER;
}

// ---- Comparison and search ----

MBTEXT32_API int32_t GCStrcmp(GCLOCALE /*locale*/, const char* a, int32_t a_length, const char* b,
                              int32_t b_length, uint32_t flags) {
    return compare_names(a, bounded_length(a, a_length), b, bounded_length(b, b_length),
                         (flags & 0x40u) != 0);
}

MBTEXT32_API char* GCStrchr(GCLOCALE /*locale*/, const char* text, int32_t length, const char* sought,
                            int32_t /*reserved*/) {
    if (text == nullptr || sought == nullptr || *sought == '\0') return nullptr;
    // Only the first character of sought counts, with all its bytes: for "éa" in UTF-8, sl is 2
    // and the a is ignored.
    const std::size_t sl = decode(sought, kUntilNul).length;
    return writable(find_char(text, bounded_length(text, length), sought, sl));
}

MBTEXT32_API char* GCStrtok(GCLOCALE /*locale*/, char* text, const char* delimiters, char** save) {
    // As with strtok_r, text starts a new split and null goes on from *save. The position is kept
    // only there, so separate save pointers can split several texts side by side.
    char* start = text != nullptr ? text : (save != nullptr ? *save : nullptr);
    if (start == nullptr || delimiters == nullptr) {
        if (save != nullptr) *save = nullptr;
        return nullptr;
    }
    char* rest = nullptr;
    char* token = next_token(start, delimiters, &rest);
    if (save != nullptr) *save = rest;
    return token;
}

// ---- Time and numbers ----

MBTEXT32_API int32_t GCTimeToString(GCLOCALE locale, const struct tm* time, char* target, int32_t target_size,
                                    const char* format, int32_t format_length, uint32_t /*flags*/) {
    if (target == nullptr || target_size <= 0) return GC_E_ARGUMENT;
    // Emptied before the remaining checks. The result is built in a separate string, so every
    // later error leaves an empty target, never a partial one.
    target[0] = '\0';
    if (time == nullptr || format == nullptr) return GC_E_ARGUMENT;
    if (!time_fields_valid(*time)) return GC_E_INPUT;
    return guarded([&]() -> std::int32_t {
        bool known = false;
        const LocalePtr loc = lookup_locale(locale, known);
        if (!known) return GC_E_HANDLE;
        const std::string_view fmt(format, bounded_length(format, format_length));
        std::string text;
        // target_size is at least 1 here, so this cannot wrap. A size of 11 gives 10 bytes of
        // text, just enough for "2024-01-31" and its NUL.
        const std::size_t max_bytes = static_cast<std::size_t>(target_size) - 1;
        const std::int32_t rc = format_time(*time, fmt, loc->get(), max_bytes, text);
        if (rc != GC_OK) return rc;
        if (text.size() > max_bytes) return GC_E_BUFFER;
        std::memcpy(target, text.data(), text.size());
        target[text.size()] = '\0';
        return static_cast<std::int32_t>(text.size());
    });
}

MBTEXT32_API double GCStringToDouble(GCLOCALE locale, const char* text, int32_t length, int32_t* out_status,
                                     uint32_t flags) {
    // Set outside the guarded body, so a null text or an exception before parsing finishes returns
    // 0.0. Only out_status tells that from a parsed zero.
    double value = 0.0;
    const std::int32_t status = guarded([&]() -> std::int32_t {
        if (text == nullptr) return GC_E_ARGUMENT;
        // A string rather than a pointer: the radix text belongs to the locale, and loc may be its
        // last holder when the block below ends.
        std::string point = ".";
        if ((flags & GC_NUM_PORTABLE) == 0) {
            const LocalePtr loc = locale_for(locale);
            const char* radix = nl_langinfo_l(RADIXCHAR, loc->get());
            if (radix != nullptr && *radix != '\0') point = radix;
        }
        std::int32_t s = GC_OK;
        value = parse_number(std::string_view(text, bounded_length(text, length)), point, s);
        return s;
    });
    if (out_status != nullptr) *out_status = status;
    return value;
}
