// CvbInit: the Basic init record read field by field, the caller
// identification record, CvnInit with the instance's handle number as its
// user context, then the message stack.
#include "instance_start.hpp"

#include <array>
#include <optional>
#include <string>

#include "conventions.hpp"
#include "cvn/api_testing.hpp"
#include "cvn/basic_handles.hpp"
#include "cvn/byte_codec.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnapi_instance.h"
#include "message_stack.hpp"

namespace cvn::basic {

namespace {

// Basic init record, 370 bytes:
//   off size field
//     0    4 API version
//     4    2 maximum contexts
//     6  120 local path
//   126  120 message database path
//   246  120 help file path
//   366    2 message stack wanted
//   368    2 message stack capacity
constexpr std::size_t kInitRecordSize = 370;
constexpr std::size_t kPathWidth = 120;

struct BasicInit {
    std::uint32_t api_version = 0;
    std::uint16_t max_contexts = 0;
    std::optional<std::string> local_path;
    std::optional<std::string> message_db_path;
    std::optional<std::string> help_file;
    bool stack_wanted = false;
    std::uint16_t stack_capacity = 0;
};

// A path field whose first byte is NUL is absent; any other becomes a text
// of at most 120 characters without its trailing blanks.
std::optional<std::string> path_field(ByteReader& r) {
    const std::span<const std::uint8_t> field = r.take(kPathWidth);
    if (field.empty() || field[0] == 0) return std::nullopt;
    return fixed_field(field.data(), kPathWidth);
}

BasicInit read_record(const std::uint8_t* record) {
    BasicInit in;
    if (record == nullptr) return in;
    ByteReader r(record, kInitRecordSize);
    in.api_version = r.u32();
    in.max_contexts = r.u16();
    in.local_path = path_field(r);
    in.message_db_path = path_field(r);
    in.help_file = path_field(r);
    in.stack_wanted = r.u16() != 0;
    in.stack_capacity = r.u16();
    return in;
}

// Caller identification record, 14 bytes: u16 marker, u32 binding mark,
// u32 always 0, u32 check value. The client API marks an instance started
// with the agreed marker and check value as privileged.
constexpr std::uint32_t kBindingMark = 0x00424153u;  // "SAB" read little-endian: the Basic binding

std::array<std::uint8_t, 14> caller_record() {
    const cvn::api::CallerPair pair = cvn::api::caller_pair();
    ByteWriter w;
    (void)w.u16(pair.marker);
    (void)w.u32(kBindingMark);
    (void)w.u32(0);
    (void)w.u32(pair.check);
    std::array<std::uint8_t, 14> out{};
    std::copy(w.bytes().begin(), w.bytes().end(), out.begin());
    return out;
}

constexpr std::uint16_t kErrorLevel = 4;  // the message level Error

// Why a Basic program stops where the client API started with its client id
// file's warning, and what to change; the reason follows.
constexpr const char* kClientIdStops =
    "CvbInit failed: a Basic program does not go on without its client id file Corvane.id. Mend what stops "
    "it in the settings folder (WINDIR, else ~/.corvane), start the program again, and end this instance "
    "with CvbTerm. Reason: ";

// The same with the reason: what keeps the file from being had, in the
// settings folder rule's own words (the ones the client API and the grid
// give); for a folder that can be used and written, the folder and that
// the file must be written there. "" when the words cannot be built.
std::string client_id_stops() noexcept {
    try {
        const cvn::sys::UserFolder folder = cvn::sys::windows_folder();
        std::string why = cvn::sys::folder_write_problem(folder);
        if (why.empty())
            why = "[" + cvn::sys::map_path(folder.path) +
                  "] the folder is yours and can be written; Corvane.id must be written there and needs free "
                  "space (the client API's message 1030018 on this stack says what failed)";
        return kClientIdStops + why;
    } catch (...) {
        return {};
    }
}

}  // namespace

Status start_instance(const std::uint8_t* record, std::int32_t* handle, const InitAllocators& allocators) {
    if (handle == nullptr) return Status(CVNAPI_MISSING_ARG);
    const BasicInit in = read_record(record);
    const std::array<std::uint8_t, 14> caller = caller_record();

    CvnInitRec init{};
    init.api_version = in.api_version;
    init.max_contexts = in.max_contexts;
    init.local_path = in.local_path ? in.local_path->c_str() : nullptr;
    init.message_db_path = in.message_db_path ? in.message_db_path->c_str() : nullptr;
    init.help_file = in.help_file ? in.help_file->c_str() : nullptr;
    init.alloc_fn = allocators.alloc;
    init.realloc_fn = allocators.realloc;
    init.free_fn = allocators.free;
    if (in.stack_wanted) init.message_fn = &message_stack_callback;
    init.reserved = caller.data();

    // The callback finds the instance through this number, which stands for
    // nothing until the instance exists: what CvnInit reports before then
    // is held here.
    const std::uint32_t number = cvn::api::reserve_instance_number();
    if (number == 0) return Status(CVNSD_NO_MEMORY);
    init.user_context = number;

    HeldMessages held;
    CVN_HINSTANCE instance = nullptr;
    const std::int32_t rc = CvnInit(&init, &instance);
    if (instance == nullptr) {
        cvn::api::release_instance_number(number);
        return Status(rc != 0 ? rc : CVNSD_NOT_SUPPORTED);
    }
    if (!cvn::api::bind_instance_number(number, instance)) {
        (void)CvnTerm(instance);
        return Status(CVNSD_NO_MEMORY);
    }

    Status result(rc);
    instance->message_stack = nullptr;
    instance->message_count = 0;
    instance->message_capacity = 0;
    if (in.stack_wanted) {
        if (Status s = install_stack(*instance, in.stack_capacity); !s.ok()) result = s;
    }
    // A start that delivers an instance but fails (the client id file could
    // not be made) is told on the stack: why, in the client API's words,
    // then that the program stops and what to change.
    if (rc != 0 && in.stack_wanted) {
        for (const HeldMessages::Message& m : held.messages())
            (void)message_stack_callback(number, m.number, m.level, m.header.c_str(), m.text.c_str());
        if (rc == CVNAPI_CLIENT_ID_FILE) {
            const std::string words = client_id_stops();
            (void)message_stack_callback(
                number, CVNAPI_CLIENT_ID_FILE, kErrorLevel, "CvbInit",
                words.empty() ? "CvbInit failed: a Basic program does not go on without its client id file "
                                "Corvane.id (the client API's message 1030018 on this stack says why)"
                              : words.c_str());
        }
    }
    *handle = static_cast<std::int32_t>(number);
    return result;
}

}  // namespace cvn::basic
