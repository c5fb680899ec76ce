// Locales of the C library behind the library's locale handles: the start
// count, the default locale (handle 0) and the table of open handles.
#pragma once

#include <locale.h>

#include <cstdint>
#include <memory>
#include <string>

#include "mbtext32.h"

namespace cvn::mbtext {

// One C library locale, always with a UTF-8 character type. Immutable once
// made; freed with its last user.
class Locale {
public:
    Locale(locale_t loc, std::string name) noexcept : loc_(loc), name_(std::move(name)) {}
    ~Locale();
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

    locale_t get() const noexcept { return loc_; }
    const std::string& name() const noexcept { return name_; }

private:
    locale_t loc_;
    std::string name_;
};

// Shared because a handle may be released (or the default replaced) while
// another thread still classifies with the locale it looked up; the last
// holder frees it.
using LocalePtr = std::shared_ptr<const Locale>;

// The built-in UTF-8 locale ("C.UTF-8"); never null.
const LocalePtr& builtin_locale();
// The "C" locale for portable number parsing; never null.
locale_t portable_locale() noexcept;

// Makes the locale that name and mode choose (see GCSetLocale). On failure
// out stays null and the status says why.
std::int32_t make_locale(const char* name, std::int32_t mode, LocalePtr& out);

// Process-wide state. One mutex guards all of it; every function below takes
// it for the length of the call only, and lookups hand out a shared pointer
// so that no locale is freed under a caller.
std::int32_t start_library();
std::int32_t stop_library();
std::int32_t set_default_locale(const char* name, std::int32_t mode);
GCLOCALE open_handle(const char* name, std::int32_t mode, std::int32_t& status);
std::int32_t release_handle(GCLOCALE handle);

// The locale of a handle: 0 gives the default. known is false (and the
// default is returned) for a handle that names no live locale.
LocalePtr lookup_locale(GCLOCALE handle, bool& known);

}  // namespace cvn::mbtext
