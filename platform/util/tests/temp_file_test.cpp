// The client libraries' temporary file names: the first free CVNnnnnn.TMP
// in a folder of the user's own; in a folder other users may write to,
// names no other user can guess or take first.
#include "cvn/util/temp_names.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>

#include "cvn/test/support.hpp"

namespace {

TEST(ReserveTempFile, NamesInASharedFolderCannotBeTakenFirst) {
    struct Case {
        const char* name;
        mode_t mode;  // of the folder
        bool shared;
    };
    const Case kCases[] = {
        {"own folder", 0700, false},
        {"folder like the system's temporary one", 01777, true},
        {"folder writable by the group", 0770, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cvn::test::TempDir dir;
        dir.write("t/.keep", "");
        const std::string folder = dir.file("t");
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        // Another user has made every name the numbered rule would give.
        for (int n = 0; n <= 9; ++n) dir.write("t/CVN0000" + std::to_string(n) + ".TMP", "someone else's");
        std::string a, b;
        if (!c.shared) {
            EXPECT_EQ(cvn::util::reserve_temp_file_in(folder, 9, a), EEXIST)
                << "every numbered name is taken";
            EXPECT_EQ(cvn::util::reserve_temp_file_in(folder, 10, a), 0);
            EXPECT_EQ(a, folder + "\\CVN00010.TMP") << "the first free number";
            continue;
        }
        ASSERT_EQ(cvn::util::reserve_temp_file_in(folder, 9, a), 0);
        ASSERT_EQ(cvn::util::reserve_temp_file_in(folder, 9, b), 0);
        const std::regex form(std::regex_replace(folder, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                              R"(\\CVN[0-9A-Z]{5}\.TMP)");
        EXPECT_TRUE(std::regex_match(a, form)) << a;
        EXPECT_TRUE(std::regex_match(b, form)) << b;
        EXPECT_NE(a, b);
        for (const std::string& p : {a, b}) {
            struct stat st {};
            const std::string real = folder + "/" + p.substr(folder.size() + 1);
            ASSERT_EQ(::lstat(real.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
        EXPECT_EQ(dir.read("t/CVN00000.TMP"), "someone else's");
    }
}

}  // namespace
