// The engine's driving interface: start and stop (the one live host), engine
// instances, strings and product classes as tests make them, scripted
// failures, and the logs tests read; the switch modules' call log.
#include <cstdio>
#include <stdexcept>

#include "host_impl.hpp"

namespace cvn::lotus {

namespace {

// Does not own the engine: Host holds the Impl, sets this pointer once construction has succeeded
// and clears it in its destructor.
Host::Impl* g_live = nullptr;

// Built on first use and independent of any Host, so recorded calls outlast an engine until
// clear_switch_calls.
std::vector<SwitchCall>& switch_log() {
    static std::vector<SwitchCall> calls;
    return calls;
}

}  // namespace

// Null while no Host exists, so callers must check.
Host::Impl* live_host() {
    return g_live;
}

// There is no default case, which lets a compiler warn when a new Service is not handled; a value
// outside the enumeration falls through to "?". The views refer to literals and stay valid.
std::string_view service_name(Service s) {
    switch (s) {
        case Service::Trap:
            return "trap";
        case Service::Raise:
            return "raise";
        case Service::PostError:
            return "post_error";
        case Service::StringFromNarrow:
            return "string_from_narrow";
        case Service::StringFromWide:
            return "string_from_wide";
        case Service::StringToNarrow:
            return "string_to_narrow";
        case Service::StringToWide:
            return "string_to_wide";
        case Service::StringAddUse:
            return "string_add_use";
        case Service::StringRelease:
            return "string_release";
        case Service::TextToNumber:
            return "text_to_number";
        case Service::RegisterClass:
            return "register_class";
        case Service::DeclareFunction:
            return "declare_function";
        case Service::DefaultHandler:
            return "default_handler";
        case Service::ProductControl:
            return "product_control";
    }
    return "?";
}

Host::Impl::Impl() {
    // Runs before the Host publishes the engine, so the service table is filled by the time
    // live_host can return it.
    install_services();
}

// Frees memory only. The library handles are raw pointers, and closing them is the work of unload,
// which ~Host calls beforehand.
Host::Impl::~Impl() = default;

// An unloaded extension keeps its entry but no longer its handle, so it is treated like an id that
// never existed.
Extension* Host::Impl::extension(int id) {
    for (auto& e : extensions) {
        if (e->id == id && e->handle != nullptr) return e.get();
    }
    return nullptr;
}

// Compares addresses and never reads through the argument, so null or a foreign pointer simply
// answers false. Ended instances stay in the vector, which keeps their addresses from being given
// to new ones.
bool Host::Impl::instance_live(LsxInstance instance) const {
    for (const auto& i : instances) {
        if (i.get() == instance) return i->alive;
    }
    return false;
}

// Hides objects whose instance or extension is gone, although their entries remain in the map.
// Later insertions do not move an entry, so the pointer stays good while the entry exists.
EngineObject* Host::Impl::object(std::uint32_t word) {
    const auto it = objects.find(word);
    return it == objects.end() || !it->second.alive ? nullptr : &it->second;
}

Host::Host() {
    // Tested before anything is built; when this throws, the engine already live is left as it
    // was.
    if (g_live != nullptr) throw std::logic_error("another 1-2-3 engine is live");
    impl_ = std::make_unique<Impl>();
    g_live = impl_.get();
}

Host::~Host() {
    // The order matters. Instances end first, because that sends a message to every extension
    // still loaded; unloading first would leave nobody to receive it.
    for (auto& i : impl_->instances) {
        if (i->alive) impl_->end_instance(i.get());
    }
    for (auto& e : impl_->extensions) impl_->unload(*e);
    // Cleared last, so code in a library that runs while it is being closed can still find the
    // engine.
    g_live = nullptr;
}

const LsxServices* Host::services() const {
    // Points into the Impl and is therefore valid only as long as this Host.
    return &impl_->services;
}

// ---- extensions ----
int Host::load(const std::string& path, std::string_view extension_text) {
    return impl_->load(path, extension_text);
}

// The result stays put when more extensions are loaded, since the vector holds pointers to them.
// It is null for an unknown id.
const ExtensionInfo* Host::extension(int id) const {
    const Extension* e = impl_->extension(id);
    return e != nullptr ? &e->info : nullptr;
}

void* Host::resolve(int id, std::string_view name) {
    Extension* e = impl_->extension(id);
    if (e == nullptr) {
        impl_->refuse("no extension " + std::to_string(id));
        return nullptr;
    }
    return impl_->resolve(*e, name);
}

// Null has two meanings: the export could not be found, which resolve has recorded as a refusal,
// or the extension itself answered null.
void* Host::find_session(int id, LsxInstance instance, std::int32_t kind) {
    auto* f = reinterpret_cast<LsxFindSession>(resolve(id, "_LSXFindSession@8"));
    return f != nullptr ? f(instance, kind) : nullptr;
}

// An empty optional means only that the export was not found; whatever number the extension
// returns is passed on unchanged.
std::optional<std::int16_t> Host::to_boolean(int id, const LsxArg* value) {
    auto* f = reinterpret_cast<LsxConvertToBoolean>(resolve(id, "_LSXConvertLSValToBoolean@4"));
    if (f == nullptr) return std::nullopt;
    return f(value);
}

// ---- instances ----
LsxInstance Host::new_instance() {
    auto i = std::make_unique<LsxEngineInstance>();
    // Instances are never taken out of the vector, so ids run 1, 2, 3 and are not used again after
    // an instance ends.
    i->id = static_cast<std::uint32_t>(impl_->instances.size() + 1);
    impl_->instances.push_back(std::move(i));
    impl_->note("instance " + std::to_string(impl_->instances.back()->id) + " started");
    // The engine keeps ownership; the handle may be compared and passed around after its end, but
    // not freed.
    return impl_->instances.back().get();
}

bool Host::end_instance(LsxInstance instance) {
    // Catches null, foreign and already ended handles, so extensions are told of an end once per
    // instance.
    if (!impl_->instance_live(instance)) {
        impl_->refuse("end of an unknown or ended instance");
        return false;
    }
    impl_->end_instance(instance);
    return true;
}

// ---- objects ----
std::uint32_t Host::create_object(LsxInstance instance, int id, std::string_view class_name,
                                  std::int32_t* status) {
    // Turns a name into the id that create expects: the base plus the class number, so class
    // number 3 becomes LSX_CLASS_ID_BASE + 3. The first class that matches is taken.
    const Extension* e = impl_->extension(id);
    if (e != nullptr) {
        for (const ClassInfo& c : e->info.classes) {
            if (iequal(c.name, class_name)) {
                return impl_->create(instance, id, LSX_CLASS_ID_BASE + c.class_number, status);
            }
        }
    }
    // An unknown extension ends up here as well and is reported as a missing class. The answer 0
    // cannot be mistaken for an object, as object words start at 1.
    impl_->refuse("no registered class " + std::string(class_name));
    if (status != nullptr) *status = LSX_ERR_UNKNOWN_CLASS;
    return 0;
}

std::uint32_t Host::create_object_with_id(LsxInstance instance, int id, std::uint32_t class_id,
                                          std::int32_t* status) {
    // No name lookup here, so a test can pass an id that no class was registered under.
    return impl_->create(instance, id, class_id, status);
}

LsxObjectRef Host::reference(std::uint32_t object) const {
    const EngineObject* o = impl_->object(object);
    // A dead or unknown object gives a pair of zeros, and no refusal is recorded.
    return o != nullptr ? o->record->self : LsxObjectRef{0, 0};
}

void* Host::object_of(std::uint32_t object) const {
    const EngineObject* o = impl_->object(object);
    return o != nullptr ? o->record->object : nullptr;
}

bool Host::object_alive(std::uint32_t object) const {
    return impl_->object(object) != nullptr;
}

MemberResult Host::add_use(std::uint32_t object) {
    // This and the next two send a fixed class message with a null argument.
    return impl_->send_class(object, LSX_CM_ADD_USE, nullptr);
}

MemberResult Host::drop_use(std::uint32_t object) {
    return impl_->send_class(object, LSX_CM_DROP_USE, nullptr);
}

MemberResult Host::delete_object(std::uint32_t object) {
    return impl_->send_class(object, LSX_CM_DELETE, nullptr);
}

MemberResult Host::class_message(std::uint32_t object, std::int32_t message, void* argument) {
    // Message and argument go through unchecked at this level, which lets a test send numbers that
    // the named methods above never use.
    return impl_->send_class(object, message, argument);
}

namespace {

// Serves methods and properties alike, as long as the elements have a name and a member_id. The
// first match wins; the optional keeps "not found" apart from any id value.
template <class List>
std::optional<std::uint32_t> member_id_of(const List& list, std::string_view name) {
    for (const auto& m : list) {
        if (iequal(m.name, name)) return m.member_id;
    }
    return std::nullopt;
}

// A property (get, put) or method (call) of an object's class by name.
MemberResult member_by_name(Host::Impl& h, std::uint32_t object, std::int32_t message, std::string_view name,
                            const std::vector<Arg>& args) {
    // A dead object, a missing class and an unknown name all leave id empty and end in the same
    // refusal, without a message to the extension.
    const EngineObject* o = h.object(object);
    const ClassInfo* c = o != nullptr ? h.class_of(*o) : nullptr;
    std::optional<std::uint32_t> id;
    if (c != nullptr)
        id = message == LSX_CM_CALL ? member_id_of(c->methods, name) : member_id_of(c->properties, name);
    if (!id) {
        MemberResult r;
        r.error = (message == LSX_CM_CALL ? "no method " : "no property ") + std::string(name);
        h.refuse(r.error);
        return r;
    }
    // From here the id replaces the name, so lookups by name and Host::member take the same path.
    return h.member(object, message, *id, args);
}

}  // namespace

MemberResult Host::get(std::uint32_t object, std::string_view property) {
    return member_by_name(*impl_, object, LSX_CM_GET, property, {});
}

MemberResult Host::put(std::uint32_t object, std::string_view property, const Arg& value) {
    // The braces wrap the value as a list of one argument, the form member expects.
    return member_by_name(*impl_, object, LSX_CM_PUT, property, {value});
}

MemberResult Host::call_method(std::uint32_t object, std::string_view method, const std::vector<Arg>& args) {
    return member_by_name(*impl_, object, LSX_CM_CALL, method, args);
}

MemberResult Host::member(std::uint32_t object, std::int32_t message, std::uint32_t member_id,
                          const std::vector<Arg>& args) {
    // Skips the lookup by name, so ids that the class never declared can be sent too.
    return impl_->member(object, message, member_id, args);
}

// ---- functions ----
FunctionResult Host::call(int id, std::string_view function, const std::vector<Arg>& args) {
    return impl_->call(id, function, args);
}

// ---- product objects ----
std::uint32_t Host::add_product_class(ProductHandler handler) {
    // Words count up from 1 and are not handed out twice, so a handler stays bound to its word.
    const std::uint32_t word = impl_->next_product_class++;
    impl_->product_classes[word] = std::move(handler);
    return word;
}

LsxObjectRef Host::product_object(std::uint32_t class_word, std::uint32_t object_word) const {
    // Only pairs the two words; neither is checked against the registered product classes.
    return LsxObjectRef{class_word, object_word};
}

// ---- strings ----
LsxString Host::make_string(std::string_view text) {
    std::u16string w;
    std::uint32_t error = 0;
    // A text that cannot be converted gives 0 and creates no string. The error code is dropped and
    // no refusal is recorded.
    if (!cvn::ole::ansi_to_wide(text, w, error)) return 0;
    return impl_->new_string(std::move(w));
}

std::optional<std::string> Host::string_text(LsxString s) const {
    const auto it = impl_->strings.find(s);
    // An absent handle gives an empty optional, which a test can tell from a string whose text is
    // empty.
    if (it == impl_->strings.end()) return std::nullopt;
    return cvn::ole::ansi(it->second.text);
}

std::optional<int> Host::string_uses(LsxString s) const {
    const auto it = impl_->strings.find(s);
    if (it == impl_->strings.end()) return std::nullopt;
    return it->second.uses;
}

std::vector<std::string> Host::leftover_strings() const {
    std::vector<std::string> out;
    // Goes by ascending handle, the order of the map. Handle 3 with two uses and the text abc
    // gives "3 (2 uses): abc".
    for (const auto& [h, d] : impl_->strings) {
        out.push_back(std::to_string(h) + " (" + std::to_string(d.uses) +
                      (d.uses == 1 ? " use): " : " uses): ") + cvn::ole::ansi(d.text));
    }
    return out;
}

// ---- logs ----
std::vector<std::string> Host::log() const {
    // Builds a fresh list, so a result already taken is not changed by later lines or by
    // clear_log.
    return impl_->log_lines();
}
void Host::clear_log() {
    impl_->clear_log();
}
std::vector<PostedError> Host::posted_errors() const {
    return impl_->posted;
}
std::vector<std::string> Host::errors() const {
    return impl_->errors;
}
void Host::clear_errors() {
    // Empties the list of errors only; the "refused: " lines that went with them stay in the log
    // until clear_log.
    impl_->errors.clear();
}
int Host::trap_depth() const {
    return impl_->trap_depth;
}

// ---- scripted failures ----
void Host::fail_service(Service s, int k, std::int32_t code, bool raise) {
    // k counts from this moment but is stored as an absolute call number: after 5 counted calls of
    // s, k = 1 is stored as 6. Failures add up in the list, so several may be pending for one
    // service.
    impl_->scripted.push_back({s, impl_->seen[s] + k, code, raise});
}

void Host::refuse_declaration(int n, std::int32_t status) {
    // Relative in the same way, with 2 declarations seen and n = 1 giving 3, but there is a single
    // slot: a second request replaces the first.
    impl_->refuse_declaration_at = impl_->declarations_seen + n;
    impl_->refuse_declaration_status = status;
}

void Host::refuse_class_registration(std::int32_t status) {
    impl_->refuse_class_status = status;
}

// ---- switch modules ----
std::vector<SwitchCall> switch_calls() {
    // Returns a copy and works without a live Host.
    return switch_log();
}

void clear_switch_calls() {
    switch_log().clear();
}

}  // namespace cvn::lotus

// Has C linkage and stands outside the namespace, so a C module can link to it by its plain name.
// It may be called with no engine live: the call is then kept in the switch log alone.
extern "C" void Cvn123RecordSwitchCall(const char* module, const char* function, void* argument) {
    // A switch module's log line is lost (the call answers false) rather than
    // an exception crossing into the module's C frame.
    (void)cvn::lotus::returned_normally([&] {
        cvn::lotus::SwitchCall c;
        // A std::string must not be built from a null pointer, so null becomes an empty text.
        c.module = module != nullptr ? module : "";
        c.function = function != nullptr ? function : "";
        c.argument = argument;
        if (cvn::lotus::Host::Impl* h = cvn::lotus::live_host()) {
            char arg[32];
            std::snprintf(arg, sizeof arg, "%p", argument);
            h->note("switch " + c.module + " " + c.function + " " + arg);
        }
        // Has to stay last, because the move empties the strings that the log line above reads.
        cvn::lotus::switch_log().push_back(std::move(c));
    });
}
