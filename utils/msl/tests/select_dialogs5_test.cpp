// Dialogs 103 and 105 run from mslDisplayDialog with version 5 against the
// test server's sample database (Time with its dynamic-time-series
// members), scripted with a Driver.
#include <gtest/gtest.h>

#include <functional>

#include "cvn/test/test_session.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"
#include "cvnoutlist.h"
#include "handle_registry.hpp"
#include "msl_app.hpp"
#include "msl_dialogs.hpp"
#include "msl_server_world.hpp"
#include "rule_list_box.hpp"
#include "select_dialog_steps.hpp"
#include "select_dialogs5.hpp"

namespace cvn::msl::test {
namespace {

namespace ts = cvn::testserver;

// Opens the member selection dialog through mslDisplayDialog, captures it as text as soon as it is
// set up, cancels it, and compares the whole text with a stored dump. Which template appears
// depends on the selection object: 103 as the fixture creates it, 105 once mslSetMultipleSelect
// has been called with 0. The fixture prepares the parent window, the login and the selection
// object in that order, because the selection is made from the login's context. A test queues its
// Driver script before calling display(), which returns only after the dialog has closed.
class SelectDialogs5 : public ::testing::Test {
protected:
    SelectDialogs5() {
        ui::reset();
        cvn::w32::clear_requests();
        parent = ui::create_window(ui::kStaticClass, "Sešit", ui::WS_VISIBLE, 0, 0, 800, 600, nullptr, 0);
        ctx = w.login();
        m = w.selection(ctx);
    }
    // Key states are released and the windows reset in the body, which runs before w is destroyed.
    ~SelectDialogs5() override {
        for (int vk : {ui::VK_MENU, ui::VK_CONTROL, ui::VK_SHIFT}) ui::set_key_state(vk, false);
        ui::reset();
    }

    // Two results are kept apart: the call's own return code must be 0, while the button that
    // closed the dialog is returned to the test. A null h means the fixture's own selection m.
    std::int32_t display(MSL_HANDLE h = nullptr) {
        // 99 is no button id used here, so a call that never writes its result cannot pass for
        // IDCANCEL.
        std::int32_t result = 99;
        EXPECT_EQ(mslDisplayDialog(h != nullptr ? h : m, parent, 5, &result), 0);
        return result;
    }

    // Declared first, so it is built before the other members and destroyed after them; ctx and m
    // come from it.
    MslServerWorld w;
    ui::Hwnd parent = nullptr;
    CVN_HCTX ctx = nullptr;
    MSL_HANDLE m = nullptr;
};

// Dialog 103 after its deferred setup with the defaults: Time (with
// dynamic-time-series members, so 1045 is on), member names: Find on,
// suppress shared off; the rule list empty, so its buttons and Preview
// off; the layout checks off outside spreadsheet mode.
constexpr std::string_view kSetup103 = R"dump(dialog #0 "Výběr členů Corvane" template=103
  static #1080 "Členo&vé"
  CvnOutlineListbox #1000 ""
    listbox #1 "" [focus] items=2 sel=[] caret=-1 top=0
        "" drawn: <OLB_BMP_MINUS> "Time    (1)"
        "" drawn: <OLB_BMP_PLUS> "Year    (4)"
  static #1016 "0 vybráno, 18 celkem"
  static #1032 "Dimen&ze:"
  combobox #1001 "Time" items=5 sel=0
      "Time"
      "Accounts"
      "Region"
      "Item"
      "Version"
  button #1082 "Metod&a zobrazení"
  button #1042 "Podle jména člena" [x]
  button #1043 "Podle jména generace" [ ]
  button #1044 "Podle jména úrovně" [ ]
  button #1045 "Podle dynamických časových řad" [ ]
  button #1005 "&Přidat -->" [disabled]
  button #1033 "&Hledat..."
  button #9 "Rozbalit následník&y" [disabled]
  button #8 "S&mazat" [disabled]
  button #10 "&Informace o členu..." [disabled]
  static #1037 "P&ravidla:"
  listbox #1010 "" items=0 sel=[] caret=-1 top=0
  static #1050 "Poznámka: Pomocí pravého tlačítka myši můžete použít rozšířená pravidla pro výběr."
  button #7 "Posunout polož&ku nahoru" [disabled]
  button #1006 "Ode&brat položku" [disabled]
  button #1083 "Posunout položku &dolů" [disabled]
  button #1015 "Odebrat vš&e" [disabled]
  button #1048 "Volby výst&upu"
  button #1008 "Použít aliasy" [ ]
  combobox #1018 "Default" items=2 sel=0
      "Default"
      "LongNames"
  button #1035 "Potlačit sdílené členy" [disabled] [ ]
  button #1081 "Umístit na list pod sebe" [disabled] [ ]
  button #1084 "Vložit seznam před aktivní buňku" [disabled] [ ]
  button #1 "OK" [default]
  button #2 "Zrušit"
  button #3 "&Otevřít..."
  button #4 "Uloži&t..."
  button #1034 "Náh&led..." [disabled]
  button #1079 "&Nápověda"
)dump";

// Dialog 105 after its setup: generation and level modes off, Latest
// off in member-name mode, Expand off until a selection is reported.
constexpr std::string_view kSetup105 = R"dump(dialog #0 "Výběr členů Corvane" template=105
  static #-1 "&Výběr členů (počet synovských členů)"
  CvnOutlineListbox #1000 ""
    listbox #1 "" [focus] items=2 sel=[] caret=-1 top=0
        "" drawn: <OLB_BMP_MINUS> "Time    (1)"
        "" drawn: <OLB_BMP_PLUS> "Year    (4)"
  static #1016 "0 vybráno, 18 celkem"
  static #-1 "&Dimenze:"
  combobox #1001 "Time" items=5 sel=0
      "Time"
      "Accounts"
      "Region"
      "Item"
      "Version"
  button #1033 "&Hledat..."
  button #1080 "Rozbalit následník&y" [disabled]
  button #1034 "&Poslední..." [disabled]
  button #1020 "&Informace o členu..." [disabled]
  button #-1 "Metod&a zobrazení"
  button #1002 "Podle jména člena" [x]
  button #1003 "Podle jména generace" [disabled] [ ]
  button #1004 "Podle jména úrovně" [disabled] [ ]
  button #1009 "Podle dynamických časových řad" [ ]
  button #1008 "P&oužít aliasy" [ ]
  combobox #1018 "Default" items=2 sel=0
      "Default"
      "LongNames"
  button #1 "OK" [default]
  button #2 "Zrušit"
  button #1079 "&Nápověda"
)dump";

TEST_F(SelectDialogs5, Setup103) {
    ui::Driver d;
    std::string dump;
    // The capture precedes the Cancel press, so the dump shows the dialog as set up and untouched
    // by any step.
    d.when("103").capture(&dump).press(ui::IDCANCEL);
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty());
    // An exact comparison: a changed caption, control order, check mark or enabled state fails the
    // test. The raw string starts right after its opening parenthesis and ends with a line break,
    // just as the dump does.
    EXPECT_EQ(dump, kSetup103);
}

// The switch to single selection has to happen before display(), since the template is chosen when
// the dialog opens. The script waits for 105 only, so with another template the dump would stay
// empty and the comparison would fail.
TEST_F(SelectDialogs5, Setup105) {
    (void)mslSetMultipleSelect(m, 0);
    ui::Driver d;
    std::string dump;
    d.when("105").capture(&dump).press(ui::IDCANCEL);
    // Cancel was the only button pressed, so its id must come back through the result parameter.
    EXPECT_EQ(display(), ui::IDCANCEL);
    EXPECT_TRUE(d.errors().empty());
    EXPECT_EQ(dump, kSetup105);
}

}  // namespace
}  // namespace cvn::msl::test
