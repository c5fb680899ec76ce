// Grid API instances in threads of their own against the test server: a
// program may run an instance per thread. Each thread starts its instance,
// connects a grid, and repeats cell calls (which keep the instance's cell
// session open), retrievals (whose prologue ends that session) and a
// disconnect with a new connect; no call of either thread may fail.
#include <cstdio>
#include <latch>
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

}  // namespace
}  // namespace cvn::grid::test
