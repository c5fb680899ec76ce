// The service table the engine hands to extensions: traps and raises,
// posted errors, strings, text to number, class registration, function
// declaration, the default object handler and product class control. Each
// service checks what it is given before reading it, counts its call for
// the scripted failures, and lets only the engine's own raise leave it.
#include <cstring>
#include <new>

#include "host_impl.hpp"

namespace cvn::lotus {

namespace {

// One guard for every service: no live host, a scripted failure, then the
// body; anything but a raise stops here as a failure status.
template <class Body>
std::int32_t serve(Service s, Body&& body) {
    // With no live host there is nowhere to log, so the status alone reports it. The scripted
    // answer comes before the body, so a scripted failure leaves the caller's out parameters
    // untouched, and if it raises, the raise leaves from outside the try block.
    Host::Impl* h = live_host();
    if (h == nullptr) return LSX_ERR_NO_ENGINE;
    if (const auto scripted = h->scripted_answer(s)) return *scripted;
    try {
        return body(*h);
    } catch (const LsxRaise&) {
        // The raise has to get through to the catch in svc_trap, so it is passed on before the
        // handlers that turn exceptions into a status.
        throw;
    } catch (const std::bad_alloc&) {
        h->refuse(std::string(service_name(s)) + ": out of memory");
        return LSX_ERR_FAILED;
    } catch (const std::exception& e) {
        h->refuse(std::string(service_name(s)) + ": " + e.what());
        return LSX_ERR_FAILED;
    }
}

std::string instance_text(LsxInstance i) {
    return i == nullptr ? "0" : std::to_string(i->id);
}

// Copies a text and a NUL into a caller buffer of size units.
template <class Char>
std::int32_t copy_out(Host::Impl& h, std::string_view service, const std::basic_string<Char>& text,
                      void* buffer, std::uint32_t size, std::uint32_t* length) {
    // The length is stored before any check and leaves out the NUL, so a call that fails still
    // tells the caller what to allocate. For "abc" with size 3 it stores 3, then 3 + 1 > 3 answers
    // LSX_ERR_TOO_SMALL; size 4 succeeds. A null buffer of size 0 takes the same path and serves
    // as a pure length query.
    if (length != nullptr) *length = static_cast<std::uint32_t>(text.size());
    if (buffer == nullptr && size > 0) {
        h.refuse(std::string(service) + ": null buffer of size " + std::to_string(size));
        return LSX_ERR_BAD_RECORD;
    }
    if (text.size() + 1 > size) {
        h.note(std::string(service) + ": buffer of " + std::to_string(size) + " too small");
        return LSX_ERR_TOO_SMALL;
    }
    const Char nul{};
    // Sizes and offsets are in units of Char, while memcpy counts bytes. Copying this way also
    // avoids storing char16_t objects through a buffer the caller declared as std::uint16_t.
    std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
    std::memcpy(static_cast<Char*>(buffer) + text.size(), &nul, sizeof(Char));
    return LSX_OK;
}

extern "C" {

// Runs the body and turns a raise inside it into the return value. Traps nest: a raise unwinds to
// the innermost one, and the outer trap's body carries on with the returned code.
std::int32_t svc_trap(LsxTrapBody body, void* context) {
    return serve(Service::Trap, [&](Host::Impl& h) -> std::int32_t {
        if (body == nullptr) {
            h.refuse("trap: no body");
            return LSX_ERR_BAD_RECORD;
        }
        // The level is kept in a local, and each way out below sets the counter to depth - 1
        // before logging. Were it left too high, raise_code would throw with no trap there to
        // catch it.
        const int depth = ++h.trap_depth;
        h.note("trap ", depth, " entered");
        try {
            body(context);
        } catch (const LsxRaise& r) {
            h.trap_depth = depth - 1;
            h.note("trap ", depth, " caught ", r.code);
            return r.code;
        } catch (...) {
            // Not the engine's raise: the extension let its own exception
            // out of its body; it stops here.
            h.trap_depth = depth - 1;
            h.refuse("trap " + std::to_string(depth) + ": foreign exception from the body");
            return LSX_ERR_FAILED;
        }
        h.trap_depth = depth - 1;
        h.note("trap ", depth, " left");
        return LSX_OK;
    });
}

// Inside a trap this does not return, because raise_code throws and serve lets the raise pass. It
// returns a status only when the code is 0, when no trap is active, or when serve answers first.
std::int32_t svc_raise(std::int32_t code) {
    return serve(Service::Raise, [&](Host::Impl& h) -> std::int32_t {
        if (code == 0) {
            h.refuse("raise of code 0");
            return LSX_ERR_FAILED;
        }
        return h.raise_code(code, "raise");
    });
}

std::int32_t svc_post_error(LsxInstance instance, std::int32_t code, const char* text) {
    return serve(Service::PostError, [&](Host::Impl& h) -> std::int32_t {
        // A null instance is accepted and logged as "0". Any other must be live, since
        // instance_text reads its id further down.
        if (instance != nullptr && !h.instance_live(instance)) {
            h.refuse("post_error: unknown instance");
            return LSX_ERR_BAD_HANDLE;
        }
        std::string t;
        // A null text is allowed and posted as an empty one; only a text that read_text cannot
        // bound is refused.
        if (text != nullptr) {
            const auto read = read_text(text);
            if (!read) {
                h.refuse("post_error: unterminated text");
                return LSX_ERR_BAD_TEXT;
            }
            t = *read;
        }
        // Logged before the push, because the push moves the text away.
        h.note("posted " + std::to_string(code) + " \"" + t + "\" in instance " + instance_text(instance));
        h.posted.push_back({instance, code, std::move(t)});
        return LSX_OK;
    });
}

std::int32_t svc_string_from_narrow(const char* text, LsxString* out) {
    return serve(Service::StringFromNarrow, [&](Host::Impl& h) -> std::int32_t {
        if (out == nullptr) {
            h.refuse("string_from_narrow: no out handle");
            return LSX_ERR_BAD_RECORD;
        }
        *out = 0;
        // The out handle is already 0 here, so a failure from this point on leaves the caller with
        // the null handle that string_data refuses, not with a stale one. A null text gives no
        // value, and the test below stops before reading it.
        const auto read = read_text(text);
        std::u16string w;
        std::uint32_t error = 0;
        if (!read || !cvn::ole::ansi_to_wide(*read, w, error)) {
            h.refuse("string_from_narrow: null, unterminated or invalid text");
            return LSX_ERR_BAD_TEXT;
        }
        *out = h.new_string(std::move(w));
        h.note("string ", *out, " from narrow text");
        return LSX_OK;
    });
}

std::int32_t svc_string_from_wide(const std::uint16_t* text, std::uint32_t length, LsxString* out) {
    return serve(Service::StringFromWide, [&](Host::Impl& h) -> std::int32_t {
        if (out == nullptr) {
            h.refuse("string_from_wide: no out handle");
            return LSX_ERR_BAD_RECORD;
        }
        *out = 0;
        // A null pointer with length 0 is a valid empty string. The limit is checked before the
        // buffer is allocated, so an absurd length costs no memory.
        if ((text == nullptr && length > 0) || length > kMaxText) {
            h.refuse("string_from_wide: null text or length past the limit");
            return LSX_ERR_BAD_TEXT;
        }
        std::u16string w(length, u'\0');
        if (length > 0) std::memcpy(w.data(), text, length * sizeof(char16_t));
        // The conversion is done only to validate: the narrow result is dropped, and text that
        // wide_to_ansi rejects never gets a handle.
        std::string check;
        std::uint32_t error = 0;
        if (!cvn::ole::wide_to_ansi(w, check, error)) {
            h.refuse("string_from_wide: invalid UTF-16");
            return LSX_ERR_BAD_TEXT;
        }
        *out = h.new_string(std::move(w));
        h.note("string ", *out, " from wide text");
        return LSX_OK;
    });
}

// The size and the length reported count chars of the converted text, which can differ from the
// number of UTF-16 units stored.
std::int32_t svc_string_to_narrow(LsxString s, char* buffer, std::uint32_t size, std::uint32_t* length) {
    return serve(Service::StringToNarrow, [&](Host::Impl& h) -> std::int32_t {
        const StringData* d = h.string_data(s, "string_to_narrow");
        if (d == nullptr) return LSX_ERR_BAD_HANDLE;
        return copy_out(h, "string_to_narrow", cvn::ole::ansi(d->text), buffer, size, length);
    });
}

std::int32_t svc_string_to_wide(LsxString s, std::uint16_t* buffer, std::uint32_t size,
                                std::uint32_t* length) {
    return serve(Service::StringToWide, [&](Host::Impl& h) -> std::int32_t {
        const StringData* d = h.string_data(s, "string_to_wide");
        if (d == nullptr) return LSX_ERR_BAD_HANDLE;
        // Here the size and length count 16-bit units, so a buffer of 10 units is passed as 10,
        // not 20.
        return copy_out(h, "string_to_wide", d->text, buffer, size, length);
    });
}

std::int32_t svc_string_add_use(LsxString s) {
    return serve(Service::StringAddUse, [&](Host::Impl& h) -> std::int32_t {
        StringData* d = h.string_data(s, "string_add_use");
        if (d == nullptr) return LSX_ERR_BAD_HANDLE;
        // A new string starts with one use, so after one add_use it takes two releases before
        // release_string drops it from the table.
        ++d->uses;
        return LSX_OK;
    });
}

std::int32_t svc_string_release(LsxString s) {
    return serve(Service::StringRelease, [&](Host::Impl& h) { return h.release_string(s); });
}

std::int32_t svc_text_to_number(const char* text, double* out) {
    return serve(Service::TextToNumber, [&](Host::Impl& h) -> std::int32_t {
        if (out == nullptr) {
            h.refuse("text_to_number: no out number");
            return LSX_ERR_BAD_RECORD;
        }
        // Unlike the string services, this one does not clear the out value first: the caller's
        // number keeps its old value unless the parse succeeds.
        const auto read = read_text(text);
        if (!read) {
            h.refuse("text_to_number: null or unterminated text");
            return LSX_ERR_BAD_TEXT;
        }
        const auto d = parse_decimal(*read);
        if (!d) {
            // Text that is not a number is an ordinary answer, so it goes down as a note, while a
            // null or unterminated text is refused.
            h.note("text_to_number: \"" + *read + "\" is not a number");
            return LSX_ERR_NOT_NUMBER;
        }
        *out = *d;
        return LSX_OK;
    });
}

std::int32_t svc_register_class(const LsxRegistration* reg, const LsxClassRecord* rec, std::uint16_t form,
                                const char* text, const char* control_name, std::intptr_t argument) {
    return serve(Service::RegisterClass, [&](Host::Impl& h) {
        return h.register_class(reg, rec, form, text, control_name, argument);
    });
}

std::int32_t svc_declare_function(const LsxRegistration* reg, std::uint16_t kind, const char* text,
                                  const LsxFunctionDecl* decl, const LsxNameEntry* names,
                                  std::uint16_t name_count) {
    return serve(Service::DeclareFunction,
                 [&](Host::Impl& h) { return h.declare_function(reg, kind, text, decl, names, name_count); });
}

std::int32_t svc_default_handler(LsxInstance instance, std::int32_t message, LsxClassControlRecord* record,
                                 void* argument) {
    // Only checks its arguments and logs the message; it changes nothing in the record or the
    // argument.
    return serve(Service::DefaultHandler, [&](Host::Impl& h) -> std::int32_t {
        if (!h.instance_live(instance)) {
            h.refuse("default_handler: unknown instance");
            return LSX_ERR_BAD_HANDLE;
        }
        // The size must match exactly before any other field is read, so a record laid out
        // differently is turned away instead of being misread.
        if (record == nullptr || record->size != sizeof(LsxClassControlRecord)) {
            h.refuse("default_handler: bad class control record");
            return LSX_ERR_BAD_RECORD;
        }
        h.note("default handler: message " + std::to_string(message) + " object " +
               std::to_string(record->self.object_word) + (argument != nullptr ? " with argument" : ""));
        return LSX_OK;
    });
}

// Extensions call this through the pointer from svc_product_control. It does not go through serve,
// so its calls are neither counted nor open to scripted failures, and it repeats the host lookup
// and exception guard itself.
std::int32_t product_trampoline(LsxInstance instance, std::int32_t message, LsxClassControlRecord* record,
                                void* argument) {
    Host::Impl* h = live_host();
    if (h == nullptr) return LSX_ERR_NO_ENGINE;
    try {
        return h->product_message(instance, message, record, argument);
    } catch (const LsxRaise&) {
        throw;
    } catch (const std::exception& e) {
        h->refuse(std::string("product class: ") + e.what());
        return LSX_ERR_FAILED;
    }
}

// Returns a procedure instead of a status, so it cannot use serve and runs the same opening checks
// by hand, with a null pointer for failure.
LsxClassControlProc svc_product_control(LsxObjectRef ref) {
    Host::Impl* h = live_host();
    if (h == nullptr) return nullptr;
    // The scripted answer of a call that gives a procedure is no procedure.
    if (h->scripted_answer(Service::ProductControl)) return nullptr;
    // The class word must be a known product class, but the object word is only tested against 0
    // here. The same procedure is returned for every accepted reference.
    if (ref.class_word == 0 || ref.object_word == 0 || h->product_classes.count(ref.class_word) == 0) {
        h->refuse("product_control: invalid or unknown reference " + std::to_string(ref.class_word) + ":" +
                  std::to_string(ref.object_word));
        return nullptr;
    }
    return &product_trampoline;
}

}  // extern "C"

}  // namespace

void Host::Impl::install_services() {
    services.size = sizeof(LsxServices);
    services.trap = &svc_trap;
    services.raise = &svc_raise;
    services.post_error = &svc_post_error;
    services.string_from_narrow = &svc_string_from_narrow;
    services.string_from_wide = &svc_string_from_wide;
    services.string_to_narrow = &svc_string_to_narrow;
    services.string_to_wide = &svc_string_to_wide;
    services.string_add_use = &svc_string_add_use;
    services.string_release = &svc_string_release;
    services.text_to_number = &svc_text_to_number;
    services.register_class = &svc_register_class;
    services.declare_function = &svc_declare_function;
    services.default_handler = &svc_default_handler;
    services.product_control = &svc_product_control;
}

// Counts calls per service from 1, whether or not anything is scripted. With a failure scripted
// for k = 2, the first call gets no answer, the second gets the failure, and the third runs
// normally because the entry is gone.
std::optional<std::int32_t> Host::Impl::scripted_answer(Service s) {
    const int n = ++seen[s];
    for (auto it = scripted.begin(); it != scripted.end(); ++it) {
        if (it->service != s || it->k != n) continue;
        // Copied first, since erasing invalidates the iterator. The erase and the note must both
        // come before raise_code, which may throw and skip whatever follows.
        const ScriptedFailure f = *it;
        scripted.erase(it);
        note("scripted: " + std::string(service_name(s)) + " call " + std::to_string(n) +
             (f.raise ? " raises " : " answers ") + std::to_string(f.code));
        if (f.raise) return raise_code(f.code, service_name(s));
        return f.code;
    }
    return std::nullopt;
}

// Returns only when no trap is active; the status then stands in for the raise, as an exception
// would have no svc_trap to stop it. Otherwise it throws, and the stack unwinds through the
// extension's body.
std::int32_t Host::Impl::raise_code(std::int32_t code, std::string_view origin) {
    if (trap_depth == 0) {
        refuse(std::string(origin) + ": error " + std::to_string(code) + " raised outside any trap");
        return LSX_ERR_NO_TRAP;
    }
    note(std::string(origin) + ": raised " + std::to_string(code));
    throw LsxRaise{code};
}

}  // namespace cvn::lotus
