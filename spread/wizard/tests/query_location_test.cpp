// Query locations against the test server: reading objects (with the
// lock) and files, writing new, unlocked, own-locked and local objects and
// files, the lock given back when a put is refused, a failed write storing
// nothing, temporary names, the memory-file route and failing allocations.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <fstream>
#include <iterator>

#include "memory_route.hpp"
#include "query_file.hpp"
#include "query_route.hpp"
#include "query_location.hpp"
#include "temp_files.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/small_disk.hpp"
#include "cvn/test/support.hpp"
#include "cvn/winui/driver.hpp"
#include "wizard_world.hpp"

namespace cvn::wizard::test {
namespace {

constexpr std::uint32_t kQueryObject = 0x10000;
constexpr std::uint16_t kGet = 11311;
constexpr std::uint16_t kPut = 11303;
constexpr std::uint16_t kLock = 11304;
constexpr std::uint16_t kUnlock = 11305;

class QueryLocations : public ::testing::Test {
protected:
    QueryLocations() : w(true) {}

    // Plants a query object on the server.
    void plant(const char* name, const std::vector<std::uint8_t>& content, const char* locked_by = "") {
        w.plant_query(name, content, locked_by);
    }
    std::optional<cvn::testserver::StoredObject> object(const char* name) {
        auto m = w.server_->model();
        if (auto* o = m->find_object(kQueryObject, "Acme", "Plan", name)) return *o;
        return std::nullopt;
    }
    QueryLocation server_location(const char* name, CVN_HCTX ctx = nullptr) const {
        QueryLocation loc{};
        loc.context = ctx != nullptr ? ctx : w.ctx;
        set_field(loc.application, sizeof loc.application, "Acme");
        set_field(loc.database, sizeof loc.database, "Plan");
        set_field(loc.name, sizeof loc.name, name);
        return loc;
    }
    QueryLocation file_location(const std::string& path) const {
        QueryLocation loc{};
        loc.context = w.ctx;
        set_field(loc.name, sizeof loc.name, path);
        return loc;
    }
    std::unique_ptr<QueryModel> full_model() {
        auto m = w.model();
        const std::string path = w.put_file("seed.wiz", fixture("v4_full"));
        Fd fd(path, CVNSD_O_RDONLY);
        EXPECT_EQ(read_query(*m, fd.get()).code(), 0);
        m->server = "local";
        m->application = "Acme";
        m->database = "Plan";
        m->setup_line = "<SETUP\n";
        std::filesystem::remove(path);
        return m;
    }
    std::size_t count(std::uint16_t code) const { return w.server_->requests(code).size(); }

    WizardWorld w;
};

TEST_F(QueryLocations, ReadsAnObjectWithTheLock) {
    plant("q1", fixture("v4_full"));
    auto m = w.model();
    m->location = server_location("q1");
    m->lock_on_open = 1;
    ASSERT_EQ(open_query(*m).code(), 0);
    EXPECT_EQ(m->column.at(0)->text, "Region");
    EXPECT_EQ(count(kGet), 1u);
    EXPECT_EQ(object("q1")->locked_by, "admin");
    EXPECT_EQ(field_text(m->locked.name, sizeof m->locked.name), "q1");
    EXPECT_EQ(w.temp_files(), 0u);
}

TEST_F(QueryLocations, ReadsAFileInPlaceAndKeepsIt) {
    const std::string path = w.sandbox.dir().file("mine.wiz");
    w.sandbox.dir().write("mine.wiz", fixture("v4_full"));
    auto m = w.model();
    m->location = file_location(path);
    ASSERT_EQ(open_query(*m).code(), 0);
    EXPECT_EQ(m->sorts.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(w.temp_files(), 0u);
    EXPECT_EQ(count(kGet), 0u);

    // Without TEMP and PEVRAPATH the file still reads: the name reserved
    // first comes from the system's temporary folder.
    cvn::test::TempDir system_dir;
    cvn::test::ScopedEnv temp("TEMP", std::nullopt);
    cvn::test::ScopedEnv pevra("PEVRAPATH", std::nullopt);
    cvn::test::ScopedEnv system("TMPDIR", system_dir.path());
    auto again = w.model();
    again->location = file_location(path);
    ASSERT_EQ(open_query(*again).code(), 0);
    EXPECT_EQ(again->sorts.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(system_dir.path()));
}

TEST_F(QueryLocations, AMissingObjectGivesTheApiNumberAndLeavesNothing) {
    const std::size_t before = w.heap.live_blocks();
    auto m = w.model();
    m->location = server_location("nosuch");
    const Status s = open_query(*m);
    EXPECT_GT(s.code(), 1000000);
    EXPECT_EQ(w.temp_files(), 0u);
    m.reset();
    EXPECT_EQ(w.heap.live_blocks(), before);
}

TEST_F(QueryLocations, WritesObjectsAsTheirLocksAllow) {
    struct Case {
        const char* name;
        bool exists;
        const char* locked_by;
        std::size_t locks;  // lock requests the save makes
    };
    const Case cases[] = {
        {"new", false, "", 0},
        {"unlocked", true, "", 1},
        {"mine", true, "admin", 0},
    };
    auto m = full_model();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.exists) plant(c.name, {1, 2, 3}, c.locked_by);
        w.server_->clear_request_log();
        const QueryLocation loc = server_location(c.name);
        ASSERT_EQ(save_query(*m, &loc).code(), 0);
        EXPECT_EQ(count(kLock), c.locks);
        EXPECT_EQ(count(kPut), 1u);
        const auto o = object(c.name);
        ASSERT_TRUE(o.has_value());
        EXPECT_EQ(cvn::test::to_hex(o->content), cvn::test::to_hex(fixture("v4_full")));
        EXPECT_EQ(o->locked_by, "");  // the put gave the lock back
        EXPECT_EQ(w.temp_files(), 0u);
    }
}

TEST_F(QueryLocations, WritesLocalObjectsAndFiles) {
    auto m = full_model();
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(w.h, 0, 0, &local), 0);
    ASSERT_EQ(CvnCreateApplication(local, "Acme"), 0);
    ASSERT_EQ(CvnCreateDatabase(local, "Acme", "Plan", 0), 0);
    const QueryLocation loc = server_location("lq", local);
    ASSERT_EQ(save_query(*m, &loc).code(), 0);
    EXPECT_EQ(count(kPut), 0u);
    auto back = w.model();
    back->location = loc;
    ASSERT_EQ(open_query(*back).code(), 0);
    EXPECT_EQ(back->restrictions.size(), 3u);
    EXPECT_EQ(CvnDeleteLocalContext(local), 0);

    const std::string path = w.sandbox.dir().file("out.wiz");
    const QueryLocation file = file_location(path);
    ASSERT_EQ(save_query(*m, &file).code(), 0);
    EXPECT_EQ(cvn::test::to_hex(w.file_bytes(path)), cvn::test::to_hex(fixture("v4_full")));
    EXPECT_EQ(w.temp_files(), 0u);
}

TEST_F(QueryLocations, ARefusedPutGivesBackTheLockTheCloseTook) {
    plant("q2", {9, 9});
    auto m = full_model();
    cvn::testserver::Fault f;
    f.request_code = kPut;
    f.message = cvn::testserver::ScriptedMessage{1051002, 4, "", ""};
    w.server_->add_fault(f);
    const QueryLocation loc = server_location("q2");
    const Status s = save_query(*m, &loc);
    EXPECT_NE(s.code(), 0);
    EXPECT_EQ(count(kLock), 1u);
    EXPECT_EQ(object("q2")->locked_by, "");
    EXPECT_EQ(object("q2")->content, (cvn::testserver::Bytes{9, 9}));
    EXPECT_EQ(w.temp_files(), 0u);
}

TEST_F(QueryLocations, AWriteFailingMidwayStoresNothing) {
    plant("q3", {7});
    const std::string path = w.sandbox.dir().file("old.wiz");
    w.sandbox.dir().write("old.wiz", std::string("old"));
    auto m = full_model();
    // A chain whose first node is no head: the block writer refuses it.
    m->options_for("Region")->selection->link = MSL_LINK_FIRST;
    const QueryLocation obj = server_location("q3");
    EXPECT_EQ(save_query(*m, &obj).code(), 1);
    const QueryLocation file = file_location(path);
    EXPECT_EQ(save_query(*m, &file).code(), 1);
    EXPECT_EQ(count(kPut), 0u);
    EXPECT_EQ(count(kLock), 0u);
    EXPECT_EQ(object("q3")->content, cvn::testserver::Bytes{7});
    EXPECT_EQ(w.sandbox.dir().read("old.wiz"), "old");
    EXPECT_EQ(w.temp_files(), 0u);
}

TEST_F(QueryLocations, TheMemoryFileRouteStoresNothingAtTheLocation) {
    plant("q4", {5});
    auto m = full_model();
    m->location = server_location("q4");
    winui::MemoryFile file;
    ASSERT_EQ(save_to_memory_file(*m, file).code(), 0);
    EXPECT_EQ(file.length(), fixture("v4_full").size());
    EXPECT_EQ(count(kPut), 0u);
    EXPECT_EQ(object("q4")->content, cvn::testserver::Bytes{5});
}

TEST_F(QueryLocations, FailingAllocationsLeaveNoFileAndNoLock) {
    plant("q5", fixture("v4_full"));
    const std::size_t before = w.heap.live_blocks();
    for (std::size_t fail_at = 1;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        auto m = w.model();
        m->location = server_location("q5");
        w.heap.fail_at(fail_at);
        Status s = open_query(*m);
        // The save locks the unlocked object itself.
        QueryLocation loc = server_location("q5");
        if (s.ok()) s = save_query(*m, &loc);
        w.heap.fail_at(0);
        EXPECT_EQ(object("q5")->locked_by, "");
        EXPECT_EQ(w.temp_files(), 0u);
        m.reset();
        EXPECT_EQ(w.heap.live_blocks(), before);
        if (s.ok()) break;
        ASSERT_LT(fail_at, 200u);
    }
}

TEST(TempNames, FollowTempAndTheClientFolder) {
    cvn::test::TempDir dir;
    cvn::test::Sandbox sandbox;
    struct Case {
        const char* name;
        std::optional<std::string> temp;
        std::string want_folder;
    };
    const Case cases[] = {
        {"TEMP as it is", dir.path(), dir.path()},
        {"TEMP with a trailing backslash", dir.path() + "\\", dir.path()},
        {"no TEMP: the client folder, made", std::nullopt, sandbox.pevra() + "\\client"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::test::ScopedEnv temp("TEMP", c.temp);
        std::string path;
        ASSERT_EQ(make_temp_file(path).code(), 0);
        EXPECT_EQ(path, c.want_folder + "\\CVN00000.TMP");
        remove_file(path);
    }
    // Neither TEMP nor PEVRAPATH: the system's temporary folder, TMPDIR
    // without its trailing separator, else /tmp.
    cvn::test::ScopedEnv temp("TEMP", std::nullopt);
    cvn::test::ScopedEnv pevra("PEVRAPATH", std::nullopt);
    std::string path;
    {
        cvn::test::ScopedEnv system("TMPDIR", dir.path() + "/");
        ASSERT_EQ(make_temp_file(path).code(), 0);
        EXPECT_EQ(path, dir.path() + "\\CVN00000.TMP");
        remove_file(path);
    }
    {
        cvn::test::ScopedEnv system("TMPDIR", std::nullopt);
        ASSERT_EQ(make_temp_file(path).code(), 0);
        EXPECT_EQ(path.rfind("/tmp\\CVN", 0), 0u) << path;
        remove_file(path);
    }
    // A folder that cannot be used: no name.
    cvn::test::ScopedEnv missing("TEMP", dir.file("missing"));
    EXPECT_EQ(make_temp_file(path).code(), 3);
    EXPECT_TRUE(path.empty());
}

TEST(TempNames, PlantedFilesAndLinksAreSkippedNotWrittenThrough) {
    cvn::test::TempDir dir;
    cvn::test::TempDir elsewhere;
    cvn::test::ScopedEnv temp("TEMP", dir.path());
    dir.write("CVN00000.TMP", std::string("planted"));
    std::filesystem::create_symlink(elsewhere.file("target"), dir.file("CVN00001.TMP"));
    std::string path;
    ASSERT_EQ(make_temp_file(path).code(), 0);
    EXPECT_EQ(path, dir.path() + "\\CVN00002.TMP");
    EXPECT_EQ(dir.read("CVN00000.TMP"), "planted");
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("target")));
    remove_file(path);
}

// The lock an open took is given back once: at the end of a run, unless
// the query was saved back to the same object (the put gave it back), and
// before another query is opened into the model.
TEST_F(QueryLocations, TheOpenLockIsGivenBackOnce) {
    struct Case {
        const char* name;
        bool lock_on_open;
        const char* saved_to;  // object name of the save location; "" none
        bool local;            // saved into the local store
        bool unlocked;
    };
    const Case cases[] = {
        {"opened locked, not saved", true, "", false, true},
        {"saved back to it", true, "r1", false, false},
        {"saved elsewhere", true, "r9", false, true},
        {"opened without the lock", false, "", false, false},
        {"saved under its names in the local store", true, "r1", true, true},
    };
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(w.h, 0, 0, &local), 0);
    ASSERT_EQ(CvnCreateApplication(local, "Acme"), 0);
    ASSERT_EQ(CvnCreateDatabase(local, "Acme", "Plan", 0), 0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "r" + std::to_string(++n);
        plant(name.c_str(), fixture("v4_full"));
        auto m = w.model();
        m->location = server_location(name.c_str());
        m->lock_on_open = c.lock_on_open ? 1 : 0;
        ASSERT_EQ(open_query(*m).code(), 0);
        EXPECT_EQ(object(name.c_str())->locked_by, c.lock_on_open ? "admin" : "");
        std::string to = c.saved_to;
        if (to == "r1") to = name;
        if (!to.empty()) {
            m->location = server_location(to.c_str(), c.local ? local : nullptr);
            ASSERT_EQ(save_at_location(*m).code(), 0);
        }
        const std::size_t before = count(kUnlock);
        give_back_open_lock(*m);
        give_back_open_lock(*m);
        EXPECT_EQ(count(kUnlock), before + (c.unlocked ? 1 : 0));
        EXPECT_EQ(object(name.c_str())->locked_by, "");
        const CVN_HCTX kept = m->locked.context;  // a packed field, read through a copy
        EXPECT_EQ(kept, c.lock_on_open ? w.ctx : nullptr);
    }
    EXPECT_EQ(CvnDeleteLocalContext(local), 0);
    // A second query opened into the model gives back the first one's lock.
    plant("s1", fixture("v4_full"));
    plant("s2", fixture("v4_full"));
    auto m = w.model();
    m->lock_on_open = 1;
    m->location = server_location("s1");
    ASSERT_EQ(open_query(*m).code(), 0);
    m->reset();
    m->location = server_location("s2");
    ASSERT_EQ(open_query(*m).code(), 0);
    EXPECT_EQ(object("s1")->locked_by, "");
    EXPECT_EQ(object("s2")->locked_by, "admin");
    give_back_open_lock(*m);
    EXPECT_EQ(object("s2")->locked_by, "");
    // A file location holds no lock.
    const std::size_t before = count(kUnlock);
    m->locked = file_location("/tmp/q.wiz");
    give_back_open_lock(*m);
    EXPECT_EQ(count(kUnlock), before);
}

// Each open of a local-store query with the lock takes a local context (the
// open dialog makes one); the lock of the query opened before is given
// back, and its context with it, when no location uses it any more.
class LocalReopens : public ::testing::Test {
protected:
    LocalReopens() : w(true, 3) {}
    WizardWorld w;
};

TEST_F(LocalReopens, KeepNoEarlierLocalContext) {
    {
        CVN_HCTX local = nullptr;
        ASSERT_EQ(CvnCreateLocalContext(w.h, 0, 0, &local), 0);
        ASSERT_EQ(CvnCreateApplication(local, "Acme"), 0);
        ASSERT_EQ(CvnCreateDatabase(local, "Acme", "Plan", 0), 0);
        QueryLocation loc{};
        loc.context = local;
        set_field(loc.application, sizeof loc.application, "Acme");
        set_field(loc.database, sizeof loc.database, "Plan");
        set_field(loc.name, sizeof loc.name, "lq");
        auto m = w.model();
        ASSERT_EQ(read_bytes(w, *m, fixture("v4_full")).code(), 0);
        ASSERT_EQ(save_query(*m, &loc).code(), 0);
        ASSERT_EQ(CvnDeleteLocalContext(local), 0);
    }
    // The login holds one slot of three: two local contexts at a time.
    auto m = w.model();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        CVN_HCTX local = nullptr;
        ASSERT_EQ(CvnCreateLocalContext(w.h, 0, 0, &local), 0);
        m->reset();
        m->location = QueryLocation{};
        m->location.context = local;
        set_field(m->location.application, sizeof m->location.application, "Acme");
        set_field(m->location.database, sizeof m->location.database, "Plan");
        set_field(m->location.name, sizeof m->location.name, "lq");
        m->lock_on_open = 1;
        ASSERT_EQ(open_query(*m).code(), 0);
        EXPECT_EQ(m->sorts.size(), 2u);
    }
    // The last lock given back, its context is the location's alone: one
    // slot of the two stays free, the other frees with the location's.
    give_back_open_lock(*m);
    const CVN_HCTX kept = m->locked.context;
    const CVN_HCTX location = m->location.context;
    EXPECT_EQ(kept, location);
    CVN_HCTX other = nullptr;
    EXPECT_EQ(CvnCreateLocalContext(w.h, 0, 0, &other), 0);
    EXPECT_EQ(CvnDeleteLocalContext(other), 0);
    EXPECT_EQ(CvnDeleteLocalContext(location), 0);
}

// The file calls the wizard's files go through, made to fail for a test
// and put back at its end.
class FailingFiles {
public:
    // Opens for reading fail (read_fails) and every write after the first
    // `writes_that_work` writes fails.
    FailingFiles(bool read_fails, int writes_that_work) {
        g_read_fails = read_fails;
        g_writes_left = writes_that_work;
        seams::file_open = &open;
        seams::file_write = &write;
    }
    ~FailingFiles() {
        seams::file_open = &CvnSdFileOpen;
        seams::file_write = &CvnSdFileWrite;
    }
    FailingFiles(const FailingFiles&) = delete;
    FailingFiles& operator=(const FailingFiles&) = delete;

private:
    static std::int32_t open(CvnSdStatus* st, const char* path, std::int32_t flags, std::int32_t pmode,
                             std::int32_t* fd) {
        if (g_read_fails && (flags & 3) == CVNSD_O_RDONLY) {
            *fd = -1;
            return 1;
        }
        return CvnSdFileOpen(st, path, flags, pmode, fd);
    }
    static std::int32_t write(CvnSdStatus* st, std::int32_t fd, const void* data, std::uint32_t length,
                              std::int32_t* count) {
        if (g_writes_left-- <= 0) {
            *count = 0;
            return 1;
        }
        return CvnSdFileWrite(st, fd, data, length, count);
    }
    static inline bool g_read_fails = false;
    static inline int g_writes_left = 0;
};

TEST_F(QueryLocations, AFetchedQueryThatCannotBeOpenedGivesTheLockBack) {
    plant("q6", fixture("v4_full"));
    auto m = w.model();
    m->location = server_location("q6");
    m->lock_on_open = 1;
    {
        FailingFiles files(true, 1000);
        EXPECT_EQ(open_query(*m).code(), 2);
    }
    EXPECT_EQ(count(kGet), 1u);
    EXPECT_EQ(count(kUnlock), 1u);
    EXPECT_EQ(object("q6")->locked_by, "");
    EXPECT_EQ(m->locked.name[0], '\0');
    EXPECT_EQ(w.temp_files(), 0u);
}

TEST_F(QueryLocations, ACopyThatFailsPartWayKeepsTheUsersFile) {
    auto m = full_model();
    const std::string earlier(1000, 'o');
    const std::string path = w.sandbox.dir().file("mine.wiz");
    struct Case {
        const char* name;
        int writes_that_work;
    };
    const Case cases[] = {{"the first write fails", 0}, {"the third write fails", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.sandbox.dir().write("mine.wiz", earlier);
        const QueryLocation file = file_location(path);
        {
            FailingFiles files(false, c.writes_that_work);
            EXPECT_EQ(save_query(*m, &file).code(), 2);
        }
        EXPECT_EQ(w.sandbox.dir().read("mine.wiz"), earlier);
        EXPECT_EQ(w.temp_files(), 0u);
        // Nothing of the copy stays beside the user's file.
        std::size_t beside = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(w.sandbox.dir().path()))
            beside += e.path().filename() == "mine.wiz" ? 0 : e.path().extension() == ".TMP" ? 1 : 0;
        EXPECT_EQ(beside, 0u);
    }
    // A whole copy replaces the file and keeps its permissions; a link to
    // the file stays a link, and the file it names gets the query.
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    const std::string link = w.sandbox.dir().file("link.wiz");
    std::filesystem::create_symlink(path, link);
    for (const std::string& to : {path, link}) {
        SCOPED_TRACE(to);
        w.sandbox.dir().write("mine.wiz", earlier);
        const QueryLocation file = file_location(to);
        ASSERT_EQ(save_query(*m, &file).code(), 0);
        EXPECT_EQ(cvn::test::to_hex(w.file_bytes(path)), cvn::test::to_hex(fixture("v4_full")));
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        const auto perms = std::filesystem::status(path).permissions();
        EXPECT_NE(perms & std::filesystem::perms::others_read, std::filesystem::perms::none);
    }
}

// Writes that kill the process at their 100th call.
int g_writes_to_kill = 0;
std::int32_t killing_write(CvnSdStatus* st, std::int32_t fd, const void* data, std::uint32_t length,
                           std::int32_t* count) {
    if (++g_writes_to_kill >= 100) ::raise(SIGKILL);
    return CvnSdFileWrite(st, fd, data, length, count);
}

// Gives the file at path a second name, so that it is saved in place, and
// copies a 100 KB file (bigger.tmp, made in dir) over it in a child killed
// at its 100th write.
void cut_save_in_place(const cvn::test::TempDir& dir, const std::string& path) {
    dir.write("bigger.tmp", std::string(100 * 1024, 'n'));
    ASSERT_EQ(::link(path.c_str(), dir.file("second.wiz").c_str()), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        seams::file_write = &killing_write;
        (void)copy_file(dir.file("bigger.tmp"), path);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// A query file with a second name is saved in place; a save of a 100 KB
// file over it killed at its 100th write is undone by the next open of the
// query, which reads the earlier query, and nothing of the save stays
// beside the file.
TEST_F(QueryLocations, AQuerySaveKilledPartWayIsUndoneByTheNextOpen) {
    cvn::test::TempDir dir;
    dir.write("mine.wiz", fixture("v4_full"));
    const std::string path = dir.file("mine.wiz");
    ASSERT_NO_FATAL_FAILURE(cut_save_in_place(dir, path));
    auto m = w.model();
    m->location = file_location(path);
    ASSERT_EQ(open_query(*m).code(), 0);
    EXPECT_EQ(m->sorts.size(), 2u);
    EXPECT_EQ(cvn::test::to_hex(w.file_bytes(path)), cvn::test::to_hex(fixture("v4_full")));
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"bigger.tmp", "mine.wiz", "second.wiz"}));
}

// A save of a query file in place killed part way, then the file written
// again by another program (a whole query, in place): the next open reads
// that query as it is, leaves the file whole, and tells the user once, in a
// warning box, that the earlier content of the cut save was not put back;
// a second open tells nothing.
TEST_F(QueryLocations, AQueryWrittenSinceACutSaveIsReadAsItIsAndToldOnce) {
    cvn::test::TempDir dir;
    dir.write("mine.wiz", std::string("earlier"));
    const std::string path = dir.file("mine.wiz");
    ASSERT_NO_FATAL_FAILURE(cut_save_in_place(dir, path));
    dir.write("mine.wiz", fixture("v4_full"));
    const std::string told = path + ": a save of it was cut short, and the file has been written since";
    for (const int round : {1, 2}) {
        SCOPED_TRACE(round);
        cvn::winui::Driver d;
        if (round == 1) d.answer_message_box(cvn::winui::IDOK, told);
        auto m = w.model();
        m->location = file_location(path);
        ASSERT_EQ(open_query(*m).code(), 0);
        EXPECT_EQ(m->sorts.size(), 2u);
        EXPECT_EQ(cvn::test::to_hex(w.file_bytes(path)), cvn::test::to_hex(fixture("v4_full")));
        ASSERT_EQ(d.message_boxes().size(), round == 1 ? 1u : 0u);
        if (round == 1) EXPECT_NE(d.message_boxes()[0].type & cvn::winui::MB_ICONWARNING, 0u);
        EXPECT_TRUE(d.unused().empty());
    }
}

// The copy of a finished query over a user's file that a new file renamed
// over it would change: the file keeps its bytes outside the copy, its mode,
// owner and other names.
class FileCopies : public ::testing::Test {
protected:
    FileCopies() {
        (void)::chmod(dir.path().c_str(), 0755);
        dir.write("query.tmp", query);
        (void)::chmod(dir.file("query.tmp").c_str(), 0644);
    }
    std::string read(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    struct stat status(const std::string& path) const {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st;
    }
    cvn::test::TempDir dir;
    const std::string query = std::string(700, 'q') + "\r\n";
    const std::string earlier = "the earlier query, longer than nothing";
};

// Saving as the second user: the user's own file in a folder where the user
// can make no new file (the folder is another user's) is written in place,
// keeping its mode and owner; another user's file the user may not write,
// in the user's own folder, is refused and kept: a save that would have to
// create or truncate it could not.
TEST_F(FileCopies, AsAnotherUserAFileIsWrittenInPlaceOrRefused) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as the second user";
    struct Case {
        const char* what;
        bool folder_mine;  // the folder belongs to the second user
        bool file_mine;    // the file belongs to the second user
        mode_t mode;
        uid_t owner_after;
        bool saved;
    };
    const Case cases[] = {
        {"one's own file in another user's folder", false, true, 0640, cvn::test::kOtherUid, true},
        {"another user's read-only file in one's own folder", true, false, 0644, 0, false},
    };
    const std::string from = dir.file("query.tmp");
    // The second user's home, where a save in place keeps the earlier bytes
    // when the folder takes no new file.
    cvn::test::UserHome home(cvn::test::kOtherUid, cvn::test::kOtherGid);
    ASSERT_TRUE(home.ok());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "shared" + std::to_string(n++);
        const std::string folder = dir.file(name);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        if (c.folder_mine) {
            ASSERT_EQ(::chown(folder.c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
        }
        const std::string target = folder + "/mine.wiz";
        dir.write(name + "/mine.wiz", earlier);
        if (c.file_mine) {
            ASSERT_EQ(::chown(target.c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
        }
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        EXPECT_EQ(cvn::test::as_other_user([&] {
                      ::setenv("HOME", home.path().c_str(), 1);
                      ::unsetenv("XDG_RUNTIME_DIR");
                      std::string why;
                      const bool saved = copy_file(from, target, &why).ok();
                      return saved == c.saved && why.empty() == c.saved ? 0 : 1;
                  }),
                  0);
        EXPECT_EQ(read(target), c.saved ? query : earlier);
        const struct stat st = status(target);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.owner_after);
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++entries;
        EXPECT_EQ(entries, 1u);
    }
}

// Another user's link or file in a folder he can write (sticky and
// world-writable, or writable by his group) is never written through: the
// save is refused with the link or file and its owner named, the file the
// link names keeps its bytes, and nothing is left in the folder. The user's
// own link is followed only in the sticky folder.
TEST_F(FileCopies, AnotherUsersLinkOrFileInASharedFolderIsRefused) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as the second user";
    ASSERT_EQ(::mkdir(dir.file("home").c_str(), 0700), 0);
    dir.write("home/.bashrc", "the user's settings");
    const std::string bashrc = dir.file("home/.bashrc");
    const std::vector<std::string> shared = cvn::test::folders_others_can_write(dir);
    ASSERT_EQ(shared.size(), 2u);
    const std::string from = dir.file("query.tmp");
    for (const std::string& folder : shared) {
        SCOPED_TRACE(folder);
        const std::string link = folder + "/team-query.wiz";
        const std::string his = folder + "/his.wiz";
        ASSERT_EQ(cvn::test::plant_link_and_file(link, bashrc, his), 0);
        for (const std::string& to : {link, his}) {
            SCOPED_TRACE(to);
            std::string why;
            EXPECT_EQ(copy_file(from, to, &why).code(), 2);
            EXPECT_NE(why.find(to), std::string::npos) << why;
            EXPECT_NE(why.find("uid 65534"), std::string::npos) << why;
        }
        EXPECT_EQ(read(bashrc), "the user's settings");
        EXPECT_EQ(read(his), "his");
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++entries;
        EXPECT_EQ(entries, 2u);

        // The user's own link: followed in root's sticky folder, where only
        // he and root can rename it; not in the group's folder, where the
        // second user could have renamed it onto this name.
        const std::string mine = folder + "/mine.wiz";
        ASSERT_EQ(::symlink(bashrc.c_str(), mine.c_str()), 0);
        const bool sticky = folder == shared.front();
        std::string why;
        ASSERT_EQ(copy_file(from, mine, &why).code(), sticky ? 0 : 2) << why;
        EXPECT_EQ(read(bashrc), sticky ? query : std::string("the user's settings"));
        if (!sticky) EXPECT_NE(why.find(mine + " is a link in " + folder + ", "), std::string::npos) << why;
        EXPECT_TRUE(std::filesystem::is_symlink(mine));
        dir.write("home/.bashrc", "the user's settings");
    }
}

// A file the user made read-only is refused whoever the user is (root's
// override would write it) and keeps its bytes and mode.
TEST_F(FileCopies, AReadOnlyFileIsRefusedAndKept) {
    const std::string from = dir.file("query.tmp");
    dir.write("sales.wiz", earlier);
    const std::string target = dir.file("sales.wiz");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    std::string why;
    EXPECT_EQ(copy_file(from, target, &why).code(), 2);
    EXPECT_NE(why.find(target + " cannot be written (mode 0444"), std::string::npos) << why;
    EXPECT_EQ(read(target), earlier);
    EXPECT_EQ(status(target).st_mode & 07777, 0444u);
}

// A file with a second name, or of another owner: written in place, so both
// names show the query and the owner stays; a write that fails puts the
// earlier bytes back. A file of nobody else keeps its mode 0640 through the
// new file renamed over it.
TEST_F(FileCopies, AFileWithOtherNamesOrOwnersKeepsThem) {
    const std::string from = dir.file("query.tmp");
    struct Case {
        const char* what;
        bool second_name;
        bool other_owner;
    };
    for (const Case& c : {Case{"a second name", true, false}, Case{"another owner", false, true},
                          Case{"only its mode", false, false}}) {
        SCOPED_TRACE(c.what);
        if (c.other_owner && ::geteuid() != 0) continue;
        const std::string target = dir.file("mine.wiz");
        const std::string second = dir.file("second.wiz");
        std::filesystem::remove(target);
        std::filesystem::remove(second);
        dir.write("mine.wiz", earlier);
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        if (c.second_name) {
            ASSERT_EQ(::link(target.c_str(), second.c_str()), 0);
        }
        if (c.other_owner) {
            ASSERT_EQ(::chown(target.c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
        }
        const struct stat before = status(target);
        if (c.second_name || c.other_owner) {
            FailingFiles files(false, 0);
            EXPECT_EQ(copy_file(from, target).code(), 2);
            EXPECT_EQ(read(target), earlier);
        }
        ASSERT_EQ(copy_file(from, target).code(), 0);
        EXPECT_EQ(read(target), query);
        const struct stat after = status(target);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
        if (c.second_name) {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(read(second), query);
        }
    }
}

// A query saved in place (a file with a second name) is held exclusively
// while it is rewritten: another open of the file, a reader or a second
// wizard, is refused as a sharing violation instead of reading it half
// written; and a file another open holds is not rewritten at all.
class OpenDuringWrite {
public:
    explicit OpenDuringWrite(std::string path) {
        g_path = std::move(path);
        g_result = -1;
        seams::file_write = &write;
    }
    ~OpenDuringWrite() { seams::file_write = &CvnSdFileWrite; }
    OpenDuringWrite(const OpenDuringWrite&) = delete;
    OpenDuringWrite& operator=(const OpenDuringWrite&) = delete;
    // The error of the open tried during the first write (0: it opened).
    static int result() { return g_result; }

private:
    static std::int32_t write(CvnSdStatus* st, std::int32_t fd, const void* data, std::uint32_t length,
                              std::int32_t* count) {
        if (g_result < 0) {
            CvnSdStatus other{};
            std::int32_t reader = -1;
            g_result = CvnSdFileOpen(&other, g_path.c_str(), CVNSD_O_RDONLY | CVNSD_O_BINARY, 0, &reader) == 0
                           ? 0
                           : static_cast<int>(other.syserr);
            if (reader >= 0) (void)CvnSdFileClose(&other, reader);
        }
        return CvnSdFileWrite(st, fd, data, length, count);
    }
    static inline std::string g_path;
    static inline int g_result = -1;
};

TEST_F(FileCopies, AQuerySavedInPlaceIsHeldWhileItIsRewritten) {
    const std::string from = dir.file("query.tmp");
    const std::string target = dir.file("mine.wiz");
    dir.write("mine.wiz", earlier);
    ASSERT_EQ(::link(target.c_str(), dir.file("second.wiz").c_str()), 0);
    {
        OpenDuringWrite during(target);
        ASSERT_EQ(copy_file(from, target).code(), 0);
        EXPECT_EQ(OpenDuringWrite::result(), EACCES);
    }
    EXPECT_EQ(read(target), query);

    dir.write("mine.wiz", earlier);
    CvnSdStatus st{};
    std::int32_t reader = -1;
    ASSERT_EQ(CvnSdFileOpen(&st, target.c_str(), CVNSD_O_RDONLY | CVNSD_O_BINARY, 0, &reader), 0);
    std::string why;
    EXPECT_EQ(copy_file(from, target, &why).code(), 2);
    EXPECT_NE(why.find("in use"), std::string::npos) << why;
    (void)CvnSdFileClose(&st, reader);
    EXPECT_EQ(read(target), earlier);
}

// A refused save of a query file tells the user which file and why.
TEST_F(QueryLocations, ARefusedQueryFileIsNamedInAMessage) {
    auto m = full_model();
    const std::string path = w.sandbox.dir().file("sales.wiz");
    w.sandbox.dir().write("sales.wiz", std::string("earlier"));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const QueryLocation file = file_location(path);
    cvn::winui::Driver d;
    d.answer_message_box(cvn::winui::IDOK,
                         "Nelze uložit dotaz: " + path + "\n" + path + " cannot be written");
    EXPECT_EQ(save_query(*m, &file).code(), 2);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(w.sandbox.dir().read("sales.wiz"), "earlier");
    EXPECT_EQ(w.temp_files(), 0u);
}

// A query saved onto a full disk (a tmpfs of its own in a private mount
// namespace of a child, no room left) keeps the file and tells the user
// which file, why and what to change: a file of one name gets no room for
// its new content; one with a second name, saved in place, has no room to
// keep its earlier content while it is rewritten, and the folder to make
// room in is named.
TEST_F(QueryLocations, AQuerySaveOnAFullDiskSaysWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system of its own";
    auto m = full_model();
    struct Case {
        const char* name;
        bool second_name;
        const char* why;
    };
    const Case cases[] = {
        {"a file of one name", false, ": the disk is full: the new content ("},
        {"a file with a second name", true, ": no place to keep its earlier content while it is rewritten"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::test::TempDir dir;
        const std::string disk = dir.file("disk");
        ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
        const std::string path = disk + "/sales.wiz";
        const std::string earlier(600, 'e');
        const int rc = cvn::test::on_small_disk(disk, 0755, [&] {
            {
                std::ofstream out(path, std::ios::binary);
                out << earlier;
            }
            if (c.second_name && ::link(path.c_str(), (disk + "/other.wiz").c_str()) != 0) return 1;
            if (cvn::test::fill_disk(disk) <= 0) return 2;
            const QueryLocation file = file_location(path);
            cvn::winui::Driver d;
            d.answer_message_box(cvn::winui::IDOK, "Nelze uložit dotaz: " + path + "\n" + path + c.why);
            if (save_query(*m, &file).code() != 2) return 3;
            if (!d.unused().empty()) return 4;
            // What to change: room on the disk, and for the record of a
            // save in place, the folder it is kept in, by name.
            const std::string change = c.second_name
                                           ? "; make room on the disk of " + disk + ", where it is kept"
                                           : "; make room on the disk";
            if (d.message_boxes().size() != 1 || d.message_boxes()[0].text.find(change) == std::string::npos)
                return 6;
            std::ifstream in(path, std::ios::binary);
            const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return now == earlier ? 0 : 5;
        });
        if (rc == cvn::test::kNoSmallDisk) GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(rc, 0) << "the step that failed (over 100: killed by a signal)";
    }
}

}  // namespace
}  // namespace cvn::wizard::test
