// Open, write and restructure around the engine's file calls (replaced by
// recording fakes): which context fetches and which one owns the outline,
// the checks that come before anything is fetched, written or sent, and
// the temporary outline file, which never outlives a call.
#include <gtest/gtest.h>

#include "cvnapi_dbinfo.h"
#include "cvnapi_process.h"
#include "outline_world.hpp"

namespace cvn::otlapi::test {
namespace {

using cvn::testserver::Fault;
using cvn::testserver::ScriptedMessage;

// Request numbers as the test server records them: the tests count and inspect requests by them,
// and kGet and kPut also tell add_fault which request to spoil.
constexpr std::uint16_t kGet = 11311;
constexpr std::uint16_t kPut = 11303;
constexpr std::uint16_t kRestructure = 11013;
// Raised by the server, not the client, so a test that expects it also shows that the status comes
// back unchanged.
constexpr std::uint32_t kServerObjectLocked = 1053015;
constexpr std::uint32_t kScriptedFault = 1053999;

// Six bytes with the closing NUL, which the open test compares too.
const char kMagic[] = "QZTM1";

class Transfer : public ::testing::Test {
protected:
    // ctx goes into the definition as the object's context, which may differ from the one a test
    // passes to the open call. A type other than the default yields a definition that must be
    // refused.
    CvnObjectDef plan(CVN_HCTX ctx, std::uint32_t type = CVN_OTL_OBJECT_TYPE) {
        return CvnObjectDef{ctx, type, "Acme", "Plan", "Plan"};
    }
    void close(CVN_HOUTLINE o) {
        if (o != nullptr) {
            EXPECT_EQ(CvnOtlCloseOutline(o), 0);
        }
    }

    // Members are destroyed in reverse order, so the fake engine goes before the world it was set
    // up in.
    OutlineWorld w;
    FakeFileEngine engine;
};

TEST_F(Transfer, OpenFetchesTheServersOutlineIntoATemporaryFileThatGoesAfterwards) {
    CVN_HCTX ctx = w.active_admin();
    const CvnObjectDef def = plan(ctx);
    CVN_HOUTLINE o = nullptr;
    ASSERT_EQ(CvnOtlOpenOutline(ctx, &def, 0, 0, &o), 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->context, ctx);
    const auto& s = FakeFileEngine::state();
    ASSERT_EQ(s.opened.size(), 1u);
    // The folder starts empty, so the first free number is 0. The engine is given the path with
    // the backslash still in it.
    EXPECT_EQ(s.opened[0], w.temp() + "\\CVN00000.TMP");
    // The file itself is gone by now, so the bytes compared are those the fake kept while it was
    // being opened.
    EXPECT_EQ(s.opened_bytes.substr(0, 6), std::string(kMagic, 6)) << "the model's outline, as a file";
    const auto gets = w.server().requests(kGet);
    ASSERT_EQ(gets.size(), 1u);
    // Item 3 of the request carries the object name and item 4 the lock byte.
    EXPECT_EQ(gets[0].items[3].str(), "Plan");
    EXPECT_EQ(gets[0].items[4].u8(), 0) << "no lock";
    EXPECT_TRUE(w.temp_files().empty());
    close(o);
}

TEST_F(Transfer, TheLockByteLocksTheObjectForItsUser) {
    CVN_HCTX admin = w.active_admin();
    const CvnObjectDef def = plan(admin);
    CVN_HOUTLINE o = nullptr;
    ASSERT_EQ(CvnOtlOpenOutline(admin, &def, 1, 0, &o), 0);
    EXPECT_EQ(w.server().requests(kGet).at(0).items[4].u8(), 1);
    {
        // The block ends the life of the model handle before the second user's request goes to the
        // server.
        auto m = w.server().model();
        const auto* stored = m->find_object(1, "Acme", "Plan", "Plan");
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->locked_by, "admin");
    }
    // Another user's locked open is refused; the fetch left nothing behind.
    CVN_HCTX viewer = w.viewer();
    const CvnObjectDef other = plan(viewer);
    // Starts as a non-null value that is no outline, so the null check below passes only if the
    // refused call clears it.
    CVN_HOUTLINE refused = reinterpret_cast<CVN_HOUTLINE>(&w);
    EXPECT_EQ(CvnOtlOpenOutline(viewer, &other, 1, 0, &refused), std::int32_t{kServerObjectLocked});
    EXPECT_EQ(refused, nullptr);
    EXPECT_TRUE(w.temp_files().empty());
    close(o);
}

TEST_F(Transfer, TheOutlineBelongsToTheCallingContextWhicheverFetches) {
    CVN_HCTX fetcher = w.active_admin();
    CVN_HCTX caller = w.local();
    // The definition names the fetcher while the open call gets the local caller, so the two roles
    // can be told apart in the checks.
    const CvnObjectDef def = plan(fetcher);
    CVN_HOUTLINE o = nullptr;
    ASSERT_EQ(CvnOtlOpenOutline(caller, &def, 0, 0, &o), 0);
    EXPECT_EQ(o->context, caller);
    EXPECT_EQ(o->session, caller->session) << "read with the caller's session block";
    EXPECT_EQ(w.count(kGet), 1u) << "fetched through the object's context";
    close(o);
}

TEST_F(Transfer, NothingIsFetchedForAnotherObjectTypeOrABusyObjectContext) {
    CVN_HCTX ctx = w.active_admin();
    CVN_HCTX busy = w.active_admin();
    // An accepted restructure leaves its context with a process pending, and nothing polls it
    // here, so the context stays busy for the cases below.
    ASSERT_EQ(CvnOtlRestructure(busy, 1), 0);
    struct Case {
        const char* what;
        CvnObjectDef def;
        std::int32_t expected;
    };
    // The calling context is good in each case, so a refusal can come only from the definition.
    const Case cases[] = {
        {"a calculation script", plan(ctx, 2), CVNOTL_NOT_OUTLINE_OBJECT},
        {"a busy object context", plan(busy), CVNAPI_CONTEXT_BUSY},
        {"an ended object context", plan(nullptr), CVNAPI_BAD_CONTEXT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVN_HOUTLINE o = reinterpret_cast<CVN_HOUTLINE>(&w);
        EXPECT_EQ(CvnOtlOpenOutline(ctx, &c.def, 0, 0, &o), c.expected);
        EXPECT_EQ(o, nullptr) << "the out handle is set to none first";
    }
    EXPECT_EQ(w.count(kGet), 0u);
    EXPECT_TRUE(FakeFileEngine::state().opened.empty());
    EXPECT_TRUE(w.temp_files().empty());
}

TEST_F(Transfer, AFailedFetchLeavesNoTemporaryFile) {
    struct Case {
        const char* what;
        Fault fault;
    };
    // The faults differ in which optional is filled: the first holds a server message, the second
    // a size at which the connection drops.
    Fault message{kGet, 1, ScriptedMessage{kScriptedFault, 4, "x", "y", 0}, std::nullopt, {}};
    Fault dropped{kGet, 1, std::nullopt, std::size_t{40}, {}};
    const Case cases[] = {{"a level-4 server message", message}, {"the connection dropped inside", dropped}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new context for each case keeps whatever one fault does to its context out of the next
        // case.
        CVN_HCTX ctx = w.active_admin();
        w.server().add_fault(c.fault);
        const CvnObjectDef def = plan(ctx);
        CVN_HOUTLINE o = nullptr;
        EXPECT_NE(CvnOtlOpenOutline(ctx, &def, 0, 0, &o), 0);
        EXPECT_EQ(o, nullptr);
        EXPECT_TRUE(w.temp_files().empty());
    }
    // A failed fetch must end the call before the engine is asked to read anything.
    EXPECT_TRUE(FakeFileEngine::state().opened.empty());
}

TEST_F(Transfer, AFailedReadStillRemovesTheTemporaryFile) {
    CVN_HCTX ctx = w.active_admin();
    // The fetch succeeds here and only the engine's read fails, so a complete temporary file
    // exists when the error arises.
    FakeFileEngine::state().open_answer = CVNOTL_NOT_OUTLINE_FILE;
    const CvnObjectDef def = plan(ctx);
    CVN_HOUTLINE o = nullptr;
    EXPECT_EQ(CvnOtlOpenOutline(ctx, &def, 0, 0, &o), std::int32_t{CVNOTL_NOT_OUTLINE_FILE});
    EXPECT_EQ(o, nullptr);
    EXPECT_TRUE(w.temp_files().empty());
}

TEST_F(Transfer, WriteSendsTheFileTheEngineWroteAndRemovesIt) {
    CVN_HCTX ctx = w.active_admin();
    CvnOutlineInfo info{};
    CVN_HOUTLINE o = nullptr;
    ASSERT_EQ(CvnOtlNewOutline(ctx, &info, &o), 0);
    const CvnObjectDef def = plan(ctx);
    ASSERT_EQ(CvnOtlWriteOutline(o, &def), 0);
    const auto& s = FakeFileEngine::state();
    ASSERT_EQ(s.written.size(), 1u);
    EXPECT_EQ(s.written[0], w.temp() + "\\CVN00000.TMP");
    EXPECT_EQ(s.skips[0], 0) << "verified before it goes to a server";
    // What the server stores must equal the bytes the fake wrote, which shows that the file
    // travels unaltered.
    EXPECT_EQ(w.server_object(1, "Acme", "Plan", "Plan"), s.write_bytes);
    const auto puts = w.server().requests(kPut);
    // The number of put requests is left open; only the first is inspected.
    ASSERT_FALSE(puts.empty());
    EXPECT_EQ(puts[0].items[4].u8(), 0) << "the lock is left as it is";
    EXPECT_TRUE(w.temp_files().empty());
    close(o);
}

TEST_F(Transfer, AFailedWriteOrSendSendsNothingMoreAndLeavesNoFile) {
    CVN_HCTX ctx = w.active_admin();
    CvnOutlineInfo info{};
    CVN_HOUTLINE o = nullptr;
    ASSERT_EQ(CvnOtlNewOutline(ctx, &info, &o), 0);
    const CvnObjectDef def = plan(ctx);

    // First stage: the engine refuses, so no put may follow. The zero count holds only before the
    // second stage, which does send.
    FakeFileEngine::state().write_answer = CVNOTL_NOT_VERIFIED;
    EXPECT_EQ(CvnOtlWriteOutline(o, &def), std::int32_t{CVNOTL_NOT_VERIFIED});
    EXPECT_EQ(w.count(kPut), 0u);
    EXPECT_TRUE(w.temp_files().empty());

    FakeFileEngine::state().write_answer = 0;
    // Second stage: the engine writes its file, then the server answers the put with an error.
    // That number must be returned, the file removed and nothing stored.
    w.server().add_fault(Fault{kPut, 1, ScriptedMessage{kScriptedFault, 4, "x", "y", 0}, std::nullopt, {}});
    EXPECT_EQ(CvnOtlWriteOutline(o, &def), std::int32_t{kScriptedFault});
    EXPECT_TRUE(w.temp_files().empty());
    EXPECT_EQ(w.server_object(1, "Acme", "Plan", "Plan"), "");
    close(o);
}

TEST_F(Transfer, NothingIsWrittenForAnotherObjectTypeOrABusyObjectContext) {
    CVN_HCTX ctx = w.active_admin();
    CVN_HCTX busy = w.active_admin();
    ASSERT_EQ(CvnOtlRestructure(busy, 1), 0);
    CvnOutlineInfo info{};
    CVN_HOUTLINE o = nullptr;
    ASSERT_EQ(CvnOtlNewOutline(ctx, &info, &o), 0);
    // Each definition has one fault only: the script has a good context, and the busy one has the
    // right object type.
    const CvnObjectDef script = plan(ctx, 2);
    const CvnObjectDef busy_def = plan(busy);
    EXPECT_EQ(CvnOtlWriteOutline(o, &script), std::int32_t{CVNOTL_NOT_OUTLINE_OBJECT});
    EXPECT_EQ(CvnOtlWriteOutline(o, &busy_def), std::int32_t{CVNAPI_CONTEXT_BUSY});
    EXPECT_TRUE(FakeFileEngine::state().written.empty());
    EXPECT_EQ(w.count(kPut), 0u);
    close(o);
}

TEST_F(Transfer, ALocalContextWritesIntoItsStoreUnverified) {
    CVN_HCTX local = w.local();
    CvnOutlineInfo info{};
    CVN_HOUTLINE o = nullptr;
    ASSERT_EQ(CvnOtlNewOutline(local, &info, &o), 0);
    fs::create_directories(w.sandbox.pevra() + "/client/Acme/Plan");
    const CvnObjectDef def = plan(local);
    ASSERT_EQ(CvnOtlWriteOutline(o, &def), 0);
    const auto& s = FakeFileEngine::state();
    ASSERT_EQ(s.written.size(), 1u);
    // The expected tail has 25 characters: 7 for "client/", 5 for "Acme/", 5 for "Plan/" and 8 for
    // "Plan.otl". The sandbox folder before it varies.
    EXPECT_EQ(host_path(s.written[0]).substr(host_path(s.written[0]).size() - 25),
              "client/Acme/Plan/Plan.otl");
    // A local write passes 1 to skip verification, where a write to a server passes 0.
    EXPECT_EQ(s.skips[0], 1);
    EXPECT_EQ(w.count(kPut), 0u);
    close(o);
}

TEST_F(Transfer, RestructureChecksItsContextAndOptionThenLeavesTheProcessRunning) {
    CVN_HCTX local = w.local();
    // Option 1 is valid, so this refusal is due to the context alone.
    EXPECT_EQ(CvnOtlRestructure(local, 1), std::int32_t{CVNAPI_LOCAL_CONTEXT});
    CVN_HCTX ctx = w.active_admin();
    // The values just outside the valid range of 1 to 4; the upper limit itself is accepted below.
    for (std::uint16_t option : {0, 5}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(CvnOtlRestructure(ctx, option), std::int32_t{CVNOTL_BAD_RESTRUCTURE});
    }
    EXPECT_EQ(w.count(kRestructure), 0u);
    ASSERT_EQ(CvnOtlRestructure(ctx, 4), 0);
    EXPECT_EQ(cvn::test::val(ctx->pending), CVN_PENDING_PROCESS);
    const auto r = w.only(kRestructure);
    cvn::test::expect_request_items(r, {{10, ""}, {3, ""}});
    EXPECT_EQ(r.items[1].u16(), 4);
    CvnProcessState state{};
    // The limit of ten polls makes a process that never ends fail the check after the loop instead
    // of hanging the test.
    for (int polls = 0; polls < 10; ++polls) {
        ASSERT_EQ(CvnGetProcessState(ctx, &state), 0);
        if (state.running == 0) break;
    }
    EXPECT_EQ(cvn::test::val(state.running), 0);
    // The poll that reports the end of the process also sets the context back to idle, ready for
    // other calls.
    EXPECT_EQ(cvn::test::val(ctx->pending), CVN_PENDING_IDLE);
}

TEST_F(Transfer, AStoredFileTheServerCannotReadIsRefusedAtRestructure) {
    CVN_HCTX ctx = w.active_admin();
    {
        auto m = w.server().model();
        // Placing two bytes straight into the model bypasses the client's write, which would
        // produce a proper outline file.
        m->objects.push_back(cvn::testserver::StoredObject{1, "Acme", "Plan", "Plan", {'n', 'o'}, {}});
    }
    EXPECT_EQ(CvnOtlRestructure(ctx, 1), 1051080);
    // Unlike an accepted restructure, a refused one leaves no process to poll.
    EXPECT_EQ(cvn::test::val(ctx->pending), CVN_PENDING_IDLE);
    // Boston belongs to the outline in use before the call, so finding it shows that the
    // unreadable file did not replace that outline.
    CvnServerMemberInfo* found = nullptr;
    ASSERT_EQ(CvnGetMemberInfo(ctx, "Boston", &found), 0) << "the outline stays";
    EXPECT_EQ(CvnFree(w.h, found), 0);
}

}  // namespace
}  // namespace cvn::otlapi::test
