// nxGetEnvVal: the lookup chain (process environment, machine-wide
// environment, defaults) and the drive rule, with the current drive fixed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>

#include "cvn/test/other_user.hpp"
#include "cvn/test/support.hpp"
#include "current_drive.hpp"
#include "env_store.hpp"
#include "cvnutil_env.h"

namespace {

using cvn::test::Sandbox;
using cvn::test::ScopedEnv;

// A fixed answer for the drive rule, so the expected paths do not depend on where the tests run.
char drive_c() {
    return 'C';
}

class EnvValues : public ::testing::Test {
protected:
    void SetUp() override { cvn::util::set_current_drive_provider(drive_c); }
    // The provider is global to the process, so a null pointer takes the fixed drive out again
    // before other tests run.
    void TearDown() override { cvn::util::set_current_drive_provider(nullptr); }
    // Declared first, so it is destroyed last, after the variables below have been put back.
    Sandbox sandbox_;  // its own WINDIR: an empty machine-wide environment
    // The product's variables unset in the process environment.
    ScopedEnv no_path_{"PEVRAPATH", std::nullopt};
    ScopedEnv no_msg_{"PEVRAMSGPATH", std::nullopt};
    ScopedEnv no_ini_{"PEVRA_INI", std::nullopt};
    ScopedEnv no_dump_{"PEVRADUMPPATH", std::nullopt};
    ScopedEnv no_service_{"CORVANESERVICE", std::nullopt};
};

// The flag is 0 when the value was found in the process or machine-wide environment, and 1 when it
// came from the defaults or was not found.
struct Lookup {
    std::string value;
    int flag;
};

// Fills the buffer and the flag with marks before the call, so an output that nxGetEnvVal did not
// write is visible: the flag would come back as 0x77 = 119 and the text as a run of 'U'.
Lookup get(const char* name, uint32_t size = 256) {
    std::string buf(size, '\x55');
    uint8_t flag = 0x77;
    nxGetEnvVal(name, size, buf.data(), &flag);
    EXPECT_EQ(buf.find('\0'), buf.find_first_of('\0'));
    return {std::string(buf.c_str()), flag};
}

TEST_F(EnvValues, FollowsTheLookupChainAndTheDriveRule) {
    struct Case {
        const char* name;
        std::optional<std::string> process;  // PEVRAPATH in the process environment
        std::optional<std::string> machine;  // PEVRAPATH in the machine-wide environment
        const char* variable;
        const char* want;
        int want_flag;
    };
    const Case kCases[] = {
        {"default path", std::nullopt, std::nullopt, "PEVRAPATH", "C:\\PEVRA", 1},
        {"default message path", std::nullopt, std::nullopt, "PEVRAMSGPATH", "C:\\PEVRA\\bin", 1},
        {"default ini path", std::nullopt, std::nullopt, "PEVRA_INI", "C:\\PEVRA\\bin", 1},
        {"default dump path", std::nullopt, std::nullopt, "PEVRADUMPPATH", "C:\\PEVRA\\dump", 1},
        {"defaults match exact names only", std::nullopt, std::nullopt, "pevrapath", "", 1},
        {"unknown variable", std::nullopt, std::nullopt, "CVN_NO_SUCH_VARIABLE", "", 1},
        {"set with drive and trailing backslash", "D:\\corvane\\", std::nullopt, "PEVRAPATH", "D:\\corvane",
         0},
        {"set without drive", "\\srv\\pevra", std::nullopt, "PEVRAPATH", "C:\\srv\\pevra", 0},
        {"default built on a set path", "D:\\corvane\\", std::nullopt, "PEVRAMSGPATH", "D:\\corvane\\bin", 1},
        {"machine-wide value", std::nullopt, "E:\\store", "PEVRAPATH", "E:\\store", 0},
        {"machine-wide name without case", std::nullopt, "E:\\store", "pevrapath", "E:\\store", 0},
        {"process before machine-wide", "D:\\proc", "E:\\store", "PEVRAPATH", "D:\\proc", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Lives for one turn of the loop, so the process value of one row does not reach the next.
        ScopedEnv process("PEVRAPATH", c.process);
        if (c.machine) {
            ASSERT_TRUE(cvn::util::env_set("PEVRAPATH", *c.machine));
        } else {
            // All rows share one sandbox, so the machine-wide value of an earlier row has to be
            // removed.
            ASSERT_TRUE(cvn::util::env_remove("PEVRAPATH"));
        }
        const Lookup got = get(c.variable);
        EXPECT_EQ(got.value, c.want);
        EXPECT_EQ(got.flag, c.want_flag);
    }
}

// Plain names would be damaged by the drive rule: host1 comes back as C:host1. The service
// variable is the exception, in either spelling.
TEST_F(EnvValues, ServiceNameGetsNoDrive) {
    ScopedEnv service("CORVANESERVICE", "corvane1");
    EXPECT_EQ(get("CORVANESERVICE").value, "corvane1");
    ScopedEnv mixed_case("CorvaneService", "corvane2");
    EXPECT_EQ(get("CorvaneService").value, "corvane2") << "the service rule ignores case";
    ScopedEnv other("CORVANEHOST", "host1");
    EXPECT_EQ(get("CORVANEHOST").value, "C:host1") << "any other value is taken as a path";
}

TEST_F(EnvValues, CutsValuesToTheBufferAndTo255Characters) {
    // Six bytes hold five characters and the terminating zero; a size of 1 leaves room for the
    // zero alone.
    EXPECT_EQ(get("PEVRAPATH", 6).value, "C:\\PE");
    EXPECT_EQ(get("PEVRAPATH", 1).value, "");
    ScopedEnv long_value("PEVRAPATH", std::string(300, 'x'));
    // The limit of 255 applies to the value before the drive is added, so the result has 257
    // characters. The buffer of 400 is large enough not to cut anything itself.
    EXPECT_EQ(get("PEVRAPATH", 400).value, "C:" + std::string(255, 'x'));
}

TEST_F(EnvValues, RefusesMissingArguments) {
    char buf[8] = "intact";
    uint8_t flag = 9;
    nxGetEnvVal(nullptr, sizeof buf, buf, &flag);
    nxGetEnvVal("PEVRAPATH", 0, buf, &flag);
    nxGetEnvVal("PEVRAPATH", sizeof buf, nullptr, &flag);
    // One of the three required arguments was missing in each call, and neither output may have
    // been touched.
    EXPECT_STREQ(buf, "intact");
    EXPECT_EQ(flag, 9);
    nxGetEnvVal("PEVRAPATH", sizeof buf, buf, nullptr);  // the flag is optional
    // Seven characters and the zero fill the eight bytes of buf, so the value is cut here too.
    EXPECT_STREQ(buf, "C:\\PEVR");
}

}  // namespace

// A home others can write, where another user made .corvane first with an
// environment file of his: none of his values is answered (the user's
// temporary files would go where he chose), and nothing of the user's is
// kept in his file.
TEST_F(EnvValues, AMachineEnvironmentInAFolderAnotherUserMadeIsNotRead) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    const std::string home = sandbox_.dir().file("shared-home");
    const std::string corvane = home + "/.corvane";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    // Set separately because mkdir applies the umask to its mode. The sticky bit lets others
    // create entries here but not remove those of someone else.
    ASSERT_EQ(::chmod(home.c_str(), 01777), 0);
    // The other user has to pass through the sandbox folder to reach the shared home.
    ASSERT_EQ(::chmod(sandbox_.dir().path().c_str(), 0755), 0);
    const std::string his = "TEMP=/his/tmp\nPEVRAPATH=/his/pevra\n";
    // Each step that can fail has its own return code, so a failed assertion tells whether the
    // folder, the opening or the closing of the file went wrong.
    ASSERT_EQ(cvn::test::as_other_user([&] {
                  if (::mkdir(corvane.c_str(), 0755) != 0) return 1;
                  FILE* f = std::fopen((corvane + "/environment").c_str(), "w");
                  if (f == nullptr) return 2;
                  std::fputs(his.c_str(), f);
                  return std::fclose(f) == 0 ? 0 : 3;
              }),
              0);
    // With WINDIR unset the store is looked for under HOME, where the prepared folder is. TEMP is
    // unset too, so that the process environment cannot answer in place of the file.
    ScopedEnv windir("WINDIR", std::nullopt);
    ScopedEnv h("HOME", home);
    ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv temp("TEMP", std::nullopt);
    // TEMP has no default, so the refused file leaves an empty value, while PEVRAPATH below still
    // gets its default.
    EXPECT_EQ(get("TEMP").value, "");
    EXPECT_EQ(get("PEVRAPATH").value, "C:\\PEVRA") << "the default, not his";
    // An empty path means that no store is in use, which is why the set and get calls below fail
    // as well.
    EXPECT_EQ(cvn::util::env_store_path(), "");
    EXPECT_FALSE(cvn::util::env_set("TEMP", "/mine"));
    EXPECT_FALSE(cvn::util::env_get("TEMP").has_value());
    std::string now;
    // Read directly rather than through the store, which refuses this file. If it cannot be
    // opened, now stays empty and the comparison fails.
    if (FILE* f = std::fopen((corvane + "/environment").c_str(), "r")) {
        char buf[256];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) now.append(buf, n);
        std::fclose(f);
    }
    EXPECT_EQ(now, his) << "his file is left as he wrote it";
}
