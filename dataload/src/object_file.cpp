// The object file reader of the data-load library: open and check the start,
// the object header, opcode record heads, block transfer, close; and the
// temporary file name.
#include <cerrno>
#include <cstring>
#include <string>

#include "cvn/byte_codec.hpp"
#include "cvn/util/temp_names.hpp"
#include "cvnsys_file.h"
#include "share_internal.hpp"

using namespace cvn::share;

namespace {

// Reads object files piece by piece through a plain descriptor and also offers block writing,
// closing and temporary names. Opening checks the first eight bytes; nxShrReadHeader then takes
// the header, nxShrReadOpcode each record head and nxShrReadBuffer the data behind it. The
// descriptor's position is the state these calls share, so they must be made in file order. File
// transfers go through the file_ops table, and the exported functions run their bodies inside
// guarded.
constexpr std::uint8_t kMagic[6] = {'Q', 'Z', 'T', 'M', '1', 0};
// One run-time read or write moves at most this many bytes.
constexpr std::uint32_t kChunk = 32760;

// Reads one counted name into its field; it must fit with its NUL.
cvn::Status read_name(FileCursor& in, char* field, std::size_t width) {
    std::uint16_t n = 0;
    if (Status s = in.read(n); !s.ok()) return s;
    // Leaves room for the NUL: a field of 31 bytes takes a name of up to 30.
    if (n > width - 1) return CVNSHR_BAD_LENGTH;
    char name[31];
    // Read into a local first, so a failed read leaves the caller's field as it was.
    if (Status s = in.bytes(name, n); !s.ok()) return s;
    std::memcpy(field, name, n);
    field[n] = '\0';
    return 0;
}

}  // namespace

CVNSHARE_API int32_t nxShrOpenFile(CvnSessionBlock* session, int32_t* file, const char* path) {
    return guarded([&]() -> cvn::Status {
        // Set before the path is checked, so a missing path or a failed open leaves -1 and not a
        // stale descriptor.
        if (file != nullptr) *file = -1;
        if (file == nullptr || path == nullptr)
            return report(session, CVNSHR_CANNOT_OPEN_FILE, path != nullptr ? path : "");
        const std::int32_t fd = file_ops().open(path, CVNSD_O_RDONLY | CVNSD_O_BINARY, 0);
        if (fd < 0) return report(session, CVNSHR_CANNOT_OPEN_FILE, path);
        *file = fd;
        std::uint8_t start[8];
        // A file shorter than eight bytes ends here too, reported as an unreadable start and not
        // as a foreign file.
        if (nxShrReadBuffer(session, fd, start, sizeof start) != 0)
            return report(session, CVNSHR_CANNOT_READ_START, path);
        // Compares all six bytes, including the zero at the end, which a string compare would not
        // check against the length. The two bytes after them must both be 1.
        if (std::memcmp(start, kMagic, sizeof kMagic) != 0 || start[6] != 1 || start[7] != 1) {
            return report(session, CVNSHR_NOT_OBJECT_FILE, path);
        }
        return 0;
    });
}

CVNSHARE_API int32_t nxShrReadHeader(CvnSessionBlock* session, int32_t file, uint16_t expected_type,
                                     CvnObjectHeader* header) {
    return guarded([&]() -> cvn::Status {
        if (session == nullptr || header == nullptr) return EINVAL;
        FileCursor in(*session, file);
        if (Status s = in.status(); !s.ok()) return s;
        std::uint16_t word = 0, type = 0;
        std::uint32_t length = 0;
        // The two words and the length are read only to step over them; the type follows at byte 8
        // of the header.
        if (Status s = in.read(word); !s.ok()) return s;
        if (Status s = in.read(word); !s.ok()) return s;
        if (Status s = in.read(length); !s.ok()) return s;
        if (Status s = in.read(type); !s.ok()) return s;
        // A different type answers 1 before a name is read, so the caller's header is still
        // untouched. A failure further down can leave some of the names filled in.
        if (type != expected_type) return 1;
        if (Status s = read_name(in, header->server, sizeof header->server); !s.ok()) return s;
        if (Status s = read_name(in, header->application, sizeof header->application); !s.ok()) return s;
        if (Status s = read_name(in, header->database, sizeof header->database); !s.ok()) return s;
        if (Status s = read_name(in, header->user, sizeof header->user); !s.ok()) return s;
        std::uint32_t value = 0;
        if (Status s = in.read(value); !s.ok()) return s;
        header->header_value = value;
        return 0;
    });
}

CVNSHARE_API int32_t nxShrReadOpcode(CvnSessionBlock* session, int32_t file, uint16_t* opcode,
                                     uint16_t* version, uint32_t* length) {
    return guarded([&]() -> cvn::Status {
        if (opcode == nullptr || version == nullptr || length == nullptr) return EINVAL;
        // Two bytes of opcode, two of version and four of length, little-endian: 05 00 01 00 10 00
        // 00 00 gives opcode 5, version 1, length 16. A failed read leaves the three outputs
        // unchanged.
        std::uint8_t b[8];
        if (std::int32_t rc = nxShrReadBuffer(session, file, b, sizeof b); rc != 0) return rc;
        cvn::ByteReader head(b, sizeof b);
        *opcode = head.u16();
        *version = head.u16();
        *length = head.u32();
        return 0;
    });
}

CVNSHARE_API int32_t nxShrReadBuffer(CvnSessionBlock*, int32_t file, void* buffer, uint32_t count) {
    return guarded([&]() -> cvn::Status {
        if (buffer == nullptr && count != 0) return EINVAL;
        auto* at = static_cast<std::uint8_t*>(buffer);
        // A request of 70000 bytes goes out as 32760, 32760 and 4480. A count of 0 succeeds
        // without a read.
        while (count > 0) {
            const std::uint32_t chunk = count < kChunk ? count : kChunk;
            // A successful call need not reset errno, so an old value would be taken for the cause
            // when the read below returns 0.
            errno = 0;
            const std::int32_t n = file_ops().read(file, at, chunk);
            if (n < 0) return last_error();
            // The end of the file sets no error number: a block it cannot fill
            // is still a failure.
            if (n == 0) return errno != 0 ? errno : CVNSHR_SHORT_FILE;
            // Advances by what really came, so a short read just leads to another round for the
            // remainder.
            at += n;
            count -= static_cast<std::uint32_t>(n);
        }
        return 0;
    });
}

CVNSHARE_API int32_t nxShrWriteBuffer(CvnSessionBlock*, int32_t file, const void* buffer, uint32_t count) {
    return guarded([&]() -> cvn::Status {
        if (buffer == nullptr && count != 0) return EINVAL;
        const auto* at = static_cast<const std::uint8_t*>(buffer);
        while (count > 0) {
            const std::uint32_t chunk = count < kChunk ? count : kChunk;
            errno = 0;
            const std::int32_t n = file_ops().write(file, at, chunk);
            if (n <= 0) return last_error();
            // A partial write is continued from the first byte not yet written.
            at += n;
            count -= static_cast<std::uint32_t>(n);
        }
        return 0;
    });
}

CVNSHARE_API int32_t nxShrCloseFile(CvnSessionBlock*, int32_t file) {
    return guarded([&]() -> cvn::Status { return file_ops().close(file) == 0 ? 1 : 0; });
}

CVNSHARE_API int32_t nxShrTmpnam(char* path) {
    return guarded([&]() -> cvn::Status {
        if (path == nullptr) return CVNSHR_NO_TEMP_NAME;
        // From here on a failure leaves an empty string in the caller's buffer.
        path[0] = '\0';
        std::string name;
        // Without TEMP and PEVRAPATH: the root folder of the current drive.
        if (cvn::util::reserve_temp_file("", name) != 0) return CVNSHR_NO_TEMP_NAME;
        // Equal is already too long, because the NUL needs a place: the longest name that fits has
        // CVNSHR_TMPNAM_MAX - 1 characters.
        if (name.size() >= CVNSHR_TMPNAM_MAX) {
            // Too long for the caller's buffer: give the reserved file back.
            CvnSdStatus st{};
            (void)CvnSdFileRemove(&st, name.c_str());
            return CVNSHR_NO_TEMP_NAME;
        }
        std::memcpy(path, name.c_str(), name.size() + 1);
        return 0;
    });
}
