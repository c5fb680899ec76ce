// Grid API instances in threads of their own against the test server: a
// program may run an instance per thread. Each thread starts its instance,
// connects a grid, and repeats cell calls (which keep the instance's cell
// session open), retrievals (whose prologue ends that session) and a
// disconnect with a new connect; no call of either thread may fail.
#include <cstdio>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "grid_fixture.hpp"

namespace cvn::grid::test {
namespace {

// Columns Jan and Feb, rows Boston and Miami.
const Rows kLayout = {{"", "Jan", "Feb"}, {"Boston", "", ""}, {"Miami", "", ""}};

// One thread's run: what failed, as text (no test macro runs off the main
// thread).
std::vector<std::string> run_instance(std::latch& start, int rounds) {
    std::vector<std::string> failed;
    const auto ok = [&](const std::string& what, std::int32_t got) {
        if (got != 0) failed.push_back(what + " answered " + std::to_string(got));
        return got == 0;
    };
    MessageRecorder messages;
    const CvnGInitRec rec = messages.init_record();
    start.arrive_and_wait();
    CVNG_HINSTANCE inst = nullptr;
    if (!ok("CvnGInit", CvnGInit(&rec, &inst))) return failed;
    CVNG_HGRID grid = nullptr;
    char server[] = "127.0.0.1", user[] = "admin", password[CVNG_PASSWORD_SIZE] = {}, app[] = "Acme",
         db[] = "Plan";
    std::snprintf(password, sizeof password, "%s", kAdminPassword);
    const auto connect = [&] {
        return ok("CvnGConnect", CvnGConnect(grid, server, user, password, app, db, CVNG_CONNECT_QUIET));
    };
    if (ok("CvnGNewGrid", CvnGNewGrid(inst, &grid)) && connect()) {
        const char* names[] = {"Jan", "Revenue", "Boston", "Tools", "Actual"};
        for (int round = 0; round < rounds && failed.empty(); ++round) {
            for (int call = 0; call < 3; ++call) {
                CslCell cell{};
                if (ok("CvnGCell", CvnGCell(grid, 5, names, &cell)) && cell.value.number != 120.0)
                    failed.push_back("CvnGCell gave " + std::to_string(cell.value.number));
            }
            if (!ok("CvnGBeginRetrieve", CvnGBeginRetrieve(grid, 0))) break;
            CslRange range{};
            CslCellTable rows = make_table(kLayout, &range);
            const std::int32_t sent = CvnGSendRows(grid, &range, rows);
            free_table(rows, range);
            if (ok("CvnGSendRows", sent) && ok("CvnGPerformOperation", CvnGPerformOperation(grid, 0))) {
                CslRange result{};
                std::int16_t has_rows = 0;
                if (ok("CvnGGetResults", CvnGGetResults(grid, 0, &result, &has_rows)) && has_rows != 1)
                    failed.push_back("the retrieval gave no rows");
            }
            (void)ok("CvnGEndOperation", CvnGEndOperation(grid, 0));
            if (round % 4 == 3 && ok("CvnGDisconnect", CvnGDisconnect(grid, 0))) (void)connect();
        }
    }
    (void)ok("CvnGTerm", CvnGTerm(inst));
    for (const MessageRecorder::Message& m : messages.messages)
        failed.push_back("message " + std::to_string(m.number) + " " + m.text);
    return failed;
}

class GridThreadsTest : public ServerGridTest {};

TEST_F(GridThreadsTest, InstancesInTwoThreadsRunWithoutFailures) {
    constexpr int kThreads = 2;
    constexpr int kRounds = 12;
    std::latch start(kThreads);
    std::vector<std::vector<std::string>> failed(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { failed[t] = run_instance(start, kRounds); });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(failed[t].empty()) << t << ": " << ::testing::PrintToString(failed[t]);
    // Every login of the two threads was logged out again.
    EXPECT_EQ(server_->requests(10004).size(), server_->requests(10001).size());
}

// A server whose admin takes any password, for a test of what the client
// sends rather than of the server's checks: each login (10004) and
// password change (15024) first makes the password it brings the admin's,
// then runs the server's own handler, one request at a time. Every
// password received is noted.
class AnyPasswordServer {
public:
    explicit AnyPasswordServer(cvn::testserver::Server& server) {
        for (std::uint16_t code : {std::uint16_t{10004}, std::uint16_t{15024}})
            server.handlers().wrap(
                code, [this, code](cvn::testserver::Exchange& x, const cvn::testserver::Handler& handler) {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    const auto* given = x.item(2);
                    if (given == nullptr) return handler(x);
                    received_.push_back(given->str());
                    if (const auto* next = code == 15024 ? x.item(3) : nullptr)
                        received_.push_back(next->str());
                    if (auto* admin = x.model()->find_user("admin")) admin->password = given->str();
                    handler(x);
                });
    }
    std::vector<std::string> received() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
};

// One instance changes the admin's password over and over while another
// connects and disconnects as the admin: each change goes to the other's
// sheet record (the same server and user) while that one's connect stores
// and reads its own. Every connect logs in with the password it was given,
// whole, and nothing fails.
TEST_F(GridThreadsTest, PasswordChangesWhileAnotherInstanceConnects) {
    constexpr int kRounds = 30;
    const AnyPasswordServer server(*server_);
    const char* const kNew[] = {"Pw-grid-new-one-1", "Pw-grid-new-two-22"};
    std::latch start(2);
    std::vector<std::string> failed[2];
    const auto instance = [&](std::vector<std::string>& failures, auto&& rounds) {
        MessageRecorder messages;
        const CvnGInitRec rec = messages.init_record();
        start.arrive_and_wait();
        CVNG_HINSTANCE inst = nullptr;
        CVNG_HGRID grid = nullptr;
        if (CvnGInit(&rec, &inst) != 0 || CvnGNewGrid(inst, &grid) != 0) {
            failures.push_back("no instance or grid");
        } else {
            rounds(grid, failures);
            (void)CvnGTerm(inst);
        }
        for (const MessageRecorder::Message& m : messages.messages)
            failures.push_back("message " + std::to_string(m.number) + " " + m.text);
    };
    // Names as a caller types them: the connect title-cases the record's.
    const auto connect = [](CVNG_HGRID grid) {
        char server[] = "127.0.0.1", user[] = "admin", password[CVNG_PASSWORD_SIZE] = {}, app[] = "Acme",
             db[] = "Plan";
        std::snprintf(password, sizeof password, "%s", kAdminPassword);
        return CvnGConnect(grid, server, user, password, app, db, CVNG_CONNECT_QUIET);
    };
    std::thread changer([&] {
        instance(failed[0], [&](CVNG_HGRID grid, std::vector<std::string>& failures) {
            if (const std::int32_t rc = connect(grid); rc != 0)
                return failures.push_back("CvnGConnect answered " + std::to_string(rc));
            for (int round = 0; round < kRounds && failures.empty(); ++round)
                if (const std::int32_t rc =
                        CvnGLoginSetPass(grid, "127.0.0.1", "admin", kAdminPassword, kNew[round % 2]);
                    rc != 0)
                    failures.push_back("CvnGLoginSetPass answered " + std::to_string(rc));
        });
    });
    std::thread connector([&] {
        instance(failed[1], [&](CVNG_HGRID grid, std::vector<std::string>& failures) {
            for (int round = 0; round < kRounds && failures.empty(); ++round) {
                if (const std::int32_t rc = connect(grid); rc != 0)
                    failures.push_back("CvnGConnect answered " + std::to_string(rc));
                else if (const std::int32_t off = CvnGDisconnect(grid, 0); off != 0)
                    failures.push_back("CvnGDisconnect answered " + std::to_string(off));
            }
        });
    });
    changer.join();
    connector.join();
    for (int t = 0; t < 2; ++t)
        EXPECT_TRUE(failed[t].empty()) << t << ": " << ::testing::PrintToString(failed[t]);
    for (const std::string& password : server.received())
        EXPECT_TRUE(password == kAdminPassword || password == kNew[0] || password == kNew[1])
            << "a password the client never had: " << password;
}

}  // namespace
}  // namespace cvn::grid::test
