// Whole-file replacement: the new content under the old file's permissions.
#include "cvn/util/text_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cvn/test/support.hpp"

namespace {

mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A profile its owner made private stays private through every write, and
// the written content reads back from the file.
TEST(ReplaceFile, KeepsTheOldFilesMode) {
    const mode_t kModes[] = {0600, 0640, 0644, 0400};
    for (mode_t m : kModes) {
        SCOPED_TRACE(m);
        cvn::test::TempDir dir;
        dir.write("corvane.ini", "[Login]\nServer=old\n");
        const std::string path = dir.file("corvane.ini");
        ASSERT_EQ(::chmod(path.c_str(), m), 0);
        ASSERT_TRUE(cvn::util::replace_file(path, "[Login]\nServer=Přístav\n"));
        EXPECT_EQ(mode_of(path), m);
        EXPECT_EQ(cvn::util::read_file(path).value_or(""), "[Login]\nServer=Přístav\n");
        ASSERT_TRUE(cvn::util::replace_file(path, "[Login]\n"));
        EXPECT_EQ(mode_of(path), m) << "second write";
    }
}

TEST(ReplaceFile, ANewFileIsNotMadeWritableByOthers) {
    cvn::test::TempDir dir;
    const std::string path = dir.file("new.ini");
    ASSERT_TRUE(cvn::util::replace_file(path, "x"));
    EXPECT_EQ(mode_of(path) & 0022, 0u);
    EXPECT_NE(mode_of(path) & 0600, 0u);
}

}  // namespace
