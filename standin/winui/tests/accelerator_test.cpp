// Accelerator tables of a library's module and the application's message
// filter that the modal loops of its dialogs ask before the WH_MSGFILTER
// hooks.
#include <gtest/gtest.h>

#include "cvn/winui/driver.hpp"
#include "cvn/winui/framework.hpp"
#include "test_window.hpp"

namespace cvn::winui::test {
namespace {

// The two ids are nonzero because the case table below uses command 0 to mean that nothing is
// translated.
constexpr int kCmdBold = 6;
constexpr int kCmdFind = 7;

// The F entry asks for Ctrl and Shift together, so Ctrl+F can show that a partly matching set of
// modifiers is not enough.
AcceleratorTable keys() {
    return {112, {{'B', FALT, kCmdBold}, {'F', FCONTROL | FSHIFT, kCmdFind}}};
}

class Accelerators : public WinuiTest {
protected:
    // Key state belongs to no window, so a test that ends while a modifier is down would leave it
    // down. Releasing all three here covers that, before the base class tears down its part.
    void TearDown() override {
        for (int vk : {VK_MENU, VK_CONTROL, VK_SHIFT}) set_key_state(vk, false);
        WinuiTest::TearDown();
    }
};

TEST_F(Accelerators, ModuleKeepsTablesByIdAndReplacesOnReAdd) {
    Module& m = *module("ACCEL_TEST.DLL");
    m.add_accelerators(keys());
    ASSERT_NE(m.accelerators(112), nullptr);
    EXPECT_EQ(m.accelerators(112)->entries.size(), 2u);
    EXPECT_EQ(m.accelerators(113), nullptr);
    // Adding id 112 again swaps the whole table instead of merging: the B and F entries go and X
    // with command 9 is the single entry left.
    m.add_accelerators({112, {{'X', 0, 9}}});
    ASSERT_EQ(m.accelerators(112)->entries.size(), 1u);
    EXPECT_EQ(m.accelerators(112)->entries[0].command, 9);
}

TEST_F(Accelerators, TranslateSendsTheCommandOnlyForAnExactKeyAndModifiers) {
    const AcceleratorTable table = keys();
    struct Case {
        const char* what;
        std::uint32_t message;
        int key;
        std::vector<int> held;
        int command;  // 0: not translated
    };
    // WM_SYSKEYDOWN by itself counts as Alt held, so the first row matches FALT with no key set
    // down. An extra modifier spoils the match, as Ctrl does in the fourth row, and so does a
    // missing one, as Shift does for Ctrl+F.
    const Case cases[] = {
        {"Alt+B as the system key", WM_SYSKEYDOWN, 'B', {}, kCmdBold},
        {"Alt+B with Alt held", WM_KEYDOWN, 'B', {VK_MENU}, kCmdBold},
        {"B alone", WM_KEYDOWN, 'B', {}, 0},
        {"Ctrl+Alt+B", WM_SYSKEYDOWN, 'B', {VK_CONTROL}, 0},
        {"Alt+B released", WM_SYSKEYUP, 'B', {}, 0},
        {"Ctrl+Shift+F", WM_KEYDOWN, 'F', {VK_CONTROL, VK_SHIFT}, kCmdFind},
        {"Ctrl+F", WM_KEYDOWN, 'F', {VK_CONTROL}, 0},
        {"Alt+C", WM_SYSKEYDOWN, 'C', {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parent_log().clear();
        // The previous case's modifiers are still down here and must be cleared before this case
        // sets its own.
        for (int vk : {VK_MENU, VK_CONTROL, VK_SHIFT}) set_key_state(vk, false);
        for (int vk : c.held) set_key_state(vk, true);
        const Msg m{parent, c.message, static_cast<WParam>(c.key), 1, 0, {}};
        EXPECT_EQ(translate_accelerator(parent, &table, m), c.command != 0);
        // The parent logs the notification code and then the id. Code 1 marks a command from an
        // accelerator, so Alt+B gives "command 1 #6".
        const std::vector<std::string> want =
            c.command != 0 ? std::vector<std::string>{"command 1 #" + std::to_string(c.command)}
                           : std::vector<std::string>{};
        EXPECT_EQ(parent_log(), want);
    }
    // This message matched in the first case, so a false answer below can come only from the null
    // table or the null window.
    const Msg alt_b{parent, WM_SYSKEYDOWN, 'B', 1, 0, {}};
    EXPECT_FALSE(translate_accelerator(parent, nullptr, alt_b));
    EXPECT_FALSE(translate_accelerator(nullptr, &table, alt_b));
}

// An application whose filter turns the module's accelerators into
// commands of the dialog the message belongs to, and counts what it saw.
class KeyApp : public App {
public:
    KeyApp() : App("ACCEL_FILTER_TEST.DLL", "Keys") {
        module().add_accelerators(keys());
        module().add_dialog({"KEYS",
                             "Keys",
                             WS_CAPTION | DS_MODALFRAME,
                             0,
                             0,
                             120,
                             60,
                             {
                                 {100, "edit", "", WS_TABSTOP | WS_BORDER, 4, 4, 80, 12},
                                 {IDOK, "button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 4, 40, 40, 14},
                                 {IDCANCEL, "button", "Cancel", WS_TABSTOP, 60, 40, 40, 14},
                             }});
    }
    // Returning true tells the modal loop that the message is used up, so the hooks do not get it.
    // Until KeyDlg sets dialog the window passed on is null, for which translate_accelerator
    // answers false, and such messages go on as usual.
    bool process_message_filter(int code, Msg& m) override {
        ++seen;
        if (m.message == WM_SYSKEYDOWN) codes.push_back(code);
        return translate_accelerator(dialog, module().accelerators(112), m);
    }
    Hwnd dialog = nullptr;
    int seen = 0;
    std::vector<int> codes;
};

// The hook is a plain function and can carry no state of its own, so its record lives in a static
// that the test must clear before use.
std::vector<std::string>& hook_keys() {
    static std::vector<std::string> k;
    return k;
}

Hhook g_hook = nullptr;

LResult key_hook(int code, WParam wp, LParam lp) {
    // By the hook contract a negative code is passed on without looking at the message.
    if (code < 0) return call_next_hook(g_hook, code, wp, lp);
    const auto* m = reinterpret_cast<const Msg*>(lp);
    if (m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN)
        hook_keys().push_back(std::to_string(m->wparam));
    // Zero leaves the message to the dialog's loop, so C is recorded here and still handled there.
    return 0;
}

class KeyDlg : public Dialog {
public:
    explicit KeyDlg(KeyApp& app, Hwnd parent) : Dialog(app, "KEYS", parent), app_(app) {
        // The 1 is the notification code that accelerators send. A handler registered for code 0
        // would not hear Alt+B.
        on_command(kCmdBold, 1, [this] { ++bold; });
    }
    int bold = 0;

protected:
    bool on_init_dialog() override {
        // The window does not exist yet in the constructor, so this is where the filter can be
        // given its target.
        app_.dialog = hwnd();
        return Dialog::on_init_dialog();
    }

private:
    KeyApp& app_;
};

TEST_F(Accelerators, ModalLoopAsksTheApplicationFilterBeforeTheHooks) {
    KeyApp app;
    hook_keys().clear();
    g_hook = set_windows_hook(WH_MSGFILTER, &key_hook);
    Driver d;
    // The steps are queued before do_modal, which returns only when the dialog closes. Alt is down
    // just around B, so B arrives as WM_SYSKEYDOWN and C as a plain key.
    d.when("KEYS")
        .focus(100)
        .run([](Hwnd) { set_key_state(VK_MENU, true); })
        .key('B')
        .run([](Hwnd) { set_key_state(VK_MENU, false); })
        .key('C')
        .press(IDOK);
    KeyDlg dlg(app, parent);
    EXPECT_EQ(dlg.do_modal(), IDOK);
    (void)unhook_windows_hook(g_hook);
    // Alt+B became command 6 and never reached the hook; C went on to it.
    EXPECT_EQ(dlg.bold, 1);
    // One entry means one WM_SYSKEYDOWN went through the filter, the B, and that the loop named
    // itself as a dialog box.
    EXPECT_EQ(app.codes, std::vector<int>{MSGF_DIALOGBOX});
    EXPECT_EQ(hook_keys(), std::vector<std::string>{std::to_string('C')});
    // The filter is asked about more than the two letter keys. The exact number is left open.
    EXPECT_GT(app.seen, 2);
    EXPECT_TRUE(d.errors().empty());
}

}  // namespace
}  // namespace cvn::winui::test
