// The in-process script engine of the 1-2-3 host (libcvn123host): it loads
// extensions with dlopen, runs their message sequence, keeps their class
// registration and function declarations, creates engine objects through
// their class control procedures, calls their methods and declared
// functions, and serves them the engine's service table (traps, raises,
// posted errors, strings, numbers, registration). Every record an extension
// passes is checked, every string handed out is tracked until released,
// and failures can be scripted per service.
//
// One host is live at a time (the service table reaches it through one
// process-wide slot); the host belongs to the thread that made it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/lotus/engine.h"

#if defined(CVN123HOST_BUILDING)
#define CVN123HOST_EXPORT __attribute__((visibility("default")))
#else
#define CVN123HOST_EXPORT
#endif

namespace cvn::lotus {

// One message of the sequence as the engine sent it.
struct MessageRecord {
    std::int32_t message = 0;
    std::intptr_t arg1 = 0;
    std::intptr_t arg2 = 0;
    std::intptr_t answer = 0;
};

struct TypeEntry {
    std::uint16_t type = 0;
    std::uint16_t class_number = 0;
    bool operator==(const TypeEntry&) const = default;
};

struct PropertyInfo {
    std::uint32_t member_id = 0;
    std::uint16_t type = 0;
    std::uint32_t flags = 0;
    std::string name;
};

struct MethodInfo {
    std::uint32_t member_id = 0;
    std::vector<TypeEntry> types;
    std::uint32_t flags = 0;
    std::string name;
};

struct EventInfo {
    std::uint32_t member_id = 0;
    std::string name;
};

// A class registration as the extension passed it, texts in UTF-8.
struct ClassInfo {
    std::uint16_t class_number = 0;
    std::uint16_t parent = 0;
    std::uint32_t version = 0;
    std::string name;
    std::uint16_t record_name_form = 0;
    std::vector<PropertyInfo> properties;
    std::vector<MethodInfo> methods;
    std::vector<EventInfo> events;
    std::array<std::uint32_t, 3> tail{};
    // The service call's other arguments.
    std::uint16_t name_form = 0;
    std::string extension_text;
    std::string control_name;
    std::intptr_t argument = 0;
};

struct NameInfo {
    std::uint16_t id = 0;
    std::string text;
    bool operator==(const NameInfo&) const = default;
};

struct DeclarationInfo {
    std::uint16_t kind = 0;
    std::string extension_text;
    std::string name;
    std::vector<std::uint16_t> types;
    std::vector<NameInfo> names;
};

struct ExtensionInfo {
    std::string path;
    std::uint32_t version = 0;  // written at MainEntryPoint
    std::vector<MessageRecord> messages;
    std::vector<std::int32_t> class_numbers;  // from messages 6 and 7
    std::intptr_t registration_status = -1;   // message 2's answer
    std::vector<ClassInfo> classes;
    std::vector<DeclarationInfo> declarations;
};

struct PostedError {
    LsxInstance instance = nullptr;
    std::int32_t code = 0;
    std::string text;
};

// The services whose calls can be scripted to fail.
enum class Service {
    Trap,
    Raise,
    PostError,
    StringFromNarrow,
    StringFromWide,
    StringToNarrow,
    StringToWide,
    StringAddUse,
    StringRelease,
    TextToNumber,
    RegisterClass,
    DeclareFunction,
    DefaultHandler,
    ProductControl
};
CVN123HOST_EXPORT std::string_view service_name(Service s);

// An argument of a method or function call.
struct Arg {
    enum class Kind {
        Missing,  // left out (methods)
        Integer,  // 16-bit, or the integer argument of a function
        Long,
        Double,
        Text,  // methods: a new string; functions: narrow text
        Null,  // a null pointer (text, range or out argument of a function)
        Object,
        Range,
        Names,    // mCell's fifteen UTF-16 texts
        Options,  // fifteen 16-bit option values
        OutText,  // a buffer of capacity bytes the function writes
        OutInt    // a number the function writes
    };
    Kind kind = Kind::Missing;
    std::int64_t i = 0;
    double d = 0;
    std::string text;
    LsxObjectRef ref{};
    std::uint16_t class_number = 0;
    LsxRange range{};
    std::array<std::u16string, LSX_MEMBER_NAMES> names{};
    std::array<std::int16_t, LSX_SHEET_OPTION_VALUES> options{};
    std::size_t capacity = 0;

    static Arg missing() { return {}; }
    static Arg integer(std::int64_t v) {
        Arg a;
        a.kind = Kind::Integer;
        a.i = v;
        return a;
    }
    static Arg long_of(std::int32_t v) {
        Arg a;
        a.kind = Kind::Long;
        a.i = v;
        return a;
    }
    static Arg number(double v) {
        Arg a;
        a.kind = Kind::Double;
        a.d = v;
        return a;
    }
    static Arg str(std::string_view s) {
        Arg a;
        a.kind = Kind::Text;
        a.text = std::string(s);
        return a;
    }
    static Arg null() {
        Arg a;
        a.kind = Kind::Null;
        return a;
    }
    static Arg object(LsxObjectRef r, std::uint16_t class_number = 0) {
        Arg a;
        a.kind = Kind::Object;
        a.ref = r;
        a.class_number = class_number;
        return a;
    }
    static Arg range_of(std::int32_t first_row, std::int32_t first_col, std::int32_t rows,
                        std::int32_t cols) {
        Arg a;
        a.kind = Kind::Range;
        a.range = {first_row, first_col, rows, cols};
        return a;
    }
    static Arg member_names(std::array<std::u16string, LSX_MEMBER_NAMES> n) {
        Arg a;
        a.kind = Kind::Names;
        a.names = std::move(n);
        return a;
    }
    static Arg option_values(std::array<std::int16_t, LSX_SHEET_OPTION_VALUES> v) {
        Arg a;
        a.kind = Kind::Options;
        a.options = v;
        return a;
    }
    static Arg out_text(std::size_t capacity) {
        Arg a;
        a.kind = Kind::OutText;
        a.capacity = capacity;
        return a;
    }
    static Arg out_int() {
        Arg a;
        a.kind = Kind::OutInt;
        return a;
    }
};

// A value an extension gave back (a method's result, a property).
struct Value {
    std::uint16_t type = LSX_T_EMPTY;
    std::int64_t i = 0;  // integer, long and boolean
    double d = 0;
    std::string text;  // a string's text
    LsxObjectRef ref{};
    std::string show() const;  // "empty", "int 5", "text \"x\"", "object 3:7" ...
};

struct MemberResult {
    bool sent = false;        // the class message reached the extension
    std::int32_t status = 0;  // its answer (low 16 bits)
    Value result;             // the record's result entry
    std::string error;        // why it was not sent
};

struct OutValue {
    std::string text;  // an out text, up to its NUL
    std::int64_t number = 0;
};

struct FunctionResult {
    bool ok = false;  // the function ran
    std::int32_t value = 0;
    std::vector<OutValue> outs;  // one per out argument, in order
    std::string error;           // why it did not run
};

// A product class: the engine calls the handler for each class message an
// extension sends to one of its objects (the object word in record.self).
using ProductHandler =
    std::function<std::int32_t(std::int32_t message, LsxClassControlRecord& record, LsxMemberCall* call)>;

struct SwitchCall {
    std::string module;
    std::string function;
    void* argument = nullptr;
};

class CVN123HOST_EXPORT Host {
public:
    // Starts the engine. Throws std::logic_error when another host is live.
    Host();
    // Ends every engine instance (message 3) and unloads the extensions.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const LsxServices* services() const;

    // ---- extensions ----
    // Loads an extension by path and runs the message sequence: the entry
    // point, probes (message 0) of 1 to 7 and 11, then 1, 11 with the
    // extension text, 2 with a registration record, 4 (entries 1 and 2),
    // 5, 6 and 7 for each class index. Answers the extension's id (from 1),
    // or 0 when it cannot be loaded or lacks its entry points (recorded).
    int load(const std::string& path, std::string_view extension_text = "cvnlotus");
    const ExtensionInfo* extension(int id) const;
    // An export by name; decorated names ("_LSXMsgProc@12") are found under
    // their plain names through the engine's table. Null (recorded) when
    // the extension lacks it.
    void* resolve(int id, std::string_view name);
    void* find_session(int id, LsxInstance instance, std::int32_t kind);
    std::optional<std::int16_t> to_boolean(int id, const LsxArg* value);

    // ---- engine instances ----
    LsxInstance new_instance();
    // Sends message 3 to every extension and forgets the instance's objects.
    bool end_instance(LsxInstance instance);

    // ---- objects ----
    // Creates an object of a registered class by name (message 257 with
    // LSX_CLASS_ID_BASE + its number); answers its object word, or 0 with
    // the answer in status.
    std::uint32_t create_object(LsxInstance instance, int id, std::string_view class_name,
                                std::int32_t* status = nullptr);
    // The same with any class identifier.
    std::uint32_t create_object_with_id(LsxInstance instance, int id, std::uint32_t class_id,
                                        std::int32_t* status = nullptr);
    LsxObjectRef reference(std::uint32_t object) const;  // {0, 0} when unknown
    void* object_of(std::uint32_t object) const;         // the record's first field
    bool object_alive(std::uint32_t object) const;
    // Class messages 261, 262 and 258; another message with an argument.
    MemberResult add_use(std::uint32_t object);
    MemberResult drop_use(std::uint32_t object);
    MemberResult delete_object(std::uint32_t object);
    MemberResult class_message(std::uint32_t object, std::int32_t message, void* argument);
    // Properties and methods by name (from the class registration) or id.
    MemberResult get(std::uint32_t object, std::string_view property);
    MemberResult put(std::uint32_t object, std::string_view property, const Arg& value);
    MemberResult call_method(std::uint32_t object, std::string_view method, const std::vector<Arg>& args);
    MemberResult member(std::uint32_t object, std::int32_t message, std::uint32_t member_id,
                        const std::vector<Arg>& args);

    // ---- declared functions ----
    // Calls a declared macro function by name with its C signature. A name
    // never declared, one the extension does not export or arguments that
    // do not fit the signature are recorded failures; nothing is called.
    FunctionResult call(int id, std::string_view function, const std::vector<Arg>& args);

    // ---- product objects ----
    std::uint32_t add_product_class(ProductHandler handler);  // answers its class word
    LsxObjectRef product_object(std::uint32_t class_word, std::uint32_t object_word) const;

    // ---- strings ----
    LsxString make_string(std::string_view text);  // one use, the test's own
    std::optional<std::string> string_text(LsxString s) const;
    std::optional<int> string_uses(LsxString s) const;
    // Strings with uses left: "7 (1 use): text"; empty after a balanced run.
    std::vector<std::string> leftover_strings() const;

    // ---- what tests read ----
    std::vector<std::string> log() const;  // every message, service call and refusal in order
    void clear_log();
    std::vector<PostedError> posted_errors() const;
    std::vector<std::string> errors() const;  // refusals and failures
    void clear_errors();
    int trap_depth() const;

    // ---- scripted failures (counted from now, 1-based) ----
    // The k-th call of a service raises code (raise) or answers code.
    void fail_service(Service s, int k, std::int32_t code, bool raise);
    // The n-th function declaration answers status.
    void refuse_declaration(int n, std::int32_t status);
    // The next class registration answers status.
    void refuse_class_registration(std::int32_t status);

    // Runs a line script over the same verbs; answers the output of its
    // reading verbs, or throws std::invalid_argument naming the bad line.
    //   load PATH [TEXT]          -> "extension N"
    //   instance                  -> "instance N"
    //   end N
    //   create N CLASS [EXT]      -> "object W" (instance N)
    //   method W NAME ARG...      -> "status S result V"
    //   get W NAME | put W NAME ARG
    //   release W | delete W
    //   call NAME ARG...          -> "result R [out ...]" (extension 1)
    //   log | errors | posted | strings
    // Arguments: 5 (integer), 5L, 2.5, "text", null, -, obj:W, range:r,c,n,m,
    // out:N (text buffer), outint, ref:C:O (an object reference).
    std::string run_script(std::string_view script);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Calls of the fake recalculation switch modules, in order, process-wide.
CVN123HOST_EXPORT std::vector<SwitchCall> switch_calls();
CVN123HOST_EXPORT void clear_switch_calls();

}  // namespace cvn::lotus

// Called by the fake recalculation switch modules to log a call.
extern "C" CVN123HOST_EXPORT void Cvn123RecordSwitchCall(const char* module, const char* function,
                                                         void* argument);
