// Fixture of the tests of server processes watched by the layer's timers
// (calculations, SQL queries, the cell session): the operation fixture with
// the tick clock in the test's hand, the message boxes the layer shows
// recorded, and the pause between synchronous polls counted instead of
// slept.
#pragma once

#include <string>
#include <vector>

#include "sheet_testing.hpp"
#include "cvn/w32/clock.hpp"
#include "cvn/winui/window.hpp"
#include "layer_state.hpp"
#include "cvn/sheet/retrieve_fixture.hpp"
#include "sheets.hpp"
#include "timers.hpp"

namespace cvn::sheet::test {

class ProcessTest : public OperationTest {
protected:
    void SetUp() override {
        OperationTest::SetUp();
        sleeps_ = 0;
        previous_sleep_ = set_poll_sleep(&count_sleep);
        previous_seam_ = testing::set_message_box_seam([this](const testing::BoxRequest& box) {
            boxes_.emplace_back(box.text);
            return 1;  // OK
        });
        if (CslGlobalOptions* g = testing::global_options()) {
            threshold_ = g->message_threshold;
            g->message_threshold = 3;  // warnings are shown
        }
    }
    void TearDown() override {
        OperationTest::TearDown();
        if (CslGlobalOptions* g = testing::global_options()) g->message_threshold = threshold_;
        (void)testing::set_message_box_seam(previous_seam_);
        (void)set_poll_sleep(previous_sleep_);
        (void)winui::pump_messages();
    }
    // Moves the clock on and runs the timers that came due.
    void tick(std::uint32_t ms) {
        clock_.advance(ms);
        (void)winui::pump_messages();
    }
    std::size_t logged(std::uint16_t code) const { return server_->requests(code).size(); }
    // The sheet's record, looked up without an operation's prologue (which
    // would end the cell session).
    CslSheetConnection* rec(const char* sheet = kOpSheet) const {
        CslInstance* inst = testing::instance(n_);
        return inst != nullptr ? find_sheet(*inst, sheet) : nullptr;
    }
    // The layer's global state (its cell session fields).
    static GlobalState* state() {
        void* data = nullptr;
        (void)cslGetLocalData(&data);
        return static_cast<GlobalState*>(data);
    }
    static void count_sleep(std::uint32_t ms) {
        EXPECT_EQ(ms, kWaitPollMs);
        ++sleeps_;
    }

    cvn::w32::ManualClock clock_;
    std::vector<std::string> boxes_;
    static inline int sleeps_ = 0;

private:
    PollSleep previous_sleep_ = nullptr;
    testing::MessageBoxSeam previous_seam_;
    std::int16_t threshold_ = 3;
};

}  // namespace cvn::sheet::test
