// Retrieve, retrieve and lock, lock only, send and unlock from the test
// adapter's sheet through the layer, the client API and the transport to
// the test server's grid engine and back into the sheet.
#include <algorithm>

#include "cvn/testserver/messages.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "operation.hpp"
#include "cvn/sheet/retrieve_fixture.hpp"

namespace cvn::sheet::test {
namespace {

using Retrieve = OperationTest;

// Four rows by three columns. The members take the two top rows and column 0, which leaves rows 2
// and 3 in columns 1 and 2 for the values.
const CslRange kGrid{0, 0, 4, 3};

TEST_F(Retrieve, EmptySheetGetsTheDefaultLayout) {
    TestAdapter a;
    connect(a);
    const CslRange range{0, 0, 6, 4};
    ASSERT_EQ(cslRetrieve(n_, kOpSheet, &range, CSL_OP_RETRIEVE), 0);
    const auto reqs = table_requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].command, CSL_CMD_RETRIEVE);
    // Bit 0 of the options goes with locking: it is clear for this plain retrieve and set in the
    // lock tests below.
    EXPECT_EQ(reqs[0].command_options & 1, 0);
    EXPECT_TRUE(reqs[0].cells.empty());
    const Sheet& s = a.sheets[kOpSheet];
    EXPECT_FALSE(s.cells.empty()) << "the server's default layout is written";
    bool number = false;
    for (const auto& [at, cell] : s.cells) number = number || cell.kind == SheetCell::Kind::Number;
    // One number anywhere is enough. The test leaves the layout itself open and checks just that
    // data came with it.
    EXPECT_TRUE(number);
    EXPECT_NE(val(record()->undo), nullptr) << "the empty range read is the RedizAroz copy";
}

TEST_F(Retrieve, GridGetsTheServersValues) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kOpSheet];
    lay_out(s);
    s.set(2, 1, SheetCell::of_number(1));  // stale values the retrieve replaces
    ASSERT_EQ(cslRetrieve(n_, kOpSheet, &kGrid, CSL_OP_RETRIEVE), 0);
    EXPECT_EQ(text_at(s, 0, 1), "Actual");
    EXPECT_EQ(text_at(s, 3, 0), "Chicago");
    // Visits the four value cells (2,1), (2,2), (3,1) and (3,2). The null check comes first
    // because a cell that was not written has no kind to read.
    for (int r = 2; r < 4; ++r)
        for (int c = 1; c < 3; ++c) {
            ASSERT_NE(s.at(r, c), nullptr) << r << "," << c;
            EXPECT_EQ(s.at(r, c)->kind, SheetCell::Kind::Number) << r << "," << c;
        }
    // The stale cell was a number already, so its kind proves nothing; the changed value does.
    EXPECT_NE(s.at(2, 1)->number, 1.0);
    EXPECT_TRUE(a.messages.empty());
    EXPECT_EQ(val(testing::global_options()->unknown_answer), 1);
}

TEST_F(Retrieve, RetrieveAndLockLocksTheBlocks) {
    TestAdapter a;
    connect(a);
    lay_out(a.sheets[kOpSheet]);
    ASSERT_EQ(cslRetrieve(n_, kOpSheet, &kGrid, CSL_OP_RETRIEVE_LOCK), 0);
    const auto reqs = table_requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].command, CSL_CMD_RETRIEVE_LOCK);
    EXPECT_EQ(reqs[0].command_options & 1, 1);
    {
        // The enclosing block lets go of the model before the unlock request below is sent to the
        // same server.
        auto m = server_->model();
        ASSERT_EQ(m->locks.size(), 1u);
        EXPECT_GT(m->locks[0].blocks, 0);
    }
    EXPECT_EQ(a.sheets[kOpSheet].at(2, 1)->kind, SheetCell::Kind::Number);

    // Unlock: 10701 with the unlock flag, the locks gone, message 24.
    ASSERT_EQ(cslUnlock(n_, kOpSheet, 0), 0);
    const auto updates = server_->requests(10701);
    ASSERT_EQ(updates.size(), 1u);
    // Fatal, because the next two lines index items 1 and 2.
    ASSERT_GE(updates[0].items.size(), 3u);
    EXPECT_EQ(updates[0].items[1].u8(), 0) << "nothing to store";
    EXPECT_EQ(updates[0].items[2].u8(), 1) << "unlock";
    // Two outcomes count as unlocked: the lock entry is gone, or it remains without block keys.
    // The emptiness test has to come first, as it guards the access to entry 0.
    EXPECT_TRUE(server_->model()->locks.empty() || server_->model()->locks[0].block_keys.empty());
    EXPECT_EQ(texts(a), std::vector<std::string>{"Datové bloky jsou odemknuty."});
    EXPECT_EQ(a.messages.back().level, 2);
}

TEST_F(Retrieve, LockOnlyShowsMessage18AndLeavesTheSheet) {
    TestAdapter a;
    connect(a);
    lay_out(a.sheets[kOpSheet]);
    const Sheet before = a.sheets[kOpSheet];
    ASSERT_EQ(cslRetrieve(n_, kOpSheet, &kGrid, CSL_OP_LOCK_ONLY), 0);
    const auto reqs = table_requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].command, CSL_CMD_LOCK);
    EXPECT_EQ(reqs[0].command_options & 1, 1);
    EXPECT_EQ(a.sheets[kOpSheet].cells, before.cells);
    // The cells being equal would not rule out a write of the same values, so the adapter's call
    // log is checked as well.
    EXPECT_TRUE(a.calls_of("writeRange").empty());
    EXPECT_EQ(texts(a), std::vector<std::string>{"Datové bloky jsou uzamknuty."});
    EXPECT_EQ(a.messages[0].level, 2);
    EXPECT_EQ(server_->model()->locks.size(), 1u);
}

TEST_F(Retrieve, SendStoresTheCellsAndShowsMessage19) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kOpSheet];
    // Level-0 members of every dimension: cells the login may write.
    s.set(0, 1, SheetCell::of_text("Actual"));
    s.set(0, 2, SheetCell::of_text("Tools"));
    s.set(0, 3, SheetCell::of_text("Revenue"));
    s.set(1, 1, SheetCell::of_text("Jan"));
    s.set(1, 2, SheetCell::of_text("Feb"));
    s.set(2, 0, SheetCell::of_text("Boston"));
    s.set(3, 0, SheetCell::of_text("Chicago"));
    // One column wider than kGrid, because three page members stand side by side in row 0. Cell
    // (2,1) is then Boston in Jan, the one that is changed and sent.
    const CslRange grid{0, 0, 4, 4};
    ASSERT_EQ(cslRetrieve(n_, kOpSheet, &grid, CSL_OP_RETRIEVE), 0);
    ASSERT_NE(s.at(2, 1), nullptr);
    EXPECT_EQ(s.at(2, 1)->number, 120) << "the sample's Jan Revenue Boston Tools Actual";
    s.set(2, 1, SheetCell::of_number(1234.5));
    // Request log and call log are emptied after the first retrieve, so that the single request
    // and the missing writeRange below describe the send alone.
    server_->clear_request_log();
    a.calls.clear();
    ASSERT_EQ(cslUpdate(n_, kOpSheet, &grid, 0), 0);
    const auto reqs = table_requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].command, CSL_CMD_UPDATE);
    EXPECT_TRUE(a.calls_of("writeRange").empty()) << "a send's answer is not written";
    EXPECT_EQ(texts(a), std::vector<std::string>{"Aktualizace je hotova."});
    EXPECT_EQ(a.messages[0].level, 2);
    // A send reads the sheet with f=0. A retrieve does so when the RedizAroz option is off and
    // reads with f=1 when it is on, as the next test shows.
    for (const auto& c : a.calls_of("readRange")) EXPECT_NE(c.args.find("f=0"), std::string::npos);

    // Overwrites the sent value locally, so that 1234.5 can return only from the server.
    s.set(2, 1, SheetCell::of_number(0));
    ASSERT_EQ(cslRetrieve(n_, kOpSheet, &grid, CSL_OP_RETRIEVE), 0);
    ASSERT_NE(s.at(2, 1), nullptr);
    EXPECT_EQ(s.at(2, 1)->number, 1234.5) << "the server stored the sent value";
}

TEST_F(Retrieve, RedizArozCopyIsKeptOnlyWithTheOptionAndAnInterface) {
    // Runs the four combinations of mode and option. A copy is expected in one of them:
    // interactive with the option on.
    for (const bool interactive : {true, false}) {
        for (const int on : {1, 0}) {
            SCOPED_TRACE(std::string(interactive ? "interactive" : "no UI") + " option " +
                         std::to_string(on));
            testing::global_options()->redizaroz = on;
            TestAdapter a(interactive ? CSL_MODE_INTERACTIVE : CSL_MODE_NO_UI);
            connect(a);
            Sheet& s = a.sheets[kOpSheet];
            lay_out(s);
            // A text in a value cell: the retrieve replaces it with the server's value, and
            // writing the copy back must bring it up again.
            s.set(2, 2, SheetCell::of_text("mine"));
            ASSERT_EQ(cslRetrieve(n_, kOpSheet, &kGrid, CSL_OP_RETRIEVE), 0);
            const bool kept = interactive && on == 1;
            EXPECT_EQ(val(record()->undo) != nullptr, kept);
            // The read flag follows the option alone. Without an interface and with the option on
            // the sheet is still read with f=1, yet no copy is kept.
            for (const auto& c : a.calls_of("readRange"))
                EXPECT_NE(c.args.find(on ? "f=1" : "f=0"), std::string::npos) << c.args;
            if (kept) {
                EXPECT_NE(text_at(s, 2, 2), "mine");
                ASSERT_EQ(cslRedizAroz(n_, kOpSheet, &kGrid, 0), 0);
                EXPECT_EQ(text_at(s, 2, 2), "mine") << "the copy is written back";
            }
            (void)cslTerminate(n_);
            forget(n_);
        }
    }
}

// A break at each check of the operation: -9, nothing written; the copy
// stays only when the break came after the cells were encoded.
TEST_F(Retrieve, BreakAtEachCheckWritesNothing) {
    struct Case {
        int check;
        bool copy_kept;
    };
    // The cases fix the order of the steps. Breaks at checks 1 to 3 leave no copy, check 4 comes
    // with the copy kept but before the request is sent, and check 5 comes after the server has
    // been asked, still ahead of the write.
    for (const Case c : {Case{1, false}, Case{2, false}, Case{3, false}, Case{4, true}, Case{5, true}}) {
        SCOPED_TRACE(c.check);
        TestAdapter a;
        connect(a);
        lay_out(a.sheets[kOpSheet]);
        a.break_at_check = c.check;
        EXPECT_EQ(cslRetrieve(n_, kOpSheet, &kGrid, CSL_OP_RETRIEVE), CSL_USER_BREAK);
        EXPECT_TRUE(a.calls_of("writeRange").empty());
        EXPECT_EQ(a.status_texts.back(), " Operace Získávání dat byla zrušena");
        EXPECT_EQ(val(record()->undo) != nullptr, c.copy_kept);
        // One request for the break at check 5 and none for the earlier ones, which places the
        // sending between checks 4 and 5.
        EXPECT_EQ(table_requests().size(), c.check >= 5 ? 1u : 0u);
        (void)cslTerminate(n_);
        forget(n_);
    }
}

TEST_F(Retrieve, PreserveFormulasOnABlankRangeRetrievesPlainly) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kOpSheet];
    // Formula-only and empty-string cells only.
    s.set(0, 0, SheetCell::of_formula("=1"));
    s.set(0, 1, SheetCell::of_text(""));
    s.set(1, 0, SheetCell::of_text(""));
    s.set(1, 1, SheetCell::of_formula("=2"));
    const int32_t on = 1;
    CslSheetOptionsChange change{};
    change.preserve_retrieve = &on;
    ASSERT_EQ(cslSetSheetOptions(n_, kOpSheet, &change, 0), 0);
    const CslRange range{0, 0, 2, 2};
    ASSERT_EQ(cslRetrieve(n_, kOpSheet, &range, CSL_OP_RETRIEVE), 0);
    const auto reqs = table_requests();
    ASSERT_EQ(reqs.size(), 1u);
    // 0x2000 is the option bit that goes with preserving formulas. It is left out here, and the
    // answer is written in mode 0 like that of an ordinary retrieve.
    EXPECT_EQ(reqs[0].command_options & 0x2000, 0);
    const auto writes = a.calls_of("writeRange");
    ASSERT_FALSE(writes.empty());
    EXPECT_NE(writes[0].args.find("mode=0"), std::string::npos) << writes[0].args;

    // With data in the range: 0x2000 and the layout instructions read (mode 1).
    lay_out(s);
    // The logs are emptied so that the first entries below belong to the second retrieve, which
    // runs with the same options on a range that now holds members.
    server_->clear_request_log();
    a.calls.clear();
    ASSERT_EQ(cslRetrieve(n_, kOpSheet, &kGrid, CSL_OP_RETRIEVE), 0);
    ASSERT_EQ(table_requests().size(), 1u);
    EXPECT_EQ(table_requests()[0].command_options & 0x2000, 0x2000);
    ASSERT_FALSE(a.calls_of("writeRange").empty());
    EXPECT_NE(a.calls_of("writeRange")[0].args.find("mode=1"), std::string::npos);
}

TEST_F(Retrieve, ErrorsEndTheOperation) {
    TestAdapter a;
    connect(a);
    lay_out(a.sheets[kOpSheet]);
    // The adapter's refusal to read comes back unchanged as the result. The answer is removed
    // again below, since the later calls need a working sheet.
    a.answers["readRange"] = CSL_SHEET_NOT_FOUND;
    EXPECT_EQ(cslRetrieve(n_, kOpSheet, &kGrid, CSL_OP_RETRIEVE), CSL_SHEET_NOT_FOUND);
    a.answers.clear();
    EXPECT_EQ(cslRetrieve(0x7777, kOpSheet, &kGrid, CSL_OP_RETRIEVE), CSL_UNKNOWN_INSTANCE);
    // A missing range is rejected with an error code of its own, here on a valid instance and
    // sheet.
    EXPECT_EQ(cslRetrieve(n_, kOpSheet, nullptr, CSL_OP_RETRIEVE), CSL_BAD_ITEM);
    cvn::testserver::Fault f;
    f.request_code = 10105;
    f.message = cvn::testserver::ScriptedMessage{1053050, 4, "x", "y"};
    server_->add_fault(f);
    EXPECT_EQ(cslRetrieve(n_, kOpSheet, &kGrid, CSL_OP_RETRIEVE), 1053050);
    // The call log was not cleared in this test, so this covers the four failed calls together.
    EXPECT_TRUE(a.calls_of("writeRange").empty());
    // The context is usable again.
    EXPECT_EQ(cslRetrieve(n_, kOpSheet, &kGrid, CSL_OP_RETRIEVE), 0);
}

// A grid with two unknown members: the question once when the user answers
// No (the rest of that retrieve asks no more), twice when Yes; each
// retrieve asks afresh.
TEST_F(Retrieve, UnknownMembersAreAskedAboutOncePerRetrieve) {
    // The options are global to the process, so the whole structure is saved here and written back
    // at the end.
    const CslGlobalOptions saved = *testing::global_options();
    testing::global_options()->display_unknowns = 1;
    testing::global_options()->unknown_answer = 1;
    testing::global_options()->message_level = 2;
    testing::global_options()->message_threshold = 3;
    testing::global_options()->route_messages = 0;
    std::vector<std::string> asked;
    (void)testing::set_message_box_seam([&](const testing::BoxRequest& b) {
        // The seam notes the text and passes the question on, so the driver still has a box to
        // answer while the test counts how often one came up.
        asked.emplace_back(b.text);
        return testing::system_message_box(b);
    });
    TestAdapter a;
    // Without a display function in the adapter the layer shows its own message box, which is
    // where the seam listens. It is set before connecting.
    a.with_display_message = false;
    connect(a);
    Sheet& s = a.sheets[kOpSheet];
    // Laid out anew before each retrieve, so that both runs start from the same two unknown names
    // whatever the first one did to the sheet.
    const auto lay_out_unknown = [&] {
        lay_out(s);
        s.set(2, 0, SheetCell::of_text("Bostn"));
        s.set(3, 0, SheetCell::of_text("Chicagoo"));
    };
    lay_out_unknown();
    {
        cvn::winui::Driver d;
        // One answer is scripted, for the first unknown name. After No the second name, Chicagoo,
        // must pass without a question.
        d.answer_message_box(cvn::winui::IDNO, "Bostn");
        EXPECT_EQ(cslRetrieve(n_, kOpSheet, &kGrid, CSL_OP_RETRIEVE), 0);
        EXPECT_TRUE(d.unused().empty());
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(val(testing::global_options()->unknown_answer), 1) << "re-armed when the retrieve ended";
    lay_out_unknown();
    {
        cvn::winui::Driver d;
        // Yes lets the questions go on, so both names need an answer, in the order in which they
        // stand in the sheet.
        d.answer_message_box(cvn::winui::IDYES, "Bostn").answer_message_box(cvn::winui::IDYES, "Chicagoo");
        EXPECT_EQ(cslRetrieve(n_, kOpSheet, &kGrid, CSL_OP_RETRIEVE), 0);
        EXPECT_TRUE(d.unused().empty());
    }
    // The list runs over both retrieves: one question from the first and two from the second. That
    // the second asked at all shows that the No held for its own retrieve alone.
    EXPECT_EQ(asked.size(), 3u);
    (void)testing::set_message_box_seam({});
    *testing::global_options() = saved;
}

}  // namespace
}  // namespace cvn::sheet::test
