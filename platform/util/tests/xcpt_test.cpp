// The exception log, from child processes that really fault: file naming
// and numbering, overwrite mode, DEBUG_ASSERT, the sections in order, the
// application folder, the after-log callback and the assertion exit.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cvn/test/support.hpp"
#include "cvnutil_time.h"
#include "cvnutil_wrap.h"
#include "cvnutil_xcpt.h"

namespace {

// Forks children that set up the exception handler and then fault, and judges each one from the
// parent by three things only: its wait status, its captured standard output and the files it
// leaves in a sandbox folder. A child works on a copy of the parent's memory, so handlers, options
// and globals set inside a body reach neither the parent nor the next case. Within a body the
// order matters: overwrite mode and the callback record are set first, then the handler is
// registered, then the fault is raised. The operation-code test and the plain signal registration
// run in the test process itself.
struct ChildResult {
    // Raw waitpid status, to be decoded with the W macros. On Linux an exit code of 99 is held
    // here as 99 * 256 = 25344.
    int status = 0;
    std::string out;  // what the child printed
};

// Runs body in a forked child with its standard output in a file.
ChildResult run_child(const cvn::test::TempDir& dir, const std::function<void()>& body) {
    const std::string out_path = dir.file("child.out");
    // Empties the stdio buffers before the fork. Text still buffered would be copied into the
    // child and come out a second time, in child.out, where some tests compare the whole output.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Redirects the descriptor rather than the stdio stream, so printf and direct writes to
        // standard output both land in the file.
        dup2(fd, STDOUT_FILENO);
        body();
        std::fflush(nullptr);
        // The child must end here. If it returned, it would carry on through the caller's test as
        // a second copy of the test program. Since _exit does not flush stdio, the flush comes
        // just before it.
        _exit(99);  // the body came back
    }
    ChildResult r;
    // Waits for the child's end before child.out is read, so the text is complete.
    waitpid(pid, &r.status, 0);
    r.out = dir.read("child.out");
    return r;
}

// Follows symbolic links, so a link without a target counts as absent, as does any path that stat
// cannot reach.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// True only if the signal itself killed the process. A child that logged and then called exit
// would fail this, whatever its code, so the check also shows that the fault kept its normal
// outcome after the log.
bool died_by(int status, int sig) {
    return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

// An integer division the compiler cannot fold, drop or move and the
// sanitizer does not stop before the processor faults: the quotient is
// stored into a volatile object, so an optimizing build keeps the division.
__attribute__((noinline, no_sanitize("undefined"))) void divide(int a, int b) {
    volatile int divisor = b;
    volatile int quotient = a / divisor;
    (void)quotient;
}

TEST(ExceptionLog, AccessViolationWritesEverySectionInOrder) {
    cvn::test::Sandbox box;
    const ChildResult r = run_child(box.dir(), [] {
        nxXcptRegisterHandlerDiagProc();
        nxXcptTestAccess();
    });
    EXPECT_TRUE(died_by(r.status, SIGSEGV)) << r.status;
    // The sandbox starts without logs, so the first number is taken.
    const std::string log_path = box.pevra() + "/log00001.xcp";
    ASSERT_TRUE(exists(log_path)) << r.out;
    struct stat st {};
    ::stat(log_path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // raw stack memory: owner only

    const std::string log = box.dir().read("pevra/log00001.xcp");
    // Fixed pieces of the log in their required order. What varies, such as the date, the
    // addresses, the register values and the folder before the file name, falls in the gaps
    // between pieces and is not checked. The application and database names are blank because the
    // child sets no callback record.
    const char* kInOrder[] = {
        "\n----- Exception Error Log Begin -----\n\n",
        "Current Date & Time:   ",
        "Process Type:          Application\n",
        "Application Name:      \n",
        "Database Name:         \n",
        "Exception Log File:    ",
        "log00001.xcp\n",
        "Current Thread Id:     ",
        "Exception Code:        0xC0000005=Access Violation\n",
        "Exception Flags:       0x00000000=Continuable\n",
        "Exception Address:     0x",
        "Exception Parameters:  2\n",
        "Exception Parameter 0: 0x00000001=Write Violation \n",
        "Exception Parameter 1: 0x00000000 (Virtual Address)\n",
        "\n----- Machine Registers -----\n\n",
        "General Registers:\n   EAX=0x",
        "Control Registers:\n   CS =0x",
        "Segment Registers:\n",
        "Floating Point Registers:\n",
        "Register Area (Hex):\n   ",
        "Debug registers not available.\n\n",
        "\n----- Stack -----\n\n",
        "Stack Trace:\n    0: 0x",
        "\nStack Dump (Hex):\n   0x",
        "\n----- Application-Wide Configuration -----\n\n",
        "\n----- Operating System Resources -----\n\n",
        "\n----- System-Wide Configuration -----\n\n",
        "\n----- CORVANE.CFG Configuration Values -----\n\n",
        "\n----- Client Request Activity -----\n\n",
        "\n----- Database Information -----\n\n",
        "\n-------Statistics of APP:DB -------\n\nDatabase statistics not available.\n\n",
        "\n----- Exception Error Log End -----\n",
    };
    std::size_t at = 0;
    for (const char* part : kInOrder) {
        const std::size_t found = log.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part << "\n" << log;
        // Moves past the match, so the next piece must come after this one. A piece that occurs
        // only earlier in the log is then reported as missing.
        at = found + std::string(part).size();
    }
    EXPECT_EQ(at, log.size());  // the end line is the last
    // Death by a signal does not flush stdio, and output to a file is normally fully buffered.
    // Finding these messages shows that they left the process before it died.
    EXPECT_NE(r.out.find("\n*** Exception occurred ***\n"), std::string::npos);
    EXPECT_NE(r.out.find("Exception error log ["), std::string::npos);
    EXPECT_NE(r.out.find("log00001.xcp] is being created...\n"), std::string::npos);
    EXPECT_NE(r.out.find("Exception error log completed\n"), std::string::npos);
}

TEST(ExceptionLog, IntegerDivisionByZero) {
    cvn::test::Sandbox box;
    const ChildResult r = run_child(box.dir(), [] {
        nxXcptRegisterHandlerDiagProc();
        divide(5, 0);
    });
    EXPECT_TRUE(died_by(r.status, SIGFPE)) << r.status;
    const std::string log = box.dir().read("pevra/log00001.xcp");
    // Code and flags are matched as one string, which also proves that the two lines are adjacent.
    EXPECT_NE(log.find("Exception Code:        0xC0000094=Integer Divide By Zero\n"
                       "Exception Flags:       0x00000000=Continuable\n"),
              std::string::npos);
    // With a count of 0 the register section must follow at once, with no numbered parameter lines
    // between.
    EXPECT_NE(log.find("Exception Parameters:  0\n\n----- Machine Registers"), std::string::npos);
}

TEST(ExceptionLog, NumberingAndOverwrite) {
    struct Case {
        const char* name;
        uint8_t overwrite;
        int present;            // log00001 .. logNNNNN there before
        const char* want_file;  // the log written
    };
    const Case kCases[] = {
        {"overwrite rewrites 00001", 1, 1, "log00001.xcp"},
        {"overwrite with none present", 1, 0, "log00001.xcp"},
        {"first free number", 0, 3, "log00004.xcp"},
        {"first free with none present", 0, 0, "log00001.xcp"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cvn::test::Sandbox box;
        // Seeds logs 1 to present. With present = 3 the names 00001 to 00003 are taken, so the
        // case without overwrite expects 00004.
        for (int i = 1; i <= c.present; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "pevra/log%05d.xcp", i);
            box.dir().write(name, "old log\n");
        }
        const uint8_t overwrite = c.overwrite;
        const ChildResult r = run_child(box.dir(), [overwrite] {
            EXPECT_EQ(nxXcptSetOverwrite(overwrite), overwrite);
            nxXcptRegisterHandlerDiagProc();
            nxXcptTestAccess();
        });
        EXPECT_TRUE(died_by(r.status, SIGSEGV));
        const std::string log = box.dir().read(std::string("pevra/") + c.want_file);
        // Searching backwards from position 0 can match only at position 0, so this is a
        // starts-with test. The log must begin with its header, with nothing kept in front of it.
        EXPECT_EQ(log.rfind("\n----- Exception Error Log Begin -----\n", 0), 0u) << log.substr(0, 80);
        // In the overwrite case this shows that the old content was removed and not merely written
        // over at its start.
        EXPECT_EQ(log.find("old log"), std::string::npos);
        // Only here must a seeded log survive. In overwrite mode 00001 is the file rewritten, and
        // with none present there is nothing to compare.
        if (c.overwrite == 0 && c.present > 0) {
            EXPECT_EQ(box.dir().read("pevra/log00001.xcp"), "old log\n");
        }
    }
}

// A link planted at log00001.xcp is never followed: its target keeps its
// bytes and its mode, and the log is written under the next number.
TEST(ExceptionLog, APlantedLinkIsNotFollowed) {
    cvn::test::Sandbox box;
    box.dir().write("victim.txt", "precious\n");
    // Sets the mode explicitly, since the one given at creation depends on the umask. The check
    // after the fault needs a known starting value.
    ASSERT_EQ(::chmod(box.dir().file("victim.txt").c_str(), 0644), 0);
    ASSERT_EQ(::symlink(box.dir().file("victim.txt").c_str(), (box.pevra() + "/log00001.xcp").c_str()), 0);
    const ChildResult r = run_child(box.dir(), [] {
        // Overwrite mode would normally reuse 00001, so this is the setting in which a followed
        // link would cost the target its content.
        nxXcptSetOverwrite(1);  // truncating mode
        nxXcptRegisterHandlerDiagProc();
        nxXcptTestAccess();
    });
    EXPECT_TRUE(died_by(r.status, SIGSEGV));
    EXPECT_EQ(box.dir().read("victim.txt"), "precious\n");
    struct stat st {};
    ASSERT_EQ(::stat(box.dir().file("victim.txt").c_str(), &st), 0);
    // The log itself gets mode 0600. A target still at 0644 shows that this mode was not applied
    // through the link.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    const std::string log = box.dir().read("pevra/log00002.xcp");
    EXPECT_EQ(log.rfind("\n----- Exception Error Log Begin -----\n", 0), 0u) << log.substr(0, 80);
}

// In overwrite mode an old log is emptied only when it is the user's own
// file of one name: another user's log at the name keeps his bytes (he
// would read this process's log), a second name of a file elsewhere keeps
// that file's, and the log goes under the next number.
TEST(ExceptionLog, OverwriteNeverEmptiesAnotherUsersLogOrASecondName) {
    cvn::test::Sandbox box;
    const std::string his = box.pevra() + "/log00001.xcp";
    box.dir().write("pevra/log00001.xcp", "his log\n");
    // Giving a file to another user needs privilege on Linux, normally root. Without it the
    // assertion stops the test here.
    ASSERT_EQ(::chown(his.c_str(), 65534, 65534), 0);
    // Anyone may write to this file, so its permission bits are not what makes the handler pass it
    // over.
    ASSERT_EQ(::chmod(his.c_str(), 0666), 0);
    box.dir().write("victim.txt", "precious\n");
    // A hard link is an ordinary file with the right owner. Only its link count of 2 tells it from
    // an old log.
    ASSERT_EQ(::link(box.dir().file("victim.txt").c_str(), (box.pevra() + "/log00002.xcp").c_str()), 0);
    const ChildResult r = run_child(box.dir(), [] {
        nxXcptSetOverwrite(1);
        nxXcptRegisterHandlerDiagProc();
        nxXcptTestAccess();
    });
    EXPECT_TRUE(died_by(r.status, SIGSEGV));
    EXPECT_EQ(box.dir().read("pevra/log00001.xcp"), "his log\n");
    EXPECT_EQ(box.dir().read("victim.txt"), "precious\n");
    // 00001 is passed over for its owner and 00002 for its second name, which leaves 00003 even in
    // overwrite mode.
    const std::string log = box.dir().read("pevra/log00003.xcp");
    EXPECT_EQ(log.rfind("\n----- Exception Error Log Begin -----\n", 0), 0u) << log.substr(0, 80);
}

// Two threads fault at the same moment: only the first writes the log, and
// writes it whole; the second gets the default handling after it. Repeated,
// since the faults race.
TEST(ExceptionLog, TwoThreadsFaultingAtOnceLeaveOneWholeLog) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        cvn::test::Sandbox box;
        const ChildResult r = run_child(box.dir(), [] {
            nxXcptSetOverwrite(0);  // a second log would take the next number
            nxXcptRegisterHandlerDiagProc();
            std::atomic<int> ready{0};
            auto fault = [&ready] {
                ++ready;
                // Spins until both threads have counted themselves in, so that the two faults come
                // as close together as possible. A sleeping wait would spread them out.
                while (ready.load() < 2) {
                }
                nxXcptTestAccess();
            };
            std::thread a(fault), b(fault);
            // The joins keep the child's main thread, and with it the counter that both threads
            // use by reference, in place until the fault ends the process.
            a.join();
            b.join();
        });
        EXPECT_TRUE(died_by(r.status, SIGSEGV)) << r.status;
        const std::string log = box.dir().read("pevra/log00001.xcp");
        EXPECT_EQ(log.rfind("\n----- Exception Error Log Begin -----\n", 0), 0u) << log.substr(0, 80);
        // The end line is missing if the second thread's default handling kills the process while
        // the first is still writing.
        EXPECT_NE(log.find("\n----- Exception Error Log End -----\n"), std::string::npos) << "whole";
        EXPECT_FALSE(exists(box.pevra() + "/log00002.xcp")) << "one log only";
    }
}

namespace interrupt {
// Set in the child before the signal is sent. Nonzero tells the handler to go on, 0 to end the
// process.
int g_answer = 0;
int32_t on_interrupt(void*) {
    std::printf("interrupt callback\n");
    // Needed for the answer 0: the process then dies by the signal, and text still in the buffer
    // would be lost.
    std::fflush(stdout);
    return g_answer;
}
}  // namespace interrupt

// SIGINT reaches a host's interrupt callback as the console interrupt
// (no log); its answer decides whether the process goes on. Without a
// callback, SIGINT keeps the process's own handling.
TEST(ExceptionHandler, ConsoleInterruptReachesTheHostsCallback) {
    struct Case {
        const char* name;
        bool callback;
        int answer;
        bool want_alive;
        const char* want_out;
    };
    const Case kCases[] = {
        {"callback answers go on", true, 1, true, "interrupt callback\ngoes on\n"},
        {"callback answers end", true, 0, false, "interrupt callback\n"},
        {"no callback: the process's own handling (ignored)", false, 0, true, "goes on\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cvn::test::Sandbox box;
        const ChildResult r = run_child(box.dir(), [&c] {
            // Must come before the registration, which is expected to leave this setting alone
            // when there is no callback. The signal is then dropped and the child lives on.
            std::signal(SIGINT, SIG_IGN);  // the process's own handling
            CvnXcptProc proc{};
            if (c.callback) proc.on_interrupt = interrupt::on_interrupt;
            interrupt::g_answer = c.answer;
            nxXcptSetXcptProc(&proc);
            nxXcptRegisterHandlerDiagProc();
            ::kill(::getpid(), SIGINT);
            // A single-threaded process that signals itself handles the signal before kill
            // returns, so this line is reached only once the callback has answered.
            std::printf("goes on\n");
            std::fflush(stdout);
            // Exit code 0 marks a child that survived, as distinct from the 99 that run_child
            // gives when a body returns.
            _exit(0);
        });
        if (c.want_alive) {
            EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        } else {
            // Although SIGINT was ignored at the start, the answer 0 must end the child by that
            // very signal and not by an exit code.
            EXPECT_TRUE(died_by(r.status, SIGINT)) << r.status;
        }
        EXPECT_EQ(r.out, c.want_out);
        EXPECT_FALSE(exists(box.pevra() + "/log00001.xcp")) << "an interrupt writes no log";
    }
}

TEST(ExceptionLog, DebugAssertOneKeepsTheHandlerOut) {
    struct Case {
        const char* value;
        bool logged;
    };
    // Only the exact text "1" keeps the handler out. "10" would fool a prefix test, and "1 " a
    // numeric conversion, which reads it as 1.
    for (const Case& c : {Case{"1", false}, Case{"10", true}, Case{"1 ", true}, Case{"0", true}}) {
        SCOPED_TRACE(c.value);
        cvn::test::Sandbox box;
        // Set before the fork, so the child inherits it.
        cvn::test::ScopedEnv env("DEBUG_ASSERT", std::string(c.value));
        const ChildResult r = run_child(box.dir(), [] {
            nxXcptRegisterHandlerDiagProc();
            nxXcptRegisterHandlerDiagProc();  // a second call installs nothing either
            nxXcptTestAccess();
        });
        // Without our handler the fault still ends the child (under the
        // address sanitizer its own handler does, with an exit code).
        EXPECT_FALSE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 99);
        EXPECT_EQ(exists(box.pevra() + "/log00001.xcp"), c.logged);
    }
}

TEST(ExceptionLog, NoFolderMeansNoLogButTheMessagesStillGoOut) {
    cvn::test::Sandbox box;
    // Names a folder that is never created, so no log file can be opened in it.
    cvn::test::ScopedEnv env("PEVRAPATH", box.dir().file("missing"));
    const ChildResult r = run_child(box.dir(), [] {
        nxXcptRegisterHandlerDiagProc();
        nxXcptTestAccess();
    });
    EXPECT_TRUE(died_by(r.status, SIGSEGV));
    // The message that names the file depends on there being one; the completion message does not.
    EXPECT_EQ(r.out.find("is being created"), std::string::npos);
    EXPECT_NE(r.out.find("Exception error log completed\n"), std::string::npos);
}

// An application process: its thread table names the faulting thread,
// whose request context gives the database.

int32_t g_after_log_calls = 0;
// Returning 1 asks for the process to go on after the log. The faulting instruction then runs
// again.
int32_t continue_after_log(void*) {
    ++g_after_log_calls;
    return 1;
}

TEST(ExceptionLog, ApplicationProcessLogsInItsDatabaseFolder) {
    cvn::test::Sandbox box;
    // Puts a file in the database's folder so that the folder exists before the fault.
    box.dir().write("pevra/app/Sample/Basic/keep", "");
    const ChildResult r = run_child(box.dir(), [] {
        static CvnHostDatabase db{};
        db.name = "Basic";
        static CvnHostRequestContext contexts[3] = {};
        static CvnHostThreadSlot slots[3] = {};
        static CvnHostAppState app{};
        static void* state = &app;
        app.app_name = "Sample";
        app.thread_n = 1;
        app.contexts = contexts;
        app.slots = slots;
        // The faulting thread is found by its id at index 2 of the slots. The same index in
        // contexts gives its request context, and through that the database name "Basic". The two
        // arrays must therefore stay in step.
        nxThdIdCurGet(&slots[2].thread_id);
        contexts[2].database = &db;
        CvnXcptProc proc{};
        proc.is_agent = 0;
        // Two levels of pointer: the record holds the address of the variable that points to the
        // application state, not the state's own address.
        proc.state_var = &state;
        proc.after_log = continue_after_log;
        nxXcptSetXcptProc(&proc);
        nxXcptSetOverwrite(0);
        nxXcptRegisterHandlerDiagProc();
        nxXcptTestAccess();  // logged; the retried write is not
    });
    EXPECT_TRUE(died_by(r.status, SIGSEGV));
    const std::string log = box.dir().read("pevra/app/Sample/Basic/log00001.xcp");
    EXPECT_NE(log.find("Application Name:      Sample\nDatabase Name:         Basic\n"), std::string::npos)
        << log;
    // The path printed inside the log uses backslashes, although the file is opened under a path
    // with forward slashes.
    EXPECT_NE(log.find("\\app\\Sample\\Basic\\log00001.xcp\n"), std::string::npos);
    EXPECT_NE(log.find("\n-------Statistics of Sample:Basic -------\n"), std::string::npos);
    // Overwrite is off, so a log for the repeated fault would have taken 00002. Its absence shows
    // that the second fault went straight to the default handling.
    EXPECT_FALSE(exists(box.pevra() + "/app/Sample/Basic/log00002.xcp"));
}

// Knows only id 11, the value that the test stores as the currency country. Any other id yields
// NULL.
const char* lookup_currency_member(const CvnHostRequestContext*, const uint32_t* id) {
    return *id == 11 ? "Country" : nullptr;
}

// The database information section is nxGetDbInfo's record for the
// faulting thread's request context, with the host's lookup function.
TEST(ExceptionLog, DatabaseInformationComesFromTheHostRecords) {
    struct Case {
        const char* name;
        bool with_lookup;
        bool thread_listed;  // the faulting thread is in the thread table
        const char* want;
    };
    const Case kCases[] = {
        {"lookup function given", true, true,
         "\n----- Database Information -----\n\n"
         "Name             : Basic\n"
         "Application Name : Sample\n"
         "Database Type    : CURRENCY\n"
         "Status           : Loaded\n"},
        {"no lookup function: the record stays cleared", false, true,
         "\n----- Database Information -----\n\nName             : \nApplication Name : \n"},
        {"no request context", true, false,
         "\n----- Database Information -----\n\nDatabase information not available.\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cvn::test::Sandbox box;
        box.dir().write("pevra/app/Sample/Basic/keep", "");
        const ChildResult r = run_child(box.dir(), [&c] {
            static CvnHostIndexCache index{1048576, 8192};
            static CvnHostDataCache cache{8192};
            static CvnHostDatabase db{};
            db.name = "Basic";
            db.db_type = 1;
            db.dimension_count = 5;
            db.currency.country = 11;
            db.index_cache = &index;
            db.data_cache = &cache;
            db.data_cache_units = 100;
            nxGetStartTime(&db.start_stamp);
            // Both entries point to the same database, but entry 0 must be left out. The log then
            // shows 1 user and 7 locked blocks, where counting both would give 2 and 1007.
            static CvnHostThreadEntry busy[2] = {{0, &db, 1000}, {0, &db, 7}};  // entry 0: the host's own
            static const CvnHostThreadEntry* entries[2] = {&busy[0], &busy[1]};
            static CvnHostRequestContext contexts[3] = {};
            static CvnHostThreadSlot slots[3] = {};
            static CvnHostAppState app{};
            static void* state = &app;
            app.app_name = "Sample";
            app.thread_n = 1;
            app.contexts = contexts;
            app.slots = slots;
            app.thread_entries = entries;
            app.thread_entry_count = 2;
            nxThdIdCurGet(&slots[2].thread_id);
            // Shifts the id so that no slot matches the faulting thread. Without a slot there is
            // no request context, hence no database.
            if (!c.thread_listed) slots[2].thread_id += 1;
            contexts[2].app_state = &app;
            contexts[2].database = &db;
            CvnXcptProc proc{};
            proc.state_var = &state;
            if (c.with_lookup) {
                CvnUtilMemberLookup lookup = lookup_currency_member;
                // Copies the pointer's bytes, which avoids a cast between function and object
                // pointer types. The field must be at least as large as a function pointer.
                std::memcpy(&proc.db_info_arg, &lookup, sizeof lookup);
            }
            nxXcptSetXcptProc(&proc);
            nxXcptRegisterHandlerDiagProc();
            nxXcptTestAccess();
        });
        EXPECT_TRUE(died_by(r.status, SIGSEGV));
        // Without a known database the log goes one level up, into the application's own folder.
        const std::string log = box.dir().read(c.thread_listed ? "pevra/app/Sample/Basic/log00001.xcp"
                                                               : "pevra/app/Sample/log00001.xcp");
        EXPECT_NE(log.find(c.want), std::string::npos) << log;
        if (c.with_lookup && c.thread_listed) {
            EXPECT_NE(log.find("Users Connected  : 1\n"
                               "Blocks Locked    : 7\n"
                               "Dimensions       : 5\n"),
                      std::string::npos);
            // The data cache figure is 100 units * 8192 * 8 = 6553600. The two index figures are
            // the values set in the index cache record, unchanged.
            EXPECT_NE(log.find("Data Cache Size  : 6553600\n"
                               "Index Cache Size : 1048576\n"
                               "Index Page Size  : 8192\n"),
                      std::string::npos);
            EXPECT_NE(log.find("Currency Country Dimension Member    : Country\n"), std::string::npos);
        }
    }
}

TEST(ExceptionLog, AgentProcessAndFailedAssertion) {
    cvn::test::Sandbox box;
    const ChildResult r = run_child(box.dir(), [] {
        CvnXcptProc proc{};
        proc.is_agent = 1;
        nxXcptSetXcptProc(&proc);
        nxXcptRegisterHandlerDiagProc();
        // Needs no processor fault: the failed assertion itself leads to the log, which reports it
        // as a breakpoint.
        nxErrAssertFailed(0, 77, "count > 0", "outline.cpp", 120, 1, 2, 3, 4);
    });
    // An assertion ends the process through an exit code, unlike the faults above, which end it by
    // signal.
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 255) << r.status;
    EXPECT_NE(r.out.find("Corvane Internal Logic Error [77]\n"), std::string::npos) << r.out;
    const std::string log = box.dir().read("pevra/log00001.xcp");
    EXPECT_NE(log.find("Process Type:          Server\n"), std::string::npos);
    EXPECT_NE(log.find("\n\nAssertion Failure - id=77 condition='count > 0'\n"
                       "                  - line 120 in file outline.cpp\n"
                       "                  - arguments [1] [2] [3] [4]\n\n\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Exception Code:        0x80000003=Breakpoint\n"), std::string::npos);
    EXPECT_EQ(log.find("----- Database Information"), std::string::npos);  // application processes only
}

TEST(ExceptionHandler, OpCodesOfTestNames) {
    struct Case {
        const char* name;
        uint16_t want;
    };
    // Case is ignored and longer words match by their beginning, so "zeroes" gives 5. A shortened
    // word such as "acc" gives 0, as do the empty string and NULL.
    for (const Case& c : {Case{"ACCESS", 4}, Case{"accessviolation", 4}, Case{"zeroes", 5}, Case{"Zero", 5},
                          Case{"acc", 0}, Case{"zer", 0}, Case{"", 0}, Case{nullptr, 0}}) {
        EXPECT_EQ(nxXcptOpCode(c.name), c.want) << (c.name ? c.name : "NULL");
    }
}

TEST(ExceptionHandler, TestZeroPrintsAndRaisesNothing) {
    cvn::test::TempDir dir;
    const ChildResult r = run_child(dir, [] { nxXcptTestZero(); });
    // 99 means that the body returned normally, so no signal was raised.
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 99);
    EXPECT_EQ(r.out, "nxXcptTestZero: 5.000000/0.000000=0.000000\n");
}

// Only its address matters: the tests compare it as the registered handler and never raise the
// signal.
void on_usr1(int) {}

TEST(ExceptionHandler, SignalHandlersAndFilterRegistration) {
    // Registering returns the handler that was there before, here the default one, and
    // deregistering returns the one it removes.
    EXPECT_EQ(nxXcptRegisterHandler(SIGUSR1, on_usr1), SIG_DFL);
    EXPECT_EQ(nxXcptDeregisterHandler(SIGUSR1), on_usr1);
    cvn::test::TempDir dir;
    const ChildResult r = run_child(dir, [] {
        nxXcptRegisterHandler(-5, on_usr1);
        nxXcptRegisterHandlerDiag(nullptr);
        nxXcptDeregisterHandlerDiag();
        // Nothing has been registered through the DiagProc call yet, so the removal must answer
        // NULL. After the registration below it must answer non-NULL.
        std::printf("%s\n", nxXcptDeregisterHandlerDiagProc() == nullptr ? "none" : "some");
        nxXcptRegisterHandlerDiagProc();
        std::printf("%s\n", nxXcptDeregisterHandlerDiagProc() != nullptr ? "removed" : "missing");
    });
    // The exact match also shows that the bad signal number is reported without ending the
    // process, and that the NULL filter and its removal print nothing.
    EXPECT_EQ(r.out, "Failed to set signal=-5.\nnone\nremoved\n");
}

}  // namespace
