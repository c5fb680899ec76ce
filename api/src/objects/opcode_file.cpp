// The opcode file container: creating, opening and closing opcode files,
// writing and reading the object header and the frame of every record,
// moving through the file, and the two text stream calls of the member text
// reader. The container knows nothing of what the records hold.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvn/byte_codec.hpp"
#include "cvn/save_target.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnapi_opcode.h"
#include "cvnsys_file.h"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint8_t kStart[8] = {'Q', 'Z', 'T', 'M', '1', 0, 1, 1};
constexpr std::uint16_t kHeaderOpcode = 100;
constexpr std::uint16_t kHeaderVersion = 1;
// The file type, the four length fields and the header value.
constexpr std::uint32_t kHeaderFixedBytes = 14;
// The system layer moves at most this much per call.
constexpr std::uint32_t kPortion = 32760;

// The status pair a call hands the system layer: the context's when one was
// checked, else one of the call's own that nobody reads.
struct FileCall {
    CvnSdStatus own{};
    CvnSdStatus* pair = &own;

    // The error number of the last failed system call.
    std::int32_t error() const noexcept {
        return pair->syserr != 0 ? static_cast<std::int32_t>(pair->syserr) : EIO;
    }
};

// The context check of the checked calls; NULL passes.
Status check(CvnContextRec* handle, const char* function, FileCall& call) noexcept {
    if (handle == nullptr) return Status();
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, function); !s.ok())
        return s;
    if (ctx->session->status_pair != nullptr) call.pair = ctx->session->status_pair;
    return Status();
}

std::int32_t write_all(FileCall& call, std::int32_t file, const void* data, std::uint32_t count) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        const std::uint32_t portion = count < kPortion ? count : kPortion;
        std::int32_t put = 0;
        if (CvnSdFileWrite(call.pair, file, p, portion, &put) != 0) return call.error();
        // A portion that wrote nothing would loop for ever.
        if (put <= 0) return EIO;
        p += put;
        count -= static_cast<std::uint32_t>(put);
    }
    return 0;
}

std::int32_t read_all(FileCall& call, std::int32_t file, void* buffer, std::uint32_t count) noexcept {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const std::uint32_t portion = count < kPortion ? count : kPortion;
        std::int32_t got = 0;
        if (CvnSdFileRead(call.pair, file, p, portion, &got) != 0) return call.error();
        if (got <= 0) return CVN_OPCODE_SHORT_FILE;
        p += got;
        count -= static_cast<std::uint32_t>(got);
    }
    return 0;
}

std::int32_t write_bytes(FileCall& call, std::int32_t file, const ByteWriter& w) noexcept {
    return write_all(call, file, w.bytes().data(), static_cast<std::uint32_t>(w.size()));
}

std::int32_t seek(FileCall& call, std::int32_t file, std::int32_t offset, std::int32_t origin,
                  std::int32_t* position) noexcept {
    std::int32_t at = -1;
    const std::int32_t rc = CvnSdFileLSeek(call.pair, file, offset, origin, &at);
    if (position != nullptr) *position = at;
    return rc != 0 ? call.error() : 0;
}

// A name of the block: up to its NUL, never past its field.
std::string_view field_text(const char* field, std::size_t width) noexcept {
    std::size_t n = 0;
    while (n < width && field[n] != '\0') ++n;
    return {field, n};
}

// Object header as written:
//   off size field
//     0    2 opcode 100
//     2    2 version 1
//     4    4 L: the bytes that follow this field
//     8    2 file type
//    10  2+n server name, counted; then application, database, user alike
//   ...    4 header value
std::int32_t write_header(FileCall& call, std::int32_t file, int file_type, const CvnObjectHeader& block) {
    const std::string_view names[4] = {
        field_text(block.server, sizeof block.server),
        field_text(block.application, sizeof block.application),
        field_text(block.database, sizeof block.database),
        field_text(block.user, sizeof block.user),
    };
    std::uint32_t length = kHeaderFixedBytes;
    for (std::string_view n : names) length += static_cast<std::uint32_t>(n.size());
    ByteWriter w;
    w.u16(kHeaderOpcode);
    w.u16(kHeaderVersion);
    w.u32(length);
    w.u16(static_cast<std::uint16_t>(file_type));
    for (std::string_view n : names) w.counted_text16(n);
    const std::uint32_t value = block.header_value;
    w.u32(value);
    return write_bytes(call, file, w);
}

// Reads one counted name into its field of `width` bytes (at most 31); the
// name and its NUL must fit, so a file can never write past the field. The
// field changes only when the whole name was read: a file that ends inside
// a name leaves no half name without its NUL behind.
Status read_name(FileCall& call, std::int32_t file, char* field, std::size_t width) {
    std::uint8_t head[2];
    if (const Status s(read_all(call, file, head, sizeof head)); !s.ok()) return s;
    ByteReader r(head, sizeof head);
    const std::uint16_t n = r.u16();
    char name[31];
    if (CVN_NEVER(width > sizeof name)) return Status(CVN_OPCODE_BAD_HEADER);
    if (n >= width) return Status(CVN_OPCODE_BAD_HEADER);
    if (n > 0) {
        if (const Status s(read_all(call, file, name, n)); !s.ok()) return s;
    }
    std::memcpy(field, name, n);
    field[n] = '\0';
    return Status();
}

Status read_header(FileCall& call, std::int32_t file, std::uint16_t expected, CvnObjectHeader& block) {
    block.server[0] = '\0';
    block.application[0] = '\0';
    block.database[0] = '\0';
    block.user[0] = '\0';
    std::uint8_t head[10];
    if (const Status s(read_all(call, file, head, sizeof head)); !s.ok()) return s;
    ByteReader r(head, sizeof head);
    // Opcode, version and the length field are not looked at: the names
    // say how long the header is.
    r.skip(8);
    const std::uint16_t type = r.u16();
    if (type != expected) return Status(1);
    if (const Status s = read_name(call, file, block.server, sizeof block.server); !s.ok()) return s;
    if (const Status s = read_name(call, file, block.application, sizeof block.application); !s.ok())
        return s;
    if (const Status s = read_name(call, file, block.database, sizeof block.database); !s.ok()) return s;
    if (const Status s = read_name(call, file, block.user, sizeof block.user); !s.ok()) return s;
    std::uint8_t tail[4];
    if (const Status s(read_all(call, file, tail, sizeof tail)); !s.ok()) return s;
    ByteReader t(tail, sizeof tail);
    block.header_value = t.u32();
    return Status();
}

// The file open on `written` opened again with flags (O_RDWR) through
// the descriptor's own name, which names the same file whatever is
// on its path now, and held shared as the save rule holds `written` (the
// hold of every open of the system layer, so that an exclusive open
// elsewhere waits for the close); `written` is closed. While `written`
// holds the file this hold is always had; where the rule went on without
// one (only other users hold the file) it goes on without. -1 with errno
// set when it cannot be opened.
int reopen(int written, int flags) {
    const int fd = ::open(("/proc/self/fd/" + std::to_string(written)).c_str(), flags | O_CLOEXEC);
    const int err = errno;
    if (fd >= 0) (void)::flock(fd, LOCK_SH | LOCK_NB);
    (void)::close(written);
    errno = err;
    return fd;
}

// A stream's mode as the C library reads it: the first letter ('r', 'w'
// or 'a'), then up to six letters of which '+' reads and writes too, 'x'
// makes the file only when it is missing and 'e' keeps the descriptor
// from programs the process starts; the others change no open.
struct StreamMode {
    char first = 0;
    bool both = false;
    bool exclusive = false;
    bool on_exec = false;
};

StreamMode mode_of(const char* mode) {
    StreamMode m;
    m.first = mode[0];
    for (int i = 1; i < 7 && m.first != 0 && mode[i] != '\0'; ++i) {
        if (mode[i] == '+') m.both = true;
        if (mode[i] == 'x') m.exclusive = true;
        if (mode[i] == 'e') m.on_exec = true;
    }
    return m;
}

// The descriptor a stream that writes a user's file is made on: under the
// save rule, so that a link is followed only where nobody else can move
// it and another user's file in a folder others can write is refused.
// "w" empties the file (made when missing, as a plain create makes it),
// "a" appends (made likewise), "r+" updates a file that is there; each
// looks at the path on held folders and opens relative to the folder it
// judged, never by the path again. -1 with errno set (EACCES when
// refused).
int rule_descriptor(const char* path, const StreamMode& m) {
    std::string refusal, note;
    if (m.first == 'w') {
        const int written = cvn::sys::open_save_stream(path, refusal, note);
        if (written >= 0) return m.both ? reopen(written, O_RDWR) : written;
        if (errno != EACCES) return -1;
        // A device only the user and root can have put there (the null
        // device) is opened where it stands: there is nothing to empty.
        const int device = cvn::sys::open_in_place_stream(path, m.both ? O_RDWR : O_WRONLY, refusal);
        struct stat st {};
        if (device >= 0 && ::fstat(device, &st) == 0 && S_ISCHR(st.st_mode)) return device;
        if (device >= 0) (void)::close(device);
        errno = EACCES;
        return -1;
    }
    const int flags = (m.both ? O_RDWR : O_WRONLY) | (m.first == 'a' ? O_APPEND | O_CREAT : 0);
    return cvn::sys::open_in_place_stream(path, flags, refusal);
}

std::int32_t write_record_head(FileCall& call, std::int32_t file, std::uint16_t opcode, std::uint16_t version,
                               bool with_length) {
    ByteWriter w;
    w.u16(opcode);
    w.u16(version);
    if (with_length) w.u32(0);
    return write_bytes(call, file, w);
}

}  // namespace

CVNAPI_API int32_t cVNCreateFile(CVN_HCTX context, int32_t* file, const char* path) {
    return guarded([&]() -> Status {
        FileCall call;
        if (Status s = check(context, "CvnCreateFile", call); !s.ok()) return s;
        if (file == nullptr || path == nullptr) return Status(CVN_OPCODE_BAD_ARG);
        *file = -1;
        // The file a caller names is made or emptied as every save writes
        // one: a link is followed only where nobody else can move it, and
        // another user's file in a folder others can write is refused.
        // The rule holds it shared before it empties it: a file another
        // open holds exclusively is refused (EACCES) with every byte kept.
        std::string refusal, note;
        const int written = cvn::sys::open_save_stream(path, refusal, note);
        if (written < 0) return Status(errno != 0 ? errno : EIO);
        const int fd = reopen(written, O_RDWR);
        if (fd < 0) return Status(errno != 0 ? errno : EIO);
        *file = fd;
        return Status(write_all(call, fd, kStart, sizeof kStart));
    });
}

CVNAPI_API int32_t cVNWriteHeader(CVN_HCTX context, int32_t file, int file_type,
                                  const CvnObjectHeader* header) {
    return guarded([&]() -> Status {
        FileCall call;
        if (Status s = check(context, "cVNWriteHeader", call); !s.ok()) return s;
        if (header == nullptr) return Status(CVN_OPCODE_BAD_ARG);
        // This call gives the system layer no status pair of a context.
        FileCall own;
        return Status(write_header(own, file, file_type, *header));
    });
}

CVNAPI_API int32_t cVNWriteOpcode(CVN_HCTX context, int32_t file, uint16_t opcode, uint16_t version) {
    return guarded([&]() -> Status {
        FileCall call;
        if (Status s = check(context, "cVNWriteOpCode", call); !s.ok()) return s;
        return Status(write_record_head(call, file, opcode, version, true));
    });
}

CVNAPI_API int32_t cVNBeginOpcode(CVN_HCTX context, int32_t file, uint16_t opcode, uint16_t version,
                                  int32_t* position) {
    return guarded([&]() -> Status {
        FileCall call;
        if (Status s = check(context, "cVNBeginOpcode", call); !s.ok()) return s;
        if (position == nullptr) return Status(CVN_OPCODE_BAD_ARG);
        if (std::int32_t rc = write_record_head(call, file, opcode, version, false); rc != 0)
            return Status(rc);
        if (std::int32_t rc = seek(call, file, 0, 1, position); rc != 0) return Status(rc);
        return Status(seek(call, file, 4, 1, nullptr));
    });
}

CVNAPI_API int32_t cVNWrite(CVN_HCTX context, int32_t file, const void* data, uint32_t count) {
    return guarded([&]() -> Status {
        FileCall call;
        if (Status s = check(context, "cVNWrite", call); !s.ok()) return s;
        if (count == 0) return Status();
        if (data == nullptr) return Status(CVN_OPCODE_BAD_ARG);
        return Status(write_all(call, file, data, count));
    });
}

CVNAPI_API int32_t cVNEndOpcode(CVN_HCTX context, int32_t file, int32_t position) {
    return guarded([&]() -> Status {
        FileCall call;
        if (Status s = check(context, "cVNEndOpcode", call); !s.ok()) return s;
        std::int32_t end = -1;
        if (std::int32_t rc = seek(call, file, 0, 1, &end); rc != 0) return Status(rc);
        // A position from cVNBeginOpcode lies at least 4 bytes before the end.
        if (position < 0 || end - position < 4) return Status(CVN_OPCODE_BAD_ARG);
        const auto length = static_cast<std::uint32_t>(end - position - 4);
        if (std::int32_t rc = seek(call, file, position, 0, nullptr); rc != 0) return Status(rc);
        ByteWriter w;
        w.u32(length);
        if (std::int32_t rc = write_bytes(call, file, w); rc != 0) return Status(rc);
        return Status(seek(call, file, end, 0, nullptr));
    });
}

CVNAPI_API int32_t cVNCloseFile(CVN_HCTX context, int32_t file) {
    return guarded([&]() -> Status {
        FileCall call;
        if (Status s = check(context, "CvnCloseFile", call); !s.ok()) return s;
        return Status(CvnSdFileClose(call.pair, file));
    });
}

CVNAPI_API int32_t cVNOpenFile(CVN_HCTX context, int32_t* file, const char* path) {
    return guarded([&]() -> Status {
        FileCall call;
        if (Status s = check(context, "CvnCreateFile", call); !s.ok()) return s;
        if (file == nullptr || path == nullptr) return Status(CVN_OPCODE_BAD_ARG);
        *file = -1;
        std::int32_t fd = -1;
        if (const std::int32_t rc = CvnSdFileOpen(call.pair, path, CVNSD_O_RDONLY | CVNSD_O_BINARY, 0, &fd);
            rc != 0) {
            return Status(rc);
        }
        *file = fd;
        std::uint8_t start[sizeof kStart] = {};
        const std::int32_t rc = read_all(call, fd, start, sizeof start);
        if (rc == CVN_OPCODE_SHORT_FILE) return Status(1);
        if (rc != 0) return Status(rc);
        return Status(std::memcmp(start, kStart, sizeof kStart) == 0 ? 0 : 1);
    });
}

CVNAPI_API int32_t cVNReadHeader(CVN_HCTX, int32_t file, uint16_t expected_type, CvnObjectHeader* header) {
    return guarded([&]() -> Status {
        if (header == nullptr) return Status(CVN_OPCODE_BAD_ARG);
        FileCall call;
        return read_header(call, file, expected_type, *header);
    });
}

CVNAPI_API int32_t cVNReadOpcode(CVN_HCTX, int32_t file, uint16_t* opcode, uint16_t* version,
                                 uint32_t* length) {
    return guarded([&]() -> Status {
        if (opcode == nullptr || version == nullptr || length == nullptr) return Status(CVN_OPCODE_BAD_ARG);
        FileCall call;
        std::uint8_t head[8];
        if (std::int32_t rc = read_all(call, file, head, sizeof head); rc != 0) return Status(rc);
        ByteReader r(head, sizeof head);
        *opcode = r.u16();
        *version = r.u16();
        *length = r.u32();
        return Status();
    });
}

CVNAPI_API int32_t cVNRead(CVN_HCTX, int32_t file, void* buffer, uint32_t count) {
    return guarded([&]() -> Status {
        if (count == 0) return Status();
        if (buffer == nullptr) return Status(CVN_OPCODE_BAD_ARG);
        FileCall call;
        return Status(read_all(call, file, buffer, count));
    });
}

CVNAPI_API int32_t cVNLseek(CVN_HCTX context, int32_t file, uint16_t origin, int32_t offset,
                            int32_t* position) {
    return guarded([&]() -> Status {
        FileCall call;
        if (Status s = check(context, "cVNLseek", call); !s.ok()) return s;
        return Status(seek(call, file, offset, origin, position));
    });
}

CVNAPI_API int32_t cVNFopen(CVN_HCTX, const char* path, const char* mode, FILE** stream) {
    return guarded([&]() -> Status {
        if (stream == nullptr) return Status(CVN_OPCODE_BAD_ARG);
        *stream = nullptr;
        if (path == nullptr || mode == nullptr) return Status(1);
        const StreamMode m = mode_of(mode);
        // A stream only read, and an exclusive create (which follows no
        // link and replaces nothing), are opened as the C library opens
        // them; a stream that writes a file that may be there goes through
        // the save rule, and a refusal is "not opened".
        const bool writes_over =
            (m.first == 'r' && m.both) || ((m.first == 'w' || m.first == 'a') && !m.exclusive);
        if (!writes_over) {
            *stream = std::fopen(cvn::sys::map_path(path).c_str(), mode);
            return Status(*stream != nullptr ? 0 : 1);
        }
        const int fd = rule_descriptor(path, m);
        if (fd < 0) return Status(1);
        // The C library hands the descriptor to started programs unless
        // the mode says "e". Such a descriptor holds no lock: a program that
        // keeps it running would keep the file held after the stream is
        // closed, where a plain stream's file is free.
        if (!m.on_exec) {
            (void)::flock(fd, LOCK_UN);
            (void)::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
        }
        *stream = ::fdopen(fd, mode);
        if (*stream == nullptr) {
            const int err = errno;
            (void)::close(fd);
            errno = err;
            return Status(1);
        }
        return Status();
    });
}

CVNAPI_API int32_t cVNFclose(CVN_HCTX, FILE* stream) {
    return guarded([&]() -> Status {
        if (stream == nullptr) return Status(CVN_OPCODE_BAD_ARG);
        return Status(std::fclose(stream));
    });
}
