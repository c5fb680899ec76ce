// The reporting path of the grid API's own checks: the code, the text
// number's text with the export's name (and the position first where the
// text has one), the callback's answer deciding the error box, and "Error"
// when the text cannot be had.
#include <functional>
#include <string>
#include <vector>

#include "grid_fixture.hpp"

namespace cvn::grid::test {
namespace {

// Records the layer's message boxes (the grid API's error box is one of
// them) instead of showing them.
class BoxRecorder {
public:
    BoxRecorder() {
        previous_ =
            cvn::sheet::testing::set_message_box_seam([this](const cvn::sheet::testing::BoxRequest& b) {
                boxes.push_back({std::string(b.text), std::string(b.caption), b.style});
                return 1;  // IDOK
            });
    }
    ~BoxRecorder() { (void)cvn::sheet::testing::set_message_box_seam(previous_); }
    struct Box {
        std::string text, caption;
        std::uint32_t style;
    };
    std::vector<Box> boxes;

private:
    cvn::sheet::testing::MessageBoxSeam previous_;
};

using GridErrorsTest = GridTest;

TEST_F(GridErrorsTest, EachCheckReportsItsCodeAndText) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    char t[] = "x";
    char empty[] = "";
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
        std::int32_t want;
        const char* text;
    };
    const Case kCases[] = {
        {"connect flags", [&] { return CvnGConnect(g, t, t, t, t, t, 3); }, CVNG_BAD_FLAGS,
         "Do [CvnGConnect] byla předána neplatná volba"},
        {"disconnect flags", [&] { return CvnGDisconnect(g, 2); }, CVNG_BAD_FLAGS,
         "Do [CvnGDisconnect] byla předána neplatná volba"},
        {"connect null", [&] { return CvnGConnect(g, t, nullptr, t, t, t, 1); }, CVNG_NULL_ARGUMENT,
         "Argument NULL (3) byl předán do [CvnGConnect]"},
        {"connect empty", [&] { return CvnGConnect(g, t, t, t, t, empty, 1); }, CVNG_EMPTY_ARGUMENT,
         "Prázdný řetězcový argument (6) byl předán do [CvnGConnect]"},
        {"new grid null", [&] { return CvnGNewGrid(inst, nullptr); }, CVNG_NULL_ARGUMENT,
         "Argument NULL (2) byl předán do [CvnGNewGrid]"},
        {"context null", [&] { return CvnGGetAPIContext(g, nullptr); }, CVNG_NULL_ARGUMENT,
         "Argument NULL (2) byl předán do [CvnGGetAPIContext]"},
        {"api instance null", [&] { return CvnGGetAPIInstance(inst, nullptr); }, CVNG_NULL_ARGUMENT,
         "Argument NULL (2) byl předán do [CvnGGetAPIInstance]"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m.messages.clear();
        EXPECT_EQ(c.call(), c.want);
        ASSERT_EQ(m.messages.size(), 1u);
        EXPECT_EQ(m.messages[0].number, c.want);
        EXPECT_EQ(m.messages[0].level, 4);
        EXPECT_EQ(m.messages[0].header, c.text);
        EXPECT_EQ(m.messages[0].text, c.text);
    }
}

TEST_F(GridErrorsTest, CallbackAnsweringNonZeroShowsOneTaskModalErrorBox) {
    BoxRecorder boxes;
    MessageRecorder m;
    m.answer = 1;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    EXPECT_EQ(CvnGDisconnect(g, 5), CVNG_BAD_FLAGS) << "the code is returned all the same";
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Talvorin Corvane Grid API Error");
    EXPECT_EQ(boxes.boxes[0].text, "Do [CvnGDisconnect] byla předána neplatná volba");
    EXPECT_EQ(boxes.boxes[0].style & 0xF0u, 0x10u) << "error icon";
    EXPECT_EQ(boxes.boxes[0].style & 0x2000u, 0x2000u) << "task-modal";
    EXPECT_EQ(boxes.boxes[0].style & 0xFu, 0u) << "OK only";
}

// Without the seam the box goes to the window system, where the driver sees
// it: the same one box, answered OK.
TEST_F(GridErrorsTest, ErrorBoxReachesTheWindowSystem) {
    MessageRecorder m;
    m.answer = 1;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    driver_->answer_message_box(cvn::winui::IDOK, "Talvorin Corvane Grid API Error");
    EXPECT_EQ(CvnGDisconnect(g, 5), CVNG_BAD_FLAGS);
    ASSERT_EQ(driver_->log().size(), 1u);
    EXPECT_NE(driver_->log()[0].find("Do [CvnGDisconnect] byla předána neplatná volba"), std::string::npos)
        << driver_->log()[0];
    EXPECT_TRUE(driver_->unused().empty());
    driver_.reset();  // the box was expected
}

TEST_F(GridErrorsTest, NoBoxWhenTheCallbackHandlesItOrThereIsNone) {
    BoxRecorder boxes;
    MessageRecorder handled;
    CVNG_HINSTANCE a = start(handled);
    EXPECT_EQ(CvnGDisconnect(new_grid(a), 5), CVNG_BAD_FLAGS);
    EXPECT_EQ(handled.messages.size(), 1u);

    CvnGInitRec rec = handled.init_record();
    rec.message = nullptr;
    CVNG_HINSTANCE b = nullptr;
    ASSERT_EQ(CvnGInit(&rec, &b), 0);
    started_.push_back(b);
    EXPECT_EQ(CvnGDisconnect(new_grid(b), 5), CVNG_BAD_FLAGS);
    EXPECT_EQ(handled.messages.size(), 1u) << "the other instance's callback is not called";
    EXPECT_TRUE(boxes.boxes.empty());
}

// The text's buffers come from the layer's allocator: the loading buffer
// (1), its shrinking (2, which may fail and keep the larger buffer) and the
// formatted text (3). When the text cannot be had the message is "Error",
// and the code is the same.
TEST_F(GridErrorsTest, TextThatCannotBeHadIsError) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    const long before = cvn::sheet::testing::live_blocks();
    struct Case {
        long fail_at;
        const char* text;
    };
    const Case kCases[] = {
        {1, "Error"},
        {2, "Do [CvnGDisconnect] byla předána neplatná volba"},
        {3, "Error"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.fail_at);
        m.messages.clear();
        cvn::sheet::testing::fail_allocation_after(c.fail_at);
        const std::int32_t rc = CvnGDisconnect(g, 9);
        cvn::sheet::testing::fail_allocation_after(0);
        EXPECT_EQ(rc, CVNG_BAD_FLAGS);
        ASSERT_EQ(m.messages.size(), 1u);
        EXPECT_EQ(m.messages[0].text, c.text);
        EXPECT_EQ(m.messages[0].header, c.text);
        EXPECT_EQ(cvn::sheet::testing::live_blocks(), before);
    }
}

}  // namespace
}  // namespace cvn::grid::test
