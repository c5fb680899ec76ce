// Engine objects of extension classes: created with class message 257, then
// reached through the extension's class control procedure (uses, delete,
// properties and methods with 16-bit argument entries); and objects of
// product classes, whose class messages from an extension are checked
// and handed to the class's handler.
#include <cstdint>

#include "host_impl.hpp"

namespace cvn::lotus {

namespace {

// An extension object's class word is this base plus the extension's id, so extension 3 gets
// 0x10003.
constexpr std::uint32_t kExtensionClassWordBase = 0x10000;

// Keeps the low 16 bits of a control procedure's answer, so a status is in the range 0 to 65535:
// 0x00010005 becomes 5 and -1 becomes 65535. Compare statuses from create and send_class with that
// in mind.
std::int32_t low16(std::int32_t answer) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(answer) & 0xFFFFu);
}

}  // namespace

// Class numbers are matched only within the object's own extension, as two extensions may use the
// same number. Gives null when the extension is not in the list or has no class of that number.
const ClassInfo* Host::Impl::class_of(const EngineObject& o) const {
    for (const auto& e : extensions) {
        if (e->id != o.extension) continue;
        for (const ClassInfo& c : e->info.classes) {
            if (c.class_number == o.class_number) return &c;
        }
    }
    return nullptr;
}

// Makes an object by sending LSX_CM_CREATE to the extension's class control. Returns the object's
// word, or 0 when none was made; status, if given, receives the reason or the control's own
// answer. Whether an object exists is decided by the record, not by that answer.
std::uint32_t Host::Impl::create(LsxInstance instance, int id, std::uint32_t class_id, std::int32_t* status) {
    const auto fail = [&](std::int32_t code, const std::string& why) -> std::uint32_t {
        refuse("create: " + why);
        if (status != nullptr) *status = code;
        return 0;
    };
    if (!instance_live(instance)) return fail(LSX_ERR_BAD_HANDLE, "unknown or ended instance");
    Extension* e = extension(id);
    if (e == nullptr || e->control == nullptr)
        return fail(LSX_ERR_BAD_HANDLE, "no extension with a class control");
    EngineObject o;
    // The word is taken before the extension is asked, so a failed create uses it up and it is not
    // given to a later object.
    o.word = next_object++;
    o.instance = instance;
    o.extension = id;
    // The class number is the offset from the base: LSX_CLASS_ID_BASE + 3 gives 3. class_of later
    // searches with this number.
    o.class_number = static_cast<std::uint16_t>(class_id - LSX_CLASS_ID_BASE);
    // The record lives on the heap, so its address stays the same when o is moved into objects.
    // The extension sees the same record in create and in each later class message.
    o.record = std::make_unique<LsxClassControlRecord>();
    o.record->size = sizeof(LsxClassControlRecord);
    o.record->class_id = class_id;
    o.record->self = {kExtensionClassWordBase + static_cast<std::uint32_t>(id), o.word};
    // Stays at this value if the control throws before it answers, so the caller then gets a
    // failure status.
    std::int32_t answer = LSX_ERR_FAILED;
    // An exception is recorded but does not end the create by itself; the record's object field
    // below still decides.
    if (!returned_normally(
            [&] { answer = low16(e->control(instance, LSX_CM_CREATE, o.record.get(), nullptr)); }))
        refuse("create: an exception left the extension");
    note("create object " + std::to_string(o.word) + " class id " + std::to_string(class_id) + " -> " +
         std::to_string(answer));
    if (status != nullptr) *status = answer;
    // The extension reports success by filling in the object field. If it is still null, o and its
    // record are destroyed on return and nothing enters objects, even if the answer looked like
    // success.
    if (o.record->object == nullptr) {
        note("create: object " + std::to_string(o.word) + " was not made");
        return 0;
    }
    const std::uint32_t word = o.word;
    objects.emplace(word, std::move(o));
    return word;
}

// Sends one class message to a live object with its stored record. The result's sent flag says
// that the control returned; status means something only then. member goes through here with a
// call record as the argument.
MemberResult Host::Impl::send_class(std::uint32_t word, std::int32_t message, void* argument) {
    MemberResult r;
    EngineObject* o = object(word);
    Extension* e = o != nullptr ? extension(o->extension) : nullptr;
    if (e == nullptr || e->control == nullptr) {
        r.error = "no live object " + std::to_string(word);
        refuse("class message " + std::to_string(message) + ": " + r.error);
        return r;
    }
    if (!returned_normally([&] {
            r.status = low16(e->control(o->instance, message, o->record.get(), argument));
            // Set after the control has returned, so an exception skips it. A delete that throws
            // therefore leaves the object alive.
            r.sent = true;
        })) {
        r.error = "an exception left the extension";
        refuse("class message " + std::to_string(message) + ": " + r.error);
    }
    note("class message " + std::to_string(message) + " object " + std::to_string(word) + " -> " +
         std::to_string(r.status));
    // After a delete the engine forgets the object; a release may delete it
    // too, which the engine sees as the record's object being cleared.
    if (r.sent && (message == LSX_CM_DELETE || o->record->object == nullptr)) o->alive = false;
    return r;
}

// Turns an entry written by an extension into a Value. Integers and booleans go to i, both float
// types to d, and types without a case keep only their type word. No value means an unknown type
// or a string that is not live. The string is copied, not released; that is left to the caller.
std::optional<Value> Host::Impl::read_value(const LsxArg& a, std::string_view what) {
    if (!type_known(a.type)) {
        refuse(std::string(what) + ": type word " + std::to_string(a.type));
        return std::nullopt;
    }
    Value v;
    v.type = a.type;
    // A missing entry carries no payload, so its value field is not read.
    if ((a.type & LSX_TF_MISSING) != 0) return v;
    switch (a.type & LSX_T_BASE_MASK) {
        case LSX_T_INTEGER:
        case LSX_T_BOOLEAN:
            v.i = a.value.i16;
            break;
        case LSX_T_LONG:
            v.i = a.value.i32;
            break;
        case LSX_T_SINGLE:
            v.d = a.value.f32;
            break;
        case LSX_T_DOUBLE:
            v.d = a.value.num;
            break;
        case LSX_T_OBJECT:
            v.ref = a.value.ref;
            break;
        case LSX_T_STRING: {
            const StringData* d = string_data(a.value.str, what);
            if (d == nullptr) return std::nullopt;
            v.text = cvn::ole::ansi(d->text);
            break;
        }
        default:
            break;
    }
    return v;
}

// Calls or accesses a member of an extension object: it turns args into engine entries, sends them
// through send_class, reads the result and releases the strings it made. An argument that cannot
// be converted stops the call before anything is sent, with r.error naming it counted from 1.
MemberResult Host::Impl::member(std::uint32_t word, std::int32_t message, std::uint32_t member_id,
                                const std::vector<Arg>& args) {
    MemberResult r;
    if (args.size() > kMaxListEntries) {
        r.error = "too many arguments";
        refuse(r.error);
        return r;
    }
    std::vector<LsxArg> entries(args.size());
    std::vector<LsxString> made;  // the engine's own strings for text arguments
    for (std::size_t i = 0; i < args.size(); ++i) {
        const Arg& a = args[i];
        LsxArg& x = entries[i];
        switch (a.kind) {
            case Arg::Kind::Missing:
                x.type = LSX_TF_MISSING;
                break;
            case Arg::Kind::Null:
                x.type = LSX_T_EMPTY;
                break;
            case Arg::Kind::Integer:
            case Arg::Kind::Long: {
                const bool wide = a.kind == Arg::Kind::Long;
                // 40000 is refused as an Integer, whose upper limit is 32767, but accepted as a
                // Long. The check comes before the casts below, which would otherwise cut the
                // value silently.
                if (a.i < (wide ? INT32_MIN : INT16_MIN) || a.i > (wide ? INT32_MAX : INT16_MAX)) {
                    r.error =
                        "argument " + std::to_string(i + 1) + ": " + std::to_string(a.i) + " is out of range";
                    break;
                }
                x.type = wide ? LSX_T_LONG : LSX_T_INTEGER;
                if (wide) {
                    x.value.i32 = static_cast<std::int32_t>(a.i);
                } else {
                    x.value.i16 = static_cast<std::int16_t>(a.i);
                }
                break;
            }
            case Arg::Kind::Double:
                x.type = LSX_T_DOUBLE;
                x.value.num = a.d;
                break;
            case Arg::Kind::Text: {
                std::u16string w;
                std::uint32_t error = 0;
                if (!cvn::ole::ansi_to_wide(a.text, w, error)) {
                    r.error = "argument " + std::to_string(i + 1) + " is not valid UTF-8";
                    break;
                }
                x.type = LSX_T_STRING;
                x.value.str = new_string(std::move(w));
                // Noted at once, so the string is released at the end even if a later argument
                // fails.
                made.push_back(x.value.str);
                break;
            }
            case Arg::Kind::Object:
                x.type = static_cast<std::uint16_t>(
                    a.class_number != 0 ? LSX_T_OBJECT | LSX_TF_CLASS : static_cast<unsigned>(LSX_T_OBJECT));
                // A nonzero class number goes along with the LSX_TF_CLASS flag; with 0 the entry
                // is a plain object.
                x.class_number = a.class_number;
                x.value.ref = a.ref;
                break;
            default:
                r.error = "argument " + std::to_string(i + 1) + " is no script value";
                break;
        }
        // The breaks above leave only the switch; this one ends the loop at the first bad
        // argument.
        if (!r.error.empty()) break;
    }
    if (r.error.empty()) {
        LsxMemberCall call{};
        call.size = sizeof(LsxMemberCall);
        call.member_id = member_id;
        call.arg_count = static_cast<std::uint16_t>(entries.size());
        call.args = entries.empty() ? nullptr : entries.data();
        // Replaces r as a whole, so error, status and sent now come from send_class.
        r = send_class(word, message, &call);
        if (r.sent && call.result.type != LSX_T_EMPTY) {
            // A result that cannot be read leaves r.result untouched while r.sent stays true;
            // read_value has recorded the refusal.
            if (const auto v = read_value(call.result, "member result")) {
                r.result = *v;
                // A string result is handed over with its use.
                if ((v->type & LSX_T_BASE_MASK) == LSX_T_STRING && (v->type & LSX_TF_MISSING) == 0) {
                    release_string(call.result.value.str);
                }
            }
        }
    } else {
        refuse(r.error);
    }
    // Runs for refused and sent calls alike, and only after the control has returned, so the
    // argument strings stay live throughout the call.
    for (const LsxString s : made) release_string(s);
    return r;
}

// Takes class messages that extensions send to product objects. It checks the instance, the
// record, the reference and, for member messages, the call with its argument types, then passes
// all on to the handler registered for the class word. A handler can thus count on a known type
// word in each argument.
std::int32_t Host::Impl::product_message(LsxInstance instance, std::int32_t message,
                                         LsxClassControlRecord* record, void* argument) {
    // A null instance is accepted; only one that is given must be live.
    if (instance != nullptr && !instance_live(instance)) {
        refuse("product class: unknown instance");
        return LSX_ERR_BAD_HANDLE;
    }
    if (record == nullptr || record->size != sizeof(LsxClassControlRecord)) {
        refuse("product class: bad class control record");
        return LSX_ERR_BAD_RECORD;
    }
    const LsxObjectRef ref = record->self;
    const auto it = product_classes.find(ref.class_word);
    // Also catches the reference {0, 0}, which product members answer when there is nothing to
    // give, if an extension sends a message to it.
    if (ref.class_word == 0 || ref.object_word == 0 || it == product_classes.end()) {
        refuse("product class: invalid or unknown reference");
        return LSX_ERR_BAD_HANDLE;
    }
    // Stays null for messages other than get, put and call, so argument is not read for them. The
    // handler tells the two groups apart by this.
    LsxMemberCall* call = nullptr;
    if (message == LSX_CM_GET || message == LSX_CM_PUT || message == LSX_CM_CALL) {
        call = static_cast<LsxMemberCall*>(argument);
        // A null args pointer is fine when the count is 0. The count is limited before the loop
        // below walks the entries.
        if (call == nullptr || call->size != sizeof(LsxMemberCall) || call->arg_count > kMaxListEntries ||
            (call->arg_count > 0 && call->args == nullptr)) {
            refuse("product class: bad member call record");
            return LSX_ERR_BAD_RECORD;
        }
        for (std::size_t i = 0; i < call->arg_count; ++i) {
            if (!type_known(call->args[i].type)) {
                refuse("product class: argument " + std::to_string(i + 1) + " has type word " +
                       std::to_string(call->args[i].type));
                return LSX_ERR_BAD_TYPE;
            }
        }
    }
    if (call != nullptr) {
        note("product message ", message, " to ", ref.class_word, ":", ref.object_word, " member ",
             call->member_id);
    } else {
        note("product message ", message, " to ", ref.class_word, ":", ref.object_word);
    }
    return it->second(message, *record, call);
}

}  // namespace cvn::lotus
