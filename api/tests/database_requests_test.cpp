// Whole-database requests against the test server: validation and export
// polled to their end, an outside load, an outline object's header, and the
// unsupported archive and restore.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cvnapi.h"
#include "file_world.hpp"

using cvn::test::FileWorld;
using cvn::test::reported;

namespace {

// The tests make client calls through the context of a FileWorld built afresh in each test, then
// check both ends: the return code and the context's state on one side, the server's request log
// and model on the other. A request is looked up in the log by its code, so the log is cleared
// where a later check needs it empty. Validation and export leave the context with a pending
// process, which has to be polled until it is idle again.
TEST(DatabaseProcesses, ValidateAndExportArePolledToTheirEnd) {
    FileWorld w;
    ASSERT_EQ(CvnValidateDB(w.ctx, "Acme", "Plan"), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_PROCESS);
    EXPECT_EQ(w.poll_to_end(), 2) << "running once, then ended";
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    // The application name travels as the service the request is addressed to, and the database
    // name as the second item.
    auto req = w.server().requests(11103);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].service, "Acme");
    ASSERT_EQ(req[0].items.size(), 2u);
    EXPECT_EQ(req[0].items[1].str(), "Plan");

    // The application and database given here differ from the active ones, Acme and Plan, which
    // shows below that the export ignores them.
    ASSERT_EQ(CvnExport(w.ctx, "Other", "Db", "/exports/plan.txt", 1, 2), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_PROCESS);
    EXPECT_EQ(w.poll_to_end(), 2);
    req = w.server().requests(11023);
    ASSERT_EQ(req.size(), 1u);
    // Only the path and the options travel; the application and database
    // checked are not sent.
    ASSERT_EQ(req[0].items.size(), 3u);
    EXPECT_EQ(req[0].items[0].type, 10);
    EXPECT_EQ(req[0].items[0].str(), "/exports/plan.txt");
    EXPECT_EQ(req[0].items[1].type, 4);
    EXPECT_EQ(req[0].items[1].u16(), 1);
    EXPECT_EQ(req[0].items[2].u16(), 2);
    {
        // The model handle lives only in this block, so it is gone before the next call reaches
        // the server.
        auto m = w.server().model();
        ASSERT_EQ(m->exports.size(), 1u);
        EXPECT_EQ(m->exports[0].db, "Plan") << "the active database is exported";
        EXPECT_EQ(m->exports[0].path, "/exports/plan.txt");
    }

    // Refusals: names checked before anything is sent, a server refusal
    // leaves the context idle and closed.
    w.server().clear_request_log();
    // The space in the path gives one code and the dot in the database name another.
    EXPECT_EQ(CvnExport(w.ctx, "Acme", "Plan", "a b", 0, 0), 1030010);
    EXPECT_EQ(CvnExport(w.ctx, "Acme", "Pl.n", "x", 0, 0), 1030011);
    // This must come before the next call, whose unknown database is refused by the server and so
    // does reach it.
    EXPECT_TRUE(w.server().request_log().empty());
    EXPECT_EQ(CvnValidateDB(w.ctx, "Acme", "Nothing"), 1051031);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
}

TEST(DatabaseProcesses, LoadExternalAndTheUnsupportedCalls) {
    FileWorld w;
    ASSERT_EQ(cVNLoadExternal(w.ctx, "source", nullptr, 3), 0);
    const auto req = w.server().requests(10730);
    ASSERT_EQ(req.size(), 1u);
    ASSERT_EQ(req[0].items.size(), 3u);
    EXPECT_EQ(req[0].items[1].str(), "") << "NULL as an empty string";
    EXPECT_EQ(req[0].items[2].type, 9);
    EXPECT_EQ(req[0].items[2].u8(), 3);
    EXPECT_EQ(w.server().model()->external_loads.size(), 1u);
    EXPECT_FALSE(w.connected());

    EXPECT_EQ(CvnArchive(w.ctx), 1030106);
    EXPECT_NE(reported(w.capture, 1030106).find("CvnArchive"), std::string::npos);
    // Both calls report the same number, so without this the message of CvnArchive could still be
    // found in the next search.
    w.capture.clear();
    EXPECT_EQ(CvnRestore(w.ctx), 1030106);
    EXPECT_NE(reported(w.capture, 1030106).find("CvnRestore"), std::string::npos);
    // On a local context the context check wins over the unsupported code.
    EXPECT_EQ(CvnRestore(w.local), CVNAPI_LOCAL_CONTEXT);
}

TEST(OutlineHeader, NeedsThePrivilegeAndCutsTheNames) {
    FileWorld w;
    CvnObjectHeader header{};
    EXPECT_EQ(cVNGetOutlineHeader(w.ctx, "Acme", "Plan", "Plan", &header), CVNAPI_NOT_PRIVILEGED);
    EXPECT_TRUE(w.server().request_log().empty()) << "no exchange without the privilege";

    // This bit of the context id is what the call accepts as the privilege. The OR yields an int,
    // hence the cast back to 16 bits.
    w.ctx->context_id = static_cast<std::uint16_t>(w.ctx->context_id | 0x100);
    // The model's outline: server name empty, then the application and the
    // database twice, value 0.
    std::memset(&header, 'X', sizeof header);
    // The structure was filled with X, so these string checks pass only if the call wrote both the
    // text and its NUL.
    ASSERT_EQ(cVNGetOutlineHeader(w.ctx, "Acme", "Plan", "Plan", &header), 0);
    EXPECT_STREQ(header.server, "");
    EXPECT_STREQ(header.application, "Acme");
    EXPECT_STREQ(header.database, "Plan");
    EXPECT_STREQ(header.user, "Plan");
    EXPECT_EQ(cvn::test::val(header.header_value), 0u);
    const auto req = w.server().requests(11025);
    // One request in the log belongs to this call; the refused call above added none.
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].service, "CORVANE0");

    // A stored outline whose header names a 40-byte server: cut to 30
    // bytes and a NUL.
    const std::string server(40, 's');
    std::vector<std::uint8_t> file = {'Q', 'Z', 'T', 'M', '1', 0, 1, 1, 100, 0, 1, 0};
    // The length covers what follows it: 2 for the file type, 42, 6, 4 and 3 for the counted
    // strings and 4 for the value, 61 in all. It must change with the strings below.
    const std::uint32_t length = 2 + 2 + 40 + 2 + 4 + 2 + 2 + 2 + 1 + 4;
    // The low byte goes first, so 61 becomes 3d 00 00 00.
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    // A string is written as a two-byte length and its bytes, without a NUL. The high length byte
    // is fixed at 0, so a string may have at most 255 bytes.
    auto counted = [&](const std::string& s) {
        file.push_back(static_cast<std::uint8_t>(s.size()));
        file.push_back(0);
        file.insert(file.end(), s.begin(), s.end());
    };
    file.push_back(0x2C);  // file type 300
    file.push_back(0x01);
    counted(server);
    counted("Acme");
    counted("Pl");
    counted("u");
    for (std::uint8_t b : {0x78, 0x56, 0x34, 0x12}) file.push_back(b);
    // The application, database and object name stored here are the ones the next call asks for.
    w.server().model()->objects.push_back({1, "Acme", "Plan", "Cut", file, {}});
    ASSERT_EQ(cVNGetOutlineHeader(w.ctx, "Acme", "Plan", "Cut", &header), 0);
    EXPECT_EQ(std::string(header.server), server.substr(0, 30));
    EXPECT_EQ(header.server[30], '\0');
    EXPECT_STREQ(header.database, "Pl");
    EXPECT_STREQ(header.user, "u");
    EXPECT_EQ(cvn::test::val(header.header_value), 0x12345678u);

    EXPECT_EQ(cVNGetOutlineHeader(w.ctx, "Acme", "Plan", "None", &header), 1053014);
    EXPECT_EQ(cVNGetOutlineHeader(w.ctx, "Acme", "Plan", "Plan", nullptr), 1030008);
    EXPECT_FALSE(w.connected());
}

}  // namespace
