// Partition definition files on disk: nxShrDdbFileNew, nxShrDdbFileOpen,
// nxShrDdbFileRead (and the older-layout nxShrDdbFileReadPreBeta),
// nxShrDdbFileWrite, nxShrDdbFileClose and nxShrDdbCtxFree. The records sit
// in the opcode container:
//   object header of file type 1900
//   record 4500, version 1, no data: start of the definitions
//   record 4510, version 2 (older files: 1), the site list
//   record 4950, version 1, no data: end of the file
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "api_guard.hpp"
#include "cvn/save_target.hpp"
#include "cvn/session.hpp"
#include "cvnapi_partition.h"
#include "cvnsys_file.h"
#include "partition_file.hpp"

using namespace cvn;
using namespace cvn::api;
using namespace cvn::api::ddb;

namespace {

constexpr std::uint16_t kBeginVersion = 1;
constexpr std::uint16_t kSitesVersion = 2;
constexpr std::uint16_t kEndVersion = 1;
// The file holds passwords in a reversible form: its owner alone may read it.
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

Status write_empty_definition(std::int32_t file) {
    std::int32_t at = 0;
    if (Status s = Status(cVNWriteOpcode(nullptr, file, CVN_DDB_OPCODE_BEGIN, kBeginVersion)); !s.ok())
        return s;
    if (Status s = Status(cVNBeginOpcode(nullptr, file, CVN_DDB_OPCODE_SITES, kSitesVersion, &at)); !s.ok())
        return s;
    ByteWriter w;
    w.u16(0);  // no sites
    w.u32(0);  // trailing value
    if (Status s = Status(cVNWrite(nullptr, file, w.bytes().data(), static_cast<std::uint32_t>(w.size())));
        !s.ok())
        return s;
    if (Status s = Status(cVNEndOpcode(nullptr, file, at)); !s.ok()) return s;
    return Status(cVNWriteOpcode(nullptr, file, CVN_DDB_OPCODE_END, kEndVersion));
}

Status file_new(CvnSessionBlock* sb, const char* path, const CvnObjectHeader* header, std::int32_t* file,
                CvnPartitionDefCtx** out) {
    if (sb == nullptr || path == nullptr || header == nullptr || file == nullptr || out == nullptr)
        return Status(CVNSD_BAD_ARG);
    *file = -1;
    *out = nullptr;
    cvn::net::SessionPtr<CvnPartitionDefCtx> ctx(nullptr, cvn::net::SessionFree{sb});
    if (Status s = cvn::net::session_alloc_array(*sb, 1, ctx); !s.ok()) return s;
    std::int32_t fd = -1;
    Status s = Status(cVNCreateFile(nullptr, &fd, path));
    // A file that was there keeps its old permissions through the truncation.
    if (s.ok() && ::fchmod(fd, kOwnerOnly) != 0) s = Status(errno);
    if (s.ok()) s = Status(cVNWriteHeader(nullptr, fd, CVN_FILE_TYPE_PARTITION, header));
    std::int32_t behind_header = -1;
    if (s.ok()) s = Status(cVNLseek(nullptr, fd, 1, 0, &behind_header));
    if (s.ok()) s = write_empty_definition(fd);
    if (s.ok()) s = Status(cVNLseek(nullptr, fd, 0, behind_header, nullptr));
    if (!s.ok()) {
        if (fd >= 0) {
            (void)cVNCloseFile(nullptr, fd);
            // Taken away from the folder the save rule's look holds: a link
            // another user moved onto a folder of the path since never turns
            // the removal to a file of the user's elsewhere.
            std::string why;
            (void)cvn::sys::remove_saved_file(path, why);
        }
        return s;
    }
    std::memcpy(&ctx->header, header, sizeof ctx->header);
    *file = fd;
    *out = ctx.release();
    return Status();
}

Status file_open(CvnSessionBlock* sb, const char* path, std::int32_t* file, CvnPartitionDefCtx** out) {
    if (sb == nullptr || path == nullptr || file == nullptr || out == nullptr) return Status(CVNSD_BAD_ARG);
    *file = -1;
    *out = nullptr;
    cvn::net::SessionPtr<CvnPartitionDefCtx> ctx(nullptr, cvn::net::SessionFree{sb});
    if (Status s = cvn::net::session_alloc_array(*sb, 1, ctx); !s.ok()) return s;
    std::int32_t fd = -1;
    if (cVNOpenFile(nullptr, &fd, path) != 0) {
        if (fd >= 0) (void)cVNCloseFile(nullptr, fd);
        return Status(CVNDDB_CANNOT_OPEN);
    }
    if (cVNReadHeader(nullptr, fd, CVN_FILE_TYPE_PARTITION, &ctx->header) != 0) {
        (void)cVNCloseFile(nullptr, fd);
        return Status(CVNDDB_BAD_HEADER);
    }
    *file = fd;
    *out = ctx.release();
    return Status();
}

// The bytes from the file position to its end; the position is kept.
Status bytes_left(std::int32_t file, std::uint32_t& left) {
    std::int32_t here = -1;
    std::int32_t end = -1;
    if (Status s = Status(cVNLseek(nullptr, file, 1, 0, &here)); !s.ok()) return s;
    if (Status s = Status(cVNLseek(nullptr, file, 2, 0, &end)); !s.ok()) return s;
    if (Status s = Status(cVNLseek(nullptr, file, 0, here, nullptr)); !s.ok()) return s;
    left = end > here ? static_cast<std::uint32_t>(end - here) : 0;
    return Status();
}

// Reads the site list into ctx. With heads, the record's declared length
// bounds the data and must be used up exactly; without, the data runs to
// at most the end of the file and the position is left behind what the
// sites used.
Status read_sites(CvnSessionBlock& sb, std::int32_t file, CvnPartitionDefCtx& ctx, bool heads, bool older) {
    Layout layout = older ? Layout::Older : Layout::Current;
    std::uint32_t left = 0;
    if (heads) {
        std::uint16_t opcode = 0;
        std::uint16_t version = 0;
        std::uint32_t length = 0;
        // The opcodes of the two heads are not looked at.
        if (Status s = Status(cVNReadOpcode(nullptr, file, &opcode, &version, &length)); !s.ok()) return s;
        if (Status s = Status(cVNReadOpcode(nullptr, file, &opcode, &version, &length)); !s.ok()) return s;
        if (version <= 1) layout = Layout::Older;
        if (Status s = bytes_left(file, left); !s.ok()) return s;
        if (length > left) return Status(CVN_OPCODE_SHORT_FILE);
        left = length;
    } else if (Status s = bytes_left(file, left); !s.ok()) {
        return s;
    }
    std::vector<std::uint8_t> data(left);
    if (Status s = Status(cVNRead(nullptr, file, data.data(), left)); !s.ok()) return s;
    ByteReader r(data);
    if (Status s = decode_sites(sb, r, layout, ctx); !s.ok()) return s;
    if (heads) return Status(r.at_end() ? 0 : CVN_PARTITION_BAD_DATA);
    const auto unused = static_cast<std::int32_t>(r.remaining());
    return Status(cVNLseek(nullptr, file, 1, -unused, nullptr));
}

Status file_read(CvnSessionBlock* sb, std::int32_t file, CvnPartitionDefCtx* ctx, bool heads, bool older) {
    if (sb == nullptr || ctx == nullptr) return Status(CVNSD_BAD_ARG);
    free_sites(*sb, *ctx);
    Status s = read_sites(*sb, file, *ctx, heads, older);
    if (!s.ok()) {
        free_sites(*sb, *ctx);
        (void)cvn::net::session_free(*sb, ctx);
    }
    return s;
}

Status file_write(CvnSessionBlock* sb, std::int32_t file, const CvnPartitionDefCtx* ctx, bool heads) {
    if (sb == nullptr || ctx == nullptr) return Status(CVNSD_BAD_ARG);
    ByteWriter w;
    if (Status s = encode_sites(*ctx, w); !s.ok()) return s;
    std::int32_t at = 0;
    if (heads) {
        if (Status s = Status(cVNWriteOpcode(nullptr, file, CVN_DDB_OPCODE_BEGIN, kBeginVersion)); !s.ok())
            return s;
        if (Status s = Status(cVNBeginOpcode(nullptr, file, CVN_DDB_OPCODE_SITES, kSitesVersion, &at));
            !s.ok())
            return s;
    }
    if (Status s = Status(cVNWrite(nullptr, file, w.bytes().data(), static_cast<std::uint32_t>(w.size())));
        !s.ok())
        return s;
    if (!heads) return Status();
    if (Status s = Status(cVNEndOpcode(nullptr, file, at)); !s.ok()) return s;
    if (Status s = Status(cVNWriteOpcode(nullptr, file, CVN_DDB_OPCODE_END, kEndVersion)); !s.ok()) return s;
    // Record 4950 ends the file: a shorter definition written over a longer
    // one must not leave the old tail behind it.
    std::int32_t end = -1;
    if (Status s = Status(cVNLseek(nullptr, file, 1, 0, &end)); !s.ok()) return s;
    return Status(::ftruncate(file, end) == 0 ? 0 : errno);
}

}  // namespace

CVNAPI_API int32_t nxShrDdbFileNew(CvnSessionBlock* session, const char* path, const CvnObjectHeader* header,
                                   int32_t* file, CvnPartitionDefCtx** context) {
    return guarded([&] { return file_new(session, path, header, file, context); });
}

CVNAPI_API int32_t nxShrDdbFileOpen(CvnSessionBlock* session, const char* path, int32_t* file,
                                    CvnPartitionDefCtx** context) {
    return guarded([&] { return file_open(session, path, file, context); });
}

CVNAPI_API int32_t nxShrDdbFileRead(CvnSessionBlock* session, int32_t file, CvnPartitionDefCtx* context,
                                    uint8_t read_heads) {
    return guarded([&] { return file_read(session, file, context, read_heads != 0, false); });
}

CVNAPI_API int32_t nxShrDdbFileReadPreBeta(CvnSessionBlock* session, int32_t file,
                                           CvnPartitionDefCtx* context, uint8_t read_heads) {
    return guarded([&] { return file_read(session, file, context, read_heads != 0, true); });
}

CVNAPI_API int32_t nxShrDdbFileWrite(CvnSessionBlock* session, int32_t file,
                                     const CvnPartitionDefCtx* context, uint8_t write_heads) {
    return guarded([&] { return file_write(session, file, context, write_heads != 0); });
}

CVNAPI_API int32_t nxShrDdbFileClose(CvnSessionBlock*, int32_t file) {
    return guarded([&] { return Status(cVNCloseFile(nullptr, file)); });
}

CVNAPI_API int32_t nxShrDdbCtxFree(CvnSessionBlock* session, CvnPartitionDefCtx* context) {
    return guarded([&] {
        if (context == nullptr) return Status();
        if (session == nullptr) return Status(CVNSD_BAD_ARG);
        free_sites(*session, *context);
        return cvn::net::session_free(*session, context);
    });
}
