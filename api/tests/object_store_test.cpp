// The local object store on a sandbox folder: object paths and the names
// that may not leave the store, folders made or reported, extensions,
// listing, file and folder copies, deletion, temporary names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "object_store.hpp"
#include "cvnapi_context.h"
#include "cvnapi_objects.h"

using cvn::test::ApiWorld;

namespace fs = std::filesystem;

namespace {

// An ApiWorld with an open instance and a local context, plus helpers to fill the store directly
// and to ask the library for paths.
class StoreWorld : public ApiWorld {
public:
    // EXPECT is used since ASSERT returns from the function, which a constructor does not allow; a
    // failure here is recorded and the test runs on.
    StoreWorld() {
        h = start_ok();
        EXPECT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &ctx), 0);
    }
    // The store root as the file system sees it.
    std::string root() const { return sandbox.pevra() + "/client"; }
    // Writes a file below the store root and makes the folders above it, so a test needs no set-up
    // of its own. Binary mode keeps the bytes, and thus the sizes, exactly as given. The path may
    // climb out with "..", which the copy test uses.
    void put(const std::string& rel, const std::string& content) const {
        fs::create_directories(fs::path(root() + "/" + rel).parent_path());
        std::ofstream(root() + "/" + rel, std::ios::binary) << content;
    }
    // Asks for a path and hands it over as a string. The library's block belongs to the caller, so
    // it is copied first and then freed on the instance. When no path comes back, out is empty.
    std::int32_t local_path(std::uint32_t type, const char* app, const char* db, const char* obj, bool create,
                            std::string& out) {
        char* path = nullptr;
        const std::int32_t rc = CvnGetLocalPath(ctx, type, app, db, obj, create ? 1 : 0, &path);
        out = path != nullptr ? path : "";
        if (path != nullptr) {
            EXPECT_EQ(CvnFree(h, path), 0);
        }
        return rc;
    }

    CVN_HINSTANCE h = nullptr;
    CVN_HCTX ctx = nullptr;
};

// Gives the tree as relative paths, folders marked by a closing slash. It is sorted because the
// order of directory iteration is unspecified. A folder that does not exist gives an empty list,
// and links to folders are listed but not entered.
std::vector<std::string> files_below(const std::string& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        out.push_back(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(ObjectStore, LocalPathsOfObjects) {
    StoreWorld w;
    const std::string l = w.sandbox.pevra() + "\\client\\";
    struct Case {
        const char* name;
        std::uint32_t type;
        const char* app;
        const char* db;
        const char* object;
        std::string want;
    };
    // The path is folder, name and extension. A null or empty database puts the object in the
    // application folder, a type without extension adds none, and without an application the name
    // comes back with neither folder nor extension.
    const Case cases[] = {
        {"outline", CVN_OBJ_OUTLINE, "Sample", "Basic", "Basic", l + "Sample\\Basic\\Basic.otl"},
        {"rules", CVN_OBJ_RULES, "Sample", "Basic", "Load", l + "Sample\\Basic\\Load.rul"},
        {"wk4 in the application folder", 0x8000, "Sample", nullptr, "Sheet", l + "Sample\\Sheet.wk4"},
        {"annex, empty database", CVN_OBJ_ANNEX, "Sample", "", "Note", l + "Sample\\Note.anx"},
        {"type without extension", 0x1000, "Sample", "Basic", "Plain", l + "Sample\\Basic\\Plain"},
        {"no application: the name as it stands", CVN_OBJ_OUTLINE, "", "Basic", "Basic", "Basic"},
        {"NULL application", CVN_OBJ_RULES, nullptr, nullptr, "Load", "Load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got;
        EXPECT_EQ(w.local_path(c.type, c.app, c.db, c.object, true, got), 0);
        EXPECT_EQ(got, c.want);
    }
    // The path came back with backslashes, yet the folders must exist as real nested folders, not
    // as one name with backslashes in it.
    EXPECT_TRUE(fs::is_directory(w.root() + "/Sample/Basic")) << "made with the create flag";
    EXPECT_TRUE(cvn::api::local_dir_exists(*w.ctx, "Sample", "Basic"));
    EXPECT_FALSE(cvn::api::local_dir_exists(*w.ctx, "Sample", "Other"));
}

// An application, database or object name can never change which folder is
// used: every such name is refused before a path is built or a folder made.
TEST(ObjectStore, NamesThatWouldLeaveTheStoreAreRefused) {
    StoreWorld w;
    struct Case {
        const char* name;
        std::uint32_t type;
        const char* app;
        const char* db;
        const char* object;
        std::int32_t want;
    };
    // Each row has one fault in otherwise good arguments, so the code shows which check refused
    // it.
    const Case cases[] = {
        {"application ..", CVN_OBJ_OUTLINE, "..", "Basic", "Basic", CVNAPI_NAME_BAD_CHAR},
        {"application with a slash", CVN_OBJ_OUTLINE, "a/b", "Basic", "Basic", CVNAPI_NAME_BAD_CHAR},
        {"database ..", CVN_OBJ_OUTLINE, "Sample", "..", "Basic", CVNAPI_NAME_BAD_CHAR},
        {"database climbing out", CVN_OBJ_OUTLINE, "Sample", "..\\..\\..\\x", "Basic", CVNAPI_NAME_BAD_CHAR},
        {"database with a slash", CVN_OBJ_OUTLINE, "Sample", "../x", "Basic", CVNAPI_NAME_BAD_CHAR},
        {"object with a slash", CVN_OBJ_OUTLINE, "Sample", "Basic", "../x", CVNAPI_NAME_BAD_CHAR},
        {"object with a backslash", CVN_OBJ_OUTLINE, "Sample", "Basic", "a\\b", CVNAPI_NAME_BAD_CHAR},
        {"object name missing", CVN_OBJ_OUTLINE, "Sample", "Basic", nullptr, CVNAPI_MISSING_ARG},
        {"two types", 0x3, "Sample", "Basic", "Basic", CVNAPI_SEVERAL_OBJECT_TYPES},
        {"type 0", 0, "Sample", "Basic", "Basic", CVNAPI_BAD_OBJECT_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got = "unset";
        // The create flag is set on purpose: folders made too early would show in the listing
        // after the loop.
        EXPECT_EQ(w.local_path(c.type, c.app, c.db, c.object, true, got), c.want);
        // A refusal must give no path at all, not a partly built one.
        EXPECT_EQ(got, "");
    }
    // Not even the client folder is there; the two listed belong to the sandbox.
    EXPECT_EQ(files_below(w.sandbox.pevra()), (std::vector<std::string>{"bin/", "dump/"}))
        << "no folder was made anywhere";
    // Refuses the empty name, the two dot names, both separators, the colon and a control
    // character.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:x", "a\tb"}) {
        EXPECT_FALSE(cvn::api::store_name_safe(bad)) << bad;
    }
    EXPECT_TRUE(cvn::api::store_name_safe("Sample"));
    EXPECT_TRUE(cvn::api::store_name_safe("LongerThanEight")) << "length is the callers' check";
}

TEST(ObjectStore, MissingFoldersAreReportedOrMade) {
    StoreWorld w;
    std::string path;
    // The folders are checked from the top down and the first one missing decides the code. In a
    // new sandbox that is the client folder, though Sample and Basic are missing too.
    EXPECT_EQ(cvn::api::build_local_dir(*w.ctx, "Sample", "Basic", false, path).code(),
              CVNAPI_CLIENT_DIR_MISSING);
    EXPECT_EQ(w.capture.numbers(), (std::vector<std::uint32_t>{CVNAPI_CLIENT_DIR_MISSING}));
    // Makes the client folder and Sample, so the database folder is now the first one missing.
    fs::create_directories(w.root() + "/Sample");
    w.capture.clear();
    EXPECT_EQ(cvn::api::build_local_dir(*w.ctx, "Sample", "Basic", false, path).code(),
              CVNAPI_DB_DIR_MISSING);
    ASSERT_EQ(w.capture.size(), 1u);
    // The message must name both application and database, since the code alone does not tell
    // which folder is meant.
    EXPECT_NE(w.capture.messages()[0].text.find("Sample:Basic"), std::string::npos)
        << w.capture.messages()[0].text;
    EXPECT_EQ(cvn::api::build_local_dir(*w.ctx, "Other", nullptr, false, path).code(),
              CVNAPI_APP_DIR_MISSING);
    // With the create flag both missing levels are made in one call.
    ASSERT_EQ(cvn::api::build_local_dir(*w.ctx, "Other", "Db", true, path).code(), 0);
    // The path ends with a backslash, so a file name can be added directly.
    EXPECT_EQ(path, w.sandbox.pevra() + "\\client\\Other\\Db\\");
    EXPECT_TRUE(fs::is_directory(w.root() + "/Other/Db"));
    // A folder that cannot be made: a file stands where it should go.
    w.put("Blocked", "");
    // The create flag cannot help when a file has the name, and the failure to create has its own
    // code, apart from the one for a missing folder.
    EXPECT_EQ(cvn::api::build_local_dir(*w.ctx, "Blocked", nullptr, true, path).code(),
              CVNAPI_APP_DIR_CREATE);
}

TEST(ObjectStore, ExtensionsAndListing) {
    // Five bytes hold a dot, three letters and the NUL. Sixteen rows are needed, as a mask with
    // all bits set fills every one.
    char ext[16][5];
    // 0x8800 is 0x8000 for .wk4 and 0x800 for .txt. Here the higher bit comes first, the reverse
    // of the listing below.
    ASSERT_EQ(cvn::api::object_extensions(0x8800, ext), 2);
    EXPECT_STREQ(ext[0], ".wk4");
    EXPECT_STREQ(ext[1], ".txt");
    EXPECT_EQ(cvn::api::object_extensions(0xFFFFFFFFu, ext), 16);
    EXPECT_STREQ(ext[15], ".anx");

    StoreWorld w;
    w.put("App/Db/sheet.wk4", "12345");
    w.put("App/Db/notes.txt", "abc");
    w.put("App/Db/Basic.otl", "o");
    w.put("App/Db/NineChars.txt", "too long a name");
    w.put("App/Db/two.dots.txt", "xy");
    std::vector<CvnObjectInfo> list;
    // Basic.otl is in the folder but its type was not asked for. NineChars has 9 bytes and is left
    // out, and two.dots.txt is listed as "two", its name ending at the first dot.
    ASSERT_EQ(cvn::api::list_local_objects(*w.ctx, 0x8800, "App", "Db", list).code(), 0);
    std::vector<std::string> seen;
    for (const CvnObjectInfo& o : list) {
        // Puts name, type, size, application and database in one string, so that a wrong entry can
        // be read in the failure output.
        seen.push_back(std::string(o.name) + " " + std::to_string(cvn::test::val(o.type)) + " " +
                       std::to_string(cvn::test::val(o.size)) + " " + o.application + " " + o.database);
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"notes 2048 3 App Db", "two 2048 2 App Db", "sheet 32768 5 App Db"}))
        << ".txt before .wk4 bit by bit; a base name over 8 bytes is not listed";
    // This call succeeds, and it must also empty the list still filled by the call before.
    ASSERT_EQ(cvn::api::list_local_objects(*w.ctx, 0x1000, "App", "Db", list).code(), 0);
    EXPECT_TRUE(list.empty()) << "a bit without extension finds nothing";
    EXPECT_EQ(cvn::api::list_local_objects(*w.ctx, 0x1, "App", "None", list).code(), CVNAPI_DB_DIR_MISSING);
}

TEST(ObjectStore, CopiesAndDeletesFilesAndTrees) {
    StoreWorld w;
    std::string big(2500, 'x');
    // A repeating alphabet instead of one letter, so that pieces lost, doubled or out of order
    // would normally show in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    w.put("Src/Db/Basic.otl", big);
    w.put("Src/Db/empty.rep", "");
    w.put("Src/top.txt", "t");
    w.put("Src/with.dot/skipped.txt", "s");
    CvnSessionBlock& sb = *w.ctx->session;
    const std::string l = w.sandbox.pevra() + "\\client\\";

    // The target folder does not exist yet; the copy makes it and the folders below it, and the
    // empty file must arrive too.
    ASSERT_EQ(cvn::api::copy_local_dir(sb, l + "Src", l + "Dst").code(), 0);
    EXPECT_EQ(files_below(w.root() + "/Dst"),
              (std::vector<std::string>{"Db/", "Db/Basic.otl", "Db/empty.rep", "top.txt"}))
        << "a folder whose name holds a dot is not copied";
    std::ifstream copied(w.root() + "/Dst/Db/Basic.otl", std::ios::binary);
    // Compares all 2500 bytes, as the right name in the listing says nothing about the content.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), big);

    w.capture.clear();
    // A missing source and a target that cannot be written have different codes. The copy of a
    // single file does not make the target's folder, as the second call shows.
    EXPECT_EQ(cvn::api::copy_local_file(sb, l + "Src\\missing.otl", l + "Dst\\x.otl").code(),
              CVNAPI_COPY_SOURCE);
    EXPECT_EQ(cvn::api::copy_local_file(sb, l + "Src\\top.txt", l + "NoSuch\\x.txt").code(),
              CVNAPI_LOCAL_WRITE);
    EXPECT_EQ(w.capture.numbers(), (std::vector<std::uint32_t>{CVNAPI_COPY_SOURCE, CVNAPI_LOCAL_WRITE}));

    // A link inside the tree to a folder outside it: neither copied through
    // nor emptied by the deletion.
    w.put("../outside/keep.txt", "k");
    // The link sits among the ordinary files of Src/Db, so both the copy and the deletion come
    // across it.
    fs::create_directory_symlink(w.sandbox.pevra() + "/outside", w.root() + "/Src/Db/link");
    ASSERT_EQ(cvn::api::copy_local_dir(sb, l + "Src", l + "Dst2").code(), 0);
    EXPECT_FALSE(fs::exists(w.root() + "/Dst2/Db/link"));
    // Deletion goes further than the copy: with.dot, which the copy passes over, has to go as
    // well, or Src could not be removed.
    ASSERT_EQ(cvn::api::delete_local_dir(sb, l + "Src").code(), 0);
    EXPECT_FALSE(fs::exists(w.root() + "/Src"));
    // The link goes with the tree, but the file behind it must survive.
    EXPECT_TRUE(fs::exists(w.sandbox.pevra() + "/outside/keep.txt"));
    EXPECT_TRUE(fs::exists(w.root() + "/Dst/Db/Basic.otl")) << "only the tree named is deleted";
}

// Each call must reserve its name by creating the file, so that the next call, even within the
// same second, finds it taken and moves on.
TEST(ObjectStore, TemporaryNamesAreUniqueAndCreated) {
    StoreWorld w;
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        char* name = nullptr;
        ASSERT_EQ(cvn::api::make_temp_object_name(*w.ctx, CVN_OBJ_REPORT, "App", "Db", &name).code(), 0);
        ASSERT_NE(name, nullptr);
        // Copied before the block is freed; the name belongs to the caller.
        names.emplace_back(name);
        EXPECT_EQ(CvnFree(w.h, name), 0);
    }
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        // Digits alone and at most 8 of them, which keeps within the 8-byte limit of object names.
        EXPECT_LE(n.size(), 8u);
        EXPECT_EQ(n.find_first_not_of("0123456789"), std::string::npos);
        // No folder was set up for App or Db, so the call has to make them too. The extension
        // follows from the report type and is not part of the name returned.
        EXPECT_TRUE(fs::exists(w.root() + "/App/Db/" + n + ".rep")) << "created, so no one else gets it";
    }
    EXPECT_NE(names[0], names[1]) << "within one second the next free number is taken, without waiting";
    EXPECT_NE(names[1], names[2]);
    EXPECT_NE(names[0], names[2]);
}

TEST(ObjectStore, OpensLocalFilesByName) {
    StoreWorld w;
    w.put("App/Db/data.txt", "in the store");
    std::int32_t fd = -1;
    ASSERT_EQ(cvn::api::open_local_file(*w.ctx, "App", "Db", "data.txt", fd).code(), 0);
    char buf[32] = {};
    // "in the store" has 12 bytes. Reading one byte less than the zeroed buffer holds leaves a NUL
    // at the end for the comparison below.
    EXPECT_EQ(::read(fd, buf, sizeof buf - 1), 12);
    EXPECT_STREQ(buf, "in the store");
    ::close(fd);
    const std::string absolute = w.root() + "/App/Db/data.txt";
    // Without application and database the name is taken as a path of its own, here one with
    // slashes.
    ASSERT_EQ(cvn::api::open_local_file(*w.ctx, nullptr, nullptr, absolute.c_str(), fd).code(), 0);
    ::close(fd);
    w.capture.clear();
    EXPECT_EQ(cvn::api::open_local_file(*w.ctx, "App", "Db", "none.txt", fd).code(), CVNAPI_LOCAL_FILE_OPEN);
    // Before the call fd still held the number of a closed descriptor, so it must be reset on
    // failure; a caller could otherwise use or close a file that got the same number since.
    EXPECT_EQ(fd, -1);
    // A missing folder is reported as such, not as a file that cannot be opened.
    EXPECT_EQ(cvn::api::open_local_file(*w.ctx, "App", "Gone", "none.txt", fd).code(), CVNAPI_DB_DIR_MISSING);
}
