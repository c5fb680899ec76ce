// The client API's shared data (GLOBDATA) between users of one machine:
// each user's programs count their own instances, and a segment of that
// name that another user planted is refused with the system layer's
// status, never mapped.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cvn/api/api_fixture.hpp"
#include "cvn/sys_paths.hpp"
#include "cvn/test/other_user.hpp"

using cvn::test::ApiWorld;

namespace {

// Runs the instance probe as the second user, with a Windows directory and
// home of that user's own; gives the probe's exit code (the instance count
// of that user after its CvnInit, 255 when CvnInit failed), or 200 and up
// when the child could not be set up.
int probe_as_other_user() {
    char dir[] = "/tmp/cvn-other-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return 200;
    if (::chown(dir, cvn::test::kOtherUid, cvn::test::kOtherGid) != 0) return 201;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setenv("WINDIR", dir, 1) != 0 || ::setenv("HOME", dir, 1) != 0 ||
            ::setenv("PEVRAPATH", dir, 1) != 0)
            ::_exit(202);
        if (!cvn::test::become_other_user()) ::_exit(203);
        ::execl(CVNAPI_PROBE, CVNAPI_PROBE, static_cast<char*>(nullptr));
        ::_exit(204);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string id_file = std::string(dir) + "/Corvane.id";
    ::unlink(id_file.c_str());
    ::rmdir(dir);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 205;
}

}  // namespace

TEST(GlobData, TwoUsersRunTheClientApiSideBySide) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    ApiWorld w;
    CVN_HINSTANCE a = w.start_ok();
    CVN_HINSTANCE b = w.start_ok();
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(probe_as_other_user(), 1) << "the other user's first instance, beside two of ours";
    CVN_HINSTANCE c = w.start_ok();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->instance_id & 0xFF, 3) << "our count is our own";
}

TEST(GlobData, APlantedSegmentFailsCvnInitWithTheSegmentStatus) {
    struct Case {
        const char* name;
        bool other_user;
    };
    const Case kCases[] = {
        {"ours, left open to everyone", false},
        {"planted by another user", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.other_user && !cvn::test::can_become_other_user()) {
            std::printf("skipped (%s): a second user needs the tests to run as root\n", c.name);
            continue;
        }
        ApiWorld w;
        const std::string name = cvn::sys::kernel_object_name("CVNAPIGLOBDATA");
        int planted = -1;
        if (c.other_user) {
            const pid_t pid = ::fork();
            if (pid == 0)
                ::_exit(cvn::test::become_other_user() ? cvn::test::plant_segment(name, 0666, 16) : 10);
            int status = 0;
            ::waitpid(pid, &status, 0);
            planted = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
        } else {
            planted = cvn::test::plant_segment(name, 0666, 16);
        }
        ASSERT_EQ(planted, 0);
        CVN_HINSTANCE h = reinterpret_cast<CVN_HINSTANCE>(0x1);
        EXPECT_EQ(w.start(&h), 1130500);  // segment not created, opened or mapped
        EXPECT_EQ(h, nullptr);
        ::shm_unlink(name.c_str());
    }
}
