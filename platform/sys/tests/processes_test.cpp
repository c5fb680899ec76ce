// Processes (start plans, command-line splitting, start, alive test, end),
// threads, modules and console keys.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "command_line.hpp"
#include "cvn/test/support.hpp"
#include "cvnsys_pipe.h"
#include "cvnsys_proc.h"
#include "module_path.hpp"

using cvn::sys::plan_start;
using cvn::sys::split_command_line;

namespace {

// Reads a file into one string per line, newline removed. A file that cannot be opened gives an
// empty vector, so a child that wrote nothing shows up as a failed comparison in the test.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream f(path);
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
}

// The nice value the test program started at: a suite run under nice starts
// every program above 0, and the classes read back follow it.
const int g_started_nice = [] {
    // getpriority can return -1 as a real nice value, so errno is cleared first and checked after.
    // -1 with errno still 0 is kept; a failed call counts as nice 0.
    errno = 0;
    const int n = ::getpriority(PRIO_PROCESS, 0);
    return (n == -1 && errno != 0) ? 0 : n;
}();

// The values of a table of (nice value, value) that stand nearest to a nice
// value (two where it lies half way between them).
template <typename T>
std::vector<T> nearest_to(const std::vector<std::pair<int, T>>& table, int nice) {
    // Nice values run from -20 to 19, so 1000 is above any distance to a table entry. The first
    // pass finds the smallest distance, the second collects each entry at that distance. With the
    // process classes below and nice 5, both 10 and 0 are 5 away, so 0x4000 and 0x20 are returned.
    int best = 1000;
    for (const auto& [n, v] : table) best = std::min(best, std::abs(n - nice));
    std::vector<T> out;
    for (const auto& [n, v] : table) {
        if (std::abs(n - nice) == best) out.push_back(v);
    }
    return out;
}

bool one_of(const auto& value, const auto& values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The whole pause goes into the nanoseconds field, which must stay below 1,000,000,000, so ms has
// to be under 1000. The callers here pass 1 and 5.
void pause_ms(int ms) {
    const timespec ts{0, ms * 1000000L};
    ::nanosleep(&ts, nullptr);
}

// Polls until the process has ended (the test's own bound, not a sleep).
int32_t wait_ended(CvnSdHandle h) {
    // Gives up after 2000 checks with 5 ms pauses, at least 10 seconds. A child still running then
    // yields 0, which the callers see as a mismatch with CVNSD_PROCESS_ENDED, so a hung child
    // fails the test instead of blocking it.
    int32_t rc = 0;
    for (int i = 0; i < 2000 && (rc = CvnSdProcessCheckAlive(nullptr, h)) == 0; ++i) pause_ms(5);
    return rc;
}

// The program name as a start record gives it: the child's path; the layer
// adds ".EXE" and finds the file without it.
const std::string kChild = CVNSYS_CHILD_PROGRAM;

}  // namespace

TEST(CommandLine, SplitsLikeTheSystemsPrograms) {
    struct Case {
        const char* line;
        std::vector<std::string> want;
    };
    // Inside quotes a doubled quote stands for one literal quote, which is how the "say" case ends
    // up with hi in quotes. A quoted empty string still counts as an argument, while an empty line
    // yields none. Shell characters such as ; and | are ordinary text.
    const Case cases[] = {
        {"CALC.EXE -x", {"CALC.EXE", "-x"}},
        {"  a\t b   c  ", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"a\\\"b", {"a\"b"}},                           // odd backslashes: literal quote
        {"a\\\\\"b c\"", {"a\\b c"}},                   // even: half the backslashes, quote groups
        {"C:\\PEVRA\\bin x", {"C:\\PEVRA\\bin", "x"}},  // other backslashes stay
        {"\"unterminated arg", {"unterminated arg"}},
        {"; rm -rf / $(x) | y", {";", "rm", "-rf", "/", "$(x)", "|", "y"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split_command_line(c.line), c.want);
    }
}

TEST(CommandLine, PlansEachDebugMode) {
    struct Case {
        const char* name;
        uint16_t mode;
        const char* debugger;
        const char* file;
        const char* line;
        const char* title;
    };
    // Longer than the 120 characters that plan_start keeps of a debugger name, so the last check
    // sees the cut: 130 go in, 120 come out.
    const std::string long_dbg(130, 'd');
    // The debugger name changes the plan in mode 1 alone: mode 0 starts the program directly, and
    // mode 2 uses valgrind even with "dbg" given. Mode 7 plans the same as mode 2.
    const Case cases[] = {
        {"mode 0", 0, nullptr, "CALC.EXE", "CALC.EXE -x", "Calc"},
        {"mode 0 ignores CVN_DEBUGGER", 0, "dbg", "CALC.EXE", "CALC.EXE -x", "Calc"},
        {"mode 1 with CVN_DEBUGGER", 1, "dbg", "dbg", "dbg CALC.EXE -x", "Debugger - Calc"},
        {"mode 1 without", 1, nullptr, "gdb", "gdb CALC.EXE -x", "Visual C++ - Calc"},
        {"mode 2", 2, "dbg", "valgrind", "valgrind CALC.EXE -x", "Bounds Checker - Calc"},
        {"mode 7", 7, nullptr, "valgrind", "valgrind CALC.EXE -x", "Bounds Checker - Calc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The debugger name is passed as an argument, with nullptr for none, so these cases do not
        // depend on the environment the tests run in. The program is given as CALC; plan_start
        // adds the .EXE seen in the expected lines.
        const auto p = plan_start("Calc", "CALC", "-x", c.mode, c.debugger);
        EXPECT_EQ(p.program_file, c.file);
        EXPECT_EQ(p.command_line, c.line);
        EXPECT_EQ(p.title, c.title);
    }
    EXPECT_EQ(plan_start("t", "P", "a", 1, long_dbg.c_str()).program_file, std::string(120, 'd'));
}

TEST(Process, StartsTheProgramWithoutItsExeEndingAndPassesArgumentsLiterally) {
    cvn::test::TempDir d;
    const std::string out = d.file("argv.txt");
    // A shell would run the touch and create the file "pwned". Split literally, the unquoted blank
    // inside $(...) just separates two arguments, "$(touch" and the path with its closing bracket.
    // The paths stand unquoted, so the temporary folder's path must hold no blanks.
    const std::string args = "echo " + out + " \"two words\" say\\\"hi $(touch " + d.file("pwned") + ") ;x";
    CvnSdProcessStart start{"Child", kChild.c_str(), args.c_str(), 0, 0, 0};
    CvnSdHandle h = 0;
    int32_t pid = 0;
    CvnSdStatus st{};
    ASSERT_EQ(CvnSdProcessCreate(&st, &start, &h, &pid), 0) << st.syserr;
    EXPECT_NE(h, 0u);
    EXPECT_GT(pid, 0);
    // The child writes its arguments to the file, so the file is read after the child has ended;
    // earlier it could be missing or half written.
    EXPECT_EQ(wait_ended(h), CVNSD_PROCESS_ENDED);
    const std::vector<std::string> want = {
        kChild + ".EXE", "echo", out, "two words", "say\"hi", "$(touch", d.file("pwned") + ")", ";x"};
    EXPECT_EQ(lines_of(out), want);
    EXPECT_NE(::access(d.file("pwned").c_str(), F_OK), 0);  // no shell ran
}

TEST(Process, AliveUntilEndedAndDeleteEndsIt) {
    CvnSdProcessStart start{"Child", kChild.c_str(), "wait", 0, 0, 0};
    CvnSdHandle h = 0;
    int32_t pid = 0;
    ASSERT_EQ(CvnSdProcessCreate(nullptr, &start, &h, &pid), 0);
    EXPECT_EQ(CvnSdProcessCheckAlive(nullptr, h), 0);
    CvnSdStatus st{};
    EXPECT_EQ(CvnSdProcessDelete(&st, h), 0);
    // Signal 0 delivers nothing and just asks whether the pid exists. A killed child that nobody
    // waited for would still answer 0, so -1 shows that the delete also collected it.
    EXPECT_EQ(::kill(pid, 0), -1);  // gone and reaped
    // The handle went with it: a second end is reported, not a silent 0.
    EXPECT_EQ(CvnSdProcessDelete(&st, h), CVNSD_PROCESS_DELETE);

    start.arguments = "exit 3";
    ASSERT_EQ(CvnSdProcessCreate(nullptr, &start, &h, &pid), 0);
    EXPECT_EQ(wait_ended(h), CVNSD_PROCESS_ENDED);
    // The handle of an ended process can be checked again and gives the same answer. The child's
    // exit code 3 is not reported here, and syserr 0 marks the ending as a normal result, not a
    // system error.
    EXPECT_EQ(CvnSdProcessCheckAlive(&st, h), CVNSD_PROCESS_ENDED);
    EXPECT_EQ(st.syserr, 0u);
    // Ending a process that has already ended is a failure, reported.
    EXPECT_EQ(CvnSdProcessDelete(&st, h), CVNSD_PROCESS_DELETE);
    EXPECT_NE(st.syserr, 0u);
}

TEST(Process, AProgramThatCannotStartLeavesHandleZeroAndIdMinusOne) {
    cvn::test::TempDir d;
    const std::string missing = d.file("NOSUCH");
    CvnSdProcessStart start{"t", missing.c_str(), "", 0, 0, 0};
    // Both outputs start at 5, so the 0 and -1 checked below must have been written by the failing
    // call.
    CvnSdHandle h = 5;
    int32_t pid = 5;
    CvnSdStatus st{};
    EXPECT_EQ(CvnSdProcessCreate(&st, &start, &h, &pid), CVNSD_PROCESS_CREATE);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(pid, -1);
    EXPECT_EQ(CvnSdProcessCreate(nullptr, nullptr, &h, &pid), CVNSD_BAD_ARG);
    // A handle that no create returned reads as an ended process, not as a bad argument.
    EXPECT_EQ(CvnSdProcessCheckAlive(nullptr, 0x12345), CVNSD_PROCESS_ENDED);
}

TEST(Process, IdsAndPriorityClass) {
    uint32_t id = 0, cls = 0;
    EXPECT_EQ(CvnSdProcessIdGet(nullptr, &id), 0);
    EXPECT_EQ(id, static_cast<uint32_t>(::getpid()));
    CvnSdHandle self = 0;
    // What comes back is used as a handle to the running test process: the alive check on the next
    // line accepts it and answers 0.
    EXPECT_EQ(CvnSdProcessSessionIdGet(nullptr, &self), 0);
    EXPECT_EQ(CvnSdProcessCheckAlive(nullptr, self), 0);
    EXPECT_EQ(CvnSdProcessPriorityGet(nullptr, &cls), 0);
    // Normal (0x20) at nice 0; under nice the class nearest the nice value
    // the program started at (idle 19, below normal 10, above normal -5,
    // high -10, realtime -20).
    const std::vector<std::pair<int, uint32_t>> classes = {{19, 0x40},   {10, 0x4000}, {0, 0x20},
                                                           {-5, 0x8000}, {-10, 0x80},  {-20, 0x100}};
    if (g_started_nice == 0) EXPECT_EQ(cls, 0x20u);
    EXPECT_TRUE(one_of(cls, nearest_to(classes, g_started_nice)))
        << "class 0x" << std::hex << cls << " at nice " << std::dec << g_started_nice;
    EXPECT_EQ(CvnSdProcessPrioritySet(nullptr, 0, -1, 0x1234), CVNSD_PROCESS_PRIORITY_SET);
    EXPECT_EQ(CvnSdProcessPriorityGet(nullptr, nullptr), CVNSD_BAD_ARG);
}

namespace {
std::atomic<uint32_t> g_seen_tid{0};
// Thread body for the test below. It publishes its id before suspending, so the test can tell that
// it has started, and sets the flag behind arg after being resumed. That flag must outlive the
// thread.
uint32_t record_tid(void* arg) {
    uint32_t tid = 0;
    CvnSdThreadIdGet(nullptr, &tid);
    g_seen_tid = tid;
    // Suspend itself; the test thread resumes it.
    CvnSdThreadSuspend(nullptr, nullptr);
    static_cast<std::atomic<bool>*>(arg)->store(true);
    return 7;
}
}  // namespace

TEST(Thread, RunsAtOnceSuspendsItselfAndIsResumed) {
    std::atomic<bool> done{false};
    uint32_t tid = 0;
    CvnSdHandle h = 0;
    ASSERT_EQ(CvnSdThreadCreate(nullptr, record_tid, 0, 0, &done, &tid, &h), 0);
    EXPECT_NE(h, 0u);
    // Waits at least 2 seconds at most iterations for the id; 0 means that the thread has not
    // reported yet.
    for (int i = 0; i < 2000 && g_seen_tid == 0; ++i) pause_ms(1);
    EXPECT_EQ(g_seen_tid.load(), tid);
    EXPECT_FALSE(done.load());
    // It may not have reached its suspension yet: resume until it runs on.
    for (int i = 0; i < 2000 && !done; ++i) {
        EXPECT_EQ(CvnSdThreadResume(nullptr, &h), 0);
        pause_ms(1);
    }
    EXPECT_TRUE(done.load());
    EXPECT_EQ(CvnSdThreadDelete(nullptr, &h), 0);
    EXPECT_EQ(CvnSdThreadDelete(nullptr, &h), CVNSD_THREAD_DELETE);
    EXPECT_EQ(CvnSdThreadCreate(nullptr, nullptr, 0, 0, nullptr, &tid, &h), CVNSD_BAD_ARG);
    EXPECT_EQ(CvnSdThreadYield(nullptr), CVNSD_NOT_SUPPORTED);

    // 99 is not in the priority table below, so a call that left prio unwritten would fail the
    // checks.
    int32_t prio = 99;
    EXPECT_EQ(CvnSdThreadPriorityGet(nullptr, &prio), 0);
    // Normal (0) at nice 0; under nice the priority nearest the nice value
    // the program started at.
    const std::vector<std::pair<int, int32_t>> priorities = {{19, -15}, {10, -2}, {5, -1},  {0, 0},
                                                             {-5, 1},   {-10, 2}, {-20, 15}};
    if (g_started_nice == 0) EXPECT_EQ(prio, 0);
    EXPECT_TRUE(one_of(prio, nearest_to(priorities, g_started_nice)))
        << "priority " << prio << " at nice " << g_started_nice;
    EXPECT_EQ(CvnSdThreadPrioritySet(nullptr, nullptr, 3), CVNSD_THREAD_PRIORITY_SET);
}

TEST(Module, LoadsLooksUpAndNamesUpperCased) {
    CvnSdHandle m = 0;
    CvnSdStatus st{};
    ASSERT_EQ(CvnSdModuleLoad(&st, "libm.so.6", &m), 0);
    void* cosine = nullptr;
    EXPECT_EQ(CvnSdModuleProcAddrGet(&st, m, "cos", &cosine), 0);
    EXPECT_NE(cosine, nullptr);
    EXPECT_EQ(CvnSdModuleProcAddrGet(&st, m, "no_such_function", &cosine), CVNSD_MODULE_SYMBOL);

    const std::string path = cvn::sys::module_path(m);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    std::string upper = path;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char holding a non-ASCII byte can have.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char buf[512];
    EXPECT_EQ(CvnSdModuleNameGet(nullptr, m, sizeof buf, buf), 0);
    EXPECT_EQ(std::string(buf), upper);
    // A size of 4 leaves room for three characters and the terminating zero, and the cut still
    // counts as success.
    EXPECT_EQ(CvnSdModuleNameGet(nullptr, m, 4, buf), 0);  // cut to size - 1
    EXPECT_EQ(std::string(buf), upper.substr(0, 3));
    EXPECT_EQ(CvnSdModuleUnload(&st, m), 0);
    EXPECT_EQ(CvnSdModuleUnload(&st, m), CVNSD_MODULE_UNLOAD);

    EXPECT_EQ(CvnSdModuleLoad(&st, "/no/such/libx.so", &m), CVNSD_MODULE_LOAD);
    EXPECT_NE(st.syserr, 0u);

    CvnSdHandle self = 0;
    EXPECT_EQ(CvnSdModuleHandleGet(nullptr, &self), 0);
    // Handle 0 names the main program too, so both calls must give the same path.
    EXPECT_EQ(cvn::sys::module_path(self), cvn::sys::module_path(0));
    char exe[512];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(cvn::sys::module_path(self), std::string(exe, static_cast<size_t>(n)));
}

TEST(Console, KeyTestReadsCharactersAndSpecialKeysWithoutBlocking) {
    CvnSdHandle r = 0, w = 0;
    ASSERT_EQ(CvnSdPipeCreate(nullptr, &r, &w, 0), 0);
    CvnSdConsole con{r, 0};
    uint8_t flag = 9;
    uint16_t key = 9;
    EXPECT_EQ(CvnSdConsoleKeyHit(nullptr, &con, &flag, &key), 0);  // nothing waiting
    EXPECT_EQ(flag, 0);
    uint32_t n = 0;
    // Eight bytes holding three keys: x is one byte, arrow up three (ESC [ A) and page up four
    // (ESC [ 5 ~).
    ASSERT_EQ(CvnSdPipeWrite(nullptr, &w, "x\x1b[A\x1b[5~", 8, &n), 0);
    struct Want {
        uint8_t flag;
        uint16_t key;
    };
    // Each call takes one whole key, escape sequence included. The fourth finds the pipe empty:
    // the flag drops to 0 and key keeps the 0x2100 of the call before.
    const Want wants[] = {{1, 'x'}, {1, 0x2600}, {1, 0x2100}, {0, 0x2100}};
    for (const Want& want : wants) {
        EXPECT_EQ(CvnSdConsoleKeyHit(nullptr, &con, &flag, &key), 0);
        EXPECT_EQ(flag, want.flag);
        EXPECT_EQ(key, want.key);
    }
    EXPECT_EQ(CvnSdConsoleKeyHit(nullptr, nullptr, &flag, &key), CVNSD_BAD_ARG);
    CvnSdPipeClose(nullptr, &r);
    CvnSdPipeClose(nullptr, &w);
}

TEST(Console, KeyReadGivesExtendedKeysAsTheFlagAsks) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // CvnSdConsoleKeyGet is given no handle and reads standard input, so the pipe takes the place
    // of descriptor 0 and the saved copy is put back at the end.
    const int saved = ::dup(0);
    ::dup2(fds[0], 0);
    ASSERT_EQ(::write(fds[1], "\x1b[B\x1b[Dq", 7), 7);
    uint8_t key[2];
    EXPECT_EQ(CvnSdConsoleKeyGet(nullptr, 0, 0, key), 0);  // arrow down, flag 0
    EXPECT_EQ(key[0], 0);
    EXPECT_EQ(key[1], 0x50);
    // With flag 1 an extended key takes two calls: 0xE0 first, then its code 0x4B. The code is
    // held between the calls and has to be fetched before the q behind it can be read.
    EXPECT_EQ(CvnSdConsoleKeyGet(nullptr, 1, 0, key), 0);  // arrow left, flag 1
    EXPECT_EQ(key[0], 0xE0);
    EXPECT_EQ(key[1], 0);
    EXPECT_EQ(CvnSdConsoleKeyGet(nullptr, 1, 0, key), 0);  // its second code follows
    EXPECT_EQ(key[0], 0x4B);
    EXPECT_EQ(key[1], 0);
    EXPECT_EQ(CvnSdConsoleKeyGet(nullptr, 0, 0, key), 0);
    EXPECT_EQ(key[0], 'q');
    EXPECT_EQ(key[1], 0);
    ::dup2(saved, 0);
    ::close(saved);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(Console, InitStoresTheStandardHandlesAndWriteNeedsTheFlag) {
    CvnSdConsole con{};
    ASSERT_EQ(CvnSdConsoleInit(nullptr, &con), 0);
    EXPECT_NE(con.input, 0u);
    EXPECT_NE(con.output, 0u);
    EXPECT_EQ(CvnSdConsoleTerm(nullptr, &con), 0);
    EXPECT_EQ(con.input, 0u);
    // With the flag 0 the text is skipped and the call still succeeds; a null text with the flag
    // set succeeds as well.
    EXPECT_EQ(CvnSdConsoleWrite(nullptr, 0, 0, "not printed"), 0);
    EXPECT_EQ(CvnSdConsoleWrite(nullptr, 0, 1, nullptr), 0);
    EXPECT_EQ(CvnSdConsoleRead(nullptr), CVNSD_NOT_SUPPORTED);
}
