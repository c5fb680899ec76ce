// The data-load library's rules file reader over fuzzed bytes, as the
// dimension build walks a file: open (start), object header, then opcode
// after opcode: rule header (its version from the record), data-preparation
// skip, rule list; other records passed over by their length. Everything
// read is freed; every rule read is written back, read again and written
// again, and the two writings must agree.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cvnshare_rules.h"
#include "cvn/test/malloc_session.hpp"

namespace {

// An anonymous in-memory file; its path for the calls that open by path.
struct MemFile {
    int fd = -1;
    MemFile() { fd = ::memfd_create("cvnfuzz", 0); }
    ~MemFile() {
        if (fd >= 0) ::close(fd);
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
    std::vector<std::uint8_t> contents() const {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
        if (::pread(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) std::abort();
        return out;
    }
};

// Writes the rule into a fresh memory file; the bytes, or empty when the
// writer refused it.
std::vector<std::uint8_t> written(CvnSessionBlock& s, const CvnShrRule* rule) {
    MemFile out;
    if (nxShrWriteRule(&s, out.fd, rule) != 0) return {};
    return out.contents();
}

void round_trip(CvnSessionBlock& s, const CvnShrRule* rule) {
    const std::vector<std::uint8_t> first = written(s, rule);
    if (first.empty()) return;
    MemFile again;
    if (::write(again.fd, first.data(), first.size()) != static_cast<ssize_t>(first.size())) std::abort();
    ::lseek(again.fd, 0, SEEK_SET);
    CvnShrRule* back = nullptr;
    // Written rules are in the version-2 layout.
    if (nxShrReadRule(&s, again.fd, &back, 2) != 0) std::abort();
    if (written(s, back) != first) std::abort();
    if (nxShrFreeRule(&s, back) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemFile in;
    if (in.fd < 0 || ::write(in.fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    CvnSessionBlock s = cvn::test::malloc_session();
    std::int32_t fd = -1;
    if (nxShrOpenFile(&s, &fd, in.path().c_str()) == 0) {
        CvnObjectHeader object{};
        std::int32_t rc = nxShrReadHeader(&s, fd, CVNSHR_FILE_TYPE_RULES, &object);
        CvnShrRuleHeader* header = nullptr;
        for (int records = 0; rc == 0 && records < 1024; ++records) {
            std::uint16_t op = 0, version = 0;
            std::uint32_t length = 0;
            if (nxShrReadOpcode(&s, fd, &op, &version, &length) != 0 || op == CVNSHR_OP_END) break;
            if (op == CVNSHR_OP_RULE_HEADER && header == nullptr) {
                rc = nxShrReadRuleHeader(&s, fd, &header, version);
            } else if (op == CVNSHR_OP_DATA_PREP && header != nullptr) {
                rc = nxShrSkipRuleDPE(&s, fd, header->field_count, version);
            } else if (op == CVNSHR_OP_RULE_LIST) {
                std::uint8_t b[4];
                rc = nxShrReadBuffer(&s, fd, b, 4);
                const std::uint32_t count =
                    rc == 0 ? (b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24)) : 0;
                for (std::uint32_t i = 0; rc == 0 && i < count && i < 4096; ++i) {
                    CvnShrRule* rule = nullptr;
                    rc = nxShrReadRule(&s, fd, &rule, version);
                    if (rc == 0) round_trip(s, rule);
                    if (nxShrFreeRule(&s, rule) != 0) std::abort();
                }
            } else if (length > 0x7FFFFFFFu || ::lseek(fd, static_cast<off_t>(length), SEEK_CUR) < 0) {
                break;
            }
        }
        if (nxShrFreeHdrStruct(&s, &header) != 0) std::abort();
    }
    if (fd >= 0) (void)nxShrCloseFile(&s, fd);
    return 0;
}
