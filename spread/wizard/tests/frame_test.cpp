// The library's frame: its module and string table, the API instance's
// blocks (strings loaded and shrunk, failures at each call) and the wait
// cursor.
#include <gtest/gtest.h>

#include "api_memory.hpp"
#include "cvn/winui/window.hpp"
#include "wizard_strings.hpp"
#include "wizard_world.hpp"

namespace cvn::wizard::test {
namespace {

// wizard_app() is called first and its result dropped, so that the module is looked up only after
// the application object has been asked for. The title checked further down is the same text as
// string 57344.
TEST(Frame, TheModuleIsFoundByItsFileNameWithItsStrings) {
    (void)wizard_app();
    const winui::Module* m = winui::find_module("cvnwizard.dll");
    ASSERT_NE(m, nullptr);
    struct Case {
        std::uint32_t id;
        const char* text;
    };
    const Case cases[] = {
        {2, "Chyba Corvane"},
        {32, "Tento objekt průvodce je porušen. Vyberte prosím jiný dotaz."},
        {36, "Průvodce (*.wiz)|*.wiz|Všechny soubory (*.*)|*.*||"},
        {38, "(všechny databáze)"},
        {61, "Různé !="},
        {57344, "Průvodce pro získávání dat Corvane"},
        {57347, "Zadejte prosím celé číslo v rozsahu od 1 do 8000."},
    };
    for (const Case& c : cases) EXPECT_EQ(m->string(c.id), c.text) << c.id;
    EXPECT_EQ(wizard_app().title(), "Průvodce pro získávání dat Corvane");
    EXPECT_EQ(wizard_app().help_file(), "CVNRETWZ.HLP");
}

TEST(Frame, LoadsStringsIntoShrunkBlocks) {
    WizardWorld w;
    const ApiMemory mem(w.h);
    char* text = nullptr;
    ASSERT_EQ(mem.load_string(kStrNoApplication, &text).code(), 0);
    EXPECT_STREQ(text, "Musíte určit aplikaci.");
    // The bound counts the closing NUL, and it is a lower one because the world's heap may hold
    // other blocks besides this text.
    EXPECT_EQ(w.heap.live_bytes() >= std::strlen(text) + 1, true);
    mem.release(text);

    char* copy = nullptr;
    // An empty text and a size of zero both succeed with a null pointer, so a status of 0 alone
    // does not promise a block.
    ASSERT_EQ(mem.duplicate("", &copy).code(), 0);
    EXPECT_EQ(copy, nullptr);
    ASSERT_EQ(mem.duplicate("Region", &copy).code(), 0);
    EXPECT_STREQ(copy, "Region");
    mem.release(copy);
    void* block = nullptr;
    ASSERT_EQ(mem.allocate(0, &block).code(), 0);
    EXPECT_EQ(block, nullptr);
}

TEST(Frame, EveryFailingCallLeavesNothing) {
    WizardWorld w;
    const ApiMemory mem(w.h);
    const std::size_t before = w.heap.live_blocks();
    // Each round makes a later heap call fail, until the load succeeds because the failing call
    // lies beyond the last one it makes. The limit below lets rounds 1 to 4 fail; a failure in
    // round 5 stops the test instead of looping on.
    for (std::size_t fail_at = 1;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        w.heap.fail_at(fail_at);
        char* text = nullptr;
        const Status s = mem.load_string(kStrDamagedQuery, &text);
        // Switched off before the checks, so that the release and the next round's setup meet no
        // planned failure.
        w.heap.fail_at(0);
        if (s.ok()) {
            mem.release(text);
            EXPECT_EQ(w.heap.live_blocks(), before);
            break;
        }
        EXPECT_EQ(s.code(), 1130203);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(w.heap.live_blocks(), before);
        ASSERT_LT(fail_at, 5u);
    }
}

TEST(Frame, BlanksAndTheWaitCursor) {
    char text[] = "   Region";
    EXPECT_EQ(count_leading_blanks(text), 3u);
    strip_leading_blanks(text);
    EXPECT_STREQ(text, "Region");
    EXPECT_EQ(count_leading_blanks(""), 0u);

    winui::reset();
    const winui::Hcursor arrow = winui::load_cursor("", "ARROW");
    (void)winui::set_cursor(arrow);
    const winui::Hcursor previous = begin_wait();
    EXPECT_EQ(previous, arrow);
    // Without this check two null handles would pass the comparison that follows.
    EXPECT_NE(winui::get_cursor(), nullptr);
    EXPECT_EQ(winui::get_cursor(), winui::load_cursor("", "APPSTARTING"));
    end_wait(previous);
    EXPECT_EQ(winui::get_cursor(), arrow);
}

}  // namespace
}  // namespace cvn::wizard::test
