// The one open of a saved file for its readers: what a save in place cut
// short left is put back before the file is read, a file a save holds is
// not read half written, and the open's own failures keep their errno.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cvn/save_target.hpp"
#include "cvn/test/cut_save.hpp"
#include "cvn/test/support.hpp"
#include "cvnsys_file.h"

namespace cvn::sys {
namespace {

// The whole of the file on fd, closed after.
std::string read_saved_and_close(std::int32_t fd) {
    std::string out;
    char buffer[512];
    for (std::int32_t got = 0;; out.append(buffer, static_cast<std::size_t>(got))) {
        CvnSdStatus st{};
        if (CvnSdFileRead(&st, fd, buffer, sizeof buffer, &got) != 0 || got <= 0) break;
    }
    (void)CvnSdFileClose(nullptr, fd);
    return out;
}

// A file with a second name is saved in place; a save of it killed at its
// 2nd or 20th write is put back by the open, which reads the earlier
// content whole; the file holds it again.
TEST(OpenSavedFile, ASaveKilledPartWayIsPutBackBeforeTheFileIsRead) {
    const std::string earlier(3000, 'e');
    const std::string newer(9000, 'n');
    for (const int kill_at : {2, 20}) {
        SCOPED_TRACE(kill_at);
        cvn::test::TempDir dir;
        dir.write("sales.rep", earlier);
        const std::string path = dir.file("sales.rep");
        ASSERT_EQ(::link(path.c_str(), dir.file("second.rep").c_str()), 0);
        ASSERT_TRUE(cvn::test::cut_save(path, newer, kill_at));
        ASSERT_NE(dir.read("sales.rep"), earlier) << "the save was cut short in the file itself";
        CvnSdStatus st{};
        std::int32_t fd = -1;
        std::string note = "stale";
        ASSERT_EQ(open_saved_file(&st, path, &fd, note), 0);
        EXPECT_TRUE(read_saved_and_close(fd) == earlier);
        EXPECT_TRUE(dir.read("sales.rep") == earlier);
        EXPECT_EQ(note, "") << "a put back is no news to the reader";
    }
}

// A save in place killed part way, then the file written again by another
// program (in place, as an editor that keeps the inode writes it): the open
// reads the newer content whole, leaves it as it is, and gives the note
// once, as the record goes; the next open has nothing to say.
TEST(OpenSavedFile, AFileWrittenSinceACutSaveIsReadAsItIsAndSaidOnce) {
    cvn::test::TempDir dir;
    dir.write("sales.rep", std::string(3000, 'e'));
    const std::string path = dir.file("sales.rep");
    ASSERT_EQ(::link(path.c_str(), dir.file("second.rep").c_str()), 0);
    ASSERT_TRUE(cvn::test::cut_save(path, std::string(9000, 'n'), 5));
    const std::string later = "written by another program since\n";
    dir.write("sales.rep", later);
    CvnSdStatus st{};
    std::int32_t fd = -1;
    std::string note;
    ASSERT_EQ(open_saved_file(&st, path, &fd, note), 0);
    EXPECT_EQ(read_saved_and_close(fd), later);
    EXPECT_EQ(dir.read("sales.rep"), later);
    EXPECT_EQ(note.rfind(path + ": a save of it was cut short, and the file has been written since", 0), 0u)
        << note;
    ASSERT_EQ(open_saved_file(&st, path, &fd, note), 0);
    EXPECT_EQ(read_saved_and_close(fd), later);
    EXPECT_EQ(note, "");
}

// A file another open holds exclusively (as a save in place holds it) is
// not opened: a sharing violation; a missing file keeps its errno.
TEST(OpenSavedFile, AHeldOrMissingFileIsNotOpened) {
    cvn::test::TempDir dir;
    dir.write("held.sel", std::string("kept"));
    CvnSdStatus st{};
    std::int32_t holder = -1;
    ASSERT_EQ(CvnSdFileSOpen(&st, dir.file("held.sel").c_str(), CVNSD_O_RDWR, CVNSD_SH_DENYRW, 0, &holder),
              0);
    struct Case {
        const char* name;
        std::string path;
        std::uint32_t syserr;
    };
    const Case cases[] = {{"held", dir.file("held.sel"), EACCES}, {"missing", dir.file("none.sel"), ENOENT}};
    std::string note;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t fd = 7;
        st = {};
        EXPECT_EQ(open_saved_file(&st, c.path, &fd, note), static_cast<std::int32_t>(CVNSD_FILE_OPEN));
        EXPECT_EQ(st.status, CVNSD_FILE_OPEN);
        EXPECT_EQ(st.syserr, c.syserr);
        EXPECT_EQ(fd, -1);
    }
    (void)CvnSdFileClose(nullptr, holder);
    std::int32_t fd = -1;
    ASSERT_EQ(open_saved_file(&st, dir.file("held.sel"), &fd, note), 0);
    EXPECT_EQ(read_saved_and_close(fd), "kept");
}

}  // namespace
}  // namespace cvn::sys
