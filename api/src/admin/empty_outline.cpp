// The empty outline file a new local database gets: an opcode file of file
// type 300 with an empty object header, the outline's start record, one
// settings record naming the database type and the "Default" alias table,
// and the outline's end record.
#include "admin_common.hpp"

#include "api_guard.hpp"
#include "cvn/byte_codec.hpp"
#include "cvn/outline_records.hpp"
#include "cvnapi_objects.h"
#include "cvnapi_opcode.h"

namespace cvn::api {

namespace {

using outline_records::kOutlineEnd;
using outline_records::kOutlineStart;
constexpr std::uint16_t kOutlineSettings = outline_records::kOutlineTree;
constexpr std::uint16_t kOutlineSettingsVersion = 3;
constexpr std::string_view kDefaultTable = "Default";

// Data of the settings record (opcode 1505, version 3), 32 bytes:
//   off size field
//     0    4 32: the length of this data, this field counted
//     4    2 database type
//     6    2 0
//     8    2 1
//    10    8 0, 0, 0, 0 (four u16)
//    18    2 1
//    20    2 8: length of the name that follows, its NUL counted
//    22    8 "Default" and a NUL
//    30    2 0
std::vector<std::uint8_t> settings_data(std::uint16_t type) {
    ByteWriter w;
    w.u32(32);
    w.u16(type);
    w.u16(0);
    w.u16(1);
    for (int i = 0; i < 4; ++i) w.u16(0);
    w.u16(1);
    w.u16(static_cast<std::uint16_t>(kDefaultTable.size() + 1));
    w.c_text(kDefaultTable);
    w.u16(0);
    return w.take_bytes();
}

Status write_records(CvnContextRec& ctx, std::int32_t file, std::uint16_t type) {
    const CvnObjectHeader header{};
    if (cVNWriteHeader(&ctx, file, CVN_FILE_TYPE_OUTLINE, &header) != 0) return Status(CVNAPI_OUTLINE_WRITE);
    if (cVNWriteOpcode(&ctx, file, kOutlineStart, 1) != 0) return Status(CVNAPI_OUTLINE_WRITE);
    std::int32_t position = 0;
    if (cVNBeginOpcode(&ctx, file, kOutlineSettings, kOutlineSettingsVersion, &position) != 0)
        return Status(CVNAPI_OUTLINE_WRITE);
    const std::vector<std::uint8_t> data = settings_data(type);
    if (cVNWrite(&ctx, file, data.data(), static_cast<std::uint32_t>(data.size())) != 0)
        return Status(CVNAPI_OUTLINE_WRITE);
    if (cVNEndOpcode(&ctx, file, position) != 0) return Status(CVNAPI_OUTLINE_WRITE);
    if (cVNWriteOpcode(&ctx, file, kOutlineEnd, 1) != 0) return Status(CVNAPI_OUTLINE_WRITE);
    return Status();
}

}  // namespace

Status create_outline(CvnContextRec& ctx, const char* path, std::uint16_t type) {
    CvnSessionBlock& sb = *ctx.session;
    std::int32_t file = -1;
    if (cVNCreateFile(&ctx, &file, path) != 0) {
        // The file may be open even though its magic could not be written.
        if (file >= 0) (void)cVNCloseFile(&ctx, file);
        return report(sb, CVNAPI_LOCAL_FILE_OPEN, CVN_MSG_ERROR, path, CVN_ARG_STRING);
    }
    const Status written = write_records(ctx, file, type);
    const bool closed = cVNCloseFile(&ctx, file) == 0;
    if (!written.ok() || !closed) return report(sb, CVNAPI_OUTLINE_WRITE, CVN_MSG_ERROR);
    return Status();
}

}  // namespace cvn::api
