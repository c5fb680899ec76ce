// Whole wizard runs through CvnDataWizard against the test server, the
// user scripted with the dialog Driver: the page loop by every button,
// runs that cannot start, the F1 help key, the open lock, step 1's model
// and step 5's saving.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cvn/w32/shell.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/framework.hpp"
#include "cvn/winui/window.hpp"
#include "cvnwizard.h"
#include "query_location.hpp"
#include "report_script.hpp"
#include "wizard_app.hpp"
#include "wizard_page.hpp"
#include "wizard_world.hpp"

namespace cvn::wizard::test {
namespace {

using namespace cvn::winui;

constexpr std::uint32_t kQueryObject = 0x10000;
constexpr std::uint32_t kScriptObject = 4;
// The request codes under which the test server logs and refuses work: count() tallies requests by
// them, and a Fault carrying one refuses a request of that kind.
constexpr std::uint16_t kDimensionInfo = 11031;
constexpr std::uint16_t kPut = 11303;
constexpr std::uint16_t kUnlock = 11305;
// Both the scripted answers and questions() use this text, and questions() compares the whole
// text, so any change of wording in the wizard has to be repeated here.
constexpr const char* kSaveQuestion = "Chcete uložit tento dotaz?";

using Names = std::vector<std::string>;

// Ends the page as its disabled button would: the page result set directly.
void close_with(DialogScript& s, std::int32_t result) {
    // The same IDOK ends the dialog for every result, so what the page loop acts on is
    // page_result; it has to be set before the dialog ends.
    s.run([result](Hwnd dlg) {
        wizard().page_result = result;
        (void)end_dialog(dlg, IDOK);
    });
}

// One test server, one script buffer and one output record per test. A test first scripts a
// Driver, then calls run(), then compares the dialogs opened, the boxes shown, the output record
// and the server's objects with what it expects.
class WizardRun : public ::testing::Test {
protected:
    // Destination starts at 5, a value none of these tests expects from a finished run (they
    // expect 16, 32 or 48), so an unwritten record can be told from a written one.
    WizardRun() : w(true), buffer(65000, '\0'), out{buffer.data(), 65000, 5} {
        reset();
        // The help requests are kept outside the fixture; without this a test that indexes them
        // from 0 could read those of an earlier test.
        cvn::w32::clear_requests();
    }

    // The log is cleared first so that opened() sees this run alone. The buffer and destination
    // are not reset here: a test that runs several times and checks them afterwards has to refill
    // them itself.
    std::int32_t run(const void* query = nullptr, void* state = nullptr, MemoryFile* file = nullptr) {
        clear_ui_log();
        return CvnDataWizard(w.ctx, nullptr, query, nullptr, state, 0, &out, file);
    }
    // The dialogs the last run opened, in order.
    static Names opened(const Driver&) {
        Names out;
        // A message box is logged as an opened dialog too and is left out here, since questions()
        // and message_boxes() cover those. A line "open 1201" becomes "1201".
        for (const std::string& line : ui_log())
            if (line.rfind("open ", 0) == 0 && line != "open MessageBox") out.push_back(line.substr(5));
        return out;
    }
    static std::size_t questions(const Driver& d) {
        return static_cast<std::size_t>(
            std::count_if(d.message_boxes().begin(), d.message_boxes().end(),
                          [](const Driver::BoxShown& b) { return b.text == kSaveQuestion; }));
    }
    void plant(const char* name) { w.plant_query(name, fixture("v4_full")); }
    std::optional<cvn::testserver::StoredObject> object(std::uint32_t type, const char* name) {
        // The object is copied out, so the result is a snapshot: a test that wants to see a later
        // change, such as a lock given back, has to call this again after the run.
        auto m = w.server_->model();
        if (auto* o = m->find_object(type, "Acme", "Plan", name)) return *o;
        return std::nullopt;
    }
    // Counts since the request log was last cleared, so tests that compare it in a loop clear the
    // log at the start of each case.
    std::size_t count(std::uint16_t code) const { return w.server_->requests(code).size(); }
    // Looking at the first character is enough because the buffer is filled with zeros beforehand,
    // so any text written at its start shows there.
    bool untouched() const { return buffer[0] == '\0' && out.destination == 5; }

    // Step 1 opens the planted query `name` through "Otevřít..." (lock
    // option as given) and goes on.
    static void open_on_step_1(Driver& d, const char* name, bool lock = true) {
        // This only queues the script for dialog 1209; the dialog itself is opened by button 705
        // on step 1. Scripts for the same dialog are used up in the order they were queued, so
        // with two openings the calls must come in the user's order, and before a later save
        // dialog, which is 1209 as well.
        d.when("1209").set_text(301, name).check(1064, lock).press(IDOK);
    }

    WizardWorld w;
    std::vector<char> buffer;
    // Declared after the buffer because it is initialised with the buffer's address, and members
    // are initialised in the order of their declaration.
    CslWizardOutput out;
};

TEST_F(WizardRun, EveryPageByEveryButton) {
    const Names pages = {"1201", "1202", "1206", "1207", "1208"};
    struct Case {
        int page;  // 1 to 5
        std::int32_t button;
        int then;  // the page shown next (cancelled there), 0 for none
        std::int32_t result;
        bool question;  // the finish check asks (answered No)
    };
    // Read {3, kPageBack, 2, 1, false} as: Back on page 3 shows page 2, which is cancelled, so the
    // run returns 1 without a question. The two disabled buttons have results as well: Back on
    // page 1 leads on to page 2, and Next on page 5 finishes with the question, while Finish on
    // page 5 asks nothing.
    const Case cases[] = {
        {1, kPageCancel, 0, 1, false}, {1, kPageFinish, 0, 0, true},  {1, kPageBack, 2, 1, false},
        {1, kPageNext, 2, 1, false},   {2, kPageCancel, 0, 1, false}, {2, kPageFinish, 0, 0, true},
        {2, kPageBack, 1, 1, false},   {2, kPageNext, 3, 1, false},   {3, kPageCancel, 0, 1, false},
        {3, kPageFinish, 0, 0, true},  {3, kPageBack, 2, 1, false},   {3, kPageNext, 4, 1, false},
        {4, kPageCancel, 0, 1, false}, {4, kPageFinish, 0, 0, true},  {4, kPageBack, 3, 1, false},
        {4, kPageNext, 5, 1, false},   {5, kPageCancel, 0, 1, false}, {5, kPageFinish, 0, 0, false},
        {5, kPageBack, 4, 1, false},   {5, kPageNext, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + " by " + std::to_string(c.button));
        std::fill(buffer.begin(), buffer.end(), '\0');
        out.destination = 5;
        Driver d;
        // Walks to the page under test by Next; for page 3 this scripts pages 1 and 2, and for
        // page 1 nothing.
        for (int p = 1; p < c.page; ++p) d.when(pages[p - 1]).press(kNextButton);
        DialogScript& s = d.when(pages[c.page - 1]);
        // These two buttons cannot be pressed by a user, so the test checks that they are disabled
        // and then feeds their result to the page loop through close_with().
        const bool disabled =
            (c.page == 1 && c.button == kPageBack) || (c.page == 5 && c.button == kPageNext);
        if (disabled) {
            // The page results double as control ids, which is why the same number finds the
            // button here and is passed as the result below.
            const int id = c.button;
            s.run([id](Hwnd dlg) { EXPECT_FALSE(is_window_enabled(find_dialog_control(dlg, id))); });
            close_with(s, c.button);
        } else {
            s.press(c.button);
        }
        // Going back opens a page a second time, so this may be the second script for it: Back on
        // page 3 uses page 2's first script for Next and this one for Cancel, and the expected
        // list is 1201, 1202, 1206, 1202.
        if (c.then != 0) d.when(pages[c.then - 1]).press(IDCANCEL);
        if (c.question) d.answer_message_box(IDNO, kSaveQuestion);

        EXPECT_EQ(run(), c.result);
        Names want(pages.begin(), pages.begin() + c.page);
        if (c.then != 0) want.push_back(pages[c.then - 1]);
        EXPECT_EQ(opened(d), want);
        EXPECT_EQ(questions(d), c.question ? 1u : 0u);
        // A script left over would mean that a page or a question expected here never appeared.
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty());
        if (c.result == 0) {
            // No destination was picked on step 5 in these runs, so a finished one reports 16,
            // whichever page it was finished on.
            EXPECT_EQ(out.destination, 16);
            EXPECT_NE(std::string(buffer.data()).find("<COLUMN(\"Time\")"), std::string::npos)
                << buffer.data();
        } else {
            EXPECT_TRUE(untouched());
        }
    }
    // Each of the runs above registers the class anew, which works only if the one before has
    // unregistered it; this covers the last.
    EXPECT_FALSE(class_registered(kPanelClass));
}

TEST_F(WizardRun, YesToTheFinishQuestionShowsStep5Again) {
    Driver d;
    d.when("1201").press(kNextButton);
    d.when("1202").press(kFinishButton);
    // Yes leads straight from the layout page to step 5, past 1206 and 1207. Option 210 checked
    // there makes the destination 48 instead of the 16 of an untouched step 5.
    d.answer_message_box(IDYES, kSaveQuestion);
    d.when("1208").check(210).press(kFinishButton);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(opened(d), (Names{"1201", "1202", "1208"}));
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(out.destination, 48);
}

TEST_F(WizardRun, YesOnTheFinishPageKeepsStep5Open) {
    // An opened query not saved again asks at Finish on step 5; Yes keeps
    // the page open for "Uložit...", No then finishes.
    plant("q1");
    Driver d;
    // Choice 205 is the opening of a stored query; button 705 then opens dialog 1209, whose script
    // is queued on the next line.
    d.when("1201").check(205).press(705).press(kNextButton);
    open_on_step_1(d, "q1");
    d.when("1202").press(kNextButton);
    d.when("1206").pick(608, 0).press(kNextButton);
    d.when("1207").press(kNextButton);
    bool still_open = false;
    // All of this is one script for one showing of the page. If Yes closed the page, the middle
    // step would not run on it and still_open would stay false; the second Finish then meets the
    // second answer, No.
    d.when("1208").check(210).press(kFinishButton).run([&](Hwnd) { still_open = true; }).press(kFinishButton);
    d.answer_message_box(IDYES, kSaveQuestion);
    d.answer_message_box(IDNO, kSaveQuestion);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(still_open);
    EXPECT_EQ(questions(d), 2u);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(out.destination, 48);
}

TEST_F(WizardRun, EveryPageIsCentredOnTheScreen) {
    const Names pages = {"1201", "1202", "1206", "1207", "1208"};
    Driver d;
    std::vector<Rect> rects;
    for (const std::string& p : pages) {
        // The rectangle has to be taken while the page is up, as its window is gone once the run
        // returns.
        DialogScript& s = d.when(p).run([&](Hwnd dlg) { rects.push_back(window_rect(dlg)); });
        if (p == "1208")
            s.press(IDCANCEL);
        else
            s.press(kNextButton);
    }
    EXPECT_EQ(run(), 1);
    // Stops the test here on a mismatch, since the loop below indexes the page names by the
    // rectangles.
    ASSERT_EQ(rects.size(), pages.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        SCOPED_TRACE(pages[i]);
        const Rect& r = rects[i];
        EXPECT_GT(r.width(), 0);
        // Halves are cut to whole pixels, so an odd difference such as 5 puts the page at 2, not
        // 3.
        EXPECT_EQ(r.left, (kScreen.width() - r.width()) / 2);
        EXPECT_EQ(r.top, (kScreen.height() - r.height()) / 2);
    }
}

TEST_F(WizardRun, RunsThatCannotStart) {
    // The Panel class held by someone else: strings 1 and 2, result 1.
    {
        // Registered before the run, so that the wizard's own registration of the same class name
        // is the one that fails.
        ClassInfo other{kPanelClass, &def_window_proc, 0, 0};
        ASSERT_TRUE(register_class(other));
        Driver d;
        d.answer_message_box(IDOK, "Panel");
        EXPECT_EQ(run(), 1);
        ASSERT_EQ(d.message_boxes().size(), 1u);
        EXPECT_EQ(d.message_boxes()[0].text, "Chyba registrace třídy WNDCLASS pro ovládací prvek Panel");
        EXPECT_EQ(d.message_boxes()[0].caption, "Chyba Corvane");
        EXPECT_EQ(d.message_boxes()[0].type & MB_ICONMASK, MB_ICONERROR);
        EXPECT_TRUE(opened(d).empty());
        // Succeeds only if the failed run has left the other holder's class registered, and it
        // frees the name for the runs that follow.
        EXPECT_TRUE(unregister_class(kPanelClass));
        EXPECT_TRUE(untouched());
    }
    // The outline cannot be read: mslCreate's failure is the result, and
    // the next run starts normally.
    {
        cvn::testserver::Fault f;
        f.message = cvn::testserver::ScriptedMessage{1051002, 4, "", ""};
        w.server_->add_fault(f);
        Driver d;
        const std::int32_t rc = run();
        // Neither 0, a finished run, nor 1, a cancelled one: the caller gets the code of the
        // failure itself.
        EXPECT_NE(rc, 0);
        EXPECT_NE(rc, 1);
        EXPECT_TRUE(opened(d).empty());
        EXPECT_FALSE(class_registered(kPanelClass));
        // The same Driver takes a new script after the failed run, and run() clears the log, so
        // the list checked below holds the second run's page alone. No class or running state may
        // be left over for it to stumble on.
        d.when("1201").press(IDCANCEL);
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(opened(d), Names{"1201"});
    }
    // A context that is logged out: 1, no message.
    {
        // This block comes last because it logs out the fixture's own context, with which no
        // further run could start.
        Driver d;
        ASSERT_EQ(CvnLogout(w.ctx), 0);
        EXPECT_EQ(run(), 1);
        EXPECT_TRUE(d.message_boxes().empty());
        EXPECT_TRUE(opened(d).empty());
        EXPECT_FALSE(class_registered(kPanelClass));
        EXPECT_TRUE(untouched());
    }
}

TEST_F(WizardRun, ACallDuringARunAnswers1) {
    Driver d;
    std::int32_t nested = -1;
    CslWizardOutput other{nullptr, 0, 7};
    d.when("1201")
        .run([&](Hwnd) {
            // Calls the entry point directly, because run() would clear the log of the outer run
            // and pass the outer output record. The nested call gives 1 without opening a page,
            // leaves the 7 in its record, and the outer page carries on to its own Cancel.
            nested = CvnDataWizard(w.ctx, nullptr, nullptr, nullptr, nullptr, 0, &other, nullptr);
        })
        .press(IDCANCEL);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(other.destination, 7);
    EXPECT_EQ(opened(d), Names{"1201"});
}

// Records the key-down messages a control gets.
class KeySpy : public Wnd {
public:
    std::vector<WParam> keys;

protected:
    LResult window_proc(std::uint32_t msg, WParam wp, LParam lp) override {
        if (msg == WM_KEYDOWN) keys.push_back(wp);
        // The message still goes on to the control, so the spy does not change how the page
        // behaves.
        return Wnd::window_proc(msg, wp, lp);
    }
};

TEST_F(WizardRun, F1AsksForTheHelpOfEachPage) {
    const Names pages = {"1201", "1202", "1206", "1207", "1208"};
    Driver d;
    std::vector<std::unique_ptr<KeySpy>> spies;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Each spy is allocated separately so that its address stays the same while the vector
        // grows; the scripted steps keep that address until the run is over.
        spies.push_back(std::make_unique<KeySpy>());
        KeySpy* spy = spies.back().get();
        // The order matters: the focus must be on the button before the spy attaches to whatever
        // has it, and the spy lets go before the button press closes the page and destroys the
        // control.
        d.when(pages[i])
            .focus(IDCANCEL)
            .run([=](Hwnd) { EXPECT_TRUE(spy->subclass(get_focus())); })
            .key(VK_F1)
            .run([spy](Hwnd) { (void)spy->unsubclass(); })
            .press(i + 1 < pages.size() ? kNextButton : kFinishButton);
    }
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(d.unused().empty());
    const auto help = cvn::w32::help_requests();
    ASSERT_EQ(help.size(), 5u);
    for (std::size_t i = 0; i < help.size(); ++i) {
        EXPECT_EQ(help[i].file, "CVNRETWZ.HLP");
        EXPECT_EQ(help[i].command, cvn::w32::HelpCommand::Context);
        // The context numbers follow the page order: 60003 for the first page up to 60007 for the
        // fifth.
        EXPECT_EQ(help[i].data, 60003u + i);
        // The filter has to take the key before it is dispatched; if it merely noticed F1 and let
        // it through, the control would have recorded it.
        EXPECT_TRUE(spies[i]->keys.empty()) << "the control saw F1 on page " << i + 1;
    }
    // After the run F1 is nobody's.
    cvn::w32::clear_requests();
    // The wizard's message filter must be unhooked when the run ends, or F1 in the calling program
    // would still ask for wizard help.
    Msg m;
    m.message = WM_KEYDOWN;
    m.wparam = VK_F1;
    EXPECT_FALSE(call_msg_filter(m, MSGF_DIALOGBOX));
    EXPECT_TRUE(cvn::w32::help_requests().empty());
}

// An older message filter: the codes that reach it.
std::vector<int>& codes_seen() {
    // A hook is a plain function without captured state, so the codes it sees have to be kept in
    // static storage.
    static std::vector<int> codes;
    return codes;
}
LResult older_filter(int code, WParam, LParam) {
    codes_seen().push_back(code);
    // Zero means the message was not taken, so it goes on to its window as usual.
    return 0;
}

TEST_F(WizardRun, NegativeFilterCodesGoToTheNextHook) {
    codes_seen().clear();
    // Installed before the run, so the wizard's own hook, added later, comes ahead of it in the
    // chain and this one hears only what the wizard passes on.
    const Hhook older = set_windows_hook(WH_MSGFILTER, &older_filter);
    ASSERT_NE(older, nullptr);
    bool used = true;
    Driver d;
    d.when("1201")
        .run([&](Hwnd dlg) {
            Msg m;
            m.hwnd = dlg;
            m.message = WM_KEYDOWN;
            m.wparam = VK_F1;
            // Cleared again at this point because the page's own message loop may already have
            // sent codes through the chain; the first code seen from here on is then that of the
            // call below.
            codes_seen().clear();
            // By the hook convention a negative code must be handed to the next hook unprocessed.
            // F1 with the code -1 therefore asks for no help, though the same key with a dialog
            // box code would.
            used = call_msg_filter(m, -1);
        })
        .press(IDCANCEL);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(unhook_windows_hook(older));
    EXPECT_FALSE(used);
    ASSERT_FALSE(codes_seen().empty());
    EXPECT_EQ(codes_seen().front(), -1);
    EXPECT_TRUE(cvn::w32::help_requests().empty());
}

TEST_F(WizardRun, TheHelpButtonAsksForThePageHelp) {
    Driver d;
    // Help leaves the page open, so the same script can go on to Next. The numbers asked for are
    // the same as those of F1 on these pages.
    d.when("1201").press(kHelpButton).press(kNextButton);
    d.when("1202").press(kHelpButton).press(IDCANCEL);
    EXPECT_EQ(run(), 1);
    const auto help = cvn::w32::help_requests();
    ASSERT_EQ(help.size(), 2u);
    EXPECT_EQ(help[0].data, 60003u);
    EXPECT_EQ(help[1].data, 60004u);
}

TEST_F(WizardRun, TheOpenLockIsGivenBackUnlessSavedBackToItsObject) {
    struct Case {
        const char* name;
        const char* save_as;  // nullptr: finish on step 1
        bool local;           // saved into the local store
        std::size_t unlocks;
    };
    // Opening q1 with the lock makes one lock to give back. Saving over q1 releases it in the same
    // step, so no unlock request is expected; saving as q9 leaves q1 locked and needs one. The
    // local q1 has the same names but is another object, so comparing names alone would wrongly
    // expect 0.
    const Case cases[] = {
        {"opened and finished", nullptr, false, 1},
        {"saved back to it", "q1", false, 0},
        {"saved elsewhere", "q9", false, 1},
        {"saved under its names in the local store", "q1", true, 1},
    };
    plant("q1");
    {
        // The local store needs an application and a database of the same names, or the save
        // dialog could not offer them in the last case.
        CVN_HCTX local = nullptr;
        ASSERT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &local), 0);
        ASSERT_EQ(CvnCreateApplication(local, "Acme"), 0);
        ASSERT_EQ(CvnCreateDatabase(local, "Acme", "Plan", 0), 0);
        ASSERT_EQ(CvnDeleteLocalContext(local), 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.server_->clear_request_log();
        Driver d;
        // The script is held by reference and extended after others have been queued, so step 1's
        // final button can be chosen per case.
        auto& start = d.when("1201").check(205).press(705);
        open_on_step_1(d, "q1");
        if (c.save_as == nullptr) {
            start.press(kFinishButton);
        } else {
            start.press(kNextButton);
            d.when("1202").press(kNextButton);
            // The stored top rows order by data column 3, beyond the one
            // data column of its East: the user picks the first.
            d.when("1206").pick(608, 0).press(kNextButton);
            d.when("1207").press(kNextButton);
            // Button 109 opens the save dialog. That is 1209 again, so its script is the second
            // one queued for that id, after the one that opened q1.
            d.when("1208").press(109).press(kFinishButton);
            auto& save = d.when("1209");
            // The local store's Acme with its database Plan.
            if (c.local) save.check(202).pick(602, 1);
            save.set_text(301, c.save_as).press(IDOK);
        }
        EXPECT_EQ(run(), 0);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_EQ(questions(d), 0u);
        EXPECT_EQ(count(kUnlock), c.unlocks);
        EXPECT_EQ(object(kQueryObject, "q1")->locked_by, "");
        if (c.save_as != nullptr) {
            ASSERT_TRUE(object(kQueryObject, c.save_as).has_value());
            EXPECT_EQ(object(kQueryObject, c.save_as)->locked_by, "");
        }
        if (c.local) {
            // The query went into the local store, not over the server's.
            CVN_HCTX local = nullptr;
            ASSERT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &local), 0);
            CvnObjectInfo* info = nullptr;
            // Success here shows that the query exists in the local store; the unlock count above
            // shows that the wizard did not take it for the server's q1.
            EXPECT_EQ(CvnGetObjectInfo(local, kQueryObject, "Acme", "Plan", c.save_as, &info), 0);
            if (info != nullptr) EXPECT_EQ(CvnFree(w.h, info), 0);
            EXPECT_EQ(CvnDeleteLocalContext(local), 0);
        }
    }
}

TEST_F(WizardRun, Step1PlacesTheDimensionsAndBuildsThemAgainAfterBack) {
    struct Case {
        const char* name;
        bool untagged;
        Names page, column, row;
    };
    // With the tags, Time goes to the columns and Accounts to the rows, and the rest stay in the
    // page area. Without them, Item and Version take those places and the first three stay in the
    // page area.
    const Case cases[] = {
        {"tags 3 and 1", false, {"Region", "Item", "Version"}, {"Time"}, {"Accounts"}},
        {"no tags", true, {"Time", "Accounts", "Region"}, {"Item"}, {"Version"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tags are removed from the server's outline and not put back, so the untagged case
        // has to be the last.
        if (c.untagged) {
            auto m = w.server_->model();
            for (cvn::testserver::Dimension& dim : m->find_database("Acme", "Plan")->dimensions)
                std::erase_if(dim.attributes,
                              [](const std::string& a) { return a == "time" || a == "accounts"; });
        }
        w.server_->clear_request_log();
        Names page, column, row;
        // A value that the outline does not have, so the 0 expected below can only come from the
        // step that reads it.
        std::size_t dims_on_step_1 = 99;
        Driver d;
        // Scripts the whole path: step 1, layout, Back to step 1, then layout again. The areas are
        // read on the second visit, where leftovers of the first would show as doubled dimensions.
        d.when("1201").press(kNextButton);
        d.when("1202").press(kBackButton);
        d.when("1201").run([&](Hwnd) { dims_on_step_1 = wizard().model.all_dims.size(); }).press(kNextButton);
        d.when("1202")
            .run([&](Hwnd) {
                const QueryModel& m = wizard().model;
                page = item_texts(m.page);
                column = item_texts(m.column);
                row = item_texts(m.row);
                // A query newly built on step 1 counts as unsaved, which is what makes Finish ask
                // on the layout page.
                EXPECT_EQ(m.dirty, 1);
            })
            .press(IDCANCEL);
        EXPECT_EQ(run(), 1);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_EQ(dims_on_step_1, 0u) << "step 1 empties the model";
        // Two passes through Next on step 1, two readings of the outline: nothing is kept from the
        // first.
        EXPECT_EQ(count(kDimensionInfo), 2u);
        EXPECT_EQ(page, c.page);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(row, c.row);
    }
}

TEST_F(WizardRun, Step1OpenWithoutAQueryAndACancelledOpenDialog) {
    plant("q1");
    Driver d;
    std::string name_after_cancel, shown_after_cancel;
    // One script for one showing of step 1: the refused Next and both visits to the open dialog
    // must leave the page open. The two 1209 scripts queued below serve the two presses of 705 in
    // order, first choosing q1, then cancelling.
    d.when("1201")
        .check(205)
        .press(kNextButton)  // no query chosen: string 30
        .press(705)          // q1 chosen
        .press(705)          // cancelled: the location is q1 again
        .run([&](Hwnd dlg) {
            const QueryLocation& loc = wizard().model.location;
            name_after_cancel = field_text(loc.name, sizeof loc.name);
            shown_after_cancel = get_dlg_item_text(dlg, 302);
        })
        .press(IDCANCEL);
    d.answer_message_box(IDOK, "Musíte dotaz pojmenovat.");
    open_on_step_1(d, "q1");
    d.when("1209").press(IDCANCEL);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(d.unused().empty());
    ASSERT_FALSE(d.message_boxes().empty());
    EXPECT_EQ(d.message_boxes()[0].caption, "Chyba Corvane");
    EXPECT_EQ(d.message_boxes()[0].type & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_EQ(name_after_cancel, "q1");
    // Field 302 stays empty although the location holds q1, in contrast to a query offered by the
    // caller, which is shown there.
    EXPECT_EQ(shown_after_cancel, "");
}

TEST_F(WizardRun, Step1ShowsTheOfferedQuery) {
    CvnWizardQuery q{0xDEAD, 0xBEEF, "Acme", "Plan", "q1"};
    plant("q1");
    std::string shown;
    bool open_enabled = false;
    Driver d;
    d.when("1201")
        .run([&](Hwnd dlg) {
            shown = get_dlg_item_text(dlg, 302);
            open_enabled = is_window_enabled(find_dialog_control(dlg, 705));
        })
        .press(705)
        .press(kFinishButton);
    d.when("1209").set_text(301, "q1").press(IDOK);
    EXPECT_EQ(run(&q), 0);
    EXPECT_TRUE(d.unused().empty());
    // The query is shown as server, application, database and name joined by colons.
    EXPECT_EQ(shown, wizard().server + ":Acme:Plan:q1");
    EXPECT_TRUE(open_enabled);
    EXPECT_EQ(questions(d), 0u) << "an opened query is clean";
}

TEST_F(WizardRun, Step5SavesAndWritesTheScriptBesideTheQuery) {
    struct Case {
        const char* name;
        bool save;
        bool script_option;
        bool refuse_put;
        bool question;
        bool script_stored;
    };
    // The script object is written only when the option was checked and the save itself succeeded.
    // A refused save leaves the query unsaved, so Finish asks; in the other three cases it does
    // not.
    const Case cases[] = {
        {"a new query, never saved", false, false, false, false, false},
        {"saved with the report-script option", true, true, false, false, true},
        {"saved without it", true, false, false, false, false},
        {"the save refused", true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.server_->clear_request_log();
        Driver d;
        d.when("1201").press(kNextButton);
        d.when("1202").press(kNextButton);
        d.when("1206").press(kNextButton);
        d.when("1207").press(kNextButton);
        auto& finish = d.when("1208");
        if (c.save) {
            finish.press(109);
            d.when("1209").set_text(301, "new1").check(1064, c.script_option).press(IDOK);
        }
        // Destination option 209 gives 32. A refused save does not stop the run: answered No, it
        // still returns 0 and delivers the script text.
        finish.check(209).press(kFinishButton);
        if (c.question) d.answer_message_box(IDNO, kSaveQuestion);
        if (c.refuse_put) {
            cvn::testserver::Fault f;
            f.request_code = kPut;
            f.message = cvn::testserver::ScriptedMessage{1051002, 4, "", ""};
            w.server_->add_fault(f);
        }
        std::fill(buffer.begin(), buffer.end(), '\0');
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(questions(d), c.question ? 1u : 0u);
        EXPECT_EQ(out.destination, 32);
        EXPECT_FALSE(std::string(buffer.data()).empty());
        EXPECT_EQ(object(kScriptObject, "new1").has_value(), c.script_stored);
        EXPECT_EQ(object(kQueryObject, "new1").has_value(), c.save && !c.refuse_put);
        auto m = w.server_->model();
        // Removes both the query and its script; otherwise the next case would find new1 already
        // there and its checks would pass or fail on old objects.
        std::erase_if(m->objects, [](const cvn::testserver::StoredObject& o) { return o.name == "new1"; });
    }
}

TEST_F(WizardRun, ARefusedSaveStillGivesBackTheOpenLock) {
    plant("q1");
    Driver d;
    d.when("1201").check(205).press(705).press(kNextButton);
    open_on_step_1(d, "q1");
    d.when("1202").press(kNextButton);
    d.when("1206").pick(608, 0).press(kNextButton);  // q1's column 3 is beyond its one
    d.when("1207").press(kNextButton);
    d.when("1208").press(109).press(kFinishButton);
    d.when("1209").press(IDOK);  // back to q1, which this login holds
    d.answer_message_box(IDNO, kSaveQuestion);
    cvn::testserver::Fault f;
    f.request_code = kPut;
    f.message = cvn::testserver::ScriptedMessage{1051002, 4, "", ""};
    w.server_->add_fault(f);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(questions(d), 1u);
    // A successful save would have released the lock together with the put. As the put was
    // refused, the lock taken at opening is still held and needs a request of its own.
    EXPECT_EQ(count(kUnlock), 1u);
    EXPECT_EQ(object(kQueryObject, "q1")->locked_by, "");
    EXPECT_FALSE(object(kScriptObject, "q1").has_value());
}

TEST_F(WizardRun, AFailureOnAnyPageLeavesNothingOfTheRunBehind) {
    const Names pages = {"1201", "1202", "1206", "1207", "1208"};
    plant("q1");
    for (std::size_t failing = 0; failing < pages.size(); ++failing) {
        SCOPED_TRACE(pages[failing]);
        {
            // q1 opened with the lock on step 1, then the page runs out of
            // memory while it is set up.
            Driver d;
            auto& start = d.when("1201").check(205).press(705);
            open_on_step_1(d, "q1");
            // Thrown from a scripted step, so the exception comes up through the page's dialog
            // while the lock, the Panel class and the running state are all held.
            const auto out_of_memory = [](Hwnd) { throw std::bad_alloc(); };
            start.press(kNextButton);
            // Step 1 has to succeed once to take the lock, so its failure is staged on the second
            // showing: Next, Back on the layout page, then the throwing script. For the other
            // pages the lines below walk on to the one that fails.
            if (failing == 0) d.when("1202").press(kBackButton);
            if (failing > 1) d.when("1202").press(kNextButton);
            if (failing > 2) d.when("1206").pick(608, 0).press(kNextButton);
            if (failing > 3) d.when("1207").press(kNextButton);
            d.when(pages[failing]).run(out_of_memory);
            EXPECT_EQ(run(), 1);
        }
        EXPECT_FALSE(class_registered(kPanelClass));
        EXPECT_EQ(object(kQueryObject, "q1")->locked_by, "");
        // Were the wizard still marked as running, the next call would be turned away with 1, the
        // same value as a cancelled run. The list of opened pages below tells the two apart.
        EXPECT_FALSE(wizard().running());
        // The next run starts as any other.
        Driver d;
        d.when("1201").press(IDCANCEL);
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(opened(d), Names{"1201"});
        EXPECT_TRUE(d.message_boxes().empty());
        EXPECT_TRUE(d.unused().empty());
    }
}

TEST_F(WizardRun, AnotherQueryOpenedWithTheLockGivesTheFirstBack) {
    plant("q1");
    plant("q2");
    // A damaged q3 asks for another query (message 32) once it is locked.
    w.plant_query("q3", {0x0a, 0x00, 0x04});
    struct Case {
        const char* name;
        const char* first;
        bool finish;  // else cancel
    };
    const Case cases[] = {
        {"back to step 1, finished", "q1", true},
        {"back to step 1, cancelled", "q1", false},
        {"a damaged query, finished", "q3", true},
        {"a damaged query, cancelled", "q3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        const bool damaged = std::string(c.first) == "q3";
        if (damaged) {
            // The damaged query is refused at Next while step 1 stays open, so both openings
            // belong to one script. A sound q1 reaches the layout page instead, and Back shows
            // step 1 anew, which needs a second script.
            d.when("1201").check(205).press(705).press(kNextButton).press(705).press(kNextButton);
            open_on_step_1(d, c.first);
            d.answer_message_box(IDOK, "porušen");
        } else {
            d.when("1201").check(205).press(705).press(kNextButton);
            open_on_step_1(d, c.first);
            d.when("1202").press(kBackButton);
            d.when("1201").check(205).press(705).press(kNextButton);
        }
        open_on_step_1(d, "q2");
        auto& layout = d.when("1202");
        if (c.finish) {
            layout.press(kFinishButton);
            // An opened query finished from the layout page is asked about, whereas one finished
            // on step 1 is not.
            d.answer_message_box(IDNO, kSaveQuestion);
        } else {
            layout.press(IDCANCEL);
        }
        EXPECT_EQ(run(), c.finish ? 0 : 1);
        EXPECT_TRUE(d.unused().empty());
        // Both names are checked in each case: the first lock must go when q2 replaces it, and
        // q2's at the end of the run, finished or cancelled.
        for (const char* name : {c.first, "q2"}) EXPECT_EQ(object(kQueryObject, name)->locked_by, "") << name;
    }
}

TEST_F(WizardRun, AFailedScriptPutGivesBackTheScriptsLock) {
    {
        // A script named new1 must exist beforehand, so that the wizard asks to overwrite it and
        // has a lock on it to give back. The model handle is let go before the run starts.
        auto m = w.server_->model();
        cvn::testserver::StoredObject o;
        o.type = kScriptObject;
        o.app = "Acme";
        o.db = "Plan";
        o.name = "new1";
        o.content = {'x'};
        m->objects.push_back(o);
    }
    Driver d;
    d.when("1201").press(kNextButton);
    d.when("1202").press(kNextButton);
    d.when("1206").press(kNextButton);
    d.when("1207").press(kNextButton);
    d.when("1208")
        .press(109)
        .run([&](Hwnd) {
            // The query is stored; the script's put that follows fails.
            cvn::testserver::Fault f;
            f.request_code = kPut;
            f.message = cvn::testserver::ScriptedMessage{1051002, 4, "", ""};
            w.server_->add_fault(f);
        })
        .press(kFinishButton);
    d.when("1209").set_text(301, "new1").check(1064, true).press(IDOK);
    d.answer_message_box(IDYES, "Chcete přepsat skript sestavy: new1");
    d.answer_message_box(IDOK, "Nelze zapsat skript sestavy: new1");
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(d.unused().empty());
    ASSERT_TRUE(object(kScriptObject, "new1").has_value());
    EXPECT_EQ(object(kScriptObject, "new1")->locked_by, "");
    // The old content must survive: a failed put may not leave the script emptied or half
    // replaced.
    EXPECT_EQ(object(kScriptObject, "new1")->content, std::vector<std::uint8_t>{'x'});
}

TEST_F(WizardRun, ANullStateAndTheCallersStateRunAlike) {
    CslWizardState state{};
    // A non-zero mark, so that a record cleared by the run would show as well as one written to;
    // the pointers start as null and must stay so.
    state.first = 1;
    for (void* s : {static_cast<void*>(nullptr), static_cast<void*>(&state)}) {
        Driver d;
        d.when("1201").press(kFinishButton);
        d.answer_message_box(IDNO, kSaveQuestion);
        EXPECT_EQ(run(nullptr, s), 0);
        // Nothing of the record is written (read through copies: it is packed).
        const CslOtlReader* reader = state.reader;
        const char* names = state.names;
        EXPECT_EQ(state.first, 1);
        EXPECT_EQ(reader, nullptr);
        EXPECT_EQ(names, nullptr);
    }
}

TEST_F(WizardRun, TheMemoryFileGetsTheQueryAndGivesItBack) {
    // Declared outside both blocks because it carries the query from the finished first run into
    // the second.
    MemoryFile file;
    Names columns;
    {
        Driver d;
        d.when("1201").press(kNextButton);
        d.when("1202").press(kFinishButton);
        d.answer_message_box(IDNO, kSaveQuestion);
        ASSERT_EQ(run(nullptr, nullptr, &file), 0);
    }
    ASSERT_GT(file.length(), 0u);
    {
        // The query from the file: no dimension read from the server.
        w.server_->clear_request_log();
        Driver d;
        d.when("1201").press(kNextButton);
        d.when("1202").run([&](Hwnd) { columns = item_texts(wizard().model.column); }).press(IDCANCEL);
        EXPECT_EQ(run(nullptr, nullptr, &file), 1);
        // The columns shown next must come from the file: with no outline request made, step 1
        // cannot have built the model from the server.
        EXPECT_EQ(count(kDimensionInfo), 0u);
        EXPECT_EQ(columns, Names{"Time"});
    }
}

}  // namespace
}  // namespace cvn::wizard::test
