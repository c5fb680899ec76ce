// Extension contexts and objects of class Ruradurizi: the class control
// procedure's message table, the reference-holder pools, the trapped call
// of a 1-2-3 product object with its error hook, the context lookup and
// the value-to-Boolean conversion offered to host code.
#include <cstring>
#include <new>

#include "addin.hpp"
#include "cvn/lotus/engine.h"
#include "cvnlotus.h"
#include "engine_guard.hpp"

namespace cvn::lotus32 {

namespace {

constexpr const char* kAddinName = "AppRURAdurizi";
constexpr const char* kContextName = "cvnlotus";
constexpr const char* kInternalError = "123 internal error";

// Counts the holder blocks of all objects together: take_holder raises it for each new block and
// delete_object lowers it for each block freed.
std::size_t g_live_blocks = 0;
bool g_fail_next = false;

// An allocation the test seam can make fail.
template <class T>
std::unique_ptr<T> make_record() {
    // The flag clears itself as it fires, so one request fails one record. Holder blocks are
    // allocated elsewhere and ignore it.
    if (g_fail_next) {
        g_fail_next = false;
        return nullptr;
    }
    return std::unique_ptr<T>(new (std::nothrow) T());
}

// Only A to Z are folded, whatever the locale. Lengths are compared first, so the loop can index
// both texts by the size of a.
bool iequal(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Carries one call through the engine trap, whose callback receives a single pointer: the inputs
// go in, and call.result and status come back.
struct ProductCall {
    LsxInstance instance;
    LsxObjectRef ref;
    std::int32_t message;
    LsxMemberCall call;
    std::int32_t status;
};

}  // namespace

ObjectRecord::~ObjectRecord() = default;

std::string string_text(LsxString s) {
    const LsxServices* svc = extension().services;
    if (svc == nullptr) return {};
    // Most texts fit a small local buffer: one conversion, and a second one
    // into a buffer of the size the engine gives only for a longer text.
    char local[256];
    std::uint32_t n = 0;
    const std::int32_t first = svc->string_to_narrow(s, local, sizeof local, &n);
    // On success n is the text's length; the cap at 255 keeps the read inside the local buffer.
    if (first == LSX_OK) return std::string(local, n < sizeof local ? n : sizeof local - 1);
    if (first != LSX_ERR_TOO_SMALL) return {};
    // A text of 300 bytes fails the first conversion and leaves n at 300, so the second gets 301
    // bytes, one of them for the NUL. The resize then drops that byte.
    std::string out(n + 1, '\0');
    if (svc->string_to_narrow(s, out.data(), n + 1, &n) != LSX_OK) return {};
    out.resize(n);
    return out;
}

Extension& extension() {
    static Extension x;
    return x;
}

FrameHookRecord& frame_hook() {
    static FrameHookRecord r;
    return r;
}

void fail_next_allocation() {
    g_fail_next = true;
}

std::size_t live_holder_blocks() {
    return g_live_blocks;
}

bool valid(LsxObjectRef ref) {
    return ref.class_word != 0 && ref.object_word != 0;
}

// ---- holders ----

Holder* take_holder(ObjectRecord& o) {
    if (o.free_list == nullptr) {
        auto block = std::unique_ptr<HolderBlock>(new (std::nothrow) HolderBlock());
        if (!block) return nullptr;
        ++g_live_blocks;
        // Linking from the last holder down to the first puts holders[0] at the head of the free
        // list. Holders are never moved afterwards, so pointers to them last as long as the block.
        for (std::size_t i = kHoldersPerBlock; i-- > 0;) {
            block->holders[i].next = o.free_list;
            o.free_list = &block->holders[i];
        }
        // The newest block owns the older ones through next, and delete_object walks that chain to
        // find every holder.
        block->next = std::move(o.blocks);
        o.blocks = std::move(block);
    }
    Holder* h = o.free_list;
    o.free_list = h->next;
    *h = Holder{};
    return h;
}

void drop_use(ObjectRecord& o, Holder& h) {
    if (h.uses <= 0) return;
    // The count goes down before the release is tried, so loops that run until uses is 0 end even
    // when the product refuses the release.
    --h.uses;
    if (h.kind == kHoldsObject && valid(h.ref)) {
        // A failing release was posted by the call's error hook; the use
        // is gone from our count either way.
        (void)product_call(o, h.ref, LSX_CM_DROP_USE, 0, nullptr, 0, nullptr);
    } else if (h.kind == kHoldsString && h.str != 0 && extension().services != nullptr) {
        extension().services->string_release(h.str);
    }
}

// The remaining uses are dropped before the holder is cleared, because drop_use needs the kind and
// the reference or string to release them. The holder must come from this object's own pool, since
// it goes onto this object's free list.
void return_holder(ObjectRecord& o, Holder* h) {
    if (h == nullptr) return;
    while (h->uses > 0) drop_use(o, *h);
    *h = Holder{};
    h->next = o.free_list;
    o.free_list = h;
}

// The reference is recorded even when the call fails, but a use is counted only after the product
// accepted it, so later drops match the uses really taken. A holder that still has uses must not
// be given a different reference: its old one would be overwritten and never released.
Status hold(ObjectRecord& o, Holder& h, LsxObjectRef ref) {
    h.kind = kHoldsObject;
    h.ref = ref;
    if (!valid(ref)) return 1;
    const Status rc = product_call(o, ref, LSX_CM_ADD_USE, 0, nullptr, 0, nullptr);
    if (rc.ok()) ++h.uses;
    return rc;
}

// Follows the same rule as for objects: a string is counted only when the engine added the use.
// String 0 is recorded but answers 1.
Status hold(Holder& h, LsxString s) {
    h.kind = kHoldsString;
    h.str = s;
    const LsxServices* svc = extension().services;
    if (svc == nullptr || s == 0) return 1;
    const Status rc = svc->string_add_use(s);
    if (rc.ok()) ++h.uses;
    return rc;
}

// ---- the trapped product call ----

Status product_call(ObjectRecord& o, LsxObjectRef ref, std::int32_t message, std::uint32_t member,
                    LsxArg* args, std::uint16_t count, LsxArg* result) {
    const LsxServices* svc = extension().services;
    if (svc == nullptr || !valid(ref)) return 1;
    ProductCall p{o.instance, ref, message, {}, 0};
    p.call.size = sizeof p.call;
    p.call.member_id = member;
    p.call.arg_count = count;
    p.call.args = args;
    const Status trapped = svc->trap(
        [](void* context) {
            auto* p = static_cast<ProductCall*>(context);
            // The control procedure is looked up inside the trap, so an engine error raised by the
            // lookup ends the call in the same way as one raised by the call itself.
            const LsxClassControlProc proc = extension().services->product_control(p->ref);
            if (proc == nullptr) {
                p->status = 1;
                return;
            }
            LsxClassControlRecord record{};
            record.size = sizeof record;
            record.self = p->ref;
            // Only get, put and call messages carry the member record; use-count messages pass
            // null, and their callers give member 0 and no arguments.
            const bool member_call =
                p->message == LSX_CM_GET || p->message == LSX_CM_PUT || p->message == LSX_CM_CALL;
            p->status = proc(p->instance, p->message, &record, member_call ? &p->call : nullptr);
        },
        &p);
    // Two failures are kept apart: an error the trap caught is returned as it is, with nothing
    // posted here, while a status answered by the object is posted below.
    if (!trapped.ok()) return trapped;
    // The result is handed over before the status is checked, so the caller must look at the
    // returned status before using it.
    if (result != nullptr) *result = p.call.result;
    if (p.status == 0) return 0;
    // The object's error hook: the failure reaches the script as 162, then
    // the call's own status.
    svc->post_error(o.instance, kProductCallFailed, nullptr);
    svc->post_error(o.instance, p.status, kInternalError);
    // Callers see this one code for every failing object status; the object's own status goes only
    // into the posted error.
    return kProductCallFailed;
}

// ---- contexts and objects ----

Context* find_context(LsxInstance instance, std::int32_t kind) {
    for (const auto& c : extension().contexts) {
        // A null instance matches the first context of whatever instance and kind.
        if (instance == nullptr || (c->instance == instance && c->kind == kind)) return c.get();
    }
    return nullptr;
}

Context* context_for(LsxInstance instance) {
    // A null instance would match somebody else's context in find_context, so it is excluded here
    // and gets a new context instead.
    if (Context* c = find_context(instance, kContextKind); c != nullptr && instance != nullptr) return c;
    auto c = make_record<Context>();
    if (!c) return nullptr;
    c->name = kContextName;
    c->instance = instance;
    c->class_number = kContextClass;
    // A context is its own context. The pointer stays good after the move into the list, since
    // only the owning pointer moves and not the record.
    c->context = c.get();
    extension().contexts.push_back(std::move(c));
    return extension().contexts.back().get();
}

AddinObject* create_addin(Context& c) {
    auto o = make_record<AddinObject>();
    if (!o) return nullptr;
    o->name = kAddinName;
    o->instance = c.instance;
    o->class_number = kAddinClass;
    o->context = &c;
    // The creator holds the first use; the drop that brings the count to 0 deletes the object.
    o->uses = 1;
    // The list holds a plain pointer and owns nothing. The object is entered before release, so if
    // the list cannot grow, the smart pointer still frees it.
    c.objects.push_back(o.get());
    return o.release();
}

void delete_object(ObjectRecord& o) {
    // Ending the add-in and releasing holders call out of this function; a deletion asked for
    // again meanwhile returns here instead of freeing things twice.
    if (o.deleting) return;
    o.deleting = true;
    auto* addin = dynamic_cast<AddinObject*>(&o);
    // The add-in ends first, while its holders and their references are still usable.
    if (addin != nullptr) addin_end(*addin);
    o.event_mask = 0;
    // Every holder still in use is returned, then the blocks go.
    for (HolderBlock* b = o.blocks.get(); b != nullptr; b = b->next.get()) {
        for (Holder& h : b->holders) {
            while (h.uses > 0) drop_use(o, h);
        }
    }
    while (o.blocks) {
        // Each step moves the next block up and frees the current one, so the chain is taken apart
        // block by block and the count stays exact.
        o.blocks = std::move(o.blocks->next);
        --g_live_blocks;
    }
    // The free list points into the blocks just freed.
    o.free_list = nullptr;
    if (addin != nullptr) {
        if (Context* c = addin->context) {
            for (auto it = c->objects.begin(); it != c->objects.end(); ++it) {
                if (*it == addin) {
                    // delete_context loops until this list is empty, so leaving the object in it
                    // would make that loop use a freed pointer.
                    c->objects.erase(it);
                    break;
                }
            }
        }
        // The menu and hook callbacks reach the object through this pointer, so it is cleared
        // before the memory goes.
        if (extension().addin == addin) extension().addin = nullptr;
        delete addin;
    }
}

void delete_context(LsxInstance instance) {
    auto& list = extension().contexts;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->instance != instance || (*it)->kind != kContextKind) continue;
        // The context leaves the list before its objects are deleted, so lookups no longer find
        // it, while the objects' context pointers stay good until the function returns.
        std::unique_ptr<Context> c = std::move(*it);
        list.erase(it);
        while (!c->objects.empty()) delete_object(*c->objects.back());
        // This returns the context's own holders; the record itself is freed by the smart pointer.
        delete_object(*c);
        return;
    }
}

}  // namespace cvn::lotus32

using cvn::Status;
using namespace cvn::lotus32;

namespace {

Status name_property(ObjectRecord& o, std::int32_t message, LsxMemberCall& call) {
    const LsxServices* svc = extension().services;
    if (message == LSX_CM_GET) {
        // An object without a name answers success with an empty value, not an error.
        call.result = LsxArg{};
        if (o.name.empty()) return 0;
        LsxString s = 0;
        const Status rc = svc->string_from_narrow(o.name.c_str(), &s);
        if (!rc.ok()) return rc;
        call.result.type = LSX_T_STRING;
        call.result.value.str = s;
        return 0;
    }
    if (call.arg_count < 1 || call.args == nullptr) return kNotSupported;
    const LsxArg& a = call.args[0];
    // A value that is not a string clears the name.
    o.name = (a.type & LSX_T_BASE_MASK) == LSX_T_STRING ? string_text(a.value.str) : std::string();
    return 0;
}

Status method(AddinObject& o, const LsxMemberCall& call) {
    switch (call.member_id) {
        case kMemberClose:
        case kMemberPostError:
            return 0;
        case kMemberDeletemenu:
            return addin_deletemenu(o, call);
        case kMemberDispatch:
            return addin_dispatch(o, call);
        case kMemberGetmenu:
            return addin_getmenu(o, call);
        default:  // New is served by creation
            return kNoSuchMember;
    }
}

Status class_control(LsxInstance instance, std::int32_t message, LsxClassControlRecord* record,
                     void* argument) {
    if (record == nullptr) return kOutOfMemory;
    auto* o = static_cast<ObjectRecord*>(record->object);
    switch (message) {
        case LSX_CM_CREATE: {
            Context* c = context_for(instance);
            if (c == nullptr) return kOutOfMemory;
            if (record->class_id != LSX_CLASS_ID_BASE + kAddinClass) return kWrongClass;
            AddinObject* made = create_addin(*c);
            record->object = made;
            return made != nullptr ? 0 : kOutOfMemory;
        }
        case LSX_CM_DELETE:
            if (o != nullptr) delete_object(*o);
            record->object = nullptr;
            return 0;
        case 259:
        case 270:
        case 271:
        case 272:
        case 273:
        case 274:
        case 277:
        case 278:
            return kNotSupported;
        case 279:
            return o != nullptr ? kNotSupported : kNoObject;
        case 275:
            return 0;
        case LSX_CM_ADD_USE:
            if (o != nullptr) ++o->uses;
            return 0;
        case LSX_CM_DROP_USE:
            // The count falls for either class, but only an add-in object is deleted at 0;
            // contexts go through delete_context. The record's pointer is cleared so that the
            // engine does not keep a freed object.
            if (o != nullptr && --o->uses <= 0 && o->class_number == kAddinClass && !o->deleting) {
                delete_object(*o);
                record->object = nullptr;
            }
            return 0;
        case LSX_CM_GET:
        case LSX_CM_PUT:
        case LSX_CM_CALL: {
            auto* call = static_cast<LsxMemberCall*>(argument);
            if (o == nullptr || call == nullptr) return kNotSupported;
            if (message == LSX_CM_CALL) {
                // A context has no methods: the cast gives null for it, and the call answers that
                // there is no such member.
                auto* addin = dynamic_cast<AddinObject*>(o);
                return addin != nullptr ? method(*addin, *call) : kNoSuchMember;
            }
            return call->member_id == kMemberName ? name_property(*o, message, *call) : kNotSupported;
        }
        case LSX_CM_REGISTER_EVENT:
            // Registration is one bit and not a count, so a single unregister undoes several
            // registers.
            if (o != nullptr) o->event_mask |= 1u;
            return 0;
        case LSX_CM_UNREGISTER_EVENT:
            if (o != nullptr) o->event_mask &= ~1u;
            return 0;
        default:
            // These messages are refused before the default handler can see them; other unknown
            // messages go to it and answer 0.
            if (message >= 381 && message <= 391) return kNotSupported;
            if (extension().services != nullptr)
                extension().services->default_handler(instance, message, record, argument);
            return 0;
    }
}

// A value as the engine's truth: a text "-1" or "TRUE" (any case) is true
// (1), any other text false; another value is true (-1) when its first 16
// bits are not zero. A missing or by-reference value is false.
std::int16_t boolean_value(const LsxArg* value) {
    if (value == nullptr || (value->type & 0x80) != 0) return 0;
    if ((value->type & LSX_T_BASE_MASK) == LSX_T_STRING) {
        const std::string text = value->value.str != 0 ? string_text(value->value.str) : std::string();
        // The text must match exactly apart from case, so "-1 " with a trailing space is false.
        return text == "-1" || iequal(text, "TRUE") ? 1 : 0;
    }
    std::int16_t first = 0;
    std::memcpy(&first, value->value.bytes, sizeof first);
    return first != 0 ? -1 : 0;
}

// What the class control answers for anything thrown.
constexpr cvn::GuardCodes kControlCodes{kOutOfMemory, kOutOfMemory};

}  // namespace

extern "C" std::int32_t LSXClassControl(LsxInstance instance, std::int32_t message,
                                        LsxClassControlRecord* record, void* argument) {
    return engine_guarded(kControlCodes, [&]() -> Status {
        // The engine gets only the low 16 bits of the code: -1 becomes 65535.
        return class_control(instance, message, record, argument).code() & 0xFFFF;
    });
}

extern "C" void* LSXFindSession(LsxInstance instance, std::int32_t kind) {
    // Anything thrown finds no context.
    void* answer = nullptr;
    (void)cvn::guard(kControlCodes, [&]() -> Status {
        // The pointer leaves through the captured variable, because the guard returns only a
        // status code. If the lookup throws, the variable is still null.
        answer = find_context(instance, kind);
        return Status();
    });
    return answer;
}

extern "C" std::int16_t LSXConvertLSValToBoolean(const LsxArg* value) {
    // Anything thrown reads as false.
    std::int16_t answer = 0;
    (void)cvn::guard(kControlCodes, [&]() -> Status {
        // The answer is assigned only after the conversion has finished, so an exception leaves it
        // at 0.
        answer = boolean_value(value);
        return Status();
    });
    return answer;
}
