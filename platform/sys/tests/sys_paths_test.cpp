// Path mapping, the Windows directory and named-object names.
#include "cvn/sys_paths.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "cvn/test/support.hpp"

using cvn::sys::map_path;

TEST(MapPath, TranslatesSeparatorsAndDrives) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"\\PEVRA\\bin\\corvane.cfg", "/PEVRA/bin/corvane.cfg"},
        {"C:\\PEVRA\\bin", "/PEVRA/bin"},
        {"c:/PEVRA/bin", "/PEVRA/bin"},
        {"D:relative\\x.txt", "relative/x.txt"},
        {"a\\b/c", "a/b/c"},
        {"", ""},
        {"C:", ""},
        {"1:\\x", "1:/x"},  // not a drive letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(map_path(c.in), c.want);
    }
}

TEST(MapPath, FallsBackToCaseInsensitiveMatch) {
    cvn::test::TempDir d;
    d.write("Pevra/Bin/Corvane.CFG", "x");
    const std::string root = d.path();
    struct Case {
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {root + "\\PEVRA\\BIN\\corvane.cfg", root + "/Pevra/Bin/Corvane.CFG"},
        {"C:" + root + "\\pevra\\bin\\CORVANE.cfg", root + "/Pevra/Bin/Corvane.CFG"},
        {root + "/Pevra/Bin/Corvane.CFG", root + "/Pevra/Bin/Corvane.CFG"},
        // a missing component keeps itself and everything after it as written
        {root + "\\pevra\\missing\\Bin", root + "/Pevra/missing/Bin"},
        {root + "\\pevra\\bin\\new.cfg", root + "/Pevra/Bin/new.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(map_path(c.in), c.want);
    }
}

TEST(WindowsDir, UsesWindirThenHome) {
    cvn::test::TempDir d;
    {
        cvn::test::ScopedEnv w("WINDIR", d.file("win"));
        EXPECT_EQ(cvn::sys::windows_dir(), d.file("win"));
    }
    cvn::test::ScopedEnv w("WINDIR", std::nullopt);
    cvn::test::ScopedEnv h("HOME", d.path());
    EXPECT_EQ(cvn::sys::windows_dir(), d.file(".corvane"));
}

TEST(KernelObjectName, CarriesTheUserId) {
    cvn::test::ScopedEnv p("CVN_KOBJ_PREFIX", std::nullopt);
    const std::string uid = std::to_string(::geteuid());
    EXPECT_EQ(cvn::sys::kernel_object_name("MODSHMEM"), "/cvn." + uid + ".MODSHMEM");
    cvn::test::ScopedEnv t("CVN_KOBJ_PREFIX", "t1.");
    EXPECT_EQ(cvn::sys::kernel_object_name("a\\b/c"), "/t1." + uid + ".a_b_c");
}

#include "cvn/time_text.hpp"

TEST(DateText, ZeroPadsTheDay) {
    std::tm t{};
    t.tm_year = 100;
    t.tm_mon = 9;
    t.tm_mday = 5;
    t.tm_hour = 19;
    t.tm_min = 6;
    t.tm_sec = 10;
    t.tm_wday = 4;
    EXPECT_EQ(cvn::sys::date_text(t), "Thu Oct 05 19:06:10 2000");
    t.tm_mon = 12;
    EXPECT_EQ(cvn::sys::date_text(t), "Thu ??? 05 19:06:10 2000");
}
