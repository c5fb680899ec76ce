// The opcode file container's reader over a file of fuzzed bytes, as the
// outline, rules and partition readers walk a file: open (magic and format
// bytes), the object header, then record heads, each record's data read or
// skipped by its length, until the file ends or a read is refused.
// Input: byte 0 is the plan: bits 0-1 pick the file type the reader expects
// (300, 900, 1900, or 0 that no file has); bit 2 set skips data with
// cVNLseek instead of reading it. The rest is the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cvnapi_opcode.h"
#include "fuzz_support.hpp"

namespace {

constexpr std::uint16_t kFileTypes[] = {CVN_FILE_TYPE_OUTLINE, CVN_FILE_TYPE_RULES, CVN_FILE_TYPE_PARTITION,
                                        0};
// A file of this many records is walked far enough.
constexpr int kMaxRecords = 4096;

// The bytes of a field up to its NUL; the whole field when it has none.
bool terminated(const char* field, std::size_t width) {
    return std::memchr(field, 0, width) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t plan = data[0];
    const auto& scratch = cvn::fuzz::Scratch::get();
    scratch.write("in.otl", data + 1, size - 1);
    const std::size_t file_size = size - 1;

    std::int32_t fd = -1;
    const std::int32_t opened = cVNOpenFile(nullptr, &fd, scratch.file("in.otl").c_str());
    if (fd < 0) std::abort();  // the file is there: the open itself cannot fail
    if (opened == 0) {
        CvnObjectHeader header;
        std::memset(&header, 0x5a, sizeof header);
        const std::int32_t read = cVNReadHeader(nullptr, fd, kFileTypes[plan & 3], &header);
        if (read == 0 || read == CVN_OPCODE_BAD_HEADER || read == CVN_OPCODE_SHORT_FILE || read == 1) {
            // Each name stays inside its field with its NUL, whatever the file said.
            if (!terminated(header.server, sizeof header.server) ||
                !terminated(header.application, sizeof header.application) ||
                !terminated(header.database, sizeof header.database) ||
                !terminated(header.user, sizeof header.user)) {
                std::abort();
            }
        }
        std::uint8_t buffer[4096];
        for (int i = 0; read == 0 && i < kMaxRecords; ++i) {
            std::uint16_t opcode = 0, version = 0;
            std::uint32_t length = 0;
            if (cVNReadOpcode(nullptr, fd, &opcode, &version, &length) != 0) break;
            if ((plan & 4) != 0) {
                // A reader that skips trusts the length only as far as a seek offset goes.
                if (length > 0x7FFFFFFFu) break;
                std::int32_t at = 0;
                if (cVNLseek(nullptr, fd, 1, static_cast<std::int32_t>(length), &at) != 0) break;
                continue;
            }
            // A reader that reads takes the data in pieces, never sized by
            // the length alone.
            std::uint32_t left = length;
            bool short_file = false;
            while (left > 0 && !short_file) {
                const std::uint32_t piece = left < sizeof buffer ? left : sizeof buffer;
                const std::int32_t rc = cVNRead(nullptr, fd, buffer, piece);
                if (rc != 0 && rc != CVN_OPCODE_SHORT_FILE) std::abort();
                short_file = rc != 0;
                left -= piece;
            }
            if (short_file) break;
            if (length > file_size) std::abort();  // more read than the file holds
        }
    }
    if (cVNCloseFile(nullptr, fd) != 0) std::abort();
    return 0;
}
