// Class registration and function declaration during message 2: every
// record is checked (the registration record is the one the engine issued,
// sizes, counts against their lists, type words, texts) and then kept
// field by field, texts copied, before the engine answers.
#include <dlfcn.h>

#include "host_impl.hpp"

namespace cvn::lotus {

namespace {

// A name of a class record in its name form.
std::optional<std::string> record_name(const char* name, std::uint16_t form) {
    // Any form other than the wide one is read as narrow text, so register_class checks the
    // record's form before it calls this.
    if (form == LSX_NAMES_WIDE) return read_wide_text(reinterpret_cast<const std::uint16_t*>(name));
    return read_text(name);
}

// A null list passes only with count 0: 0 entries and null is fine, 3 entries and null is refused.
// A count above kMaxListEntries is refused even with a pointer, which bounds the loops that walk
// the lists afterwards.
template <class T>
bool list_ok(const T* list, std::size_t count) {
    return count <= kMaxListEntries && (count == 0 || list != nullptr);
}

// Looks only at classes already stored for this extension. The class being registered is not among
// them yet, so the caller compares its own number separately.
bool class_known(const Extension& e, std::uint16_t class_number) {
    for (const ClassInfo& c : e.info.classes) {
        if (c.class_number == class_number) return true;
    }
    return false;
}

}  // namespace

// Everything is collected in a local ClassInfo and appended to the extension's list only in the
// last step, so a refusal at any point leaves that list as it was. The status tells the extension
// which kind of check failed.
std::int32_t Host::Impl::register_class(const LsxRegistration* reg, const LsxClassRecord* rec,
                                        std::uint16_t form, const char* text, const char* control_name,
                                        std::intptr_t argument) {
    // The record pointer is only compared, not read through, so a stale or foreign pointer ends
    // here. This check must stay first because later steps dereference registering.
    if (reg == nullptr || reg != registration || registering == nullptr) {
        refuse("register_class: not the registration record of a message 2 in progress");
        return LSX_ERR_BAD_HANDLE;
    }
    // The size is the first field read. A record built to another layout is turned away before its
    // other fields are used.
    if (rec == nullptr || rec->size != sizeof(LsxClassRecord)) {
        refuse("register_class: null class record or wrong size");
        return LSX_ERR_BAD_RECORD;
    }
    // Two forms arrive: the one in the record decides how the record's names are decoded, while
    // the one passed to the call is only checked and kept. The separate extension and control
    // texts are read as narrow in either case.
    if ((form != LSX_NAMES_NARROW && form != LSX_NAMES_WIDE) ||
        (rec->name_form != LSX_NAMES_NARROW && rec->name_form != LSX_NAMES_WIDE)) {
        refuse("register_class: unknown name form");
        return LSX_ERR_BAD_RECORD;
    }
    if (argument != registration_argument) {
        refuse("register_class: not the argument of message 2");
        return LSX_ERR_BAD_RECORD;
    }
    // These pointer and count checks come before the loops below, which index the three lists
    // directly.
    if (!list_ok(rec->properties, rec->property_count) || !list_ok(rec->methods, rec->method_count) ||
        !list_ok(rec->events, rec->event_count)) {
        refuse("register_class: a count without its list");
        return LSX_ERR_BAD_RECORD;
    }
    ClassInfo c;
    c.class_number = rec->class_number;
    c.parent = rec->parent;
    c.version = rec->version;
    c.record_name_form = rec->name_form;
    c.name_form = form;
    c.argument = argument;
    for (std::size_t i = 0; i < 3; ++i) c.tail[i] = rec->tail[i];
    const auto name = record_name(rec->name, rec->name_form);
    const auto ext_text = read_text(text);
    const auto control = read_text(control_name);
    if (!name || !ext_text || !control) {
        refuse("register_class: a null, unterminated or invalid text");
        return LSX_ERR_BAD_TEXT;
    }
    // The optionals may be dereferenced only after the check above has shown that all three hold a
    // text.
    c.name = *name;
    c.extension_text = *ext_text;
    c.control_name = *control;
    for (std::size_t i = 0; i < rec->property_count; ++i) {
        const LsxPropertyDesc& p = rec->properties[i];
        const auto n = record_name(p.name, rec->name_form);
        if (!n) {
            refuse("register_class: property " + std::to_string(p.member_id) + " without a name");
            return LSX_ERR_BAD_TEXT;
        }
        // The type word is tested after the name so that the message can quote the property's
        // name. A refusal here drops the properties gathered so far along with the local
        // ClassInfo.
        if (!type_known(p.type)) {
            refuse("register_class: property " + *n + " has type word " + std::to_string(p.type));
            return LSX_ERR_BAD_TYPE;
        }
        c.properties.push_back({p.member_id, p.type, p.flags, *n});
    }
    for (std::size_t i = 0; i < rec->method_count; ++i) {
        const LsxMethodDesc& m = rec->methods[i];
        const auto n = record_name(m.name, rec->name_form);
        // A missing method name shares the bad-record status with a bad type list, whereas a
        // property or event without a name answers with the bad-text status.
        if (!n || !list_ok(m.types, m.type_count)) {
            refuse("register_class: method " + std::to_string(m.member_id) + " without a name or its types");
            return LSX_ERR_BAD_RECORD;
        }
        MethodInfo info{m.member_id, {}, m.flags, *n};
        for (std::size_t t = 0; t < m.type_count; ++t) {
            if (!type_known(m.types[t].type)) {
                refuse("register_class: method " + *n + " has type word " + std::to_string(m.types[t].type));
                return LSX_ERR_BAD_TYPE;
            }
            // An object type of a class names the class being registered
            // or one registered before it; a product object type without a
            // class number takes an object of any product class.
            const bool any_product = (m.types[t].type & LSX_TF_PRODUCT) != 0 && m.types[t].class_number == 0;
            // Suppose class 5 is stored and class 7 is being registered: a method of 7 may name 5
            // or 7, but naming 9 is refused as unknown. Classes that refer to each other's numbers
            // therefore have to be registered with the referenced one first.
            if ((m.types[t].type & LSX_TF_CLASS) != 0 && !any_product &&
                m.types[t].class_number != c.class_number &&
                !class_known(*registering, m.types[t].class_number)) {
                refuse("register_class: method " + *n + " names unknown class " +
                       std::to_string(m.types[t].class_number));
                return LSX_ERR_UNKNOWN_CLASS;
            }
            info.types.push_back({m.types[t].type, m.types[t].class_number});
        }
        c.methods.push_back(std::move(info));
    }
    for (std::size_t i = 0; i < rec->event_count; ++i) {
        const auto n = record_name(rec->events[i].name, rec->name_form);
        if (!n) {
            refuse("register_class: event " + std::to_string(rec->events[i].member_id) + " without a name");
            return LSX_ERR_BAD_TEXT;
        }
        c.events.push_back({rec->events[i].member_id, *n});
    }
    // The control name is resolved as an exported symbol of the extension's loaded library. This
    // happens before the scripted refusal, so a missing export is reported as such and leaves a
    // pending scripted refusal in place.
    void* proc = dlsym(registering->handle, c.control_name.c_str());
    if (proc == nullptr) {
        refuse("register_class: the extension does not export " + c.control_name);
        return LSX_ERR_FAILED;
    }
    // A scripted refusal works once: the status is copied out before the reset empties the
    // optional. It goes to the notes instead of through refuse, and neither the control procedure
    // nor the class is stored.
    if (refuse_class_status) {
        const std::int32_t status = *refuse_class_status;
        refuse_class_status.reset();
        note("class " + c.name + " refused with " + std::to_string(status) + " (scripted)");
        return status;
    }
    registering->control = reinterpret_cast<LsxClassControlProc>(proc);
    // The note has to be written before the move in the next step, which takes the strings out of
    // c.
    note("class " + c.name + " registered as number " + std::to_string(c.class_number));
    registering->info.classes.push_back(std::move(c));
    return LSX_OK;
}

// Follows the same pattern as register_class: check the handle, fill a local record with copied
// texts, and append it to the extension being registered only when nothing refused it.
std::int32_t Host::Impl::declare_function(const LsxRegistration* reg, std::uint16_t kind, const char* text,
                                          const LsxFunctionDecl* decl, const LsxNameEntry* names,
                                          std::uint16_t name_count) {
    if (reg == nullptr || reg != registration || registering == nullptr) {
        refuse("declare_function: not the registration record of a message 2 in progress");
        return LSX_ERR_BAD_HANDLE;
    }
    if (kind != LSX_DECLARE_FUNCTION) {
        refuse("declare_function: kind " + std::to_string(kind));
        return LSX_ERR_BAD_RECORD;
    }
    // Both lists are checked here, the type words inside the declaration and the name table passed
    // beside it. Either may be null when its count is 0.
    if (decl == nullptr || !list_ok(decl->types, decl->type_count) || !list_ok(names, name_count)) {
        refuse("declare_function: null declaration or a count without its list");
        return LSX_ERR_BAD_RECORD;
    }
    DeclarationInfo d;
    d.kind = kind;
    const auto name = read_text(decl->name);
    const auto ext_text = read_text(text);
    // The emptiness test applies to the function name alone; an empty extension text is not
    // refused by this condition.
    if (!name || name->empty() || !ext_text) {
        refuse("declare_function: a null or unterminated text");
        return LSX_ERR_BAD_TEXT;
    }
    d.name = *name;
    d.extension_text = *ext_text;
    // Function types are bare words with no class number beside them, so there is no class lookup
    // as there is for method types.
    for (std::size_t i = 0; i < decl->type_count; ++i) {
        if (!type_known(decl->types[i])) {
            refuse("declare_function: " + d.name + " has type word " + std::to_string(decl->types[i]));
            return LSX_ERR_BAD_TYPE;
        }
        d.types.push_back(decl->types[i]);
    }
    for (std::size_t i = 0; i < name_count; ++i) {
        const auto t = read_text(names[i].text);
        if (!t) {
            refuse("declare_function: name table entry " + std::to_string(names[i].id) + " without text");
            return LSX_ERR_BAD_TEXT;
        }
        d.names.push_back({names[i].id, *t});
    }
    // Only declarations that passed every check above are counted, starting at 1. With the refusal
    // set at 2, a good, a malformed and another good declaration count as 1, uncounted and 2, so
    // the third call is the one refused.
    const int n = ++declarations_seen;
    if (refuse_declaration_at && *refuse_declaration_at == n) {
        // Clearing the position makes the refusal happen once. The refused declaration has still
        // used up its number.
        refuse_declaration_at.reset();
        note("declaration of " + d.name + " refused with " + std::to_string(refuse_declaration_status) +
             " (scripted)");
        return refuse_declaration_status;
    }
    note("function " + d.name + " declared");
    registering->info.declarations.push_back(std::move(d));
    return LSX_OK;
}

}  // namespace cvn::lotus
