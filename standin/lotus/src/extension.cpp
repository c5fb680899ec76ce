// Extensions: loaded with dlopen, entered through MainEntryPoint, then led
// through the message sequence (probes, version, extension text,
// registration, entry points, classes); exports found by name, decorated
// names through the engine's one table; the end of an engine instance.
#include <dlfcn.h>

#include <array>
#include <cstdio>

#include "host_impl.hpp"

namespace cvn::lotus {

namespace {

// Exports whose names carry a calling-convention decoration are exported
// under the plain name; this table maps one to the other.
struct DecoratedName {
    // Views and plain pointers into string literals, so an entry owns nothing; plain is
    // NUL-terminated, as dlsym needs.
    std::string_view decorated;
    const char* plain;
};
// A decorated name without a row here is refused by resolve, so a newly needed export must be
// added and the array size raised with it.
constexpr std::array<DecoratedName, 4> kDecoratedNames{{
    {"_LSXMsgProc@12", "LSXMsgProc"},
    {"_RegisterClientClasses@12", "RegisterClientClasses"},
    {"_LSXFindSession@8", "LSXFindSession"},
    {"_LSXConvertLSValToBoolean@4", "LSXConvertLSValToBoolean"},
}};

// The messages the engine probes before it sends them.
constexpr std::array<std::int32_t, 8> kProbed{1, 2, 3, 4, 5, 6, 7, LSX_MSG_TEXT};
// The registration argument the engine passes with message 2 and expects back.
constexpr std::intptr_t kRegistrationArgument = 0x5A17;
// The most classes the engine asks an extension for.
constexpr std::intptr_t kMaxClasses = 64;

// Formats the 64-bit pattern, so -1 prints as 0xffffffffffffffff, while zero prints as a bare 0
// because the # flag adds no prefix to it.
std::string hex(std::intptr_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%#llx", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

// Only a name containing '@' goes through the table: "_LSXFindSession@8" is looked up as
// "LSXFindSession", and a name without '@' goes to dlsym as it stands. Each null answer comes with
// a recorded refusal, so callers need not add their own.
void* Host::Impl::resolve(Extension& e, std::string_view name) {
    std::string plain(name);
    if (name.find('@') != std::string_view::npos) {
        const DecoratedName* d = nullptr;
        for (const DecoratedName& n : kDecoratedNames) {
            if (n.decorated == name) d = &n;
        }
        if (d == nullptr) {
            refuse("no plain name for the decorated name " + plain);
            return nullptr;
        }
        plain = d->plain;
    }
    void* address = dlsym(e.handle, plain.c_str());
    if (address == nullptr) refuse(e.info.path + " does not export " + plain);
    return address;
}

// Needs a non-null message_proc. When an exception leaves the extension the answer stays -1, and
// the message is still recorded with that value. Recording follows the call, so a message sent
// from inside another one is listed before it.
std::intptr_t Host::Impl::send(Extension& e, std::int32_t message, std::intptr_t arg1, std::intptr_t arg2) {
    std::intptr_t answer = -1;
    // The only exception that may cross is the engine's raise, and only into
    // a trap; anything reaching here escaped the extension.
    if (!returned_normally([&] { answer = e.message_proc(message, arg1, arg2); }))
        refuse("message " + std::to_string(message) + ": an exception left the extension");
    e.info.messages.push_back({message, arg1, arg2, answer});
    note("message " + std::to_string(message) + " -> " + std::to_string(answer));
    return answer;
}

// Returns 0 only when there is nothing to talk to: no library, no MainEntryPoint or no message
// procedure. Mismatches found later are recorded as refusals, but the extension stays loaded and
// its id is returned.
int Host::Impl::load(const std::string& path, std::string_view text) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        refuse("cannot load " + path + ": " + (why != nullptr ? why : "unknown error"));
        return 0;
    }
    auto* main = reinterpret_cast<LsxMainEntryPoint>(dlsym(handle, "MainEntryPoint"));
    if (main == nullptr) {
        refuse(path + " does not export MainEntryPoint");
        dlclose(handle);
        return 0;
    }
    auto e = std::make_unique<Extension>();
    // Ids start at 1, which leaves 0 free to mean failure. A load that fails never reaches the
    // push_back, so it uses up no id.
    e->id = static_cast<int>(extensions.size() + 1);
    e->handle = handle;
    e->info.path = path;
    note("load " + path);

    LsxEntryRecord entry{};
    entry.services = &services;
    LsxEntryRecord* back = nullptr;
    if (!returned_normally([&] { back = main(&entry, nullptr); }))
        refuse("MainEntryPoint: an exception left the extension");
    // After an exception back is still null, so this check records a second refusal.
    if (back != &entry) refuse("MainEntryPoint answered another record than it was given");
    e->info.version = entry.version;
    e->message_proc = entry.message_proc;
    note("entry point: version " + hex(entry.version));
    if (e->message_proc == nullptr) {
        refuse(path + ": MainEntryPoint wrote no message procedure");
        dlclose(handle);
        return 0;
    }
    if (resolve(*e, "_LSXMsgProc@12") != reinterpret_cast<void*>(e->message_proc)) {
        refuse(path + ": the message procedure is not the exported one");
    }
    // The reference outlives the move below: the vector takes over the pointer, not the Extension
    // itself. Storing it before the first message lets extension(id) find it while the messages
    // run.
    Extension& x = *e;
    extensions.push_back(std::move(e));

    for (const std::int32_t m : kProbed) send(x, LSX_MSG_PROBE, m, 0);

    LsxEntryRecord version{};
    version.services = &services;
    send(x, LSX_MSG_VERSION, reinterpret_cast<std::intptr_t>(&version), 0);
    if (version.version != LSX_INTERFACE_VERSION) {
        refuse("message 1: interface version " + hex(version.version));
    }

    // A string_view need not end in NUL, hence the copy. It dies when load returns, so the
    // extension may use the pointer only until then.
    const std::string kept(text);
    send(x, LSX_MSG_TEXT, reinterpret_cast<std::intptr_t>(kept.c_str()), 0);

    const LsxRegistration reg{sizeof(LsxRegistration), 0, &services};
    // These pointers are set only around message 2, since reg is a local. send swallows an
    // exception from the extension, so they are cleared on that path too.
    registration = &reg;
    registering = &x;
    registration_argument = kRegistrationArgument;
    x.info.registration_status =
        send(x, LSX_MSG_REGISTER, reinterpret_cast<std::intptr_t>(&reg), kRegistrationArgument);
    registration = nullptr;
    registering = nullptr;

    const std::intptr_t entry_address = send(x, LSX_MSG_ENTRY, 0, 1);
    if (entry_address != reinterpret_cast<std::intptr_t>(main))
        refuse("message 4: entry 1 is not MainEntryPoint");
    const std::intptr_t control_address = send(x, LSX_MSG_ENTRY, 0, 2);
    // Falls back to the export when no control procedure has been set by now. If that is missing
    // as well, the expected answer is 0.
    if (x.control == nullptr) {
        x.control = reinterpret_cast<LsxClassControlProc>(dlsym(handle, "LSXClassControl"));
    }
    if (control_address != reinterpret_cast<std::intptr_t>(x.control)) {
        refuse("message 4: entry 2 is not the class control procedure");
    }
    send(x, LSX_MSG_READY, 0, 0);
    const std::intptr_t count = send(x, LSX_MSG_CLASS_COUNT, 0, 0);
    // The -1 that send gives after an exception is refused here too; 64 is accepted, 65 is not.
    if (count < 0 || count > kMaxClasses) {
        refuse("message 6: class count " + std::to_string(count));
    } else {
        for (std::intptr_t i = 0; i < count; ++i) {
            x.info.class_numbers.push_back(static_cast<std::int32_t>(send(x, LSX_MSG_CLASS_NUMBER, i, 0)));
        }
    }
    return x.id;
}

// The instance must be a non-null one of this engine, which Host::end_instance checks first.
// Extensions get the message while the instance and its objects still count as alive; only then
// are they marked dead. The objects stay in the map, hidden by object().
void Host::Impl::end_instance(LsxInstance instance) {
    for (auto& e : extensions) {
        if (e->handle != nullptr)
            send(*e, LSX_MSG_END_INSTANCE, reinterpret_cast<std::intptr_t>(instance), 0);
    }
    for (auto& [word, o] : objects) {
        if (o.instance == instance) o.alive = false;
    }
    instance->alive = false;
    note("instance " + std::to_string(instance->id) + " ended");
}

// A null handle marks an extension already unloaded, which makes a second call harmless. The entry
// itself stays in the vector, so ids keep their meaning.
void Host::Impl::unload(Extension& e) {
    if (e.handle == nullptr) return;
    for (auto& [word, o] : objects) {
        if (o.extension == e.id) o.alive = false;
    }
    dlclose(e.handle);
    e.handle = nullptr;
    // These point into the library just closed and must not outlive it.
    e.message_proc = nullptr;
    e.control = nullptr;
}

}  // namespace cvn::lotus
