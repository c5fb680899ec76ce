// A small extension for the engine's tests. It reaches the engine only
// through the service table handed to its entry point, as a real extension
// does: it answers the message sequence, registers one class "Sonda" and
// declares a few macro functions (one of them not exported), keeps one
// context per engine instance, and its methods drive every service: traps
// with guard objects, nested traps, bare raises, strings through UTF-16,
// posted errors, numbers and product object calls.
//
// Built a second time with TEST_ADDIN, it stands for the add-in on the
// stand-in 1-2-3: its class has the add-in's class number 28 and the three
// methods the host script calls (Getmenu, Cvndispatch, Deletemenu), which
// build a menu, write into the active sheet and remove the menu through
// 1-2-3's product objects, holding each reference with class message 261
// and dropping it with 262.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "cvn/lotus/engine.h"

// C linkage keeps the entry points' names unmangled and default visibility keeps them exported, so
// they can be found by name. RegisterClientClasses also passes "LSXClassControl" as text, so
// renaming that function means changing the text too.
#define EXT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

#ifdef TEST_ADDIN
constexpr std::uint16_t kContextClass = 27;
constexpr std::uint16_t kClass = 28;
#else
// The two numbers must stay consecutive: LSX_MSG_CLASS_NUMBER answers kContextClass plus an index
// of 0 or 1, so index 1 has to land on kClass.
constexpr std::uint16_t kContextClass = 4;
constexpr std::uint16_t kClass = 5;
#endif

// Member ids tie the descriptor tables to the code. kName is handled in LSXClassControl and the
// methods in call_method, where the ids from 20005 have cases only under TEST_ADDIN.
enum : std::uint32_t {
    kName = 30001,
    kNew = 30002,
    kTrapped = 30003,
    kNested = 30004,
    kRaiseBare = 30005,
    kRoundTrip = 30006,
    kPost = 30007,
    kNumber = 30008,
    kLeak = 30009,
    kMakeStrings = 30010,
    kGuards = 30011,
    kReleaseTwice = 30012,
    kProduct = 30013,
    kDeletemenu = 20005,
    kCvndispatch = 20006,
    kGetmenu = 20007,
};

// Set by MainEntryPoint and used from then on without a null check, so that entry point has to run
// before the functions that call a service.
const LsxServices* g_svc = nullptr;
// Filled by LSX_MSG_TEXT and handed on as the extension text during LSX_MSG_REGISTER. If the text
// message has not come first, registration passes an empty text.
char g_text[257] = {};
int g_guards_destroyed = 0;

struct Object;

// One engine instance's state. It owns the objects in its list, and each object points back to it,
// so both sides must change together; delete_object and end_context do that.
struct Context {
    LsxInstance instance = nullptr;
    std::vector<Object*> objects;
};
std::vector<Context*> g_contexts;

// An object starts with one use, held by whoever created it. Create, add use, drop, drop runs 1,
// 2, 1, 0, and the last step deletes it.
struct Object {
    Context* context = nullptr;
    std::string name = "Sonda";
    int uses = 1;
};

// Counts its destruction: a raise that returns to a trap must destroy the
// extension's objects on the way.
struct Guard {
    ~Guard() { ++g_guards_destroyed; }
};

// A string released when its holder ends, also on the way to a trap.
struct StringHolder {
    // Zero means no string is held. Copying a filled holder would release the same handle twice,
    // so holders are filled in place, as in the presized vector of kMakeStrings.
    LsxString s = 0;
    ~StringHolder() {
        if (s != 0) g_svc->string_release(s);
    }
};

Context* find_context(LsxInstance instance) {
    for (Context* c : g_contexts) {
        // A null instance matches the first context in the list, whichever instance that one
        // belongs to. Callers that need an exact match must rule out null themselves, as
        // LSX_CM_CREATE does.
        if (instance == nullptr || c->instance == instance) return c;
    }
    return nullptr;
}

// Takes the object off its context's list before freeing it; otherwise end_context would later
// delete it a second time.
void delete_object(Object* o) {
    auto& list = o->context->objects;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == o) {
            list.erase(it);
            // The erase invalidates the iterator, so the loop has to stop here.
            break;
        }
    }
    delete o;
}

void end_context(LsxInstance instance) {
    for (auto it = g_contexts.begin(); it != g_contexts.end(); ++it) {
        if ((*it)->instance != instance) continue;
        // The loop below ends because delete_object shortens the list by one each time. Objects go
        // before the context, since delete_object reads the list through o->context.
        Context* c = *it;
        while (!c->objects.empty()) delete_object(c->objects.back());
        g_contexts.erase(it);
        delete c;
        return;
    }
}

// Asks for the length with no buffer, where LSX_ERR_TOO_SMALL is the expected answer, then fetches
// the text. A failure gives an empty string, so callers cannot tell it from an empty text.
std::string narrow(LsxString s) {
    std::uint32_t n = 0;
    if (g_svc->string_to_narrow(s, nullptr, 0, &n) != LSX_ERR_TOO_SMALL && n != 0) return "";
    // One byte more than the text for the terminator, cut off again by the resize: a four-byte
    // text uses a buffer of five and ends as four.
    std::string out(n + 1, '\0');
    if (g_svc->string_to_narrow(s, out.data(), n + 1, &n) != LSX_OK) return "";
    out.resize(n);
    return out;
}

// ---- registration ----

const LsxTypeEntry kNewTypes[] = {{LSX_TF_PRODUCT | LSX_TF_CLASS | LSX_T_OBJECT, kClass}};
// In these tables the first entry stands for the result and the rest for the arguments. kOneArg
// has two entries, and the methods using it read only argument 0.
const LsxTypeEntry kOneArg[] = {{LSX_T_LONG, 0}, {LSX_T_INTEGER, 0}};
const LsxTypeEntry kTwoArgs[] = {{LSX_T_LONG, 0}, {LSX_T_INTEGER, 0}, {LSX_T_INTEGER, 0}};
const LsxTypeEntry kTextArg[] = {{LSX_T_STRING, 0}, {LSX_T_STRING, 0}};
const LsxTypeEntry kNone[] = {{LSX_T_LONG, 0}};
#ifdef TEST_ADDIN
const LsxTypeEntry kAppArg[] = {{LSX_T_BOOLEAN, 0}, {LSX_TF_PRODUCT | LSX_TF_CLASS | LSX_T_OBJECT, 0}};
const LsxTypeEntry kDispatchArgs[] = {{LSX_T_BOOLEAN, 0},
                                      {LSX_TF_PRODUCT | LSX_TF_CLASS | LSX_T_OBJECT, 0},
                                      {LSX_TF_MISSING, 0},
                                      {LSX_TF_MISSING, 0}};
const LsxTypeEntry kMenuArgs[] = {
    {LSX_T_BOOLEAN, 0}, {LSX_TF_PRODUCT | LSX_TF_CLASS | LSX_T_OBJECT, 0}, {LSX_T_EMPTY, 0}};
#endif

const LsxPropertyDesc kProperties[] = {{kName, LSX_T_STRING, 0, 0x10000, "Name"}};
// The second field counts the entries of the type table, result included, and must follow a change
// to that table. New and Trapped must stay first and second, because the registration faults edit
// them by index.
const LsxMethodDesc kMethods[] = {
    {kNew, 1, 0, kNewTypes, 0x30, "New"},
    {kTrapped, 2, 0, kOneArg, 0x20, "Trapped"},
    {kNested, 3, 0, kTwoArgs, 0x20, "Nested"},
    {kRaiseBare, 2, 0, kOneArg, 0x20, "RaiseBare"},
    {kRoundTrip, 2, 0, kTextArg, 0x20, "RoundTrip"},
    {kPost, 3, 0, kTwoArgs, 0x20, "Post"},
    {kNumber, 2, 0, kTextArg, 0x20, "Number"},
    {kLeak, 2, 0, kTextArg, 0x20, "Leak"},
    {kMakeStrings, 2, 0, kOneArg, 0x20, "MakeStrings"},
    {kGuards, 1, 0, kNone, 0x20, "Guards"},
    {kReleaseTwice, 1, 0, kNone, 0x20, "ReleaseTwice"},
    {kProduct, 3, 0, kTwoArgs, 0x20, "Product"},
#ifdef TEST_ADDIN
    {kDeletemenu, 2, 0, kAppArg, 0x20, "Deletemenu"},
    {kCvndispatch, 4, 0, kDispatchArgs, 0x20, "Cvndispatch"},
    {kGetmenu, 3, 0, kMenuArgs, 0x20, "Getmenu"},
#endif
};
const LsxNameEntry kNames[] = {{kClass, "Sonda"}, {kName, "Name"}, {kNew, "New"}};

const std::uint16_t kAppSheet[] = {2049, 8};
const std::uint16_t kRetrieveTypes[] = {2049, 8, 2054, 8};
const std::uint16_t kCellTypes[] = {2049, 8, 2054, 2054, 8, 2050};
const std::uint16_t kGlobalTypes[] = {2049, 8, 2049, 2049, 2049, 2049, 2049, 2049, 2049, 2049, 2049, 2049};
// The number is the length of the type array beside it. kRetrieveTypes serves three functions and
// kAppSheet two, so editing one of these arrays changes the declaration of each function sharing
// it.
const LsxFunctionDecl kDeclarations[] = {
    {"mSetMenu", 2, kAppSheet},
    {"mRetrieve", 4, kRetrieveTypes},
    {"mGetCurrency", 4, kRetrieveTypes},
    {"mCell", 6, kCellTypes},
    {"mSetGlobalOptions", 12, kGlobalTypes},
    {"mGetSheetOptionInt", 4, kRetrieveTypes},
    {"mUnlock", 2, kAppSheet},  // declared, never exported
};

// ---- methods ----

void set_long(LsxMemberCall* call, std::int32_t v) {
    // Type and value are set together, because the reader picks the member of the value union by
    // the type.
    call->result.type = LSX_T_LONG;
    call->result.value.i32 = v;
}

// The new string is not released here: its handle leaves with the result. If the engine cannot
// make the string, the result stays as it was.
void set_text(LsxMemberCall* call, const std::string& text) {
    LsxString s = 0;
    if (g_svc->string_from_narrow(text.c_str(), &s) == LSX_OK) {
        call->result.type = LSX_T_STRING;
        call->result.value.str = s;
    }
}

// An index past the argument count reads as 0, so a method called with too few arguments works
// with zeros instead of reading beyond the list.
std::int16_t arg16(const LsxMemberCall* call, std::uint16_t i) {
    return i < call->arg_count ? call->args[i].value.i16 : 0;
}

// Carries both codes into the trap bodies and the inner answer back out. A trap body gets only one
// untyped pointer, so whatever it needs travels in a struct like this.
struct NestedCodes {
    std::int32_t inner;
    std::int32_t outer;
    std::int32_t inner_answer;
};

// The inputs and outputs of one class message, bundled for the trap body. The first five fields go
// in; product_call fills result and status.
struct ProductCall {
    LsxObjectRef ref;
    std::int32_t message;
    std::uint32_t member;
    LsxInstance instance;
    std::vector<LsxArg> args;
    LsxArg result;
    std::int32_t status;
};

// One class message to a product object under a trap: the trapped code or
// the call's status; INT32_MIN when its class has no control procedure.
std::int32_t product_call(ProductCall& p) {
    // Both outputs are cleared first, so that after a raise a reused record does not show the
    // answer of an earlier call.
    p.result = LsxArg{};
    p.status = 0;
    // The body is a lambda without captures, since only such a lambda converts to the plain
    // function pointer used here; its data comes through ctx.
    const std::int32_t trapped = g_svc->trap(
        [](void* ctx) {
            auto* p = static_cast<ProductCall*>(ctx);
            LsxClassControlProc proc = g_svc->product_control(p->ref);
            if (proc == nullptr) {
                p->status = INT32_MIN;
                return;
            }
            LsxClassControlRecord rec{};
            // The size must be set: as the tests show, a product class refuses a record without it
            // with LSX_ERR_BAD_RECORD.
            rec.size = sizeof rec;
            rec.self = p->ref;
            LsxMemberCall mc{};
            mc.size = sizeof mc;
            mc.member_id = p->member;
            mc.arg_count = static_cast<std::uint16_t>(p->args.size());
            mc.args = p->args.empty() ? nullptr : p->args.data();
            // Only get, put and call carry a member record. Messages such as add use and drop use
            // pass null instead.
            const bool member =
                p->message == LSX_CM_GET || p->message == LSX_CM_PUT || p->message == LSX_CM_CALL;
            p->status = proc(p->instance, p->message, &rec, member ? &mc : nullptr);
            // Copied out because mc ends with this body. A raise inside proc skips this line and
            // leaves the result empty.
            p->result = mc.result;
        },
        &p);
    // The trapped code comes first: after a raise inside proc the status is still 0 and would read
    // as success.
    return trapped != 0 ? trapped : p.status;
}

// Gets a member of a product object: the trapped code, the call's status,
// or its value; no_procedure when its class has no control.
std::int32_t product_get(LsxObjectRef ref, std::uint32_t member, LsxInstance instance,
                         std::int32_t no_procedure) {
    ProductCall p{ref, LSX_CM_GET, member, instance, {}, {}, 0};
    const std::int32_t rc = product_call(p);
    // INT32_MIN is product_call's mark for a class without a control procedure. Each caller picks
    // its own answer for it: -1 in the method Product, 1 in mSetMenu.
    if (rc == INT32_MIN) return no_procedure;
    // Codes and values share one return number, so the caller cannot tell a failing status of 901
    // from a value of 901.
    return rc != 0 ? rc : p.result.value.i32;
}

#ifdef TEST_ADDIN
// ---- the add-in's three methods, over 1-2-3's product objects ----

LsxArg long_arg(std::int32_t v) {
    LsxArg a{};
    a.type = LSX_T_LONG;
    a.value.i32 = v;
    return a;
}

LsxArg object_arg(LsxObjectRef r) {
    LsxArg a{};
    a.type = LSX_T_OBJECT;
    a.value.ref = r;
    return a;
}

// An argument that owns an engine string made from narrow text.
struct EngineText {
    LsxString s = 0;
    explicit EngineText(const char* text) { g_svc->string_from_narrow(text, &s); }
    ~EngineText() {
        if (s != 0) g_svc->string_release(s);
    }
    EngineText(const EngineText&) = delete;
    EngineText& operator=(const EngineText&) = delete;
    // The argument only borrows the handle, so the EngineText must live until the call that uses
    // the argument has returned.
    LsxArg arg() const {
        LsxArg a{};
        a.type = LSX_T_STRING;
        a.value.str = s;
        return a;
    }
};

// Passes the pointer itself, with no engine string behind it. The text must outlive the call,
// which the literals used here do.
LsxArg narrow_arg(const char* text) {
    LsxArg a{};
    a.type = LSX_T_TEXTREF;
    a.value.ptr = const_cast<char*>(text);
    return a;
}

// Both words must be non-zero; a reference with either at zero counts as none.
bool valid(LsxObjectRef r) {
    return r.class_word != 0 && r.object_word != 0;
}

// A held product reference: one use added when it is taken, dropped when
// the holder ends.
struct Held {
    LsxObjectRef ref{};
    LsxInstance instance = nullptr;
    Held() = default;
    Held(LsxObjectRef r, LsxInstance i) : ref(r), instance(i) {
        if (valid(ref)) use(LSX_CM_ADD_USE);
    }
    ~Held() { reset(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    void reset() {
        // The drop is sent before the reference is cleared, since use() addresses the object
        // through ref. Clearing it then makes a second reset, or the destructor after a reset, do
        // nothing.
        if (valid(ref)) use(LSX_CM_DROP_USE);
        ref = {};
    }
    void use(std::int32_t message) {
        // Goes through product_call so that a raise by the product ends in its trap and does not
        // leave the destructor. The returned code is dropped.
        ProductCall p{ref, message, 0, instance, {}, {}, 0};
        product_call(p);
    }
};

// The menu reference doubles as the flag that the menu exists: getmenu does nothing while it is
// valid, and deletemenu does nothing while it is not.
struct AddinState {
    LsxInstance instance = nullptr;
    Held menu;  // the add-in menu, kept from Getmenu to Deletemenu
};
AddinState g_addin;

// A member whose result is an object, held; an invalid holder on failure.
std::int32_t take(LsxObjectRef on, std::int32_t message, std::uint32_t member, std::vector<LsxArg> args,
                  Held& out) {
    ProductCall p{on, message, member, g_addin.instance, std::move(args), {}, 0};
    const std::int32_t rc = product_call(p);
    // The old reference is dropped while out still has the instance it was taken with; only then
    // does the new instance go in.
    out.reset();
    out.instance = g_addin.instance;
    // A call can succeed without returning a usable object. The holder then stays empty while rc
    // is 0, which is why callers check both rc and the reference.
    if (rc == 0 && (p.result.type & LSX_T_BASE_MASK) == LSX_T_OBJECT && valid(p.result.value.ref)) {
        out.ref = p.result.value.ref;
        // Must follow the assignment, because use() sends its message to out.ref.
        out.use(LSX_CM_ADD_USE);
    }
    return rc;
}

// Calls a member for its effect. Only the status comes back, so an object in the result would be
// neither held nor seen; take() is for those.
std::int32_t run(LsxObjectRef on, std::uint32_t member, std::vector<LsxArg> args) {
    ProductCall p{on, LSX_CM_CALL, member, g_addin.instance, std::move(args), {}, 0};
    return product_call(p);
}

void getmenu(LsxObjectRef app, LsxObjectRef callback) {
    // A second call while the menu is held adds nothing, so the menu appears once however often
    // the script asks.
    if (valid(g_addin.menu.ref)) return;
    Held bar;
    if (take(app, LSX_CM_GET, 0x01006017, {}, bar) != 0 || !valid(bar.ref)) return;
    {
        // The inner block ends the three strings right after the call that borrows them.
        EngineText title("Cor&vane");
        EngineText status("Access to Corvane");
        EngineText sub("");
        run(bar.ref, 0x01004D00, {long_arg(-2), title.arg(), status.arg(), object_arg(callback), sub.arg()});
    }
    // Uses the same -2 as the call that added the menu, and deletemenu removes with it as well, so
    // the three must change together. On failure the holder stays empty and no items are added.
    if (take(bar.ref, LSX_CM_CALL, 0x01004D04, {long_arg(-2)}, g_addin.menu) != 0 || !valid(g_addin.menu.ref))
        return;
    // A plain copy without a use of its own. It stays usable because g_addin.menu holds the object
    // throughout.
    const LsxObjectRef menu = g_addin.menu.ref;
    {
        EngineText text("Získat &data");
        EngineText status(" Získání dat podle aktuálního pohledu");
        EngineText sub("LSXCvnRetrieve");
        run(menu, 0x01004D00, {long_arg(0), text.arg(), status.arg(), object_arg(callback), sub.arg()});
    }
    run(menu, 0x01004D01, {long_arg(1)});
    // The same kind of item with narrow texts, as the hook items come.
    run(menu, 0x01004D00,
        {long_arg(-1), narrow_arg("Navi&gace bez dat"), narrow_arg(" Navigace s daty nebo bez dat"),
         object_arg(callback), narrow_arg("LSXCvnNavWOData")});
    run(menu, 0x01004D09, {long_arg(3)});
}

void deletemenu(LsxObjectRef app) {
    if (!valid(g_addin.menu.ref)) return;
    Held bar;
    // Leaving here keeps the menu reference, so a later Deletemenu can try again.
    if (take(app, LSX_CM_GET, 0x01006017, {}, bar) != 0 || !valid(bar.ref)) return;
    run(bar.ref, 0x01004D03, {long_arg(-2)});
    // Released only after the removal call, so the menu is still held while the bar takes it out.
    g_addin.menu.reset();
}

// Writes "'code N" into A1 of the active sheet through a one-element text
// array, as the add-in writes a cell.
void dispatch(std::int16_t code, LsxObjectRef app, const std::string& sheet) {
    // Code 100 and an empty sheet name write nothing. The name is used only for this test; the
    // cell is reached through the objects below.
    if (code == 100 || sheet.empty()) return;
    // Each holder keeps one step of the path to the cell. They end in reverse order, the cell
    // first and doc last, also on an early return.
    Held doc, ranges, cell;
    if (take(app, LSX_CM_GET, 0x01006000, {}, doc) != 0 || !valid(doc.ref)) return;
    if (take(doc.ref, LSX_CM_GET, 0x01007C28, {}, ranges) != 0 || !valid(ranges.ref)) return;
    EngineText address("A1");
    if (take(ranges.ref, LSX_CM_CALL, 0x0100AD02, {address.arg()}, cell) != 0 || !valid(cell.ref)) return;
    // The leading apostrophe is the 1-2-3 prefix for a label, so the cell takes the rest as text.
    // Code 7 gives "'code 7".
    const std::string text = "'code " + std::to_string(code);
    EngineText value(text.c_str());
    // The element must follow its header directly in memory. It borrows the handle from value, and
    // the argument points at this local block, so both must last until run() returns.
    struct {
        LsxValueArray header;
        LsxString element;
    } block{{sizeof(LsxValueArray), LSX_ARRAY_TEXT, 1, 1, 1, 1}, value.s};
    LsxArg a{};
    a.type = LSX_T_ARRAY;
    a.value.ptr = &block;
    run(cell.ref, 0x01300908, {a});
}
#endif

// The return value is the status of the class message, while a service's error code usually goes
// into the result with status 0. Missing arguments give 18 in the methods that insist on them, an
// unknown member 35.
std::int32_t call_method(LsxInstance instance, LsxMemberCall* call) {
    switch (call->member_id) {
        case kTrapped: {
            std::int32_t code = arg16(call, 0);
            const std::int32_t answer = g_svc->trap(
                [](void* ctx) {
                    // Two guards, so one call raises the destruction count by two, which a
                    // following Guards call reports.
                    Guard a;
                    Guard b;
                    g_svc->raise(*static_cast<std::int32_t*>(ctx));
                    *static_cast<std::int32_t*>(ctx) = -1;  // reached only when nothing was raised
                },
                &code);
            // The answer is the trap's own return value, so raising 13 gives 13; what the body
            // writes back into code is not reported.
            set_long(call, answer);
            return 0;
        }
        case kNested: {
            NestedCodes codes{arg16(call, 0), arg16(call, 1), 0};
            const std::int32_t outer = g_svc->trap(
                [](void* ctx) {
                    auto* c = static_cast<NestedCodes*>(ctx);
                    Guard g;
                    // The inner trap catches its raise, so the outer body goes on and can raise
                    // its own code. Nested(5, 7) answers "inner=5 outer=7", and Nested(5, 0) skips
                    // the second raise and answers "inner=5 outer=0".
                    c->inner_answer = g_svc->trap(
                        [](void* inner) {
                            Guard h;
                            g_svc->raise(static_cast<NestedCodes*>(inner)->inner);
                        },
                        c);
                    if (c->outer != 0) g_svc->raise(c->outer);
                },
                &codes);
            set_text(call, "inner=" + std::to_string(codes.inner_answer) + " outer=" + std::to_string(outer));
            return 0;
        }
        case kRaiseBare:
            // No trap is set up here. The long is filled only if raise returns, and then holds
            // what it returned.
            set_long(call, g_svc->raise(arg16(call, 0)));
            return 0;
        case kRoundTrip: {
            // narrow -> handle (argument) -> UTF-16 -> new handle -> narrow
            if (call->arg_count < 1) return 18;
            std::uint32_t n = 0;
            // Only asks for the length, so its status is not looked at; the second call is the one
            // checked.
            g_svc->string_to_wide(call->args[0].value.str, nullptr, 0, &n);
            std::vector<std::uint16_t> wide(n + 1);
            if (g_svc->string_to_wide(call->args[0].value.str, wide.data(), n + 1, &n) != LSX_OK) return 1;
            StringHolder copy;
            // Passes n without the terminator that the buffer has room for. The copy is released
            // on return, after set_text has made a separate string for the result.
            if (g_svc->string_from_wide(wide.data(), n, &copy.s) != LSX_OK) return 1;
            set_text(call, narrow(copy.s));
            return 0;
        }
        case kPost: {
            const std::int32_t rc = g_svc->post_error(instance, arg16(call, 0),
                                                      arg16(call, 1) != 0 ? "123 internal error" : nullptr);
            set_long(call, rc);
            return 0;
        }
        case kNumber: {
            double d = 0;
            const std::string text = call->arg_count > 0 ? narrow(call->args[0].value.str) : "";
            const std::int32_t rc = g_svc->text_to_number(text.c_str(), &d);
            // The result type tells the outcome: a double is the number read, a long is the error
            // code.
            if (rc != LSX_OK) {
                set_long(call, rc);
            } else {
                call->result.type = LSX_T_DOUBLE;
                call->result.value.num = d;
            }
            return 0;
        }
        case kLeak: {
            LsxString s = 0;
            const std::string text = call->arg_count > 0 ? narrow(call->args[0].value.str) : "";
            // Only the creation status is reported. The handle goes neither into a holder nor into
            // the result, so the string outlives the call.
            set_long(call, g_svc->string_from_narrow(text.c_str(), &s));
            return 0;
        }
        case kMakeStrings: {
            std::int32_t n = arg16(call, 0);
            const std::int32_t answer = g_svc->trap(
                [](void* ctx) {
                    const std::int32_t count = *static_cast<std::int32_t*>(ctx);
                    // Sized once and filled in place, so no holder is copied. The strings made so
                    // far are released when the body returns early, ends or is left by a raise.
                    std::vector<StringHolder> held(static_cast<std::size_t>(count));
                    for (std::int32_t i = 0; i < count; ++i) {
                        const std::string t = "s" + std::to_string(i);
                        const std::int32_t rc = g_svc->string_from_narrow(t.c_str(), &held[i].s);
                        if (rc != LSX_OK) {
                            *static_cast<std::int32_t*>(ctx) = -rc;
                            return;
                        }
                    }
                },
                &n);
            // A trapped code comes first. Otherwise n is still the requested count, or the negated
            // error if a string could not be made: error 7 shows as -7.
            set_long(call, answer != 0 ? answer : n);
            return 0;
        }
        case kGuards:
            set_long(call, g_guards_destroyed);
            // Cleared after reading, so the next call reports only the guards destroyed since this
            // one.
            g_guards_destroyed = 0;
            return 0;
        case kReleaseTwice: {
            LsxString s = 0;
            g_svc->string_from_narrow("once", &s);
            g_svc->string_release(s);
            // The first release's status is ignored; the answer is what the engine says to the
            // second release of the same handle.
            set_long(call, g_svc->string_release(s));
            return 0;
        }
        case kProduct: {
            if (call->arg_count < 2) return 18;
            set_long(call, product_get(call->args[0].value.ref,
                                       static_cast<std::uint32_t>(call->args[1].value.i16), instance, -1));
            return 0;
        }
#ifdef TEST_ADDIN
        case kGetmenu:
            // Stored before the work starts, because take() and run() read the instance from
            // g_addin.
            g_addin.instance = instance;
            if (call->arg_count >= 2) getmenu(call->args[0].value.ref, call->args[1].value.ref);
            return 0;
        case kDeletemenu:
            g_addin.instance = instance;
            if (call->arg_count >= 1) deletemenu(call->args[0].value.ref);
            return 0;
        case kCvndispatch: {
            g_addin.instance = instance;
            if (call->arg_count < 3) return 0;
            std::string sheet;
            // The third argument may be absent or of another type. Then sheet stays empty and
            // dispatch returns without writing.
            if ((call->args[2].type & LSX_T_BASE_MASK) == LSX_T_STRING)
                sheet = narrow(call->args[2].value.str);
            dispatch(call->args[0].value.i16, call->args[1].value.ref, sheet);
            return 0;
        }
#endif
        // Objects are made through LSX_CM_CREATE, so calling New as a member gets the same answer
        // as an unknown id.
        case kNew:
            return 35;
        default:
            return 35;
    }
}

}  // namespace

// ---- entry points ----

EXT_EXPORT LsxEntryRecord* MainEntryPoint(LsxEntryRecord* record, void*);

// Declared ahead because MainEntryPoint and LSXMsgProc each take the other's address.
EXT_EXPORT intptr_t LSXMsgProc(std::int32_t message, intptr_t arg1, intptr_t arg2);

EXT_EXPORT std::int32_t LSXClassControl(LsxInstance instance, std::int32_t message,
                                        LsxClassControlRecord* record, void* argument) {
    if (record == nullptr) return 12;
    // This is the pointer that LSX_CM_CREATE stored in the record, or null.
    auto* o = static_cast<Object*>(record->object);
    switch (message) {
        case LSX_CM_CREATE: {
            if (record->class_id != LSX_CLASS_ID_BASE + kClass) return 23;
            Context* c = find_context(instance);
            // A null instance would find the first context in the list, so it gets a new one
            // instead of sharing a stranger's.
            if (c == nullptr || instance == nullptr) {
                c = new Context{instance, {}};
                g_contexts.push_back(c);
            }
            auto* made = new Object;
            made->context = c;
            c->objects.push_back(made);
            record->object = made;
            return 0;
        }
        case LSX_CM_DELETE:
            if (o != nullptr) delete_object(o);
            record->object = nullptr;
            return 0;
        case LSX_CM_ADD_USE:
            if (o != nullptr) ++o->uses;
            return 0;
        case LSX_CM_DROP_USE:
            if (o != nullptr && --o->uses == 0) {
                delete_object(o);
                // Cleared so that the record does not keep a pointer to the freed object; later
                // messages with this record then see null.
                record->object = nullptr;
            }
            return 0;
        case LSX_CM_GET:
        case LSX_CM_PUT:
        case LSX_CM_CALL: {
            auto* call = static_cast<LsxMemberCall*>(argument);
            if (o == nullptr || call == nullptr) return 12;
            if (message == LSX_CM_CALL) return call_method(instance, call);
            // Name is the only property, so a get or put of another id is refused with 18.
            if (call->member_id != kName) return 18;
            if (message == LSX_CM_GET) {
                set_text(call, o->name);
            } else if (call->arg_count > 0) {
                // Takes a copy of the text, so the object does not depend on the argument's
                // handle. A put without arguments changes nothing and still answers 0.
                o->name = narrow(call->args[0].value.str);
            }
            return 0;
        }
        default:
            return g_svc->default_handler(instance, message, record, argument);
    }
}

EXT_EXPORT std::int16_t RegisterClientClasses(const LsxRegistration* registration, intptr_t argument,
                                              const char* extension_text) {
    LsxClassRecord rec{};
    rec.size = sizeof rec;
    rec.class_number = kClass;
    rec.version = 100;
    rec.name = "Sonda";
    rec.name_form = LSX_NAMES_NARROW;
    rec.property_count = 1;
    rec.properties = kProperties;
    rec.method_count = sizeof kMethods / sizeof kMethods[0];
    rec.methods = kMethods;
    rec.tail[2] = 1;
    // Tests ask for one malformed registration through the environment.
    const char* env = std::getenv("CVN123_TEST_FAULT");
    const std::string fault = env != nullptr ? env : "";
    // The faults are applied to copies, which leaves the constant tables intact for a later
    // registration in the same process.
    std::vector<LsxMethodDesc> methods(std::begin(kMethods), std::end(kMethods));
    std::vector<LsxPropertyDesc> properties(std::begin(kProperties), std::end(kProperties));
    static const LsxTypeEntry kBadType[] = {{0x7F, 0}};
    static const LsxTypeEntry kOtherClass[] = {{LSX_TF_PRODUCT | LSX_TF_CLASS | LSX_T_OBJECT, 99}};
    static const char16_t kWideClass[] = u"Sonda";
    static const char16_t kWideName[] = u"Jméno";
    static const char16_t kWideNew[] = u"Nový";
    // A record four bytes shorter than its real size; the other faults leave the size correct.
    if (fault == "size") rec.size -= 4;
    if (fault == "type") methods[1].types = kBadType;
    if (fault == "class") methods[0].types = kOtherClass;
    // name_form covers the names as a whole, so class, property and method names all switch to
    // UTF-16 together. The list shrinks to New, the one method given a wide name, and the count
    // with it.
    if (fault == "wide") {
        rec.name_form = LSX_NAMES_WIDE;
        rec.name = reinterpret_cast<const char*>(kWideClass);
        properties[0].name = reinterpret_cast<const char*>(kWideName);
        methods.resize(1);
        methods[0].name = reinterpret_cast<const char*>(kWideNew);
        rec.method_count = 1;
    }
    // The "count" fault keeps the method count but passes no list.
    rec.methods = fault == "count" ? nullptr : methods.data();
    rec.properties = properties.data();
    std::int32_t rc = registration->services->register_class(registration, &rec, LSX_NAMES_NARROW,
                                                             extension_text, "LSXClassControl", argument);
    if (rc != 0) return static_cast<std::int16_t>(rc);
    // Functions are declared only after the class was accepted. The first refusal ends
    // registration with its code, and the remaining functions stay undeclared.
    for (const LsxFunctionDecl& d : kDeclarations) {
        rc = registration->services->declare_function(registration, LSX_DECLARE_FUNCTION, extension_text, &d,
                                                      kNames, sizeof kNames / sizeof kNames[0]);
        if (rc != 0) return static_cast<std::int16_t>(rc);
    }
    return 0;
}

// Kind 1 returns the Context itself, still owned by g_contexts; another kind gives null. A null
// instance finds the first context.
EXT_EXPORT void* LSXFindSession(LsxInstance instance, std::int32_t kind) {
    return kind == 1 ? find_context(instance) : nullptr;
}

EXT_EXPORT std::int16_t LSXConvertLSValToBoolean(const LsxArg* value) {
    if (value == nullptr || (value->type & LSX_TF_MISSING) != 0) return 0;
    // True is -1, all bits set, as in Basic-like scripts, so an argument of 5 becomes -1 and not 5
    // or 1.
    return value->value.i16 != 0 ? -1 : 0;
}

EXT_EXPORT LsxEntryRecord* MainEntryPoint(LsxEntryRecord* record, void*) {
    g_svc = record->services;
    record->version = LSX_INTERFACE_VERSION;
    record->message_proc = &LSXMsgProc;
    return record;
}

EXT_EXPORT intptr_t LSXMsgProc(std::int32_t message, intptr_t arg1, intptr_t arg2) {
    switch (message) {
        case LSX_MSG_PROBE:
            // Answers 0 for message numbers 0 to 5 and for LSX_MSG_TEXT, and 2 for the rest. A
            // newly handled message may need adding here.
            return (arg1 >= 0 && arg1 <= 5) || arg1 == LSX_MSG_TEXT ? 0 : 2;
        case LSX_MSG_VERSION:
            reinterpret_cast<LsxEntryRecord*>(arg1)->version = LSX_INTERFACE_VERSION;
            return 0;
        case LSX_MSG_REGISTER: {
            std::int32_t rc = 0;
            struct Reg {
                const LsxRegistration* r;
                intptr_t a;
                std::int32_t rc;
            } reg{reinterpret_cast<const LsxRegistration*>(arg1), arg2, 0};
            // Registration runs under a trap, so an error raised by a service comes back as this
            // message's answer instead of leaving the procedure.
            const std::int32_t trapped = g_svc->trap(
                [](void* ctx) {
                    auto* r = static_cast<Reg*>(ctx);
                    r->rc = RegisterClientClasses(r->r, r->a, g_text);
                },
                &reg);
            rc = trapped != 0 ? trapped : reg.rc;
            return rc;
        }
        case LSX_MSG_END_INSTANCE:
#ifdef TEST_ADDIN
            // Done before the contexts go and while the services can still be called; the global
            // holder's destructor then finds nothing to drop.
            g_addin.menu.reset();
#endif
            end_context(reinterpret_cast<LsxInstance>(arg1));
            return 0;
        case LSX_MSG_ENTRY:
            if (arg2 == 1) return reinterpret_cast<intptr_t>(&MainEntryPoint);
            if (arg2 == 2) return reinterpret_cast<intptr_t>(&LSXClassControl);
            return 1;
        case LSX_MSG_READY:
            return 1;
        case LSX_MSG_CLASS_COUNT:
            // Counts kContextClass as well as kClass, matching the two indexes that
            // LSX_MSG_CLASS_NUMBER accepts, although RegisterClientClasses registers only kClass.
            return 2;
        case LSX_MSG_CLASS_NUMBER:
            return arg1 >= 0 && arg1 < 2 ? kContextClass + arg1 : 1;
        case LSX_MSG_TEXT:
            // Cuts a longer text to 256 bytes and terminates it, so g_text stays a valid C string.
            std::snprintf(g_text, sizeof g_text, "%s", reinterpret_cast<const char*>(arg1));
            return 0;
        default:
            return -1;
    }
}

#ifdef TEST_ADDIN
// The window hook switches the host script calls: on answers 0 the first
// time and 1 after that, off answers 0 while the hook is on and 1 else.
// Each call is appended to the file CVN123_TEST_HOOK_LOG names, if any.
int g_hook_on = 0;

// Opens and closes the file for each line, so the log is complete after each call and can be read
// while the library is still loaded.
void log_hook(const char* line) {
    const char* path = std::getenv("CVN123_TEST_HOOK_LOG");
    if (path == nullptr) return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
}

EXT_EXPORT std::int32_t ExternCInitCvnHook() {
    log_hook("on");
    return g_hook_on++ == 0 ? 0 : 1;
}

EXT_EXPORT std::int32_t ExternCTermCvnHook() {
    log_hook("off");
    if (g_hook_on == 0) return 1;
    // Set to zero, not counted down: one off ends several ons. On, on, off, off answers 0, 1, 0,
    // 1.
    g_hook_on = 0;
    return 0;
}
#endif

// ---- macro functions ----

EXT_EXPORT std::int32_t mSetMenu(LsxObjectRef app) {
    // A reference with a zero word answers 0 before a service is called. The test is written out
    // because valid() exists only in the TEST_ADDIN build.
    if (app.class_word == 0 || app.object_word == 0) return 0;
    return product_get(app, 7, nullptr, 1);
}

EXT_EXPORT std::int32_t mRetrieve(LsxObjectRef, const char* sheet, const LsxRange* range, std::int16_t lock) {
    if (sheet == nullptr || range == nullptr) return -1;
    // Packs the arguments into decimal digits so a test can see each one arrive: "Sheet" with
    // range 1, 2, 3, 4 and lock 2 gives 251234. The digits stay separate only while the length and
    // range values are below ten.
    return static_cast<std::int32_t>(std::strlen(sheet)) * 10000 + range->first_row * 1000 +
           range->first_col * 100 + range->rows * 10 + range->cols + lock * 100000;
}

EXT_EXPORT std::int32_t mGetCurrency(LsxObjectRef, const char* sheet, char* text, std::int16_t size) {
    if (text == nullptr || size <= 0) return 1;
    // The size includes the terminator: with 6, "USD:Plan" is cut to "USD:P".
    std::snprintf(text, static_cast<std::size_t>(size), "USD:%s", sheet != nullptr ? sheet : "");
    return 0;
}

EXT_EXPORT std::int32_t mCell(LsxObjectRef, const char*, char* text, std::int16_t* kind, std::int16_t size,
                              const LsxMemberNames* names) {
    if (text == nullptr || kind == nullptr || names == nullptr || size <= 0) return 1;
    std::string joined;
    int count = 0;
    for (const std::uint16_t* n : names->names) {
        // Unused places may be null or empty. They add neither a separator nor to the count, so
        // names at places 0, 2 and 14 give three parts joined by two slashes.
        if (n == nullptr || n[0] == 0) continue;
        std::uint32_t len = 0;
        while (n[len] != 0) ++len;
        // Ends with each pass, so one name's string is released before the next is made, also on
        // the early return.
        StringHolder s;
        if (g_svc->string_from_wide(n, len, &s.s) != LSX_OK) return 2;
        if (!joined.empty()) joined += "/";
        joined += narrow(s.s);
        ++count;
    }
    std::snprintf(text, static_cast<std::size_t>(size), "%s", joined.c_str());
    *kind = 1;
    // The number of names found, even if the joined text was cut to fit the buffer.
    return count;
}

EXT_EXPORT std::int32_t mSetGlobalOptions(LsxObjectRef, std::int16_t v1, std::int16_t v2, std::int16_t v3,
                                          std::int16_t v4, std::int16_t v5, std::int16_t v6, std::int16_t v7,
                                          std::int16_t v8, std::int16_t v9, std::int16_t v10,
                                          std::int16_t v11) {
    const std::int16_t v[] = {v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11};
    std::int32_t sum = 0;
    // Weighting each value by its position makes most swapped arguments show. Eleven ones give 66;
    // with 7 in fifth place the sum is 66 - 5 + 35 = 96.
    for (int i = 0; i < 11; ++i) sum += (i + 1) * v[i];
    return sum;
}

EXT_EXPORT std::int32_t mGetSheetOptionInt(LsxObjectRef, const char*, std::int16_t item,
                                           std::int32_t* value) {
    // A null out pointer answers -1 and nothing is written. Otherwise the item times ten goes out,
    // 70 for item 7, and the answer is 0.
    if (value == nullptr) return -1;
    *value = item * 10;
    return 0;
}
