// What the data-load tests share: files from bytes, a message recorder on
// the test session block, and a walk over a whole rules file as the
// dimension build reads one (start, header, opcode loop, rule header,
// data-preparation skip, rule list), everything read kept for checking and
// freed by the walk's owner.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cvn/test/support.hpp"
#include "cvn/test/test_session.hpp"
#include "cvnshare_rules.h"

namespace cvn::share::test {

struct Message {
    std::uint32_t number;
    std::uint16_t level;
};

// Records the messages of every session block it is installed on.
class MessageLog {
public:
    explicit MessageLog(CvnSessionBlock& session) {
        current() = this;
        session.message_fn = &MessageLog::record;
    }
    ~MessageLog() { current() = nullptr; }
    const std::vector<Message>& messages() const { return messages_; }

private:
    static MessageLog*& current() {
        static MessageLog* log = nullptr;
        return log;
    }
    static std::int32_t record(std::uint32_t, std::uint32_t number, std::uint16_t level, const char*,
                               const char*) {
        if (current() != nullptr) current()->messages_.push_back({number, level});
        return 0;
    }
    std::vector<Message> messages_;
};

// A file with the bytes, open for reading; closed on destruction.
class ReadFile {
public:
    ReadFile(const cvn::test::TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& bytes)
        : path_(dir.file(name)) {
        dir.write(name, bytes);
        fd_ = ::open(path_.c_str(), O_RDONLY);
    }
    ~ReadFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    long position() const { return static_cast<long>(::lseek(fd_, 0, SEEK_CUR)); }

private:
    std::string path_;
    int fd_ = -1;
};

// A whole rules file as read.
struct RulesRead {
    CvnSessionBlock* session = nullptr;
    CvnObjectHeader object{};
    CvnShrRuleHeader* header = nullptr;
    std::vector<CvnShrRule*> rules;
    std::vector<std::uint16_t> opcodes;
    bool ended = false;

    // Frees what was read; the first failing free's status.
    std::int32_t release() {
        std::int32_t first = 0;
        for (CvnShrRule* r : rules) {
            const std::int32_t rc = nxShrFreeRule(session, r);
            if (first == 0) first = rc;
        }
        rules.clear();
        const std::int32_t rc = nxShrFreeHdrStruct(session, &header);
        header = nullptr;
        return first != 0 ? first : rc;
    }
};

// Reads the file at path as the dimension build does; 0 when it reached the
// end record. Unknown opcodes are passed over by their length.
inline std::int32_t read_rules_file(CvnSessionBlock* session, const std::string& path, RulesRead& out) {
    out.session = session;
    std::int32_t fd = -1;
    std::int32_t rc = nxShrOpenFile(session, &fd, path.c_str());
    if (rc == 0) rc = nxShrReadHeader(session, fd, CVNSHR_FILE_TYPE_RULES, &out.object);
    while (rc == 0) {
        std::uint16_t opcode = 0, version = 0;
        std::uint32_t length = 0;
        if ((rc = nxShrReadOpcode(session, fd, &opcode, &version, &length)) != 0) break;
        out.opcodes.push_back(opcode);
        if (opcode == CVNSHR_OP_END) {
            out.ended = true;
            break;
        }
        if (opcode == CVNSHR_OP_RULE_HEADER && out.header == nullptr) {
            rc = nxShrReadRuleHeader(session, fd, &out.header, version);
        } else if (opcode == CVNSHR_OP_DATA_PREP && out.header != nullptr) {
            rc = nxShrSkipRuleDPE(session, fd, out.header->field_count, version);
        } else if (opcode == CVNSHR_OP_RULE_LIST) {
            std::uint8_t b[4];
            if ((rc = nxShrReadBuffer(session, fd, b, 4)) != 0) break;
            const std::uint32_t count =
                b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
            for (std::uint32_t i = 0; i < count && rc == 0; ++i) {
                CvnShrRule* rule = nullptr;
                rc = nxShrReadRule(session, fd, &rule, version);
                if (rule != nullptr) out.rules.push_back(rule);
            }
        } else {
            if (length > 0x7FFFFFFFu || ::lseek(fd, static_cast<off_t>(length), SEEK_CUR) < 0) rc = EINVAL;
        }
    }
    if (fd >= 0) (void)nxShrCloseFile(session, fd);
    return rc;
}

}  // namespace cvn::share::test
