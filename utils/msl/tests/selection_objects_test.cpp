// Selection objects on the test server and in the local store, client
// files, temporary names and the lock table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <tuple>

#include "cvn/save_target.hpp"
#include "cvn/test/name_exchanger.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/small_disk.hpp"
#include "cvn/test/support.hpp"
#include "cvnsys_file.h"
#include "msl_server_world.hpp"
#include "msl_world.hpp"
#include "selection_objects.hpp"

namespace cvn::msl::test {
namespace {

namespace fs = std::filesystem;
namespace ts = cvn::testserver;

cvn_objdefex_t definition(CVN_HCTX ctx, const char* app, const char* db, const std::string& name) {
    cvn_objdefex_t def{};
    def.context = ctx;
    def.type = MSL_SELECTION_OBJECT;
    std::strcpy(def.server, "127.0.0.1");
    std::strcpy(def.application, app);
    std::strcpy(def.database, db);
    std::strncpy(def.name, name.c_str(), sizeof def.name - 1);
    return def;
}

// The temporary files left in a folder.
std::vector<std::string> temporaries(const std::string& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("CVN", 0) == 0) out.push_back(name);
    }
    return out;
}

// A file's bytes, the path spelt as the system spells it.
std::vector<std::uint8_t> file_bytes(const std::string& path) {
    CvnSdStatus st{};
    std::int32_t fd = -1;
    std::vector<std::uint8_t> out;
    if (CvnSdFileOpen(&st, path.c_str(), CVNSD_O_RDONLY | CVNSD_O_BINARY, 0, &fd) != 0) return out;
    std::uint8_t buffer[512];
    std::int32_t got = 0;
    while (CvnSdFileRead(&st, fd, buffer, sizeof buffer, &got) == 0 && got > 0)
        out.insert(out.end(), buffer, buffer + got);
    (void)CvnSdFileClose(&st, fd);
    return out;
}

// The selection of `m` written through a created file: its bytes.
std::vector<std::uint8_t> written(CMemberSelect5& o) {
    msl_selobj_t* rec = nullptr;
    EXPECT_EQ(o.CreateSelFile(nullptr, nullptr, &rec).code(), 0);
    if (rec == nullptr) return {};
    EXPECT_EQ(o.WriteSelObject(static_cast<std::int32_t>(rec->file), o.GetActiveDim()).code(), 0);
    CvnSdStatus st{};
    (void)CvnSdFileClose(&st, static_cast<std::int32_t>(rec->file));
    std::vector<std::uint8_t> bytes = file_bytes(rec->path);
    (void)CvnSdFileRemove(&st, rec->path);
    std::free(rec);
    return bytes;
}

const ts::StoredObject* stored(MslServerWorld& w, const std::string& name) {
    auto m = w.server().model();
    for (const ts::StoredObject& o : m->objects)
        if (o.type == MSL_SELECTION_OBJECT && o.name == name) return &o;
    return nullptr;
}

std::string lock_of(MslServerWorld& w, const std::string& name) {
    auto m = w.server().model();
    for (const ts::StoredObject& o : m->objects)
        if (o.type == MSL_SELECTION_OBJECT && o.name == name) return o.locked_by;
    return "(missing)";
}

void add_object(MslServerWorld& w, const std::string& name, const std::string& locked_by) {
    w.server().model()->objects.push_back(
        ts::StoredObject{MSL_SELECTION_OBJECT, "Acme", "Plan", name, {}, locked_by});
}

TEST(SelectionTempNames, TheFolderOfTheTemporaryFiles) {
    MslWorld w;
    auto o = w.object();
    cvn::test::TempDir dir;
    const cvn_objdefex_t server_def = definition(nullptr, "Acme", "Plan", "Sel");
    {
        // Neither TEMP nor PEVRAPATH: the system's temporary folder.
        cvn::test::ScopedEnv temp("TEMP", std::nullopt);
        cvn::test::ScopedEnv pevra("PEVRAPATH", std::nullopt);
        cvn::test::ScopedEnv system("TMPDIR", dir.file("system"));
        fs::create_directories(dir.file("system"));
        msl_selobj_t* rec = nullptr;
        ASSERT_EQ(o->CreateSelFile(nullptr, nullptr, &rec).code(), 0);
        EXPECT_STREQ(rec->path, (dir.file("system") + "\\CVN00000.TMP").c_str());
        EXPECT_EQ(o->CloseSelFile(nullptr, &rec).code(), 0);
        EXPECT_TRUE(temporaries(dir.file("system")).empty());
    }
    {
        // A TEMP folder that cannot be used: no name.
        cvn::test::ScopedEnv temp("TEMP", dir.file("missing"));
        msl_selobj_t* rec = nullptr;
        EXPECT_EQ(o->CreateSelFile(nullptr, nullptr, &rec).code(), 3);
        EXPECT_EQ(rec, nullptr);
        EXPECT_EQ(o->OpenSelectionObj(nullptr, &server_def, 0, &rec).code(), 3);
        EXPECT_EQ(rec, nullptr);
    }
    {
        // PEVRAPATH alone: its client folder, made when missing.
        cvn::test::ScopedEnv temp("TEMP", std::nullopt);
        cvn::test::ScopedEnv pevra("PEVRAPATH", dir.file("pevra") + "\\");
        fs::create_directories(dir.file("pevra"));
        msl_selobj_t* rec = nullptr;
        ASSERT_EQ(o->CreateSelFile(nullptr, nullptr, &rec).code(), 0);
        EXPECT_STREQ(rec->path, (dir.file("pevra") + "\\client\\CVN00000.TMP").c_str());
        EXPECT_EQ(rec->mode, 1u);
        EXPECT_EQ(temporaries(dir.file("pevra/client")), std::vector<std::string>{"CVN00000.TMP"});
        EXPECT_EQ(o->CloseSelFile(nullptr, &rec).code(), 0);
        EXPECT_EQ(rec, nullptr);
        EXPECT_TRUE(temporaries(dir.file("pevra/client")).empty());
        EXPECT_EQ(o->CloseSelFile(nullptr, &rec).code(), 4);
    }
    {
        // TEMP comes first, without its trailing backslash; a name taken
        // by someone else's file is passed over.
        cvn::test::ScopedEnv temp("TEMP", dir.path() + "\\");
        dir.write("CVN00000.TMP", "someone else's");
        msl_selobj_t* rec = nullptr;
        ASSERT_EQ(o->CreateSelFile(nullptr, nullptr, &rec).code(), 0);
        EXPECT_STREQ(rec->path, (dir.path() + "\\CVN00001.TMP").c_str());
        EXPECT_EQ(o->CloseSelFile(nullptr, &rec).code(), 0);
        EXPECT_EQ(dir.read("CVN00000.TMP"), "someone else's");
    }
}

class SelectionObjects : public ::testing::Test {
protected:
    SelectionObjects() : temp_env_("TEMP", temp_.path()) {
        ctx = w.login();
        m = w.selection(ctx);
        o = find_object(m);
        o->GetDimInfoFromDimName("Time")->rules.Append(item(MSL_RULE_MEMBER, "Jan", MSL_LINK_HEAD));
        o->GetDimInfoFromDimName("Region")->rules.Append(
            item(MSL_RULE_RELATIONSHIP, "East", MSL_LINK_HEAD, 3));
    }
    std::vector<std::string> temporaries_left() const { return temporaries(temp_.path()); }

    // Saves the selection as the definition names it.
    std::int32_t save(const cvn_objdefex_t& def, int unlock) {
        msl_selobj_t* rec = nullptr;
        EXPECT_EQ(o->CreateSelFile(nullptr, &def, &rec).code(), 0);
        EXPECT_EQ(o->WriteSelObject(static_cast<std::int32_t>(rec->file), "Time").code(), 0);
        const std::int32_t rc = o->SaveSelectionObj(nullptr, &def, &rec, unlock).code();
        EXPECT_EQ(rec, nullptr);
        return rc;
    }

    // Opens what the definition names and reads it into a new selection;
    // the rules of Region and Time.
    std::vector<std::string> open_and_read(const cvn_objdefex_t& def, int lock, std::int32_t* rc = nullptr) {
        MSL_HANDLE other = w.selection(ctx);
        CMemberSelect5* r = find_object(other);
        msl_selobj_t* rec = nullptr;
        const std::int32_t open = r->OpenSelectionObj(nullptr, &def, lock, &rec).code();
        if (rc != nullptr) *rc = open;
        if (open != 0) {
            EXPECT_EQ(rec, nullptr);
            return {};
        }
        std::string active;
        EXPECT_EQ(r->ReadSelObject(static_cast<std::int32_t>(rec->file), 0, active).code(), 0);
        EXPECT_EQ(active, "Time");
        EXPECT_EQ(r->CloseSelFile(&def, &rec).code(), 0);
        std::vector<std::string> out = describe(r->GetDimInfoFromDimName("Time")->rules);
        for (const std::string& s : describe(r->GetDimInfoFromDimName("Region")->rules)) out.push_back(s);
        return out;
    }

    cvn::test::TempDir temp_;
    cvn::test::ScopedEnv temp_env_;
    MslServerWorld w;
    CVN_HCTX ctx = nullptr;
    MSL_HANDLE m = nullptr;
    CMemberSelect5* o = nullptr;
    const std::vector<std::string> want_rules{"1:Jan/1", "4:East=3/1"};
};

TEST_F(SelectionObjects, ANewServerObjectIsSavedAndOpened) {
    const cvn_objdefex_t def = definition(ctx, "Acme", "Plan", "Sel1");
    ASSERT_EQ(stored(w, "Sel1"), nullptr);
    // Not there yet: its information cannot be read, and that is no failure.
    EXPECT_EQ(save(def, 1), 0);
    const ts::StoredObject* s = stored(w, "Sel1");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->content, written(*o));
    EXPECT_EQ(s->locked_by, "");
    EXPECT_TRUE(temporaries_left().empty());

    // Opened with a lock: the lock is the user's; the copy goes at close.
    EXPECT_EQ(open_and_read(def, 1), want_rules);
    EXPECT_EQ(lock_of(w, "Sel1"), "admin");
    EXPECT_TRUE(temporaries_left().empty());

    // Saved again without unlocking: still locked, new content.
    o->GetDimInfoFromDimName("Time")->rules.DeleteAll();
    EXPECT_EQ(save(def, 0), 0);
    EXPECT_EQ(lock_of(w, "Sel1"), "admin");
    EXPECT_EQ(stored(w, "Sel1")->content, written(*o));
}

TEST_F(SelectionObjects, FailuresOfOpenAndSave) {
    // A missing object: its status, no record, no temporary file left.
    std::int32_t rc = 0;
    EXPECT_TRUE(open_and_read(definition(ctx, "Acme", "Plan", "Nope"), 0, &rc).empty());
    EXPECT_EQ(rc, 1053014);
    EXPECT_TRUE(temporaries_left().empty());

    msl_selobj_t* rec = nullptr;
    EXPECT_EQ(o->OpenSelectionObj(nullptr, nullptr, 0, &rec).code(), 1);
    const cvn_objdefex_t no_name = definition(ctx, "", "", "");
    EXPECT_EQ(o->OpenSelectionObj(nullptr, &no_name, 0, &rec).code(), 1);
    const cvn_objdefex_t no_file = definition(ctx, "", "", temp_.file("none.sel"));
    EXPECT_EQ(o->OpenSelectionObj(nullptr, &no_file, 0, &rec).code(), 2);
    EXPECT_EQ(rec, nullptr);
    EXPECT_EQ(o->SaveSelectionObj(nullptr, &no_name, &rec, 0).code(), 1);

    // Another user's object: its lock is not taken and the store fails.
    add_object(w, "Theirs", "viewer");
    EXPECT_NE(save(definition(ctx, "Acme", "Plan", "Theirs"), 1), 0);
    EXPECT_EQ(lock_of(w, "Theirs"), "viewer");
    EXPECT_TRUE(temporaries_left().empty());
}

TEST_F(SelectionObjects, ClientFilesAndLocalObjects) {
    // A client file: the written selection is copied into it; opening it
    // for reading never removes it.
    const std::string path = temp_.file("mine.sel");
    const cvn_objdefex_t file_def = definition(ctx, "", "", path);
    EXPECT_EQ(save(file_def, 0), 0);
    EXPECT_EQ(file_bytes(path), written(*o));
    EXPECT_EQ(open_and_read(file_def, 0), want_rules);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(temporaries_left(), std::vector<std::string>{});
    // A record that opened the client file for reading, handed to a save:
    // its path is the user's file, never a temporary of the save to remove.
    msl_selobj_t* read_rec = nullptr;
    ASSERT_EQ(o->OpenSelectionObj(nullptr, &file_def, 0, &read_rec).code(), 0);
    const std::vector<std::uint8_t> kept = file_bytes(path);
    EXPECT_EQ(o->SaveSelectionObj(nullptr, &file_def, &read_rec, 0).code(), 0);
    EXPECT_EQ(read_rec, nullptr);
    EXPECT_EQ(file_bytes(path), kept);

    // An object of the local store through a local context.
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &local), 0);
    const cvn_objdefex_t local_def = definition(local, "Acme", "Plan", "LocSel");
    char* local_path = nullptr;
    // The store's folders of the database, as the user has them.
    ASSERT_EQ(CvnGetLocalPath(local, MSL_SELECTION_OBJECT, "Acme", "Plan", "LocSel", 1, &local_path), 0);
    EXPECT_EQ(save(local_def, 0), 0);
    EXPECT_EQ(file_bytes(local_path), written(*o));
    EXPECT_EQ(CvnFree(w.h, local_path), 0);
    EXPECT_EQ(open_and_read(local_def, 1), want_rules);
    EXPECT_TRUE(temporaries_left().empty());
    EXPECT_EQ(CvnDeleteLocalContext(local), 0);
}

// A client file in a folder shared with a colleague through ACLs: the
// file a default ACL lets the colleague read is readable by them once
// saved, under any umask, and a file whose own ACL entry lets them write
// still does after the next save, its user. attribute kept.
TEST_F(SelectionObjects, AClientFileSaveKeepsWhatTheACLsGiveAColleague) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as the colleague";
    cvn::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // version 2; {tag, perm, id}: user::rwx, user:<colleague>:rw-,
    // group::r-x, mask::rwx, other::---
    std::string acl("\x02\0\0\0", 4);
    for (const auto& [tag, perm, id] : std::initializer_list<std::tuple<int, int, std::uint32_t>>{
             {1, 7, ~0u}, {2, 6, cvn::test::kOtherUid}, {4, 5, ~0u}, {0x10, 7, ~0u}, {0x20, 0, ~0u}}) {
        const std::uint8_t e[8] = {static_cast<std::uint8_t>(tag),      0,
                                   static_cast<std::uint8_t>(perm),     0,
                                   static_cast<std::uint8_t>(id),       static_cast<std::uint8_t>(id >> 8),
                                   static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 24)};
        acl.append(reinterpret_cast<const char*>(e), sizeof e);
    }
    if (::setxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the file system of " << dir.path() << " keeps no ACLs";
    const std::string path = dir.file("team.sel");
    const cvn_objdefex_t def = definition(ctx, "", "", path);
    const mode_t before = ::umask(077);
    EXPECT_EQ(save(def, 0), 0);
    ::umask(before);
    const auto colleague_opens = [&](int flags) {
        return cvn::test::as_other_user([&] {
            const int fd = ::open(path.c_str(), flags);
            return fd >= 0 && ::close(fd) == 0 ? 0 : 1;
        });
    };
    EXPECT_EQ(colleague_opens(O_RDONLY), 0) << "the colleague the folder's default ACL names cannot read it";
    EXPECT_EQ(colleague_opens(O_WRONLY), 0);

    ASSERT_EQ(::setxattr(path.c_str(), "user.project", "Q3", 2, 0), 0);
    EXPECT_EQ(save(def, 0), 0);
    EXPECT_EQ(file_bytes(path), written(*o));
    EXPECT_EQ(colleague_opens(O_WRONLY), 0) << "the save dropped the ACL entry that lets the colleague write";
    char value[8] = {};
    EXPECT_EQ(::getxattr(path.c_str(), "user.project", value, sizeof value), 2);
    EXPECT_STREQ(value, "Q3");
    EXPECT_EQ(open_and_read(def, 0), want_rules);
}

// A client file whose save fails part way (its disk full: a tmpfs of its
// own in a private mount namespace of a child, one page left free) keeps
// every byte it had, and nothing of the new file stays beside it.
TEST_F(SelectionObjects, AClientFileSaveThatFailsPartWayKeepsTheFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system of its own";
    const std::string disk = temp_.file("full");
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    // A selection larger than the page left free.
    for (int i = 0; i < 100; ++i)
        o->GetDimInfoFromDimName("Time")->rules.Append(
            item(MSL_RULE_MEMBER, ("Member" + std::to_string(i)).c_str(), MSL_LINK_HEAD));
    const std::string earlier(1613, 's');
    const int rc = cvn::test::on_small_disk(disk, 0755, [&] {
        const std::string path = disk + "/x.sel";
        const int keep = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (keep < 0 || ::write(keep, earlier.data(), earlier.size()) != static_cast<ssize_t>(earlier.size()))
            return 1;
        ::close(keep);
        // Everything else taken, then one page given back.
        const int filler = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const std::string page(4096, 'f');
        off_t filled = 0;
        for (ssize_t n; (n = ::write(filler, page.data(), page.size())) > 0;) filled += n;
        if (filler < 0 || filled < 8192 || ::ftruncate(filler, (filled / 4096 - 1) * 4096) != 0) return 2;
        ::close(filler);
        const cvn_objdefex_t def = definition(ctx, "", "", path);
        msl_selobj_t* rec = nullptr;
        if (!o->CreateSelFile(nullptr, &def, &rec).ok()) return 3;
        if (!o->WriteSelObject(static_cast<std::int32_t>(rec->file), "Time").ok()) return 4;
        if (o->SaveSelectionObj(nullptr, &def, &rec, 0).code() != MSL_FILE_FAILED) return 5;
        const std::vector<std::uint8_t> now = file_bytes(path);
        if (std::string(now.begin(), now.end()) != earlier) return 6;
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(disk)) ++entries;
        return entries == 2 ? 0 : 7;
    });
    if (rc == cvn::test::kNoSmallDisk) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(rc, 0) << "the step that failed (over 100: killed by a signal)";
    EXPECT_TRUE(temporaries_left().empty());
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// A client file saved again and again into a folder of a team folder (one
// the second user's group can write) while he exchanges that folder with
// his link to a private folder holding a file of the same name: every save
// lands in the team's folder or is refused at his link; the private file
// keeps its bytes and nothing is left beside it.
TEST_F(SelectionObjects, AFolderSwappedOnThePathNeverSteersAClientFileSave) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as the second user";
    cvn::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::vector<std::string> shared = cvn::test::folders_others_can_write(dir);
    ASSERT_EQ(shared.size(), 2u);
    const std::string team = shared[1];
    ASSERT_EQ(::mkdir((team + "/proj").c_str(), 0755), 0);
    const std::string docs = dir.file("docs");
    ASSERT_EQ(::mkdir(docs.c_str(), 0700), 0);
    dir.write("docs/sales.sel", "private");
    ASSERT_EQ(::symlink(docs.c_str(), (team + "/swap").c_str()), 0);
    ASSERT_EQ(::lchown((team + "/swap").c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
    const cvn_objdefex_t def = definition(ctx, "", "", team + "/proj/sales.sel");
    int saved = 0;
    {
        cvn::test::NameExchanger swapper(team, "proj", "swap");
        for (int i = 0; i < 600; ++i) {
            const std::int32_t rc = save(def, 0);
            if (rc == 0) ++saved;
            EXPECT_TRUE(rc == 0 || rc == MSL_FILE_FAILED) << rc;
        }
        swapper.stop();
        EXPECT_GT(swapper.exchanges(), 0);
    }
    EXPECT_GT(saved, 0);
    EXPECT_EQ(dir.read("docs/sales.sel"), "private");
    EXPECT_EQ(names_in(docs), std::set<std::string>{"sales.sel"});
    const std::string proj = fs::is_symlink(team + "/proj") ? team + "/swap" : team + "/proj";
    EXPECT_EQ(names_in(proj), std::set<std::string>{"sales.sel"});
    EXPECT_EQ(open_and_read(definition(ctx, "", "", proj + "/sales.sel"), 0), want_rules);
    EXPECT_TRUE(temporaries_left().empty());
}

// Writes that kill the process at their 100th call.
int g_writes_to_kill = 0;
std::int32_t killing_write(CvnSdStatus* st, std::int32_t fd, const void* data, std::uint32_t length,
                           std::int32_t* count) {
    if (++g_writes_to_kill >= 100) std::raise(SIGKILL);
    return CvnSdFileWrite(st, fd, data, length, count);
}

// A client file with a second name is saved in place; a save of it killed
// part way (a bigger selection file, the process killed at its 100th
// write) is undone by the next open, which reads the earlier selection,
// and nothing of the save stays beside the file.
TEST_F(SelectionObjects, AClientFileSaveKilledPartWayIsUndoneByTheNextOpen) {
    cvn::test::TempDir dir;
    const std::string path = dir.file("mine.sel");
    const cvn_objdefex_t def = definition(ctx, "", "", path);
    ASSERT_EQ(save(def, 0), 0);
    ASSERT_EQ(::link(path.c_str(), dir.file("second.sel").c_str()), 0);
    const std::vector<std::uint8_t> earlier = file_bytes(path);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::string why;
        (void)cvn::sys::save_whole_file(path, std::string(100 * 1024, 'n'), why, &killing_write);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(open_and_read(def, 0), want_rules);
    EXPECT_EQ(file_bytes(path), earlier);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"mine.sel", "second.sel"}));
}

TEST_F(SelectionObjects, TheLockTableReleasesTheUsersOwnLocks) {
    add_object(w, "Mine", "admin");
    add_object(w, "Upper", "ADMIN");
    add_object(w, "Theirs", "viewer");
    const cvn_objdefex_t mine = definition(ctx, "Acme", "Plan", "Mine");
    const cvn_objdefex_t upper = definition(ctx, "Acme", "Plan", "Upper");
    const cvn_objdefex_t theirs = definition(ctx, "Acme", "Plan", "Theirs");

    for (const cvn_objdefex_t* def : {&mine, &upper, &theirs, &mine})
        EXPECT_EQ(o->AddLockInfo(def).code(), 0);
    // The same definition twice, one without a database, and none at all:
    // each held once, the others not at all.
    const cvn_objdefex_t no_db = definition(ctx, "Acme", "", "Mine");
    EXPECT_EQ(o->AddLockInfo(&no_db).code(), 0);
    EXPECT_EQ(o->AddLockInfo(nullptr).code(), 0);
    EXPECT_EQ(o->lock_count(), 3u);

    EXPECT_EQ(o->UnlockSelObjsAll().code(), 0);
    EXPECT_EQ(o->lock_count(), 0u);
    EXPECT_EQ(lock_of(w, "Mine"), "");
    EXPECT_EQ(lock_of(w, "Upper"), "");
    EXPECT_EQ(lock_of(w, "Theirs"), "viewer");

    // All but one: the one kept stays locked.
    w.server().model()->objects.back().locked_by = "";
    for (auto& obj : w.server().model()->objects)
        if (obj.name == "Mine" || obj.name == "Upper") obj.locked_by = "admin";
    EXPECT_EQ(o->AddLockInfo(&mine).code(), 0);
    EXPECT_EQ(o->AddLockInfo(&upper).code(), 0);
    EXPECT_EQ(o->UnlockSelObjsExcpt(&mine).code(), 0);
    EXPECT_EQ(o->lock_count(), 0u);
    EXPECT_EQ(lock_of(w, "Mine"), "admin");
    EXPECT_EQ(lock_of(w, "Upper"), "");

    // Many more than the 256 of a fixed table: every lock can be released.
    for (int i = 0; i < 300; ++i) {
        const std::string name = "L" + std::to_string(i);
        add_object(w, name, "admin");
        const cvn_objdefex_t def = definition(ctx, "Acme", "Plan", name);
        ASSERT_EQ(o->AddLockInfo(&def).code(), 0);
    }
    EXPECT_EQ(o->lock_count(), 300u);
    EXPECT_EQ(o->UnlockSelObjsAll().code(), 0);
    EXPECT_EQ(lock_of(w, "L299"), "");
    EXPECT_EQ(lock_of(w, "L0"), "");
}

}  // namespace
}  // namespace cvn::msl::test
