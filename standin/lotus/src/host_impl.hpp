// The engine's inner state and what its source files share: extensions,
// engine instances, engine objects, the string table, product classes,
// scripted failures and the logs tests read.
#pragma once

#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cvn/lotus/host.hpp"
#include "cvn/ole/ole.hpp"

struct LsxEngineInstance {
    std::uint32_t id = 0;
    bool alive = true;
};

namespace cvn::lotus {

// Runs a call into an extension's code (or the engine's own bookkeeping
// around it): false when an exception left it. The engine records such an
// escape as a refusal instead of letting it cross into the test.
template <class Call>
bool returned_normally(Call&& call) noexcept {
    try {
        call();
        return true;
    } catch (...) {
        return false;
    }
}

// The most entries the engine believes in one list an extension passes.
inline constexpr std::size_t kMaxListEntries = 4096;
// The longest text the engine reads from an extension.
inline constexpr std::size_t kMaxText = 1u << 20;

struct Extension {
    int id = 0;
    void* handle = nullptr;
    LsxMessageProc message_proc = nullptr;
    LsxClassControlProc control = nullptr;
    ExtensionInfo info;
};

struct EngineObject {
    std::uint32_t word = 0;
    LsxInstance instance = nullptr;
    int extension = 0;
    std::uint16_t class_number = 0;
    std::unique_ptr<LsxClassControlRecord> record;
    bool alive = true;
};

struct StringData {
    std::u16string text;
    int uses = 0;
};

struct ScriptedFailure {
    Service service;
    int k = 0;
    std::int32_t code = 0;
    bool raise = false;
};

Host::Impl* live_host();

// Checks and readers for what extensions pass.
bool type_known(std::uint16_t type);
// A NUL-terminated text of at most kMaxText bytes; nullopt when null or unterminated.
std::optional<std::string> read_text(const char* text);
// A NUL-terminated UTF-16 text, as UTF-8; nullopt when null, unterminated or invalid.
std::optional<std::string> read_wide_text(const std::uint16_t* text);
bool iequal(std::string_view a, std::string_view b);
// A plain decimal number: optional sign, digits, optional fraction and exponent.
std::optional<double> parse_decimal(std::string_view text);

struct __attribute__((visibility("hidden"))) Host::Impl {
    Impl();
    ~Impl();

    LsxServices services{};

    std::vector<std::unique_ptr<Extension>> extensions;
    std::vector<std::unique_ptr<LsxEngineInstance>> instances;
    std::map<std::uint32_t, EngineObject> objects;
    std::uint32_t next_object = 1;

    // registration in progress (message 2)
    const LsxRegistration* registration = nullptr;
    Extension* registering = nullptr;
    std::intptr_t registration_argument = 0;

    // strings
    std::map<LsxString, StringData> strings;
    std::set<LsxString> released;
    LsxString next_string = 1;

    // product classes
    std::map<std::uint32_t, ProductHandler> product_classes;
    std::uint32_t next_product_class = 1;

    // traps
    int trap_depth = 0;

    // scripted failures
    std::vector<ScriptedFailure> scripted;
    std::map<Service, int> seen;
    std::optional<int> refuse_declaration_at;
    std::int32_t refuse_declaration_status = 0;
    int declarations_seen = 0;
    std::optional<std::int32_t> refuse_class_status;

    // what tests read
    // The log: lines one after another in blocks of about a megabyte, with
    // where each line ends. A line costs no block of its own (the engine
    // notes every trap and product message), a full block is never copied,
    // and a cleared log keeps its blocks for the lines that follow.
    struct LogBlock {
        std::string text;
        std::vector<std::uint32_t> ends;
    };
    static constexpr std::size_t kLogBlockBytes = std::size_t{1} << 20;
    std::vector<LogBlock> log_blocks;
    std::size_t log_block = 0;  // the block being filled
    std::string log_line;       // the line being put together
    std::vector<std::string> errors;
    std::vector<PostedError> posted;

    // One log line from its parts: texts and integers.
    template <class... Parts>
    void note(const Parts&... parts) {
        log_line.clear();
        (append_to_line(parts), ...);
        if (log_blocks.empty()) log_blocks.emplace_back().text.reserve(kLogBlockBytes);
        if (log_blocks[log_block].text.size() + log_line.size() > kLogBlockBytes &&
            !log_blocks[log_block].text.empty()) {
            if (++log_block == log_blocks.size()) log_blocks.emplace_back().text.reserve(kLogBlockBytes);
        }
        LogBlock& b = log_blocks[log_block];
        b.text += log_line;
        b.ends.push_back(static_cast<std::uint32_t>(b.text.size()));
    }
    std::vector<std::string> log_lines() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < log_blocks.size() && i <= log_block; ++i) {
            std::size_t from = 0;
            for (const std::uint32_t end : log_blocks[i].ends) {
                out.emplace_back(log_blocks[i].text, from, end - from);
                from = end;
            }
        }
        return out;
    }
    void clear_log() {
        for (LogBlock& b : log_blocks) {
            b.text.clear();
            b.ends.clear();
        }
        log_block = 0;
    }
    void refuse(std::string why) {
        note("refused: ", why);
        errors.push_back(std::move(why));
    }
    void append_to_line(std::string_view text) { log_line.append(text); }
    template <class Number, std::enable_if_t<std::is_integral_v<Number>, int> = 0>
    void append_to_line(Number n) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        log_line.append(digits, end);
    }

    Extension* extension(int id);
    bool instance_live(LsxInstance instance) const;
    EngineObject* object(std::uint32_t word);

    // services (services.cpp)
    void install_services();
    // Counts a call of s; a scripted failure answers its status, or raises
    // (throws LsxRaise inside a trap; outside one it is recorded and
    // answered as LSX_ERR_NO_TRAP).
    std::optional<std::int32_t> scripted_answer(Service s);
    std::int32_t raise_code(std::int32_t code, std::string_view origin);

    // strings (strings.cpp)
    LsxString new_string(std::u16string text);
    StringData* string_data(LsxString s, std::string_view use);
    std::int32_t release_string(LsxString s);

    // extensions (extension.cpp)
    int load(const std::string& path, std::string_view text);
    std::intptr_t send(Extension& e, std::int32_t message, std::intptr_t arg1, std::intptr_t arg2);
    void* resolve(Extension& e, std::string_view name);
    void end_instance(LsxInstance instance);
    void unload(Extension& e);

    // registration (registration.cpp)
    std::int32_t register_class(const LsxRegistration* reg, const LsxClassRecord* rec, std::uint16_t form,
                                const char* text, const char* control_name, std::intptr_t argument);
    std::int32_t declare_function(const LsxRegistration* reg, std::uint16_t kind, const char* text,
                                  const LsxFunctionDecl* decl, const LsxNameEntry* names,
                                  std::uint16_t name_count);

    // objects (objects.cpp)
    std::uint32_t create(LsxInstance instance, int id, std::uint32_t class_id, std::int32_t* status);
    MemberResult send_class(std::uint32_t word, std::int32_t message, void* argument);
    MemberResult member(std::uint32_t word, std::int32_t message, std::uint32_t member_id,
                        const std::vector<Arg>& args);
    const ClassInfo* class_of(const EngineObject& o) const;
    std::optional<Value> read_value(const LsxArg& a, std::string_view what);

    // product objects (objects.cpp)
    std::int32_t product_message(LsxInstance instance, std::int32_t message, LsxClassControlRecord* record,
                                 void* argument);

    // declared functions (functions.cpp)
    FunctionResult call(int id, std::string_view name, const std::vector<Arg>& args);
};

}  // namespace cvn::lotus
