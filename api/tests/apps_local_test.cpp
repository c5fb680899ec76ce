// Application and database administration on a local context: the folders
// of the local store are the applications and databases, a new database
// gets the empty outline file (checked against its bytes), renames never
// replace a folder, and names never leave the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvn/test/name_exchanger.hpp"
#include "cvn/test/other_user.hpp"
#include "cvnapi_apps.h"
#include "cvnapi_context.h"
#include "cvnapi_srvobj.h"

using cvn::test::ApiWorld;

namespace fs = std::filesystem;

namespace {

// The empty outline file of a database of type 7.
constexpr std::string_view kEmptyOutline =
    "51 5a 54 4d 31 00"         // off 0   magic "QZTM1" and its NUL
    "01 01"                     // off 6   format bytes
    "64 00 01 00 0e 00 00 00"   // off 8   object header: opcode 100, version 1, length 14
    "2c 01"                     // off 16  file type 300
    "00 00 00 00 00 00 00 00"   // off 18  server, application, database, user: all empty
    "00 00 00 00"               // off 26  header value 0
    "dc 05 01 00 00 00 00 00"   // off 30  opcode 1500, version 1, no data
    "e1 05 03 00 20 00 00 00"   // off 38  opcode 1505, version 3, length 32
    "20 00 00 00"               // off 46  32: the data's length, this field counted
    "07 00"                     // off 50  database type
    "00 00 01 00"               // off 52  0, 1
    "00 00 00 00 00 00 00 00"   // off 56  0, 0, 0, 0
    "01 00"                     // off 64  1
    "08 00"                     // off 66  8: length of the name with its NUL
    "44 65 66 61 75 6c 74 00"   // off 68  "Default"
    "00 00"                     // off 76  0
    "9e 07 01 00 00 00 00 00";  // off 78  opcode 1950, version 1: the outline's end

class LocalWorld : public ApiWorld {
public:
    LocalWorld() {
        h = start_ok();
        EXPECT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &ctx), 0);
    }
    std::string store(const std::string& rel = "") const { return sandbox.pevra() + "/client/" + rel; }

    std::vector<std::string> applications() {
        std::uint16_t n = 99;
        CvnAppName* list = nullptr;
        EXPECT_EQ(CvnListApplications(ctx, &n, &list), 0);
        std::vector<std::string> out;
        for (std::uint16_t i = 0; i < n; ++i) out.emplace_back(list[i].name);
        EXPECT_EQ(list == nullptr, n == 0);
        if (list != nullptr) CvnFree(h, list);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> databases(const char* app, std::int32_t want = 0) {
        std::uint16_t n = 99;
        CvnAppDb* list = nullptr;
        const std::int32_t rc = CvnListDatabases(ctx, app, &n, &list);
        EXPECT_EQ(rc, want);
        std::vector<std::string> out;
        if (rc != 0) {
            EXPECT_EQ(list, nullptr);
            return out;
        }
        for (std::uint16_t i = 0; i < n; ++i)
            out.push_back(std::string(list[i].application) + "/" + list[i].database);
        EXPECT_EQ(list == nullptr, n == 0);
        if (list != nullptr) CvnFree(h, list);
        std::sort(out.begin(), out.end());
        return out;
    }

    CVN_HINSTANCE h = nullptr;
    CVN_HCTX ctx = nullptr;
};

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(LocalApps, NewDatabaseGetsTheEmptyOutlineFile) {
    LocalWorld w;
    ASSERT_EQ(CvnCreateDatabase(w.ctx, "Sales", "Fcst", 7), 0) << "folders on the way are made";
    EXPECT_EQ(cvn::test::to_hex(read_bytes(w.store("Sales/Fcst/Fcst.otl"))),
              cvn::test::to_hex(cvn::test::hex(kEmptyOutline)));
    EXPECT_EQ(CvnCreateDatabase(w.ctx, "Sales", "Fcst", 7), 1030210);
    EXPECT_EQ(w.capture.numbers().back(), 1030210u);
}

// Create, list, rename, copy and delete on a temporary local path.
TEST(LocalApps, FoldersAreTheApplicationsAndDatabases) {
    LocalWorld w;
    EXPECT_TRUE(w.applications().empty()) << "no client folder yet";
    EXPECT_TRUE(w.databases(nullptr).empty());
    EXPECT_TRUE(w.databases("Sales", 1030205).empty());

    ASSERT_EQ(CvnCreateApplication(w.ctx, "Sales"), 0);
    EXPECT_EQ(CvnCreateApplication(w.ctx, "Sales"), 1030207);
    ASSERT_EQ(CvnCreateDatabase(w.ctx, "Sales", "Fcst", 0), 0);
    ASSERT_EQ(CvnCreateDatabase(w.ctx, "Sales", "Actual", 0), 0);
    ASSERT_EQ(CvnCreateDatabase(w.ctx, "Plan", "Main", 0), 0);
    w.sandbox.dir().write("pevra/client/notes.txt", "a plain file is no application");
    fs::create_directories(w.store("LongFolderName"));
    fs::create_directories(w.store("with.dot"));
    EXPECT_EQ(w.applications(), (std::vector<std::string>{"LongFold", "Plan", "Sales"}));
    EXPECT_EQ(w.databases(nullptr), (std::vector<std::string>{"Plan/Main", "Sales/Actual", "Sales/Fcst"}));
    EXPECT_EQ(w.databases(""), w.databases(nullptr));
    EXPECT_EQ(w.databases("Sales"), (std::vector<std::string>{"Sales/Actual", "Sales/Fcst"}));
    EXPECT_TRUE(w.databases("Nowhere", 1030208).empty());

    ASSERT_EQ(CvnRenameDatabase(w.ctx, "Sales", "Fcst", "Budget"), 0);
    EXPECT_TRUE(fs::exists(w.store("Sales/Budget/Fcst.otl"))) << "files keep their names";
    ASSERT_EQ(CvnRenameApplication(w.ctx, "Sales", "Market"), 0);
    EXPECT_EQ(CvnRenameApplication(w.ctx, "Sales", "Other"), 1030208);
    ASSERT_EQ(CvnCopyApplication(w.ctx, 0, "Market", "Market2"), 0);
    ASSERT_EQ(CvnCopyDatabase(w.ctx, 0, "Market", "Plan", "Budget", "Budget"), 0);
    EXPECT_EQ(read_bytes(w.store("Plan/Budget/Fcst.otl")), read_bytes(w.store("Market/Budget/Fcst.otl")));
    EXPECT_EQ(CvnCopyDatabase(w.ctx, 0, "Market", "Plan", "Missing", "Copy"), 1030211);
    EXPECT_EQ(w.databases(nullptr),
              (std::vector<std::string>{"Market/Actual", "Market/Budget", "Market2/Actual", "Market2/Budget",
                                        "Plan/Budget", "Plan/Main"}));

    ASSERT_EQ(CvnDeleteDatabase(w.ctx, "Market2", "Budget"), 0);
    ASSERT_EQ(CvnDeleteApplication(w.ctx, "Market"), 0);
    EXPECT_EQ(CvnDeleteApplication(w.ctx, "Market"), 0) << "nothing to delete is no error";
    EXPECT_EQ(CvnDeleteDatabase(w.ctx, "Plan", "Gone"), 0);
    EXPECT_EQ(w.databases(nullptr), (std::vector<std::string>{"Market2/Actual", "Plan/Budget", "Plan/Main"}));
    EXPECT_FALSE(fs::exists(w.store("Market")));
}

// A rename onto an existing folder, even an empty one, fails and leaves
// both folders as they were.
TEST(LocalApps, RenameNeverReplacesAnExistingFolder) {
    LocalWorld w;
    ASSERT_EQ(CvnCreateDatabase(w.ctx, "Sales", "Fcst", 0), 0);
    ASSERT_EQ(CvnCreateDatabase(w.ctx, "Sales", "Actual", 0), 0);
    ASSERT_EQ(CvnCreateApplication(w.ctx, "Empty"), 0);
    struct Case {
        const char* name;
        std::int32_t rc;
        std::int32_t want;
    };
    const Case kCases[] = {
        {"application onto an empty one", CvnRenameApplication(w.ctx, "Sales", "Empty"), 1030300},
        {"empty application onto a full one", CvnRenameApplication(w.ctx, "Empty", "Sales"), 1030300},
        {"database onto another", CvnRenameDatabase(w.ctx, "Sales", "Fcst", "Actual"), 1030301},
        {"database onto itself", CvnRenameDatabase(w.ctx, "Sales", "Fcst", "Fcst"), 1030301},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rc, c.want);
    }
    EXPECT_TRUE(fs::exists(w.store("Sales/Fcst/Fcst.otl")));
    EXPECT_TRUE(fs::exists(w.store("Sales/Actual/Actual.otl")));
    EXPECT_TRUE(fs::is_empty(w.store("Empty")));
    const auto messages = w.capture.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.front().text.find("Sales"), std::string::npos);
    EXPECT_NE(messages.front().text.find("Empty"), std::string::npos);
}

// A name that would leave the store is refused before any folder is looked
// at; that holds for the one name the database list does not check by the
// name rule.
TEST(LocalApps, NamesNeverLeaveTheStore) {
    LocalWorld w;
    fs::create_directories(w.sandbox.pevra() + "/outside/secret");
    ASSERT_EQ(CvnCreateApplication(w.ctx, "Sales"), 0);
    for (const char* name : {"..", ".", "../outside", "a/b", "a\\b", "C:x"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(w.databases(name, 1030011).empty());
    }
    EXPECT_EQ(CvnCreateApplication(w.ctx, ".."), 1030011);
    EXPECT_EQ(CvnDeleteApplication(w.ctx, "a/b"), 1030011);
    EXPECT_EQ(CvnRenameApplication(w.ctx, "Sales", "../x"), 1030011);
    EXPECT_TRUE(fs::exists(w.sandbox.pevra() + "/outside/secret"));
    EXPECT_TRUE(fs::exists(w.store("Sales")));
}

// An application or database name longer than the records' fields, given
// to the databases listing, the object listing or the object info of the
// local store, is refused with the name quoted whole, though folders of
// those names exist beside Acme1234/Plan1234: the records would name those.
TEST(LocalApps, NamesTooLongForTheRecordsAreRefusedWhole) {
    LocalWorld w;
    ASSERT_EQ(CvnCreateDatabase(w.ctx, "Acme1234", "Plan1234", 0), 0);
    fs::create_directories(w.store("Acme1234X/Plan1234"));
    fs::create_directories(w.store("Acme1234/Plan1234X"));
    std::ofstream(w.store("Acme1234/Plan1234X/Budget.csc")) << "x";
    w.capture.clear();
    EXPECT_TRUE(w.databases("Acme1234X", CVNAPI_NAME_TOO_LONG).empty());
    ASSERT_EQ(w.capture.messages().size(), 1u);
    EXPECT_EQ(w.capture.messages()[0].text.rfind("Name [Acme1234X] is longer than its limit", 0), 0u);
    std::uint16_t n = 99;
    CvnObjectInfo* list = nullptr;
    EXPECT_EQ(CvnListObjects(w.ctx, 2, "Acme1234", "Plan1234X", &n, &list), CVNAPI_NAME_TOO_LONG);
    EXPECT_EQ(list, nullptr);
    CvnObjectInfo* info = nullptr;
    EXPECT_EQ(CvnGetObjectInfo(w.ctx, 2, "Acme1234", "Plan1234X", "Budget", &info), CVNAPI_NAME_TOO_LONG);
    EXPECT_EQ(info, nullptr);
}

// Copying a database or application onto itself would truncate every file
// it reads: it is refused and the files stay whole.
TEST(LocalApps, CopyOntoItselfIsRefused) {
    LocalWorld w;
    ASSERT_EQ(CvnCreateDatabase(w.ctx, "Sales", "Fcst", 3), 0);
    const auto before = read_bytes(w.store("Sales/Fcst/Fcst.otl"));
    EXPECT_EQ(CvnCopyDatabase(w.ctx, 0, "Sales", "Sales", "Fcst", "Fcst"), 1030201);
    EXPECT_EQ(CvnCopyApplication(w.ctx, 0, "Sales", "SALES"), 1030201);
    EXPECT_EQ(read_bytes(w.store("Sales/Fcst/Fcst.otl")), before);
}

// An application or database folder that is a link to a folder elsewhere:
// deleting it removes the link and nothing it points to.
TEST(LocalApps, DeletingALinkedFolderRemovesOnlyTheLink) {
    LocalWorld w;
    const std::string outside = w.sandbox.pevra() + "/outside";
    fs::create_directories(outside + "/Fcst");
    { std::ofstream(outside + "/keep.txt") << "kept"; }
    { std::ofstream(outside + "/Fcst/Fcst.otl") << "kept"; }
    ASSERT_EQ(CvnCreateDatabase(w.ctx, "Sales", "Plan", 3), 0);
    fs::create_directory_symlink(outside, w.store("Linked"));
    fs::create_directory_symlink(outside + "/Fcst", w.store("Sales/Fcst"));
    EXPECT_EQ(CvnDeleteDatabase(w.ctx, "Sales", "Fcst"), 0);
    EXPECT_EQ(CvnDeleteApplication(w.ctx, "Linked"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(w.store("Linked"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(w.store("Sales/Fcst"))));
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
    EXPECT_TRUE(fs::exists(outside + "/Fcst/Fcst.otl"));
    EXPECT_TRUE(fs::exists(w.store("Sales/Plan/Plan.otl")));
}

// A local store in a folder others can write: while another user exchanges
// a database folder with his link to a private folder of files of the same
// names, deleting the database removes the folder's files or his link,
// never a file of the private folder.
TEST(LocalApps, AFolderSwappedForALinkWhileItIsDeletedNeverSteersTheDelete) {
    LocalWorld w;
    const std::string outside = w.sandbox.pevra() + "/private";
    fs::create_directories(outside);
    const char* const names[] = {"Fcst.otl", "Budget.csc", "Plan.rul", "Notes.txt"};
    for (const char* name : names) std::ofstream(outside + "/" + name) << "kept";
    ASSERT_EQ(CvnCreateApplication(w.ctx, "Sales"), 0);
    const std::string app = w.store("Sales");
    for (int round = 0; round < 200; ++round) {
        fs::remove_all(app + "/Fcst");
        fs::remove_all(app + "/swap");
        fs::create_directories(app + "/Fcst");
        for (const char* name : names) std::ofstream(app + "/Fcst/" + name) << "store";
        fs::create_directory_symlink(outside, app + "/swap");
        {
            cvn::test::NameExchanger swapper(app, "Fcst", "swap");
            EXPECT_EQ(CvnDeleteDatabase(w.ctx, "Sales", "Fcst"), 0);
        }
        bool all_kept = true;
        for (const char* name : names) all_kept = all_kept && fs::exists(outside + "/" + name);
        ASSERT_TRUE(all_kept) << "round " << round;
    }
    fs::remove_all(app + "/Fcst");
    fs::remove_all(app + "/swap");
}

// A store whose own folder is a team folder (root's, writable by the
// team's group, 2775) keeps the user's application Acme and a link of his
// own to a private folder of his (0700) that holds a folder Plan. A
// teammate moves Acme aside and renames the link onto its name: the user's
// delete of the database Acme/Plan stops at the link, and his private Plan
// stays; with Acme back, the database is deleted.
TEST(LocalApps, ADeleteNeverGoesThroughALinkATeammateMovedOntoTheWay) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to run as two users";
    using cvn::test::kThirdGid;
    using cvn::test::kThirdUid;
    LocalWorld w;
    ASSERT_EQ(CvnCreateDatabase(w.ctx, "Acme", "Plan", 7), 0);
    const std::string store = w.store();
    for (const std::string& up : {w.sandbox.dir().path(), w.sandbox.pevra()})
        ASSERT_EQ(::chmod(up.c_str(), 0755), 0) << up;
    ASSERT_EQ(::chown(store.c_str(), 0, cvn::test::kTeamGid), 0);
    ASSERT_EQ(::chmod(store.c_str(), 02775), 0);
    for (const auto& e : fs::recursive_directory_iterator(w.store("Acme")))
        ASSERT_EQ(::chown(e.path().c_str(), kThirdUid, kThirdGid), 0);
    ASSERT_EQ(::chown(w.store("Acme").c_str(), kThirdUid, kThirdGid), 0);
    cvn::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string mine = dir.file("mine");
    fs::create_directories(mine + "/Plan");
    std::ofstream(mine + "/Plan/Memo.txt") << "private memo";
    for (const std::string& own : {mine, mine + "/Plan", mine + "/Plan/Memo.txt"})
        ASSERT_EQ(::chown(own.c_str(), kThirdUid, kThirdGid), 0);
    ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(mine.c_str(), w.store("mine").c_str()), 0);
    ASSERT_EQ(::lchown(w.store("mine").c_str(), kThirdUid, kThirdGid), 0);
    cvn::test::UserHome first(kThirdUid, kThirdGid);
    cvn::test::UserHome second(cvn::test::kOtherUid, cvn::test::kOtherGid);
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_EQ(cvn::test::in_child_as_team_member(
                  cvn::test::kOtherUid, cvn::test::kOtherGid, second,
                  [&] {
                      if (::rename(w.store("Acme").c_str(), w.store("Acme.old").c_str()) != 0) return 1;
                      return ::rename(w.store("mine").c_str(), w.store("Acme").c_str()) == 0 ? 0 : 2;
                  }),
              0);
    const auto delete_plan = [&] {
        return cvn::test::in_child_as_team_member(kThirdUid, kThirdGid, first, [&] {
            (void)CvnDeleteDatabase(w.ctx, "Acme", "Plan");
            return 0;
        });
    };
    ASSERT_EQ(delete_plan(), 0);
    std::ifstream memo(mine + "/Plan/Memo.txt");
    std::string kept;
    std::getline(memo, kept);
    EXPECT_EQ(kept, "private memo");

    ASSERT_TRUE(fs::remove(w.store("Acme")));
    fs::rename(w.store("Acme.old"), w.store("Acme"));
    ASSERT_EQ(delete_plan(), 0);
    EXPECT_FALSE(fs::exists(w.store("Acme/Plan")));
    EXPECT_TRUE(fs::exists(mine + "/Plan/Memo.txt"));
}

// A file of the store with a name at the system's limit of 255 bytes
// (Czech, two bytes a letter) goes with its database and its application,
// as every other file does.
TEST(LocalApps, DeletingRemovesFilesWithNamesAtTheLimit) {
    LocalWorld w;
    std::string czech;
    while (czech.size() + 2 <= 251) czech += "\xc5\xbe";  // "ž"
    czech += "a.txt";
    ASSERT_EQ(czech.size(), 255u);
    for (const char* db : {"Fcst", "Plan"}) {
        ASSERT_EQ(CvnCreateDatabase(w.ctx, "Sales", db, 7), 0);
        std::ofstream(w.store("Sales/") + db + "/" + czech) << "notes";
    }
    EXPECT_EQ(CvnDeleteDatabase(w.ctx, "Sales", "Fcst"), 0);
    EXPECT_FALSE(fs::exists(w.store("Sales/Fcst")));
    EXPECT_EQ(CvnDeleteApplication(w.ctx, "Sales"), 0);
    EXPECT_FALSE(fs::exists(w.store("Sales")));
}
