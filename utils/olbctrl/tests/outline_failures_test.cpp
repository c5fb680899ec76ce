// The outline list when things go wrong: server faults during setup, a
// count and a match; allocation failures over an expansion; a control
// without its instance record; a second setup; more controls than the
// table of live controls holds.
#include <gtest/gtest.h>

#include "olb_world.hpp"

namespace cvn::olb::test {
namespace {

namespace ts = cvn::testserver;

constexpr std::uint16_t kMemberQuery = 11603;
constexpr std::uint32_t kServerRefusal = 1051060;

using OutlineFailures = OlbWorld;

ts::Fault refuse(std::uint16_t code) {
    ts::Fault f;
    f.request_code = code;
    f.message = ts::ScriptedMessage{kServerRefusal, 4, "Product", ""};
    return f;
}

TEST_F(OutlineFailures, ServerFaultDuringSetupLeavesAnEmptyList) {
    dialog(LBS_EXTENDEDSEL);
    server().add_fault(refuse(kMemberQuery));
    setup(nullptr);
    EXPECT_EQ(send_message(control, OLB_GETCOUNT), 0);
    EXPECT_EQ(send_message(control, OLB_GETROOTCOUNT), 0);
    EXPECT_TRUE(take_notes().empty());
}

TEST_F(OutlineFailures, ServerFaultDuringACountAnswersMinusOne) {
    dialog(LBS_EXTENDEDSEL);
    setup("Product");
    server().add_fault(refuse(kMemberQuery));
    EXPECT_EQ(send_message(control, OLB_GETMEMBERCOUNT), -1);
    EXPECT_EQ(send_message(control, OLB_GETMEMBERCOUNT), 18);  // asked again next time
}

TEST_F(OutlineFailures, ServerFaultDuringAMatchAnswersItsCode) {
    dialog(LBS_EXTENDEDSEL);
    setup("Product");
    take_notes();
    server().add_fault(refuse(kMemberQuery));
    EXPECT_EQ(send_message(control, OLB_SELECTMATCH, 0, reinterpret_cast<LParam>("Diet")), kServerRefusal);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Product", "Colas", "Dozen"}));
    EXPECT_TRUE(take_notes().empty());
}

// Fails the allocation numbered `fail_at` from the moment it is armed.
std::size_t g_calls = 0;
std::size_t g_fail_at = 0;
bool fail_nth(std::size_t) {
    return ++g_calls == g_fail_at;
}

TEST_F(OutlineFailures, ExpansionWithoutMemoryPostsExpandFailedAndChangesNothing) {
    dialog(LBS_EXTENDEDSEL);
    setup("Product");
    take_notes();
    for (std::size_t n = 1; n <= 12; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        g_calls = 0;
        g_fail_at = n;
        set_alloc_hook(fail_nth);
        press_twice(mark_point(2, 2));  // Dozen's twelve children
        set_alloc_hook(nullptr);
        EXPECT_EQ(take_olb_notes(),
                  (std::vector<Note>{{OLBN_EXPANDFAILED, 1000, reinterpret_cast<LParam>(control)}}));
        EXPECT_EQ(lines(), (std::vector<std::string>{"Product", "Colas", "Dozen"}));
    }
    // With memory the same expansion works: nothing half-built stayed.
    press_twice(mark_point(2, 2));
    EXPECT_EQ(send_message(control, OLB_GETCOUNT), 15);
    // OLB_EXPAND reports the same way.
    press_twice(mark_point(2, 2));
    g_calls = 0;
    g_fail_at = 1;
    set_alloc_hook(fail_nth);
    send_message(control, OLB_EXPAND, 0, 1);  // Colas
    set_alloc_hook(nullptr);
    EXPECT_EQ(take_olb_notes(),
              (std::vector<Note>{{OLBN_EXPANDFAILED, 1000, reinterpret_cast<LParam>(control)}}));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Product", "Colas", "Dozen"}));
}

TEST_F(OutlineFailures, WithoutItsRecordTheControlAnswersAsForNoControl) {
    set_alloc_hook([](std::size_t) { return true; });
    dialog(LBS_EXTENDEDSEL);
    set_alloc_hook(nullptr);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(list, nullptr);
    const std::uint32_t minus_one[] = {OLB_GETCOUNT,      OLB_GETMEMBERCOUNT, OLB_GETSELCOUNT,
                                       OLB_GETSELNAMES,   OLB_GETSELHANDLES,  OLB_GETOUTLINE,
                                       OLB_GETSELECTIONS, OLB_GETROOTCOUNT};
    for (std::uint32_t m : minus_one) EXPECT_EQ(send_message(control, m), -1) << m;
    for (std::uint32_t m = OLB_SETUP; m <= OLB_EXPAND; ++m) {
        if (std::find(std::begin(minus_one), std::end(minus_one), m) != std::end(minus_one)) continue;
        EXPECT_EQ(send_message(control, m), 0) << m;
    }
}

TEST_F(OutlineFailures, SecondSetupStartsOver) {
    dialog(LBS_EXTENDEDSEL);
    setup("Product");
    press(text_point(1));
    press_twice(mark_point(2, 2));
    CVN_HOUTLINE first = nullptr;
    send_message(control, OLB_GETOUTLINE, 0, reinterpret_cast<LParam>(&first));
    setup("Market", 0, 0, nullptr, 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Market", "East", "West"}));
    EXPECT_EQ(send_message(control, OLB_GETSELCOUNT), 0);
    EXPECT_TRUE(selected_names().empty());
    pump_messages();  // every line drawn from the new items (ASan sees any old one)
    EXPECT_NE(dump(control).find("\"West\""), std::string::npos);
}

TEST_F(OutlineFailures, ControlsBeyondTheTableAreReleasedToo) {
    dialog(LBS_EXTENDEDSEL);
    setup("Product");
    std::vector<Hwnd> more;
    for (int i = 0; i < 52; ++i) {
        const Hwnd c =
            create_window(CVN_OUTLIST_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, dlg, 2000 + i);
        ASSERT_NE(c, nullptr);
        more.push_back(c);
    }
    EXPECT_EQ(state().live.size(), kMaxControls);
    // The last one was never entered in the table; set up, it owns an outline.
    CvnOlbSetup rec{ctx, h, "Year", 0, 0, nullptr, 1, 1};
    send_message(more.back(), OLB_SETUP, 0, reinterpret_cast<LParam>(&rec));
    EXPECT_EQ(send_message(more.back(), OLB_GETCOUNT), 3);
    for (Hwnd c : more) destroy_window(c);
    EXPECT_EQ(state().live.size(), 1u);  // the dialog's control
    // Leak checking at exit shows that the untabled control released its outline.
}

}  // namespace
}  // namespace cvn::olb::test
