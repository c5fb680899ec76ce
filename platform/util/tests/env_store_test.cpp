// The machine-wide environment store.
#include "env_store.hpp"

#include <gtest/gtest.h>

#include "cvn/test/support.hpp"

namespace {

using namespace cvn::util;

// The steps build on one another in a single store: set, replace, remove, and at last a check that
// the other entry survived.
TEST(EnvStore, SetGetRemoveIgnoringCase) {
    cvn::test::Sandbox sb;
    EXPECT_FALSE(env_get("PEVRAPATH"));
    ASSERT_TRUE(env_set("PevraPath", "C:\\PEVRA"));
    ASSERT_TRUE(env_set("Other", "a=b ; \"q\" "));  // values are kept byte for byte
    EXPECT_EQ(env_get("PEVRAPATH"), "C:\\PEVRA");
    ASSERT_TRUE(env_set("PEVRAPATH", "D:\\X"));  // replaces, keeps the first spelling
    // The trailing blank of the second value comes before the newline, so nothing may trim it.
    EXPECT_EQ(sb.dir().read("windows/environment"), "PevraPath=D:\\X\nOther=a=b ; \"q\" \n");
    EXPECT_EQ(env_list().size(), 2u);
    ASSERT_TRUE(env_remove("pevrapath"));
    EXPECT_FALSE(env_get("PevraPath"));
    // Removing a name that is not there counts as success.
    EXPECT_TRUE(env_remove("never-there"));
    EXPECT_EQ(env_get("other"), "a=b ; \"q\" ");
}

TEST(EnvStore, RefusesBadNamesAndValues) {
    cvn::test::Sandbox sb;
    ASSERT_TRUE(env_set("A", "1"));
    struct Case {
        const char* why;
        std::string_view name, value;
    };
    // The store keeps one name=value pair a line, so an equals sign in a name or a line break in
    // either would read back as something else: "1\nB=2" would become a second entry B.
    const Case cases[] = {
        {"empty name", "", "v"},
        {"equals in name", "A=B", "v"},
        {"newline in name", "A\n", "v"},
        {"newline in value", "A", "1\nB=2"},
        {"carriage return in value", "A", "1\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(env_set(c.name, c.value));
    }
    EXPECT_EQ(sb.dir().read("windows/environment"), "A=1\n");
}

TEST(EnvStore, ReadsAHandWrittenFile) {
    cvn::test::Sandbox sb;
    sb.dir().write("windows/environment", "junk line\r\n=novalue\nX=1\r\nx=2\nY=\n");
    EXPECT_EQ(env_get("X"), "1");  // CR LF accepted, first of a name wins
    EXPECT_EQ(env_get("Y"), "");
    EXPECT_FALSE(env_get(""));
    // Lines without an equals sign or without a name are skipped, x=2 is dropped as a repeat of X,
    // and Y stays with an empty value.
    EXPECT_EQ(env_list(), (std::vector<std::pair<std::string, std::string>>{{"X", "1"}, {"Y", ""}}));
}

}  // namespace
