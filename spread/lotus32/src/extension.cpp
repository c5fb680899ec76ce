// The extension's entry points: MainEntryPoint, the message procedure with
// its table, and the registration of class Ruradurizi and the thirty macro
// functions.
#include <array>
#include <cstring>

#include "addin.hpp"
#include "cvn/lotus/engine.h"
#include "cvnlotus.h"
#include "engine_guard.hpp"
#include "layer.hpp"

namespace cvn::lotus32 {

namespace {

// Connects the script engine to the add-in through three guarded entry points. MainEntryPoint
// stores the engine's services in the shared extension state and hands back LSXMsgProc, which then
// answers the engine's messages. A text message fills the shared text that a later register
// message passes on, so the text has to arrive first. Registration builds a class record from the
// constant tables, registers it, then declares the macro functions one by one.
// RegisterClientClasses reaches the same registration directly, with its own text and without that
// shared state.
constexpr std::uint16_t kClassVersion = 100;
constexpr std::uint16_t kNarrowNames = 3;

// The engine's messages.
enum : std::int32_t {
    kProbe = 0,
    kVersion = 1,
    kRegister = 2,
    kEndInstance = 3,
    kEntry = 4,
    kReady = 5,
    kClassCount = 6,
    kClassNumber = 7,
    kText = 11,
    kExtended = 4096,
};

// Names by id, handed to the engine with each declaration.
constexpr LsxNameEntry kNameTable[] = {
    {kAddinClass, "Ruradurizi"},
    {kMemberName, "Name"},
    {kMemberNew, "New"},
    {kMemberClose, "Close"},
    {kMemberPostError, "Cvnposterror"},
    {kMemberDeletemenu, "Deletemenu"},
    {kMemberDispatch, "Cvndispatch"},
    {kMemberGetmenu, "Getmenu"},
};
constexpr std::uint16_t kNameCount = sizeof kNameTable / sizeof kNameTable[0];

}  // namespace

// The buffer is cleared before the search, so an unknown id gives length 0 and an empty string,
// never old bytes.
std::size_t lookup_name(std::uint16_t id, char (&buffer)[kNameBuffer]) {
    std::memset(buffer, 0, sizeof buffer);
    for (const LsxNameEntry& e : kNameTable) {
        if (e.id != id) continue;
        // Leaves at least one byte of the cleared buffer untouched, which terminates a name that
        // had to be cut. "Name" gives 4.
        const std::size_t n = std::min(std::strlen(e.text), kNameBuffer - 1);
        std::memcpy(buffer, e.text, n);
        return n;
    }
    return 0;
}

namespace {

// The class version by class number; every class answers 100.
std::uint32_t class_version(std::uint16_t) {
    return kClassVersion;
}

constexpr std::uint16_t kObjectOfClass = 0x8209;
constexpr LsxTypeEntry kNewTypes[] = {{kObjectOfClass, kAddinClass}};
constexpr LsxTypeEntry kCloseTypes[] = {{10, 0}};
// Shared by Cvnposterror and Deletemenu; changing an entry changes both declarations.
constexpr LsxTypeEntry kOneObject[] = {{10, 0}, {kObjectOfClass, 0}};
constexpr LsxTypeEntry kDispatchTypes[] = {{10, 0}, {kObjectOfClass, 0}, {0x80, 0}, {0x80, 0}};
constexpr LsxTypeEntry kGetmenuTypes[] = {{10, 0}, {kObjectOfClass, 0}, {0, 0}};

// One row per method of the class; register_classes adds the name it looks up by id and turns the
// row into an LsxMethodDesc.
struct MethodSpec {
    std::uint32_t id;
    // Must equal the length of the array behind types, since the pointer carries no length:
    // kDispatchTypes has four entries, so its row says 4.
    std::uint16_t count;
    const LsxTypeEntry* types;
    std::uint32_t flags;
};
// Each id here also needs a row in kNameTable; otherwise lookup_name leaves the method with an
// empty name.
constexpr MethodSpec kMethods[] = {
    {kMemberNew, 1, kNewTypes, 0x30},           {kMemberClose, 1, kCloseTypes, 0x20},
    {kMemberPostError, 2, kOneObject, 0x20},    {kMemberDeletemenu, 2, kOneObject, 0x20},
    {kMemberDispatch, 4, kDispatchTypes, 0x20}, {kMemberGetmenu, 3, kGetmenuTypes, 0x20},
};

// The macro functions: the application's type word, then the arguments'.
constexpr std::uint16_t kAppSheet[] = {2049, 8};
constexpr std::uint16_t kCell[] = {2049, 8, 2054, 2054, 8, 2050};
constexpr std::uint16_t kGetCurrency[] = {2049, 8, 2054, 2054};
constexpr std::uint16_t kSheetText[] = {2049, 8, 2054};
// Shared by mRetrieve, mKeepOnly, mRemoveOnly and mZoomOut, so a changed word alters all four
// signatures.
constexpr std::uint16_t kRangeFlag[] = {2049, 8, 2054, 8};
constexpr std::uint16_t kMemberInfo[] = {2049, 8, 2054, 2054, 2049, 2049};
constexpr std::uint16_t kDataPoint[] = {2049, 8, 2054, 8, 8, 2049};
constexpr std::uint16_t kStyleInt[] = {2049, 8, 2054, 2049, 2049, 2054};
constexpr std::uint16_t kStyleStr[] = {2049, 8, 2054, 2049, 2049, 2054, 2054};
constexpr std::uint16_t kPivot[] = {2049, 8, 2054, 8, 8};
constexpr std::uint16_t kOptionStr[] = {2049, 8, 2054, 2049, 2054};
constexpr std::uint16_t kOptionInt[] = {2049, 8, 2054, 2049};
constexpr std::uint16_t kSheetOptions[] = {2049, 8, 2054, 2054, 2054};
constexpr std::uint16_t kGlobalOptions[] = {2049, 8,    2049, 2049, 2049, 2049,
                                            2049, 2049, 2049, 2049, 2049, 2049};
constexpr std::uint16_t kGlobalOption[] = {2049, 8, 2049};
constexpr std::uint16_t kCascade[] = {2049, 8, 2054, 8, 8, 2054, 2054, 2054, 2049, 2049, 2049, 2049};
constexpr std::uint16_t kCalculate[] = {2049, 8, 2054, 2054};
constexpr std::uint16_t kConnect[] = {2049, 8, 2054, 2054, 2054, 2054, 2054};
constexpr std::uint16_t kSetStyle[] = {2049, 8, 2054, 2049, 2054, 2049};

// N is deduced from the array, so the count cannot drift from the words: kCell gives 6. The result
// keeps a pointer to the array, which must therefore outlive it.
template <std::size_t N>
constexpr LsxFunctionDecl decl(const char* name, const std::uint16_t (&types)[N]) {
    return {name, static_cast<std::uint16_t>(N), types};
}

// The size is fixed at 30. An extra row does not compile, but a removed row leaves an empty
// declaration at the end that register_classes would still hand to the engine, so the size must
// change with the rows.
constexpr std::array<LsxFunctionDecl, 30> kDeclarations{{
    decl("mCell", kCell),
    decl("mSetMenu", kAppSheet),
    decl("mGetCurrency", kGetCurrency),
    decl("mSetCurrency", kSheetText),
    decl("mRetrieve", kRangeFlag),
    decl("mGetMemberInfo", kMemberInfo),
    decl("mGetDataPoint", kDataPoint),
    decl("mGetStyleInt", kStyleInt),
    decl("mGetStyleStr", kStyleStr),
    decl("mKeepOnly", kRangeFlag),
    decl("mRemoveOnly", kRangeFlag),
    decl("mZoomIn", kDataPoint),
    decl("mZoomOut", kRangeFlag),
    decl("mPivot", kPivot),
    decl("mRedizAroz", kSheetText),
    decl("mGetSheetOptionStr", kOptionStr),
    decl("mGetSheetOptionInt", kOptionInt),
    decl("mSetSheetOptions", kSheetOptions),
    decl("mSetSheetOpt", kOptionStr),
    decl("mGetGlobalOption", kAppSheet),
    decl("mSetGlobalOptions", kGlobalOptions),
    decl("mSetGlobalOption", kGlobalOption),
    decl("mCascade", kCascade),
    decl("mUnlock", kAppSheet),
    decl("mSend", kSheetText),
    decl("mCalculate", kCalculate),
    decl("mCancelCalc", kAppSheet),
    decl("mConnect", kConnect),
    decl("mDisconnect", kAppSheet),
    decl("mSetStyle", kSetStyle),
}};

// Carries the arguments in and the status out through the single context pointer that the trap
// passes to its callback.
struct RegisterCall {
    const LsxRegistration* registration;
    intptr_t argument;
    Status status;
};

// 0, 1 without a registration, or the engine's failing answer (its low 16
// bits, as the engine reads a registration's status).
Status register_classes(const LsxRegistration* registration, intptr_t argument, const char* text) {
    // The services come from the registration itself, not from the shared state, so this works
    // whichever entry point led here.
    if (registration == nullptr || registration->services == nullptr) return 1;
    const LsxServices& svc = *registration->services;
    // The record and the descriptors point into these local buffers, so the pointers hold only
    // until this function returns.
    char class_name[kNameBuffer];
    lookup_name(kAddinClass, class_name);
    char property_name[kNameBuffer];
    lookup_name(kMemberName, property_name);
    const LsxPropertyDesc property{kMemberName, 6, 0, 0x10000, property_name};
    char method_names[std::size(kMethods)][kNameBuffer];
    LsxMethodDesc methods[std::size(kMethods)];
    for (std::size_t i = 0; i < std::size(kMethods); ++i) {
        lookup_name(static_cast<std::uint16_t>(kMethods[i].id), method_names[i]);
        methods[i] = {kMethods[i].id,    kMethods[i].count, 0,
                      kMethods[i].types, kMethods[i].flags, method_names[i]};
    }
    LsxClassRecord record{};
    record.size = sizeof record;
    record.class_number = kAddinClass;
    record.parent = 0;
    record.version = class_version(kAddinClass);
    record.name = class_name;
    record.name_form = kNarrowNames;
    record.property_count = 1;
    record.properties = &property;
    record.method_count = static_cast<std::uint16_t>(std::size(kMethods));
    record.methods = methods;
    record.event_count = 0;
    record.events = nullptr;
    record.tail[0] = 0;
    record.tail[1] = 0;
    record.tail[2] = 1;
    // The class goes first; if the engine refuses it, no macro function is declared.
    const std::int32_t status =
        svc.register_class(registration, &record, kNarrowNames, text, "LSXClassControl", argument);
    // Keeps the low 16 bits with their sign, so 65535 comes back as -1.
    if (status != 0) return static_cast<std::int16_t>(status);
    for (const LsxFunctionDecl& d : kDeclarations) {
        const Status rc =
            svc.declare_function(registration, LSX_DECLARE_FUNCTION, text, &d, kNameTable, kNameCount);
        // Stops at the first refusal. The class and the functions declared before it are not
        // withdrawn here.
        if (!rc.ok()) return static_cast<std::int16_t>(rc.code());
    }
    return 0;
}

// What an entry point answers for anything thrown.
constexpr cvn::GuardCodes kEntryCodes{1, 1};

// The message procedure's answer to one message.
intptr_t message_answer(std::int32_t message, intptr_t arg1, intptr_t arg2) {
    Extension& x = extension();
    switch (message) {
        case kProbe:
            // Answers 0 for 0 to 5, 11 and 4096, and 2 for the rest, so 6 and 7 give 2 although
            // the switch has cases for them.
            return (arg1 >= 0 && arg1 <= 5) || arg1 == kText || arg1 == kExtended ? 0 : 2;
        case kVersion:
            if (arg1 != 0) reinterpret_cast<LsxEntryRecord*>(arg1)->version = kInterfaceVersion;
            return 0;
        case kRegister: {
            // The trap is reached through the services MainEntryPoint stored; without them
            // registration cannot run.
            if (x.services == nullptr) return 1;
            RegisterCall call{reinterpret_cast<const LsxRegistration*>(arg1), arg2, 0};
            // The lambda captures nothing, so it converts to a plain function pointer; its data
            // travels in call.
            const std::int32_t trapped = x.services->trap(
                [](void* context) {
                    auto* c = static_cast<RegisterCall*>(context);
                    c->status = register_classes(c->registration, c->argument, extension().text);
                },
                &call);
            // The trap's code takes precedence: if the callback was cut short, call.status still
            // holds its initial 0 and would read as success.
            return trapped != 0 ? trapped : call.status.code();
        }
        case kEndInstance:
            delete_context(reinterpret_cast<LsxInstance>(arg1));
            return 0;
        case kEntry:
            if (arg2 == 1) return reinterpret_cast<intptr_t>(&MainEntryPoint);
            if (arg2 == 2) return reinterpret_cast<intptr_t>(&LSXClassControl);
            return 1;
        case kReady:
            return 1;
        case kClassCount:
            return 2;
        case kClassNumber:
            // Maps index 0 to kContextClass and index 1 to the number after it, matching the count
            // of two above.
            return arg1 == 0 || arg1 == 1 ? kContextClass + arg1 : 1;
        case 8:
        case 9:
        case 10:
        case kExtended:
            return -1;
        case kText: {
            const char* text = reinterpret_cast<const char*>(arg1);
            // Clearing first means a null text leaves an empty string, and the copy below, one
            // byte short of the buffer, stays terminated.
            std::memset(x.text, 0, sizeof x.text);
            if (text != nullptr) std::strncpy(x.text, text, sizeof x.text - 1);
            return 0;
        }
        default:
            return -1;
    }
}

}  // namespace

}  // namespace cvn::lotus32

using cvn::Status;
using namespace cvn::lotus32;

extern "C" LsxEntryRecord* MainEntryPoint(LsxEntryRecord* record, void*) {
    // Anything thrown leaves no entry record: the extension does not start.
    LsxEntryRecord* answer = nullptr;
    (void)engine_guarded(kEntryCodes, [&]() -> Status {
        // Without its layer the extension does not start, as a library
        // whose linked imports cannot be resolved does not load.
        if (record == nullptr || !layer_bound()) return 1;
        extension().services = record->services;
        record->version = kInterfaceVersion;
        record->message_proc = &LSXMsgProc;
        // Set last, so an early return or a caught exception leaves the null answer. The guard's
        // status can then be dropped.
        answer = record;
        return Status();
    });
    return answer;
}

// The answer leaves through a captured variable, because kEntry returns an address that may not
// fit the guard's 32-bit status.
extern "C" intptr_t LSXMsgProc(std::int32_t message, intptr_t arg1, intptr_t arg2) {
    intptr_t answer = 0;
    const std::int32_t rc = engine_guarded(kEntryCodes, [&]() -> Status {
        answer = message_answer(message, arg1, arg2);
        return Status();
    });
    // The body itself reports success, so a nonzero rc means something was thrown, and it replaces
    // the answer.
    return rc != 0 ? rc : answer;
}

extern "C" std::int16_t RegisterClientClasses(const LsxRegistration* registration, intptr_t argument,
                                              const char* extension_text) {
    // The narrowing loses nothing: register_classes yields 0, 1 or a value already cut to 16 bits,
    // and the guard's codes are 1.
    return static_cast<std::int16_t>(engine_guarded(
        kEntryCodes, [&] { return register_classes(registration, argument, extension_text); }));
}
