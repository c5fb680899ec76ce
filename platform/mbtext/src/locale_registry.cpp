// The one piece of process-wide state of the library: how often it was
// started, the default locale and the open locale handles, all under one
// mutex (held only inside these functions, never while calling out).
#include "locale_registry.hpp"

#include <langinfo.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace cvn::mbtext {

namespace {

constexpr const char* kBuiltinName = "C.UTF-8";
// Handles: low 16 bits slot index + 1, high 16 bits the slot's generation,
// so a released handle is not mistaken for the slot's next user.
constexpr std::size_t kMaxHandles = 4096;
// Locale names come from the environment (CVNLANG, LANG); a name is a
// short word, never a path.
constexpr std::size_t kMaxNameBytes = 255;

struct Slot {
    LocalePtr locale;
    std::uint16_t generation = 1;
};

struct Registry {
    std::mutex mutex;
    int starts = 0;
    LocalePtr current;  // null: the built-in locale
    std::vector<Slot> slots;
};

Registry& registry() {
    static Registry r;
    return r;
}

bool is_utf8(locale_t loc) {
    const char* cs = nl_langinfo_l(CODESET, loc);
    return cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// Gives a locale a UTF-8 character type when its own code set is another:
// the system's code page is UTF-8 whatever the locale's dates and numbers.
locale_t with_utf8_ctype(locale_t loc) {
    if (is_utf8(loc)) return loc;
    locale_t mixed = newlocale(LC_CTYPE_MASK, kBuiltinName, loc);
    return mixed != nullptr ? mixed : loc;  // on failure loc is left as it was
}

bool acceptable_name(const char* name) {
    const std::size_t n = ::strnlen(name, kMaxNameBytes + 1);
    return n > 0 && n <= kMaxNameBytes && std::memchr(name, '/', n) == nullptr;
}

// The name the environment gives the character type, as the C library
// reads it; "" when none.
std::string system_locale_name() {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0') return v;
    }
    return "";
}

LocalePtr wrap(locale_t loc, std::string name) {
    loc = with_utf8_ctype(loc);
    try {
        return std::make_shared<const Locale>(loc, std::move(name));
    } catch (...) {
        freelocale(loc);
        throw;
    }
}

GCLOCALE handle_of(std::size_t index, std::uint16_t generation) {
    return (static_cast<GCLOCALE>(generation) << 16) | static_cast<GCLOCALE>(index + 1);
}

Slot* slot_of(Registry& r, GCLOCALE handle) {
    const std::size_t index = (handle & 0xFFFFu);
    if (index == 0 || index > r.slots.size()) return nullptr;
    Slot& s = r.slots[index - 1];
    if (!s.locale || s.generation != (handle >> 16)) return nullptr;
    return &s;
}

}  // namespace

Locale::~Locale() {
    if (loc_ != nullptr) freelocale(loc_);
}

const LocalePtr& builtin_locale() {
    static const LocalePtr builtin = [] {
        locale_t loc = newlocale(LC_ALL_MASK, kBuiltinName, nullptr);
        // Without a UTF-8 locale in the C library, classes fall back to
        // ASCII; stepping is ours and stays UTF-8.
        if (loc == nullptr) loc = newlocale(LC_ALL_MASK, "C", nullptr);
        // wrap frees loc when the holder cannot be made.
        return wrap(loc, kBuiltinName);
    }();
    return builtin;
}

locale_t portable_locale() noexcept {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

std::int32_t make_locale(const char* name, std::int32_t mode, LocalePtr& out) {
    if (mode == 0 || (mode & ~(GC_LOCALE_SYSTEM | GC_LOCALE_NAMED)) != 0) return GC_E_FLAGS;
    const bool named = name != nullptr && (mode & GC_LOCALE_NAMED) != 0;
    if (!named) {
        if ((mode & GC_LOCALE_SYSTEM) == 0) return GC_E_ARGUMENT;
        std::string env_name = system_locale_name();
        locale_t loc = env_name.empty() ? nullptr : newlocale(LC_ALL_MASK, "", nullptr);
        // An environment that names a locale the C library lacks (or none)
        // gets the built-in one rather than failing the caller's start.
        if (loc == nullptr) {
            out = builtin_locale();
            return GC_OK;
        }
        out = wrap(loc, std::move(env_name));
        return GC_OK;
    }
    if (!acceptable_name(name)) return *name == '\0' ? GC_E_ARGUMENT : GC_E_LOCALE;
    std::string full = name;
    locale_t loc = newlocale(LC_ALL_MASK, full.c_str(), nullptr);
    if (loc == nullptr && std::strchr(name, '.') == nullptr) {
        full += ".UTF-8";
        loc = newlocale(LC_ALL_MASK, full.c_str(), nullptr);
    }
    if (loc == nullptr) return GC_E_LOCALE;
    out = wrap(loc, std::move(full));
    return GC_OK;
}

std::int32_t start_library() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.starts++ == 0 ? GC_OK : GC_ALREADY;
}

std::int32_t stop_library() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.starts == 0) return GC_E_NOT_STARTED;
    if (--r.starts == 0) r.current.reset();
    return GC_OK;
}

std::int32_t set_default_locale(const char* name, std::int32_t mode) {
    LocalePtr made;
    // Made outside the lock: the C library reads locale files for it.
    const std::int32_t rc = make_locale(name, mode, made);
    if (rc != GC_OK) return rc;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const LocalePtr& now = r.current ? r.current : builtin_locale();
    if (now->name() == made->name()) return GC_ALREADY;
    r.current = std::move(made);
    return GC_OK;
}

GCLOCALE open_handle(const char* name, std::int32_t mode, std::int32_t& status) {
    Registry& r = registry();
    LocalePtr made;
    if (name == nullptr) {
        // No name: a handle on the current default locale.
        if ((mode & ~(GC_LOCALE_SYSTEM | GC_LOCALE_NAMED)) != 0 || mode == 0) {
            status = GC_E_FLAGS;
            return 0;
        }
        std::lock_guard lock(r.mutex);
        made = r.current ? r.current : builtin_locale();
    } else {
        status = make_locale(name, mode, made);
        if (status != GC_OK) return 0;
    }
    std::lock_guard lock(r.mutex);
    std::size_t index = 0;
    while (index < r.slots.size() && r.slots[index].locale) ++index;
    if (index == r.slots.size()) {
        if (r.slots.size() >= kMaxHandles) {
            status = GC_E_TOO_MANY;
            return 0;
        }
        r.slots.emplace_back();
    }
    Slot& s = r.slots[index];
    s.locale = std::move(made);
    status = GC_OK;
    return handle_of(index, s.generation);
}

std::int32_t release_handle(GCLOCALE handle) {
    Registry& r = registry();
    LocalePtr dropped;  // freed after the lock is let go
    std::lock_guard lock(r.mutex);
    Slot* s = slot_of(r, handle);
    if (s == nullptr) return GC_E_HANDLE;
    dropped = std::move(s->locale);
    s->locale.reset();
    s->generation = static_cast<std::uint16_t>(s->generation == 0xFFFF ? 1 : s->generation + 1);
    return GC_OK;
}

LocalePtr lookup_locale(GCLOCALE handle, bool& known) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (handle != 0) {
        if (Slot* s = slot_of(r, handle)) {
            known = true;
            return s->locale;
        }
        known = false;
    } else {
        known = true;
    }
    return r.current ? r.current : builtin_locale();
}

}  // namespace cvn::mbtext
