// Server objects against the test server on loopback, and the same calls
// on a local context's store: transfers in blocks, fetches that fail
// without touching the local file, locks between users, the five ways of
// copying, listings, and the calls that name, make and remove objects;
// a fetch over a teammate's file keeps who owns and may read it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cvn/api/security_fixture.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi_context.h"
#include "cvnapi_login.h"
#include "cvnapi_srvobj.h"

using cvn::test::ApiWorld;
using cvn::test::val;
using cvn::testserver::LoggedRequest;

namespace fs = std::filesystem;

namespace {

constexpr const char* kAdminPassword = "Pw-admin-4711";
constexpr const char* kViewerPassword = "Pw-viewer-4711";
constexpr std::uint32_t kServerObjectMissing = 1053014;
constexpr std::uint32_t kServerObjectLocked = 1053015;
constexpr std::int32_t kServerUnknownApplication = 1051030;

std::string pattern_bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> folder_entries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// An API instance whose agent port is the test server's, with logins and a
// local context on demand.
class ObjectWorld : public cvn::test::ServerApiWorld {
public:
    ObjectWorld() : ServerApiWorld(kAdminPassword, kViewerPassword) {
        work = sandbox.dir().file("work");
        fs::create_directories(work);
    }

    CVN_HCTX login(const char* user = "admin", const char* server_name = "127.0.0.1") {
        char server[32];
        std::strcpy(server, server_name);
        char name[32];
        std::strcpy(name, user);
        std::uint16_t n = 0;
        CvnAppDb* list = nullptr;
        CVN_HCTX ctx = nullptr;
        const char* pw = std::strcmp(user, "admin") == 0 ? kAdminPassword : kViewerPassword;
        EXPECT_EQ(CvnLogin(h, server, name, pw, &n, &list, &ctx), 0);
        if (list != nullptr) {
            EXPECT_EQ(CvnFree(h, list), 0);
        }
        return ctx;
    }
    CVN_HCTX local() {
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &ctx), 0);
        return ctx;
    }
    std::string store(const std::string& rel) const { return sandbox.pevra() + "/client/" + rel; }
    std::string file(const std::string& name) const { return work + "/" + name; }

    void put_server_object(std::uint32_t type, const char* app, const char* db, const char* name,
                           const std::string& content, const char* locked_by = "") {
        auto m = server_.model();
        cvn::testserver::StoredObject o;
        o.type = type;
        o.app = app;
        o.db = db;
        o.name = name;
        o.content.assign(content.begin(), content.end());
        o.locked_by = locked_by;
        m->objects.push_back(std::move(o));
    }
    std::optional<std::string> server_object(std::uint32_t type, const char* app, const char* db,
                                             const char* name) {
        auto m = server_.model();
        const auto* o = m->find_object(type, app, db, name);
        if (o == nullptr) return std::nullopt;
        return std::string(o->content.begin(), o->content.end());
    }
    std::string lock_holder(std::uint32_t type, const char* app, const char* db, const char* name) {
        auto m = server_.model();
        const auto* o = m->find_object(type, app, db, name);
        return o != nullptr ? o->locked_by : "<none>";
    }
    std::vector<std::uint16_t> codes_since(std::size_t from) const {
        std::vector<std::uint16_t> out;
        const auto log = server_.request_log();
        for (std::size_t i = from; i < log.size(); ++i) {
            if (log[i].has_request_block && log[i].code != 10001 && log[i].code != 10040)
                out.push_back(log[i].code);
        }
        return out;
    }

    std::string work;
};

// The byte counts of a continuation message's count and block pairs.
std::vector<std::size_t> block_sizes(const LoggedRequest& r) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i + 1 < r.items.size(); i += 2) {
        EXPECT_EQ(r.items[i].type, 4);
        EXPECT_EQ(r.items[i + 1].type, 12);
        EXPECT_EQ(r.items[i].u16(), r.items[i + 1].data.size());
        out.push_back(r.items[i + 1].data.size());
    }
    return out;
}

}  // namespace

// A 2,500-byte object goes up as blocks of 1000, 1000 and 500 bytes after
// the first response, and comes back whole from blocks of the same sizes.
TEST(ServerObjects, PutAndGetMoveObjectsInBlocksOfAThousand) {
    ObjectWorld w;
    CVN_HCTX ctx = w.login();
    const std::string content = pattern_bytes(2500);
    write_file(w.file("up.rep"), content);

    ASSERT_EQ(CvnPutObject(ctx, CVN_OBJ_REPORT, "Acme", "Plan", "Big", w.file("up.rep").c_str(), 0), 0);
    EXPECT_EQ(w.server_object(CVN_OBJ_REPORT, "Acme", "Plan", "Big"), content);
    const auto log = w.server().request_log();
    const auto put_at =
        std::find_if(log.begin(), log.end(), [](const LoggedRequest& r) { return r.code == 11303; });
    ASSERT_NE(put_at, log.end());
    EXPECT_EQ(put_at->items_expected, 5);
    ASSERT_EQ(put_at->items.size(), 5u);
    EXPECT_EQ(put_at->items[0].u32(), CVN_OBJ_REPORT);
    EXPECT_EQ(put_at->items[3].str(), "Big");
    EXPECT_EQ(put_at->items[4].u8(), 0);
    const LoggedRequest& stream = *(put_at + 1);
    EXPECT_FALSE(stream.has_request_block);
    EXPECT_EQ(stream.items_expected, 0xFFFF);
    EXPECT_EQ(block_sizes(stream), (std::vector<std::size_t>{1000, 1000, 500}));

    ASSERT_EQ(CvnGetObject(ctx, CVN_OBJ_REPORT, "Acme", "Plan", "Big", w.file("down.rep").c_str(), 0), 0);
    EXPECT_EQ(read_file(w.file("down.rep")), content);
    const auto gets = w.server().requests(11311);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].items[4].type, 9);
    EXPECT_EQ(folder_entries(w.work), (std::vector<std::string>{"down.rep", "up.rep"}))
        << "no staged file left";

    // An empty file sends no block, only the end of the message.
    write_file(w.file("empty.rep"), "");
    ASSERT_EQ(CvnPutObject(ctx, CVN_OBJ_REPORT, "Acme", "Plan", "Big", w.file("empty.rep").c_str(), 0), 0);
    const auto after = w.server().request_log();
    const auto last_stream = std::find_if(after.rbegin(), after.rend(),
                                          [](const LoggedRequest& r) { return !r.has_request_block; });
    ASSERT_NE(last_stream, after.rend());
    EXPECT_EQ((last_stream + 1)->code, 11303);
    EXPECT_TRUE(last_stream->items.empty());
    EXPECT_EQ(w.server_object(CVN_OBJ_REPORT, "Acme", "Plan", "Big"), "");
    ASSERT_EQ(CvnGetObject(ctx, CVN_OBJ_REPORT, "Acme", "Plan", "Big", w.file("down.rep").c_str(), 0), 0);
    EXPECT_EQ(read_file(w.file("down.rep")), "");
    EXPECT_EQ(CvnLogout(ctx), 0);
}

// A fetch that fails in any way leaves the file that was at the path as it
// was, and no staged file beside it.
TEST(ServerObjects, FailedGetLeavesTheLocalFileUntouched) {
    ObjectWorld w;
    CVN_HCTX ctx = w.login();
    CVN_HCTX local = w.local();
    w.put_server_object(CVN_OBJ_REPORT, "Acme", "Plan", "Long", pattern_bytes(2500));
    const std::string old = "what the caller had";
    struct Case {
        const char* name;
        bool local;
        const char* object;
        std::optional<cvn::testserver::Fault> fault;
        std::int32_t want;  // 0: any failure
    };
    cvn::testserver::Fault cut;
    cut.request_code = 11311;
    cut.drop_after_bytes = 1500;  // inside the second block
    const Case cases[] = {
        {"object missing on the server", false, "Nothing", std::nullopt, kServerObjectMissing},
        {"connection dropped mid-object", false, "Long", cut, 0},
        {"object missing in the store", true, "Nothing", std::nullopt, CVNAPI_COPY_SOURCE},
    };
    fs::create_directories(w.store("Acme/Plan"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(w.file("keep.rep"), old);
        if (c.fault) w.server().add_fault(*c.fault);
        const std::int32_t rc = CvnGetObject(c.local ? local : ctx, CVN_OBJ_REPORT, "Acme", "Plan", c.object,
                                             w.file("keep.rep").c_str(), 0);
        if (c.want != 0) {
            EXPECT_EQ(rc, c.want);
        } else {
            EXPECT_NE(rc, 0);
        }
        EXPECT_EQ(read_file(w.file("keep.rep")), old);
        EXPECT_EQ(folder_entries(w.work), (std::vector<std::string>{"keep.rep"}));
    }
    // A folder that does not exist cannot take the file.
    EXPECT_EQ(CvnGetObject(ctx, CVN_OBJ_REPORT, "Acme", "Plan", "Long", w.file("no/such.rep").c_str(), 0),
              CVNAPI_LOCAL_WRITE);
}

// In a team folder (root's, writable by the team's group, 2775) the first
// user keeps a report of his (0664); a teammate's fetch over it either
// rewrites it as it is (the first user still owns it, in the team's group,
// with its mode, and reads the new content) or is refused in words with the
// file unchanged. A fetch through the user's own link in his own folder
// writes the file the link names and leaves the link.
TEST(ServerObjects, AFetchKeepsWhoOwnsAndMayReadTheFileItReplaces) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as two users";
    ObjectWorld w;
    CVN_HCTX ctx = w.login();
    const std::string fetched = "the report as the server keeps it";
    w.put_server_object(CVN_OBJ_REPORT, "Acme", "Plan", "Team", fetched);
    cvn::test::TempDir dir;
    const std::string team = cvn::test::make_team_folder(dir, "team");
    ASSERT_FALSE(team.empty());
    const std::string path = team + "/sales.rep";
    const std::string his = "his own report";
    ASSERT_TRUE(cvn::test::place_teammates_file(path, his));
    cvn::test::UserHome first(cvn::test::kThirdUid, cvn::test::kThirdGid);
    cvn::test::UserHome second(cvn::test::kOtherUid, cvn::test::kOtherGid);
    ASSERT_TRUE(first.ok() && second.ok());

    // 0: fetched; 10: refused with 1030201 in words that name the file and
    // what stops the save.
    const int answer =
        cvn::test::in_child_as_team_member(cvn::test::kOtherUid, cvn::test::kOtherGid, second, [&] {
            w.capture.clear();
            const std::int32_t rc =
                CvnGetObject(ctx, CVN_OBJ_REPORT, "Acme", "Plan", "Team", path.c_str(), 1);
            if (rc == 0) return 0;
            if (rc != CVNAPI_LOCAL_WRITE) return 20;
            for (const auto& m : w.capture.messages())
                if (m.number == CVNAPI_LOCAL_WRITE && cvn::test::says_why(m.text, path)) return 10;
            return 21;
        });
    ASSERT_TRUE(answer == 0 || answer == 10) << answer;
    // A refused fetch asks nothing of the server: the lock it asked for is
    // not taken for a copy that was never made.
    EXPECT_EQ(w.lock_holder(CVN_OBJ_REPORT, "Acme", "Plan", "Team"), answer == 0 ? "admin" : "");
    if (answer == 10) EXPECT_TRUE(w.server().requests(11311).empty());
    EXPECT_EQ(cvn::test::kept_for_teammate(path, answer == 0 ? fetched : his, first), "");
    struct stat st {};
    EXPECT_EQ(folder_entries(team), (std::vector<std::string>{"sales.rep"}));

    // The user's own link, in his own folder, to a file of his beside it.
    write_file(dir.file("mine/real.rep"), "earlier");
    ASSERT_EQ(::chmod(dir.file("mine/real.rep").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real.rep", dir.file("mine/link.rep").c_str()), 0);
    ASSERT_EQ(CvnGetObject(ctx, CVN_OBJ_REPORT, "Acme", "Plan", "Team", dir.file("mine/link.rep").c_str(), 0),
              0);
    ASSERT_EQ(::lstat(dir.file("mine/link.rep").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
    EXPECT_EQ(read_file(dir.file("mine/real.rep")), fetched);
    ASSERT_EQ(::stat(dir.file("mine/real.rep").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(CvnLogout(ctx), 0);
}

// A fetch killed while it waits for the object leaves the file at the path
// as it was and nothing beside it.
TEST(ServerObjects, AFetchKilledOnTheWayLeavesTheFileAsItWas) {
    ObjectWorld w;
    CVN_HCTX ctx = w.login();
    w.put_server_object(CVN_OBJ_REPORT, "Acme", "Plan", "Slow", pattern_bytes(2500));
    const std::string old = "what the caller had";
    write_file(w.file("kept.rep"), old);
    cvn::testserver::Fault held;
    held.request_code = 11311;
    held.delay = std::chrono::seconds(60);
    w.server().add_fault(held);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)CvnGetObject(ctx, CVN_OBJ_REPORT, "Acme", "Plan", "Slow", w.file("kept.rep").c_str(), 0);
        ::_exit(0);
    }
    // The server holds its answer once the request is in.
    for (int i = 0; i < 3000 && w.server().requests(11311).empty(); ++i) ::usleep(10000);
    EXPECT_EQ(w.server().requests(11311).size(), 1u);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(read_file(w.file("kept.rep")), old);
    EXPECT_EQ(folder_entries(w.work), (std::vector<std::string>{"kept.rep"}));
    EXPECT_EQ(CvnLogout(ctx), 0);
}

// Locks belong to the user that took them: another user can neither lock,
// fetch with a lock, store, rename nor delete the object until it is given
// back; fetching without a lock is always allowed.
TEST(ServerObjects, LocksKeepOtherUsersOut) {
    ObjectWorld w;
    CVN_HCTX admin = w.login("admin");
    CVN_HCTX viewer = w.login("viewer");
    w.put_server_object(CVN_OBJ_RULES, "Acme", "Plan", "Load", "rules v1");
    write_file(w.file("v2.rul"), "rules v2");

    ASSERT_EQ(CvnLockObject(admin, CVN_OBJ_RULES, "Acme", "Plan", "Load"), 0);
    EXPECT_EQ(w.lock_holder(CVN_OBJ_RULES, "Acme", "Plan", "Load"), "admin");
    EXPECT_EQ(CvnLockObject(admin, CVN_OBJ_RULES, "Acme", "Plan", "Load"), 0) << "the holder may lock again";
    struct Case {
        const char* name;
        std::int32_t (*call)(ObjectWorld&, CVN_HCTX);
    };
    const Case refused[] = {
        {"lock",
         [](ObjectWorld&, CVN_HCTX c) { return CvnLockObject(c, CVN_OBJ_RULES, "Acme", "Plan", "Load"); }},
        {"unlock",
         [](ObjectWorld&, CVN_HCTX c) { return CvnUnlockObject(c, CVN_OBJ_RULES, "Acme", "Plan", "Load"); }},
        {"get with lock",
         [](ObjectWorld& w, CVN_HCTX c) {
             return CvnGetObject(c, CVN_OBJ_RULES, "Acme", "Plan", "Load", w.file("got.rul").c_str(), 1);
         }},
        {"put",
         [](ObjectWorld& w, CVN_HCTX c) {
             return CvnPutObject(c, CVN_OBJ_RULES, "Acme", "Plan", "Load", w.file("v2.rul").c_str(), 1);
         }},
        {"rename",
         [](ObjectWorld&, CVN_HCTX c) {
             return CvnRenameObject(c, CVN_OBJ_RULES, "Acme", "Plan", "Load", "Load2");
         }},
        {"delete",
         [](ObjectWorld&, CVN_HCTX c) { return CvnDeleteObject(c, CVN_OBJ_RULES, "Acme", "Plan", "Load"); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(w, viewer), static_cast<std::int32_t>(kServerObjectLocked));
    }
    EXPECT_EQ(w.server_object(CVN_OBJ_RULES, "Acme", "Plan", "Load"), "rules v1");
    EXPECT_FALSE(fs::exists(w.file("got.rul")));
    EXPECT_EQ(CvnGetObject(viewer, CVN_OBJ_RULES, "Acme", "Plan", "Load", w.file("got.rul").c_str(), 0), 0);
    EXPECT_EQ(read_file(w.file("got.rul")), "rules v1");

    // The holder stores with the unlock flag: stored and given back at once.
    ASSERT_EQ(CvnPutObject(admin, CVN_OBJ_RULES, "Acme", "Plan", "Load", w.file("v2.rul").c_str(), 1), 0);
    EXPECT_EQ(w.lock_holder(CVN_OBJ_RULES, "Acme", "Plan", "Load"), "");
    ASSERT_EQ(CvnGetObject(viewer, CVN_OBJ_RULES, "Acme", "Plan", "Load", w.file("got.rul").c_str(), 1), 0);
    EXPECT_EQ(w.lock_holder(CVN_OBJ_RULES, "Acme", "Plan", "Load"), "viewer");
    EXPECT_EQ(CvnLockObject(admin, CVN_OBJ_RULES, "Acme", "Plan", "Load"),
              static_cast<std::int32_t>(kServerObjectLocked));
    EXPECT_EQ(CvnUnlockObject(viewer, CVN_OBJ_RULES, "Acme", "Plan", "Load"), 0);
    EXPECT_EQ(w.lock_holder(CVN_OBJ_RULES, "Acme", "Plan", "Load"), "");

    // A local context has no locks: both calls answer at once.
    CVN_HCTX local = w.local();
    const std::size_t before = w.server().request_log().size();
    EXPECT_EQ(CvnLockObject(local, CVN_OBJ_RULES, "Nowhere", nullptr, "Load"), 0);
    EXPECT_EQ(CvnUnlockObject(local, CVN_OBJ_RULES, "Nowhere", nullptr, "Load"), 0);
    EXPECT_EQ(w.server().request_log().size(), before);
}

// The five ways of copying, by where the source and destination lie. Two
// servers are told apart by name only: "127.1" is another name of the test
// server, and the hexadecimal spellings "0x7f000001" and "0X7F000001" are
// one name in different letter case.
TEST(ServerObjects, CopiesBetweenStoresAndServers) {
    ObjectWorld w;
    CVN_HCTX local = w.local();
    CVN_HCTX server = w.login("admin", "127.0.0.1");
    CVN_HCTX other_name = w.login("admin", "127.1");
    CVN_HCTX lower_hex = w.login("admin", "0x7f000001");
    CVN_HCTX upper_hex = w.login("admin", "0X7F000001");
    ASSERT_NE(other_name, nullptr);
    ASSERT_NE(upper_hex, nullptr);
    const std::string content = pattern_bytes(1800);
    write_file(w.store("Acme/Plan/Src.rep"), content);
    w.put_server_object(CVN_OBJ_REPORT, "Acme", "Plan", "Src", content);

    struct Case {
        const char* name;
        CVN_HCTX from;
        CVN_HCTX to;
        const char* to_app;
        std::vector<std::uint16_t> requests;
        bool to_local;
    };
    const Case cases[] = {
        {"store to store", local, local, "Other", {}, true},
        {"store to server", local, server, "Acme", {11303}, false},
        {"server to store", server, local, "Copied", {11311}, true},
        {"two servers", server, other_name, "Acme", {11311, 11303}, false},
        {"one server, names differing in case", lower_hex, upper_hex, "Acme", {11308}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dst = "Dst" + std::to_string(++n);
        const std::size_t from = w.server().request_log().size();
        ASSERT_EQ(
            CvnCopyObject(c.from, c.to, CVN_OBJ_REPORT, "Acme", c.to_app, "Plan", "Plan", "Src", dst.c_str()),
            0);
        EXPECT_EQ(w.codes_since(from), c.requests);
        if (c.to_local) {
            EXPECT_EQ(read_file(w.store(std::string(c.to_app) + "/Plan/" + dst + ".rep")), content);
        } else {
            EXPECT_EQ(w.server_object(CVN_OBJ_REPORT, "Acme", "Plan", dst.c_str()), content);
        }
    }
    // The copy on one server travels with the destination's login key, and a
    // copy to a server leaves the object unlocked.
    const auto copies = w.server().requests(11308);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].login_key, val(upper_hex->login_key));
    EXPECT_EQ(copies[0].items.size(), 7u);
    EXPECT_EQ(w.server().requests(11303).back().items[4].u8(), 1);
    EXPECT_EQ(w.server().requests(11311).back().items[4].u8(), 0);
}

TEST(ServerObjects, ListsObjectsOfAMask) {
    ObjectWorld w;
    CVN_HCTX ctx = w.login();
    std::uint16_t count = 99;
    CvnObjectInfo* list = nullptr;
    // The sample holds one calculation script and two report scripts.
    ASSERT_EQ(CvnListObjects(ctx, CVN_OBJ_REPORT | CVN_OBJ_CALC_SCRIPT, "Acme", "Plan", &count, &list), 0);
    ASSERT_EQ(count, 3);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(list[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"CalcAll", "Q1Rev", "Sample"}));
    EXPECT_EQ(val(list[0].type), CVN_OBJ_CALC_SCRIPT);
    EXPECT_STREQ(list[1].application, "Acme");
    EXPECT_STREQ(list[1].database, "Plan");
    EXPECT_EQ(val(list[2].size), std::strlen("<ROW (Item) Hardware Garden Paint\nProfit\n!\n"));
    EXPECT_EQ(CvnFree(w.h, list), 0);

    // Many records: every one arrives, in order.
    for (int i = 0; i < 120; ++i) {
        w.put_server_object(CVN_OBJ_TEXT, "Acme", "Plan", ("T" + std::to_string(i)).c_str(),
                            std::string(i, 'x'));
    }
    ASSERT_EQ(CvnListObjects(ctx, CVN_OBJ_TEXT, "Acme", "Plan", &count, &list), 0);
    ASSERT_EQ(count, 120);
    EXPECT_STREQ(list[119].name, "T119");
    EXPECT_EQ(val(list[119].size), 119u);
    EXPECT_EQ(CvnFree(w.h, list), 0);

    // Nothing found: count 0 and NULL, result 0.
    list = reinterpret_cast<CvnObjectInfo*>(&count);
    ASSERT_EQ(CvnListObjects(ctx, CVN_OBJ_ANNEX, "Acme", "Plan", &count, &list), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);

    // A local context lists its store.
    CVN_HCTX local = w.local();
    write_file(w.store("Acme/Plan/One.rep"), "12345");
    write_file(w.store("Acme/Plan/Two.txt"), "1");
    ASSERT_EQ(CvnListObjects(local, CVN_OBJ_REPORT | CVN_OBJ_TEXT, "Acme", "Plan", &count, &list), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(list[0].name, "One");
    EXPECT_EQ(val(list[0].size), 5u);
    EXPECT_STREQ(list[1].name, "Two");
    EXPECT_EQ(CvnFree(w.h, list), 0);
}

// Info, create, rename, delete and temporary objects, on a server and in
// the store, with the outcome looked at where the object lives.
TEST(ServerObjects, InfoCreateRenameDeleteAndTemporaryObjects) {
    ObjectWorld w;
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "local" : "server");
        CVN_HCTX ctx = local ? w.local() : w.login();
        auto exists = [&](const char* name) {
            return local ? fs::exists(w.store(std::string("Acme/Plan/") + name + ".txt"))
                         : w.server_object(CVN_OBJ_TEXT, "Acme", "Plan", name).has_value();
        };
        ASSERT_EQ(CvnCreateObject(ctx, CVN_OBJ_TEXT, "Acme", "Plan", "Note"), 0);
        EXPECT_TRUE(exists("Note"));
        CvnObjectInfo* info = nullptr;
        ASSERT_EQ(CvnGetObjectInfo(ctx, CVN_OBJ_TEXT, "Acme", "Plan", "Note", &info), 0);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, "Note");
        EXPECT_EQ(val(info->type), CVN_OBJ_TEXT);
        EXPECT_STREQ(info->database, "Plan");
        EXPECT_EQ(val(info->size), 0u);
        EXPECT_EQ(CvnFree(w.h, info), 0);

        ASSERT_EQ(CvnRenameObject(ctx, CVN_OBJ_TEXT, "Acme", "Plan", "Note", "Memo"), 0);
        EXPECT_FALSE(exists("Note"));
        EXPECT_TRUE(exists("Memo"));
        ASSERT_EQ(CvnCreateObject(ctx, CVN_OBJ_TEXT, "Acme", "Plan", "Other"), 0);
        EXPECT_NE(CvnRenameObject(ctx, CVN_OBJ_TEXT, "Acme", "Plan", "Memo", "Other"), 0) << "never replaces";
        EXPECT_TRUE(exists("Memo"));

        char* temp = nullptr;
        ASSERT_EQ(cVNCreateTempObject(ctx, CVN_OBJ_TEXT, "Acme", "Plan", &temp), 0);
        ASSERT_NE(temp, nullptr);
        EXPECT_TRUE(exists(temp));
        char* second = nullptr;
        ASSERT_EQ(cVNCreateTempObject(ctx, CVN_OBJ_TEXT, "Acme", "Plan", &second), 0);
        EXPECT_STRNE(temp, second);
        EXPECT_EQ(CvnFree(w.h, temp), 0);
        EXPECT_EQ(CvnFree(w.h, second), 0);

        ASSERT_EQ(CvnDeleteObject(ctx, CVN_OBJ_TEXT, "Acme", "Plan", "Memo"), 0);
        EXPECT_FALSE(exists("Memo"));
        EXPECT_EQ(CvnDeleteObject(ctx, CVN_OBJ_TEXT, "Acme", "Plan", "Memo"),
                  local ? CVNAPI_LOCAL_DELETE : static_cast<std::int32_t>(kServerObjectMissing));
        info = reinterpret_cast<CvnObjectInfo*>(&w);
        EXPECT_EQ(CvnGetObjectInfo(ctx, CVN_OBJ_TEXT, "Acme", "Plan", "Memo", &info),
                  local ? CVNAPI_NO_LOCAL_OBJECT : static_cast<std::int32_t>(kServerObjectMissing));
        EXPECT_EQ(info, nullptr);
    }
}

// The long-name object type skips the name rule on a server, but in the
// store its name still may not leave the database folder.
TEST(ServerObjects, LongNamesGoToTheServerButNeverOutOfTheStore) {
    ObjectWorld w;
    CVN_HCTX ctx = w.login();
    w.put_server_object(CVN_OBJ_LONG_NAME, "Acme", "Plan", "AVeryLongObjectName", "x");
    ASSERT_EQ(CvnDeleteObject(ctx, CVN_OBJ_LONG_NAME, "Acme", "Plan", "AVeryLongObjectName"), 0);
    EXPECT_FALSE(w.server_object(CVN_OBJ_LONG_NAME, "Acme", "Plan", "AVeryLongObjectName").has_value());

    CVN_HCTX local = w.local();
    write_file(w.store("Acme/Victim"), "keep");
    write_file(w.store("Acme/Plan/LongerThanEight"), "goes");
    for (const char* name : {"../Victim", "..\\Victim", "..", "a/../../Victim"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CvnDeleteObject(local, CVN_OBJ_LONG_NAME, "Acme", "Plan", name), CVNAPI_NAME_BAD_CHAR);
    }
    EXPECT_EQ(read_file(w.store("Acme/Victim")), "keep");
    EXPECT_EQ(CvnDeleteObject(local, CVN_OBJ_LONG_NAME, "Acme", "Plan", "LongerThanEight"), 0);
    EXPECT_FALSE(fs::exists(w.store("Acme/Plan/LongerThanEight")));
}

// A store whose application folder is a team folder (root's, writable by
// the team's group, 2775): the user keeps the database folder Plan there,
// and a link of his own to a private folder of his (0700) that holds a
// file Memo.txt. A teammate moves Plan aside and renames the link onto it:
// the user's local delete of the object Memo is refused with 1030202 in
// words that name the link, and his private file stays. With Plan back,
// his object there is deleted as before, and so is a teammate's object
// there, which the user named.
TEST(ServerObjects, ALocalDeleteNeverGoesThroughALinkATeammateMovedOntoItsPath) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as two users";
    using cvn::test::kTeamGid;
    using cvn::test::kThirdGid;
    using cvn::test::kThirdUid;
    ObjectWorld w;
    CVN_HCTX local = w.local();
    const std::string app = w.store("Acme");
    const std::string plan = w.store("Acme/Plan");
    fs::create_directories(plan);
    for (const std::string& up : {w.sandbox.dir().path(), w.sandbox.pevra(), w.store("")})
        ASSERT_EQ(::chmod(up.c_str(), 0755), 0) << up;
    ASSERT_EQ(::chown(app.c_str(), 0, kTeamGid), 0);
    ASSERT_EQ(::chmod(app.c_str(), 02775), 0);
    ASSERT_EQ(::chown(plan.c_str(), kThirdUid, kTeamGid), 0);
    cvn::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string mine = dir.file("mine");
    write_file(mine + "/Memo.txt", "private memo");
    ASSERT_EQ(::chown(mine.c_str(), kThirdUid, kThirdGid), 0);
    ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
    ASSERT_EQ(::chown((mine + "/Memo.txt").c_str(), kThirdUid, kThirdGid), 0);
    ASSERT_EQ(::symlink(mine.c_str(), (app + "/mine").c_str()), 0);
    ASSERT_EQ(::lchown((app + "/mine").c_str(), kThirdUid, kThirdGid), 0);
    cvn::test::UserHome first(kThirdUid, kThirdGid);
    cvn::test::UserHome second(cvn::test::kOtherUid, cvn::test::kOtherGid);
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_EQ(cvn::test::in_child_as_team_member(
                  cvn::test::kOtherUid, cvn::test::kOtherGid, second,
                  [&] {
                      if (::rename(plan.c_str(), (plan + ".old").c_str()) != 0) return 1;
                      return ::rename((app + "/mine").c_str(), plan.c_str()) == 0 ? 0 : 2;
                  }),
              0);
    // 0: deleted; 10: refused with 1030202 in words that name the link and
    // go on to say what stops the removal.
    auto delete_memo = [&] {
        return cvn::test::in_child_as_team_member(kThirdUid, kThirdGid, first, [&] {
            w.capture.clear();
            const std::int32_t rc = CvnDeleteObject(local, CVN_OBJ_TEXT, "Acme", "Plan", "Memo");
            if (rc == 0) return 0;
            if (rc != CVNAPI_LOCAL_DELETE) return 20;
            for (const auto& m : w.capture.messages())
                if (m.number == CVNAPI_LOCAL_DELETE && cvn::test::says_why(m.text, plan)) return 10;
            return 21;
        });
    };
    EXPECT_EQ(delete_memo(), 10);
    EXPECT_EQ(read_file(mine + "/Memo.txt"), "private memo");

    ASSERT_TRUE(fs::remove(plan));
    fs::rename(plan + ".old", plan);
    write_file(plan + "/Memo.txt", "team memo");
    ASSERT_EQ(::chown((plan + "/Memo.txt").c_str(), kThirdUid, kTeamGid), 0);
    EXPECT_EQ(delete_memo(), 0);
    EXPECT_FALSE(fs::exists(plan + "/Memo.txt"));
    EXPECT_EQ(read_file(mine + "/Memo.txt"), "private memo");

    // A teammate's object in the team's folder is the one the user named:
    // deleted as the folder lets him, as before.
    ASSERT_EQ(::chmod(plan.c_str(), 02775), 0);
    write_file(plan + "/Memo.txt", "his memo");
    ASSERT_EQ(::chown((plan + "/Memo.txt").c_str(), cvn::test::kOtherUid, kTeamGid), 0);
    EXPECT_EQ(delete_memo(), 0);
    EXPECT_FALSE(fs::exists(plan + "/Memo.txt"));
}

// Argument checks, each with its position, before anything is sent.
TEST(ServerObjects, ArgumentsAreCheckedBeforeAnythingIsSent) {
    ObjectWorld w;
    CVN_HCTX ctx = w.login();
    const std::size_t before = w.server().request_log().size();
    const std::string path = w.file("x.rep");
    struct Case {
        const char* name;
        std::int32_t got;
        std::int32_t want;
    };
    char* temp = nullptr;
    std::uint16_t count = 0;
    const Case cases[] = {
        {"get: two types", CvnGetObject(ctx, 0x6, "Acme", "Plan", "X", path.c_str(), 0),
         CVNAPI_SEVERAL_OBJECT_TYPES},
        {"get: no application", CvnGetObject(ctx, 4, nullptr, "Plan", "X", path.c_str(), 0),
         CVNAPI_MISSING_ARG},
        {"get: no path", CvnGetObject(ctx, 4, "Acme", "Plan", "X", nullptr, 0), CVNAPI_MISSING_ARG},
        {"put: object with a dot", CvnPutObject(ctx, 4, "Acme", "Plan", "a.b", path.c_str(), 0),
         CVNAPI_NAME_BAD_CHAR},
        {"create: long application", CvnCreateObject(ctx, 4, "Application", "Plan", "X"),
         CVNAPI_NAME_TOO_LONG},
        {"rename: bad new name", CvnRenameObject(ctx, 4, "Acme", "Plan", "X", "a/b"), CVNAPI_NAME_BAD_CHAR},
        {"copy: type 0", CvnCopyObject(ctx, ctx, 0, "Acme", "Acme", "Plan", "Plan", "X", "Y"),
         CVNAPI_BAD_OBJECT_TYPE},
        {"copy: no destination", CvnCopyObject(ctx, nullptr, 4, "Acme", "Acme", "Plan", "Plan", "X", "Y"),
         CVNAPI_BAD_CONTEXT},
        {"list: mask 0", CvnListObjects(ctx, 0, "Acme", "Plan", &count, nullptr), CVNAPI_BAD_OBJECT_TYPE},
        {"list: no list", CvnListObjects(ctx, 4, "Acme", "Plan", &count, nullptr), CVNAPI_MISSING_ARG},
        {"temp: no out", cVNCreateTempObject(ctx, 4, "Acme", "Plan", nullptr), CVNAPI_MISSING_ARG},
        {"temp: bad application", cVNCreateTempObject(ctx, 4, "A b", "Plan", &temp), CVNAPI_NAME_BLANK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
    EXPECT_EQ(w.server().request_log().size(), before);
    EXPECT_FALSE(fs::exists(path));
}

// Logs: fetched whole into a local file (the server's own with no
// application), written to, measured and deleted.
TEST(ServerLogs, FetchWriteMeasureAndDeleteLogs) {
    ObjectWorld w;
    CVN_HCTX ctx = w.login();
    const std::string server_log = pattern_bytes(2300);
    {
        auto m = w.server().model();
        m->logs[""] = server_log;
        m->logs["Acme"] = "application log\n";
    }
    ASSERT_EQ(CvnGetLogFile(ctx, "", 7, w.file("server.log").c_str()), 0);
    EXPECT_EQ(read_file(w.file("server.log")), server_log);
    ASSERT_EQ(CvnGetLogFile(ctx, "Acme", 0, w.file("acme.log").c_str()), 0);
    EXPECT_EQ(read_file(w.file("acme.log")), "application log\n");
    const auto gets = w.server().requests(12100);
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].items[0].str(), "");
    EXPECT_EQ(gets[0].items[1].u32(), 7u);
    EXPECT_EQ(gets[1].items[0].str(), "Acme");

    // An unknown application: refused by the server, the file kept.
    EXPECT_EQ(CvnGetLogFile(ctx, "Nowhere", 0, w.file("acme.log").c_str()), kServerUnknownApplication);
    EXPECT_EQ(read_file(w.file("acme.log")), "application log\n");
    EXPECT_EQ(CvnGetLogFile(ctx, "", 0, w.file("no/such.log").c_str()), CVNAPI_LOG_WRITE);

    std::uint32_t size = 0;
    ASSERT_EQ(CvnWriteToLogFile(ctx, 1, "a line"), 0);
    ASSERT_EQ(CvnLogSize(ctx, 0, nullptr, &size), 0);
    EXPECT_EQ(size, server_log.size() + std::strlen("a line\n"));
    EXPECT_EQ(w.server().requests(12103)[0].items[1].u8(), 1);
    ASSERT_EQ(CvnLogSize(ctx, 0, "Acme", &size), 0);
    EXPECT_EQ(size, 16u);
    size = 12345;
    EXPECT_EQ(CvnLogSize(ctx, 0, "Nowhere", &size), kServerUnknownApplication);
    EXPECT_EQ(size, 12345u) << "set only when the server answered it";

    ASSERT_EQ(CvnDeleteLogFile(ctx, "Acme"), 0);
    ASSERT_EQ(CvnLogSize(ctx, 0, "Acme", &size), 0);
    EXPECT_EQ(size, 0u);

    CVN_HCTX local = w.local();
    EXPECT_EQ(CvnGetLogFile(local, "", 0, w.file("l.log").c_str()), CVNAPI_LOCAL_CONTEXT);
    EXPECT_EQ(CvnWriteToLogFile(local, 0, "x"), CVNAPI_LOCAL_CONTEXT);
    EXPECT_EQ(CvnLogSize(local, 0, "", &size), CVNAPI_LOCAL_CONTEXT);
}

TEST(ServerLogs, ListsArchiveObjectsAndFiles) {
    ObjectWorld w;
    CVN_HCTX ctx = w.login();
    w.server().model()->archive_objects = {"Plan0101", "Plan0102"};
    std::uint16_t count = 0;
    char* text = nullptr;
    ASSERT_EQ(cVNListArchiveObjects(ctx, &count, &text), 0);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(text, "Plan0101\nPlan0102\n");
    EXPECT_EQ(CvnFree(w.h, text), 0);

    // The files of the sample's database: its three stored objects.
    CvnUtilFileInfo* files = nullptr;
    ASSERT_EQ(CvnListFiles(ctx, "Acme", "Plan", 3, &count, &files), 0);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(files[1].path, "Acme\\Plan\\Q1Rev");
    EXPECT_EQ(val(files[1].number), 2u);
    EXPECT_EQ(val(files[1].count), 3u);
    EXPECT_EQ(val(files[2].size), std::strlen("<ROW (Item) Hardware Garden Paint\nProfit\n!\n"));
    EXPECT_EQ(CvnFree(w.h, files), 0);
    EXPECT_EQ(w.server().requests(11312)[0].items[2].u32(), 3u);

    files = reinterpret_cast<CvnUtilFileInfo*>(&count);
    ASSERT_EQ(CvnListFiles(ctx, "Acme", "None", 0, &count, &files), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(files, nullptr);
    EXPECT_EQ(CvnListFiles(ctx, "A.b", nullptr, 0, &count, &files), CVNAPI_NAME_BAD_CHAR);
}
