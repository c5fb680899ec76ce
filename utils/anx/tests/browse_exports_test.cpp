// The browse exports and the browse dialog against the test server on
// loopback: the cases that end before any dialog, the dialog modes, the
// chosen partition or report handed back as the caller's own entry, attach
// through the caller's create-link function or handed back as a new entry,
// deleting (highest row first, stopping at a failure), edits with the wait
// cursor, and the last column reached by scrolling.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "attach_dialogs.hpp"
#include "base_grid.hpp"
#include "browse_dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvnanx.h"
#include "cvnapi_annex.h"
#include "cvn/api/dbinfo_fixture.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/w32/shell_result.hpp"
#include "golden.hpp"
#include "start_up.hpp"
#include "text_grid.hpp"

namespace cvn::anx::test {
namespace {

using namespace winui;

constexpr std::uint16_t kUpdateRequest = 15403;
constexpr std::uint16_t kGetObjectRequest = 11311;  // the file object's content

// One member of each of the sample database's five dimensions.
constexpr const char* kCell[] = {"Jan", "Revenue", "Boston", "Tools", "Actual"};

// The object grid of a browse dialog, found as its window leads to it.
COXBaseGrid* grid_of(Hwnd dlg) {
    return reinterpret_cast<COXBaseGrid*>(get_prop(get_dlg_item(dlg, kIdGrid), "CvnAnxGridObject"));
}

class BrowseExports : public ::testing::Test {
protected:
    void SetUp() override {
        winui::reset();
        ASSERT_TRUE(register_grid_class());  // gone with the reset
        ctx = world.active_admin();
        for (std::size_t i = 0; i < 5; ++i) {
            std::strncpy(slots[i], kCell[i], CVN_ANX_MEMBER_LEN - 1);
            names[i] = const_cast<char*>(kCell[i]);
        }
    }
    void TearDown() override { winui::reset(); }

    // A note on the server's cell, and its link entry as the layer makes it.
    void add_note(const std::string& text) {
        CvnAnxDescriptor d{};
        d.kind = kObjNote;
        put_text(text_area(d), kTextField, text, kTextChars);
        ASSERT_EQ(CvnANXAddObject(ctx, 5, slots, CVN_ANX_STORE_TEXT, &d), 0);
        auto& n = notes.emplace_back();
        n.header0 = static_cast<std::int32_t>(d.modified);
        put_text(n.note, sizeof n.note, text, kTextChars);
        put_text(n.creator, sizeof n.creator, "admin", 30);
        n.value88 = 2;  // the object may be edited and deleted
        std::memcpy(addresses.emplace_back().data(), &d.address, 32);
    }
    // The entries of the notes made (their vectors must no longer grow).
    std::vector<CslLinkEntry> note_entries() {
        std::vector<CslLinkEntry> out;
        for (std::size_t i = 0; i < notes.size(); ++i)
            out.push_back({CSL_LINK_NOTE, addresses[i].data(), &notes[i]});
        return out;
    }
    std::uint32_t server_count() {
        std::uint32_t count = 0;
        CvnAnxDescriptor* list = nullptr;
        EXPECT_EQ(CvnANXGetCatalog(ctx, 5, slots, &count, &list), 0);
        for (std::uint32_t i = 0; i < count; ++i) (void)CvnFree(world.h, list[i].member_names);
        if (list != nullptr) (void)CvnFree(world.h, list);
        return count;
    }

    // Runs call while the server answers requests of `code` late: 1 when the
    // wait cursor was shown while the server held one, 0 when not, -1 when
    // none came.
    int cursor_while_server_holds(std::uint16_t code, const std::function<void()>& call) {
        cvn::testserver::Fault slow;
        slow.request_code = code;
        slow.delay = std::chrono::milliseconds(300);
        world.server().add_fault(slow);
        world.server().clear_request_log();
        std::atomic<bool> done{false};
        std::atomic<int> cursor{-1};
        std::thread watch([&] {
            while (!done && cursor < 0)
                if (!world.server().requests(code).empty()) cursor = winui::wait_cursor_shown() ? 1 : 0;
        });
        call();
        done = true;
        watch.join();
        world.server().clear_faults();
        return cursor;
    }

    cvn::test::DbInfoWorld world;
    CVN_HCTX ctx = nullptr;
    char slots[5][CVN_ANX_MEMBER_LEN] = {};
    char* names[5] = {};
    CslRange one_cell[2] = {{3, 4, 1, 1}, {0, 0, 0, 0}};
    CslRange two_cells[2] = {{3, 4, 1, 2}, {0, 0, 0, 0}};
    std::vector<CslLinkNote> notes;
    std::vector<std::array<std::uint8_t, 32>> addresses;
};

// No range pair, and several cells without entries: no dialog.
TEST_F(BrowseExports, EndsBeforeAnyDialog) {
    Driver drv;
    drv.answer_message_box(IDOK);
    std::uint16_t action = 9;
    CslLinkEntry* chosen = nullptr;
    EXPECT_EQ(anxBrowserRtnRequest(ctx, &chosen, nullptr, 0, nullptr, &action, 5, names, 2), 0);
    EXPECT_EQ(action, 0);
    EXPECT_TRUE(drv.message_boxes().empty());
    action = 9;
    EXPECT_EQ(anxObjectManager(ctx, &chosen, nullptr, 0, two_cells, &action, 5, names, 2, nullptr), 0);
    EXPECT_EQ(action, 0);
    ASSERT_EQ(drv.message_boxes().size(), 1u);
    EXPECT_EQ(drv.message_boxes()[0].text, "Ve vybrané oblasti buněk není žádný propojený oddíl.");
    EXPECT_EQ(drv.message_boxes()[0].caption, "Propojené objekty");
    EXPECT_EQ(chosen, nullptr);
    // A context that cannot be read: its error, no dialog.
    EXPECT_NE(anxBrowserRtnRequest(nullptr, &chosen, nullptr, 0, one_cell, &action, 5, names, 2), 0);
    EXPECT_EQ(action, 0);
    EXPECT_TRUE(drv.log().empty() || drv.log().back().find("open 101") == std::string::npos);
}

// The buttons each mode shows: full for one cell with flags 2; view-only
// for several cells or flags 0.
TEST_F(BrowseExports, DialogModes) {
    add_note("first");
    std::vector<CslLinkEntry> entries = note_entries();
    struct Case {
        const char* what;
        CslRange* ranges;
        std::int32_t flags;
        bool full;
    };
    const Case cases[] = {
        {"one cell, flags 2", one_cell, 2, true},
        {"several cells", two_cells, 2, false},
        {"flags 0", one_cell, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Driver drv;
        std::string dump;
        drv.when("101").capture(&dump).press(IDCANCEL);
        std::uint16_t action = 9;
        CslLinkEntry* chosen = nullptr;
        EXPECT_EQ(
            anxObjectManager(ctx, &chosen, entries.data(), 1, c.ranges, &action, 5, names, c.flags, nullptr),
            0);
        EXPECT_EQ(action, 0);
        EXPECT_TRUE(drv.unused().empty());
        EXPECT_NE(dump.find("Procházení propojených objektů -- 127.0.0.1:Acme:Plan"), std::string::npos)
            << dump;
        for (int id : {kIdAttach, kIdEdit, kIdDelete}) {
            const std::size_t at = dump.find("#" + std::to_string(id) + " ");
            ASSERT_NE(at, std::string::npos) << id;
            const std::string line = dump.substr(at, dump.find('\n', at) - at);
            EXPECT_EQ(line.find("[hidden]") == std::string::npos, c.full) << line;
        }
    }
}

// Two partitions sharing one address block: View/launch on the second
// hands back that very entry with action 1; a report gives action 7.
TEST_F(BrowseExports, ChosenPartitionOrReportIsTheCallersEntry) {
    std::uint8_t shared[32] = {};
    shared[24] = 7;
    std::uint8_t report_address[32] = {};
    char server1[] = "first region", server2[] = "second region", user[] = "alice";
    CslLinkPartition p1{}, p2{};
    p1.server = server1;
    p2.server = server2;
    p1.user = p2.user = user;
    CslLinkDrillThrough report{};
    std::strcpy(report.description, "sales report");
    CslLinkEntry entries[3] = {{CSL_LINK_PARTITION, shared, &p1},
                               {CSL_LINK_PARTITION, shared, &p2},
                               {CSL_LINK_DRILL_THROUGH, report_address, &report}};
    struct Case {
        int row;
        std::uint16_t action;
    };
    for (const Case c : {Case{2, kActionOpenPartition}, Case{3, kActionShowReport}}) {
        SCOPED_TRACE(c.row);
        Driver drv;
        drv.when("101")
            .run([&](Hwnd dlg) {
                COXBaseGrid* grid = grid_of(dlg);
                grid->clear_selection();  // row 1 is selected at start
                grid->select_row(c.row);
                send_message(dlg, kGridSelectMsg);
            })
            .press(kIdView);
        std::uint16_t action = 9;
        CslLinkEntry* chosen = nullptr;
        EXPECT_EQ(anxObjectManager(ctx, &chosen, entries, 3, one_cell, &action, 5, names, 2, nullptr), 0);
        EXPECT_EQ(action, c.action);
        EXPECT_EQ(chosen, &entries[c.row - 1]);
    }
}

// Attach: a note handed back as a new entry by anxBrowserRtnRequest (the
// dialog closes at once), and stored through the caller's create-link
// function by anxObjectManager (a new row, selected).
TEST_F(BrowseExports, AttachHandsBackOrStoresThroughTheCaller) {
    {
        Driver drv;
        drv.when("101").press(kIdAttach);
        drv.when("106").set_text(kIdNoteEdit, "handed back").press(IDOK);
        std::uint16_t action = 9;
        CslLinkEntry* chosen = nullptr;
        EXPECT_EQ(anxBrowserRtnRequest(ctx, &chosen, nullptr, 0, one_cell, &action, 5, names, 2), 0);
        EXPECT_EQ(action, kActionNewObject);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->kind, CSL_LINK_NOTE);
        const auto* r = static_cast<const CslLinkNote*>(chosen->record);
        EXPECT_STREQ(r->note, "handed back");
        EXPECT_STREQ(r->creator, "admin");
        free_entry(world.h, chosen);
        EXPECT_TRUE(drv.unused().empty());
    }
    {
        // anxObjectManager without a callback record hands it back the same way.
        Driver drv;
        drv.when("101").press(kIdAttach);
        drv.when("106").set_text(kIdNoteEdit, "no callback").press(IDOK);
        std::uint16_t action = 9;
        CslLinkEntry* chosen = nullptr;
        EXPECT_EQ(anxObjectManager(ctx, &chosen, nullptr, 0, one_cell, &action, 5, names, 2, nullptr), 0);
        EXPECT_EQ(action, kActionNewObject);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->kind, CSL_LINK_NOTE);
        EXPECT_STREQ(static_cast<const CslLinkNote*>(chosen->record)->note, "no callback");
        free_entry(world.h, chosen);
        EXPECT_TRUE(drv.unused().empty());
    }
    {
        // The caller stores the object and fills its address and time.
        static int calls = 0;
        calls = 0;
        CslAnxCallbackRecord cb{};
        cb.create_link = [](std::uint16_t, const char*, CslRange*, CslRange*, std::int32_t, CslLinkEntry* e,
                            CslCellTable*) -> std::int32_t {
            ++calls;
            e->address_block[24] = 42;
            static_cast<CslLinkNote*>(e->record)->header0 = 1700000000;
            return calls == 1 ? 0 : 5;  // the second one is refused
        };
        Driver drv;
        std::string after, after_refused, combination;
        std::vector<int> selected;
        auto rows_of = [](Hwnd dlg) {
            auto* grid = static_cast<TextGrid*>(grid_of(dlg));
            std::string out;
            for (int r = 1; r < grid->row_count(); ++r) out += grid->get_cell_text(r, 1) + "|";
            return out;
        };
        drv.when("101")
            .press(kIdAttach)
            .run([&](Hwnd dlg) {
                after = rows_of(dlg);
                grid_of(dlg)->get_selected_rows(selected);
                combination = get_dlg_item_text(dlg, kIdCombination);
            })
            .press(kIdAttach)
            .run([&](Hwnd dlg) { after_refused = rows_of(dlg); })
            .press(IDCANCEL);
        drv.when("106").set_text(kIdNoteEdit, "stored").press(IDOK);
        drv.when("106").set_text(kIdNoteEdit, "refused").press(IDOK);
        std::uint16_t action = 9;
        CslLinkEntry* chosen = nullptr;
        EXPECT_EQ(anxObjectManager(ctx, &chosen, nullptr, 0, one_cell, &action, 5, names, 2, &cb), 0);
        EXPECT_EQ(action, 0);
        EXPECT_EQ(chosen, nullptr);
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(after, "stored|");
        EXPECT_EQ(selected, std::vector<int>{1});
        EXPECT_EQ(combination, "Jan;Revenue;Boston;Tools;Actual");
        EXPECT_EQ(after_refused, "stored|");  // a refused create-link adds no row
        EXPECT_TRUE(drv.unused().empty());
    }
}

// Two rows selected: one question, both deleted on the server, the higher
// row first; a No deletes nothing.
TEST_F(BrowseExports, DeleteTwoObjectsAfterOneQuestion) {
    add_note("one");
    add_note("two");
    std::vector<CslLinkEntry> entries = note_entries();
    ASSERT_EQ(server_count(), 2u);
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        Driver drv;
        drv.answer_message_box(answer, "Opravdu");
        bool view_enabled = true;
        drv.when("101")
            .run([&](Hwnd dlg) {
                COXBaseGrid* grid = grid_of(dlg);
                grid->clear_selection();
                grid->select_range({1, 0, 2, 4});
                send_message(dlg, kGridSelectMsg);
                view_enabled = is_window_enabled(get_dlg_item(dlg, kIdView));
            })
            .press(kIdDelete)
            .press(IDCANCEL);
        std::uint16_t action = 9;
        CslLinkEntry* chosen = nullptr;
        EXPECT_EQ(anxObjectManager(ctx, &chosen, entries.data(), 2, one_cell, &action, 5, names, 2, nullptr),
                  0);
        EXPECT_FALSE(view_enabled);
        ASSERT_EQ(drv.message_boxes().size(), 1u);
        EXPECT_EQ(drv.message_boxes()[0].caption, "Potvrzení odstranění propojených objektů");
        EXPECT_EQ(server_count(), answer == IDYES ? 0u : 2u);
    }
}

// Delete goes from the highest selected row down and stops at the first
// object the server cannot delete: the rows above it stay, on the server
// and in the grid.
TEST_F(BrowseExports, DeleteGoesFromTheHighestRowAndStopsAtAFailure) {
    add_note("one");
    add_note("two");
    add_note("three");
    std::vector<CslLinkEntry> entries = note_entries();
    Driver drv;
    drv.answer_message_box(IDYES, "Opravdu");
    drv.answer_message_box(IDOK);  // the client API's report of the failure, if shown
    std::vector<std::string> rows;
    drv.when("101")
        .run([&](Hwnd dlg) {
            COXBaseGrid* grid = grid_of(dlg);
            grid->clear_selection();
            grid->select_range({1, 0, 3, 4});
            send_message(dlg, kGridSelectMsg);
            // "two" is gone from the server before Delete: its deletion fails.
            auto m = world.server().model();
            std::erase_if(m->annexes, [](const auto& a) { return a.text == "two"; });
        })
        .press(kIdDelete)
        .run([&](Hwnd dlg) {
            auto* grid = reinterpret_cast<TextGrid*>(grid_of(dlg));
            for (int r = 1; r < grid->row_count(); ++r) rows.push_back(grid->get_cell_text(r, 1));
        })
        .press(IDCANCEL);
    std::uint16_t action = 9;
    CslLinkEntry* chosen = nullptr;
    EXPECT_EQ(anxObjectManager(ctx, &chosen, entries.data(), 3, one_cell, &action, 5, names, 2, nullptr), 0);
    EXPECT_EQ(rows, (std::vector<std::string>{"one", "two"}));
    std::vector<std::string> left;
    for (const auto& a : world.server().model()->annexes) left.push_back(a.text);
    EXPECT_EQ(left, (std::vector<std::string>{"one"}));
}

// Attach stores nothing when the application state (the size limit of
// attached files) cannot be read.
TEST_F(BrowseExports, AttachStoresNothingWithoutTheApplicationState) {
    cvn::testserver::Fault refuse;
    refuse.request_code = 12001;
    refuse.message = cvn::testserver::ScriptedMessage{1051093, 4, "refused", ""};
    world.server().add_fault(refuse);
    Driver drv;
    drv.answer_message_box(IDOK);  // the client API's report of the failure, if shown
    drv.when("101").press(kIdAttach).press(IDCANCEL);
    drv.when("106").set_text(kIdNoteEdit, "a note").press(IDOK);
    std::uint16_t action = 9;
    CslLinkEntry* chosen = nullptr;
    EXPECT_EQ(anxBrowserRtnRequest(ctx, &chosen, nullptr, 0, one_cell, &action, 5, names, 2), 0);
    EXPECT_EQ(action, 0);
    EXPECT_EQ(chosen, nullptr);
    EXPECT_EQ(server_count(), 0u);
}

// The columns (730 pixels) are wider than the grid: the horizontal scroll
// bar is allowed, so the last-change column can be scrolled into view.
TEST_F(BrowseExports, TheLastColumnCanBeScrolledTo) {
    add_note("one");
    std::vector<CslLinkEntry> entries = note_entries();
    Driver drv;
    bool shown_at_start = true;
    bool shown_after = false;
    int position = 0;
    drv.when("101")
        .run([&](Hwnd dlg) {
            COXBaseGrid* grid = grid_of(dlg);
            shown_at_start = grid->fully_visible(1, 4);
            for (int i = 0; i < 5 && !grid->fully_visible(1, 4); ++i)
                send_message(get_dlg_item(dlg, kIdGrid), WM_HSCROLL, SB_LINERIGHT, 0);
            shown_after = grid->fully_visible(1, 4);
            position = grid->scroll_col();
        })
        .press(IDCANCEL);
    std::uint16_t action = 9;
    CslLinkEntry* chosen = nullptr;
    EXPECT_EQ(anxObjectManager(ctx, &chosen, entries.data(), 1, one_cell, &action, 5, names, 2, nullptr), 0);
    EXPECT_FALSE(shown_at_start);
    EXPECT_TRUE(shown_after);
    EXPECT_GT(position, 0);
}

// The grid writes in the dialog's font, not the system font, and the
// font it made goes with it.
TEST_F(BrowseExports, TheGridWritesInTheDialogsFont) {
    add_note("one");
    std::vector<CslLinkEntry> entries = note_entries();
    const std::size_t fonts_before = live_fonts();
    Driver drv;
    std::string dialog_font;
    std::vector<std::string> text_fonts;
    drv.when("101")
        .run([&](Hwnd dlg) {
            dialog_font = font_description(static_cast<FontHandle>(send_message(dlg, WM_GETFONT)));
            const Hwnd grid = get_dlg_item(dlg, kIdGrid);
            invalidate(grid);
            update_window(grid);
            for (const DrawOp& op : painted(grid))
                if (op.kind == DrawOp::Text) text_fonts.push_back(font_description(op.font));
        })
        .press(IDCANCEL);
    std::uint16_t action = 9;
    CslLinkEntry* chosen = nullptr;
    EXPECT_EQ(anxObjectManager(ctx, &chosen, entries.data(), 1, one_cell, &action, 5, names, 2, nullptr), 0);
    EXPECT_EQ(dialog_font, "\"MS Sans Serif\" -11 400");
    ASSERT_FALSE(text_fonts.empty());
    for (const std::string& f : text_fonts) EXPECT_EQ(f, dialog_font);
    EXPECT_EQ(live_fonts(), fonts_before);
}

// A file of exactly the limit x 1024 bytes is refused with string 10; one
// byte less is stored (handed back here).
TEST_F(BrowseExports, AttachedFileSizeLimit) {
    world.server().model()->find_application("Acme")->state.attach_limit_kb = 1;
    cvn::test::TempDir dir;
    dir.write("big.txt", std::string(1024, 'b'));
    dir.write("small.txt", std::string(1023, 's'));
    for (const char* name : {"big.txt", "small.txt"}) {
        SCOPED_TRACE(name);
        const bool big = std::string(name) == "big.txt";
        Driver drv;
        if (big) drv.answer_message_box(IDOK);
        auto& browse = drv.when("101").press(kIdAttach);
        if (big) browse.press(IDCANCEL);
        drv.when("106").check(kIdRadioFile).set_text(kIdPathEdit, dir.file(name)).press(IDOK);
        std::uint16_t action = 9;
        CslLinkEntry* chosen = nullptr;
        EXPECT_EQ(anxBrowserRtnRequest(ctx, &chosen, nullptr, 0, one_cell, &action, 5, names, 2), 0);
        if (big) {
            EXPECT_EQ(action, 0);
            ASSERT_EQ(drv.message_boxes().size(), 1u);
            EXPECT_EQ(drv.message_boxes()[0].text, "Velikost souboru přesáhla limit velikosti.");
        } else {
            EXPECT_EQ(action, kActionNewObject);
            EXPECT_TRUE(drv.message_boxes().empty());
            ASSERT_NE(chosen, nullptr);
            EXPECT_EQ(chosen->kind, CSL_LINK_FILE);
            free_entry(world.h, chosen);
        }
        EXPECT_TRUE(drv.unused().empty());
    }
}

// Edit of a note (105), a URL (1537) and a file re-assigned in the file
// dialog (1536, its new file sent too) reaches the server and refreshes the
// object's row.
TEST_F(BrowseExports, EditsReachTheServer) {
    cvn::test::TempDir dir;
    dir.write("plan.xls", "the old plan");
    dir.write("other.txt", "the new plan");
    struct Case {
        const char* what;
        std::int16_t kind;
        std::uint16_t link;
        std::string before, after;  // note text, URL or file path
        const char* dialog;
        std::function<void(DialogScript&)> edit;
        const char* row;  // column 1 of the row afterwards
    };
    const Case cases[] = {
        {"note", kObjNote, CSL_LINK_NOTE, "before", "after", "105",
         [](DialogScript& s) { s.set_text(kIdNoteEdit, "after").press(IDOK); }, "after"},
        {"URL", kObjUrl, CSL_LINK_URL, "http://old.invalid/", "http://new.invalid/", "1537",
         [](DialogScript& s) {
             s.set_text(kIdUrlEdit, "http://new.invalid/")
                 .set_text(kIdUrlDescription, "new site")
                 .press(IDOK);
         },
         "new site"},
        {"file", kObjFile, CSL_LINK_FILE, dir.file("plan.xls"), dir.file("other.txt"), "1536",
         [&](DialogScript& s) {
             s.set_text(kIdFileDescription, "new plan")
                 .set_text(kOpenFileName, dir.file("other.txt"))
                 .press(IDOK);
         },
         "new plan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CvnAnxDescriptor d{};
        d.kind = c.kind;
        put_text(text_area(d), c.kind == kObjNote ? kTextField : kPathField, c.before,
                 c.kind == kObjNote ? kTextChars : kPathChars);
        ASSERT_EQ(
            CvnANXAddObject(ctx, 5, slots, c.kind == kObjFile ? CVN_ANX_STORE_FILE : CVN_ANX_STORE_TEXT, &d),
            0);
        std::uint8_t address[32] = {};
        std::memcpy(address, &d.address, 32);
        CslLinkNote note{};
        CslLinkFile file{};
        std::strcpy(note.note, c.before.c_str());
        std::strcpy(file.path, c.before.c_str());
        note.value88 = file.value88 = 2;  // the object may be edited
        CslLinkEntry entry{c.link, address, c.kind == kObjNote ? static_cast<void*>(&note) : &file};
        Driver drv;
        std::string row;
        drv.when("101")
            .press(kIdEdit)
            .run([&](Hwnd dlg) { row = static_cast<TextGrid*>(grid_of(dlg))->get_cell_text(1, 1); })
            .press(IDCANCEL);
        c.edit(drv.when(c.dialog));
        // The update is answered late; while the server holds it, the wait
        // cursor is shown.
        std::uint16_t action = 9;
        CslLinkEntry* chosen = nullptr;
        const int cursor = cursor_while_server_holds(kUpdateRequest, [&] {
            EXPECT_EQ(anxObjectManager(ctx, &chosen, &entry, 1, one_cell, &action, 5, names, 2, nullptr), 0);
        });
        EXPECT_EQ(cursor, 1);
        EXPECT_FALSE(winui::wait_cursor_shown());
        EXPECT_EQ(row, c.row);
        CvnAnxDescriptor got{};
        cvn::test::TempDir fetched;
        const std::uint16_t mode = c.kind == kObjFile ? 3 : 2;
        ASSERT_EQ(CvnANXGetObject(ctx, reinterpret_cast<const CvnCellAddress*>(address),
                                  fetched.file("got").c_str(), mode, &got),
                  0);
        EXPECT_EQ(std::string(text_area(got)), c.after);
        if (c.kind == kObjFile) {
            EXPECT_EQ(fetched.read("got"), "the new plan");
        }
        EXPECT_TRUE(drv.unused().empty());
        EXPECT_TRUE(drv.errors().empty());
    }
}

// An object whose flags lack bit 1 can be viewed but neither edited nor
// deleted.
TEST_F(BrowseExports, ObjectWithoutEditBitIsViewOnly) {
    add_note("read only");
    notes[0].value88 = 0;
    std::vector<CslLinkEntry> entries = note_entries();
    Driver drv;
    bool view = false, edit = true, del = true;
    drv.when("101")
        .run([&](Hwnd dlg) {
            view = is_window_enabled(get_dlg_item(dlg, kIdView));
            edit = is_window_enabled(get_dlg_item(dlg, kIdEdit));
            del = is_window_enabled(get_dlg_item(dlg, kIdDelete));
        })
        .press(IDCANCEL);
    std::uint16_t action = 9;
    CslLinkEntry* chosen = nullptr;
    EXPECT_EQ(anxObjectManager(ctx, &chosen, entries.data(), 1, one_cell, &action, 5, names, 2, nullptr), 0);
    EXPECT_TRUE(view);
    EXPECT_FALSE(edit);
    EXPECT_FALSE(del);
    EXPECT_TRUE(drv.unused().empty());
}

// The dialog with an object of every kind: its dump and the grid's rows
// (times in UTC), and Help with the context of each mode.
TEST_F(BrowseExports, EveryKindAndHelp) {
    cvn::test::ScopedEnv tz("TZ", "UTC");
    tzset();
    w32::clear_requests();
    anx_app().set_help_file("C:\\PEVRA\\bin\\CVNANX.HLP");
    std::uint8_t address[5][32] = {};
    char part_text[] = "Acme/Plan region", part_user[] = "alice";
    CslLinkPartition partition{};
    partition.server = part_text;
    partition.user = part_user;
    CslLinkNote note{};
    note.header0 = 86400;
    std::strcpy(note.note, "a note");
    std::strcpy(note.creator, "bob");
    note.value88 = 2;
    CslLinkFile file{};
    file.header0 = 1700000000;
    std::strcpy(file.path, "C:\\docs\\plan.xls");
    std::strcpy(file.description, "the plan");
    std::strcpy(file.creator, "carol");
    CslLinkFile url = file;
    std::strcpy(url.path, "https://example.invalid/");
    std::strcpy(url.description, "the site");
    CslLinkDrillThrough report{};
    std::strcpy(report.description, "report text");
    std::strcpy(report.service, "sales report");
    std::strcpy(report.server, "dave");
    CslLinkEntry entries[5] = {{CSL_LINK_PARTITION, address[0], &partition},
                               {CSL_LINK_NOTE, address[1], &note},
                               {CSL_LINK_FILE, address[2], &file},
                               {CSL_LINK_URL, address[3], &url},
                               {CSL_LINK_DRILL_THROUGH, address[4], &report}};
    Driver drv;
    std::string dump;
    drv.when("101")
        .capture(&dump)
        .run([&](Hwnd dlg) {
            auto* grid = static_cast<TextGrid*>(grid_of(dlg));
            for (int r = 0; r < grid->row_count(); ++r) {
                for (int c = 0; c < 5; ++c) dump += (c ? " | " : "row: ") + grid->get_cell_text(r, c);
                dump += "\n";
            }
        })
        .press(kIdBrowseHelp)
        .press(IDCANCEL);
    drv.when("101").press(kIdBrowseHelp).press(IDCANCEL);
    std::uint16_t action = 9;
    CslLinkEntry* chosen = nullptr;
    EXPECT_EQ(anxObjectManager(ctx, &chosen, entries, 5, one_cell, &action, 5, names, 2, nullptr), 0);
    EXPECT_EQ(anxObjectManager(ctx, &chosen, entries, 5, one_cell, &action, 5, names, 0, nullptr), 0);
    anx_app().set_help_file("");
    expect_golden("browse_every_kind.txt", dump);
    std::vector<std::uintptr_t> contexts;
    for (const w32::HelpRequest& r : w32::help_requests()) contexts.push_back(r.data);
    EXPECT_EQ(contexts, (std::vector<std::uintptr_t>{55002, 56002}));
    EXPECT_TRUE(drv.unused().empty());
}

// View/launch of URLs: only http, https, ftp and mailto reach the shell;
// any other is answered as not recognised, with no request, as is a URL
// the shell itself did not find (result 2); other shell failures are
// silent.
TEST_F(BrowseExports, OnlyVettedUrlsReachTheShell) {
    struct Case {
        const char* url;
        bool requested;              // handed to the shell
        std::intptr_t shell_result;  // what the shell answers
        bool not_recognised;         // strings 37 and 38 shown
    };
    const Case cases[] = {{"https://example.invalid/a", true, w32::kShellSuccess, false},
                          {"MAILTO:someone@example.invalid", true, w32::kShellSuccess, false},
                          {"http://unknown.invalid/", true, w32::kShellNotFound, true},
                          {"ftp://example.invalid/f", true, w32::kShellNoAssociation, false},
                          {"file:///etc/passwd", false, w32::kShellSuccess, true},
                          {"javascript:x", false, w32::kShellSuccess, true},
                          {"C:\\x.exe", false, w32::kShellSuccess, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        w32::clear_requests();
        std::uint8_t address[32] = {};
        CslLinkFile url{};
        std::strcpy(url.path, c.url);
        url.value88 = 2;
        CslLinkEntry entry{CSL_LINK_URL, address, &url};
        Driver drv;
        if (c.not_recognised) drv.answer_message_box(IDOK);
        drv.when("101")
            .run([&](Hwnd) { w32::set_next_shell_result(c.shell_result); })
            .press(kIdView)
            .press(IDCANCEL);
        std::uint16_t action = 9;
        CslLinkEntry* chosen = nullptr;
        EXPECT_EQ(anxObjectManager(ctx, &chosen, &entry, 1, one_cell, &action, 5, names, 2, nullptr), 0);
        w32::set_next_shell_result(w32::kShellSuccess);
        const auto shell = w32::shell_requests();
        if (c.requested) {
            ASSERT_EQ(shell.size(), 1u);
            EXPECT_EQ(shell[0].file, c.url);
            EXPECT_EQ(shell[0].verb, "");
            EXPECT_EQ(shell[0].parameters, "");
            EXPECT_EQ(shell[0].directory, "C:\\");
            EXPECT_EQ(shell[0].show, 1);
        } else {
            EXPECT_TRUE(shell.empty());
        }
        if (c.not_recognised) {
            ASSERT_EQ(drv.message_boxes().size(), 1u);
            EXPECT_EQ(drv.message_boxes()[0].text,
                      std::string("Následující umístění (adresa URL) nebylo rozpoznáno:\n") + c.url +
                          "\n\nZkontrolujte správnost umístění a operaci opakujte.");
            EXPECT_EQ(drv.message_boxes()[0].caption, "Propojené objekty");
            EXPECT_EQ(drv.message_boxes()[0].type, MB_OK | MB_ICONERROR);
        } else {
            EXPECT_TRUE(drv.message_boxes().empty());
        }
        EXPECT_TRUE(drv.unused().empty());
    }
}

// The entries of the temporary folder, for checking that nothing is left.
std::vector<std::string> entries_of(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    return out;
}

// View/launch of a file: fetched into the call's own folder (0700) in the
// temporary folder as a 0600 file with the object's extension, that file
// handed to the shell, and file and folder gone when the call ends; no
// program for the type is told with string 32, other shell failures are
// silent; a failed fetch opens nothing.
TEST_F(BrowseExports, FetchedFileOpenedFromTheCallsOwnFolder) {
    cvn::test::TempDir dir, temporary;
    cvn::test::ScopedEnv tmpdir("TMPDIR", temporary.path());
    dir.write("plan.xls", "the plan's bytes");
    CvnAnxDescriptor d{};
    d.kind = kObjFile;
    put_text(text_area(d), kPathField, dir.file("plan.xls"), kPathChars);
    ASSERT_EQ(CvnANXAddObject(ctx, 5, slots, CVN_ANX_STORE_FILE, &d), 0);
    std::uint8_t address[2][32] = {};
    std::memcpy(address[0], &d.address, 32);
    std::memcpy(address[1], &d.address, 32);
    address[1][24] ^= 0x55;  // no such object on the server
    CslLinkFile file{};
    std::strcpy(file.path, "C:\\docs\\plan.xls");
    file.value88 = 2;
    struct Case {
        const char* what;
        int which;                   // the address: 0 the object, 1 none on the server
        std::intptr_t shell_result;  // what the shell answers
        bool opened;
        const char* box;  // the message shown, or null
    };
    const Case cases[] = {
        {"opened", 0, w32::kShellSuccess, true, nullptr},
        {"no program for the type", 0, w32::kShellNoAssociation, true,
         "Pro zadaný typ souboru neexistuje asociace."},
        {"another shell failure", 0, 5, true, nullptr},
        {"failed fetch", 1, w32::kShellSuccess, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w32::clear_requests();
        CslLinkEntry entry{CSL_LINK_FILE, address[c.which], &file};
        std::string fetched, content;
        unsigned mode = 0, folder_mode = 0;
        Driver drv;
        if (c.box != nullptr) drv.answer_message_box(IDOK);
        drv.when("101")
            .run([&](Hwnd) { w32::set_next_shell_result(c.shell_result); })
            .press(kIdView)
            .run([&](Hwnd) {
                const auto shell = w32::shell_requests();
                if (shell.empty()) return;
                fetched = shell[0].file;
                struct stat st {};
                if (::stat(fetched.c_str(), &st) == 0) mode = st.st_mode & 0777;
                const std::string folder = fetched.substr(0, fetched.rfind('/'));
                if (::stat(folder.c_str(), &st) == 0) folder_mode = st.st_mode & 0777;
                std::ifstream in(fetched, std::ios::binary);
                content.assign(std::istreambuf_iterator<char>(in), {});
            })
            .press(IDCANCEL);
        std::uint16_t action = 9;
        CslLinkEntry* chosen = nullptr;
        // The file's content is sent late; the wait cursor is shown meanwhile.
        const int cursor = cursor_while_server_holds(kGetObjectRequest, [&] {
            EXPECT_EQ(anxObjectManager(ctx, &chosen, &entry, 1, one_cell, &action, 5, names, 2, nullptr), 0);
        });
        if (c.opened) {
            EXPECT_EQ(cursor, 1);
        }
        w32::set_next_shell_result(w32::kShellSuccess);
        if (c.opened) {
            ASSERT_FALSE(fetched.empty());
            EXPECT_EQ(fetched.rfind(temporary.path() + "/", 0), 0u) << fetched;
            EXPECT_EQ(fetched.substr(fetched.size() - 4), ".xls");
            EXPECT_EQ(mode, 0600u);
            EXPECT_EQ(folder_mode, 0700u);
            EXPECT_EQ(content, "the plan's bytes");
        } else {
            EXPECT_TRUE(w32::shell_requests().empty());
        }
        if (c.box != nullptr) {
            ASSERT_EQ(drv.message_boxes().size(), 1u);
            EXPECT_EQ(drv.message_boxes()[0].text, c.box);
            EXPECT_EQ(drv.message_boxes()[0].caption, "Propojené objekty");
            EXPECT_EQ(drv.message_boxes()[0].type, MB_OK | MB_ICONERROR);
        } else {
            EXPECT_TRUE(drv.message_boxes().empty());
        }
        // Neither the fetched file nor the call's folder is left.
        EXPECT_TRUE(entries_of(temporary.path()).empty());
        EXPECT_TRUE(drv.unused().empty());
    }
}

// The new name of a fetched file already there (someone put it in the
// call's folder): the "~anx" file is removed and nothing is opened; the
// file found there is left as it was.
TEST_F(BrowseExports, FetchNeverWritesOverAFileAlreadyThere) {
    cvn::test::TempDir dir, temporary;
    cvn::test::ScopedEnv tmpdir("TMPDIR", temporary.path());
    dir.write("plan.xls", "the plan's bytes");
    CvnAnxDescriptor d{};
    d.kind = kObjFile;
    put_text(text_area(d), kPathField, dir.file("plan.xls"), kPathChars);
    ASSERT_EQ(CvnANXAddObject(ctx, 5, slots, CVN_ANX_STORE_FILE, &d), 0);
    std::uint8_t address[32] = {};
    std::memcpy(address, &d.address, 32);
    CslLinkFile file{};
    std::strcpy(file.path, "C:\\docs\\plan.xls");
    file.value88 = 2;
    CslLinkEntry entries[2] = {{CSL_LINK_FILE, address, &file}, {CSL_LINK_FILE, address, &file}};
    w32::clear_requests();
    std::string folder;
    std::vector<std::string> after_failed;
    Driver drv;
    drv.when("101")
        .press(kIdView)  // row 1: fetched as ~anx0.xls, which makes the folder
        .run([&](Hwnd dlg) {
            const auto shell = w32::shell_requests();
            if (shell.empty()) return;
            folder = shell[0].file.substr(0, shell[0].file.rfind('/'));
            std::ofstream(folder + "/~anx1.xls") << "put there";
            COXBaseGrid* grid = grid_of(dlg);
            grid->clear_selection();
            grid->select_row(2);
            send_message(dlg, kGridSelectMsg);
        })
        .press(kIdView)
        .run([&](Hwnd) { after_failed = entries_of(folder); })
        .press(IDCANCEL);
    std::uint16_t action = 9;
    CslLinkEntry* chosen = nullptr;
    EXPECT_EQ(anxObjectManager(ctx, &chosen, entries, 2, one_cell, &action, 5, names, 2, nullptr), 0);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(w32::shell_requests().size(), 1u);
    std::sort(after_failed.begin(), after_failed.end());
    EXPECT_EQ(after_failed, (std::vector<std::string>{"~anx0.xls", "~anx1.xls"}));
    // What the call fetched is gone; the file put there stays untouched.
    EXPECT_EQ(entries_of(folder), std::vector<std::string>{"~anx1.xls"});
    std::ifstream in(folder + "/~anx1.xls");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "put there");
    EXPECT_TRUE(drv.unused().empty());
}

// The dialog is never made smaller than it was made; made larger, Close
// keeps its place from the bottom right corner, the other buttons move with
// it, and the member combination and the grid take the new width (the grid
// also the height).
TEST_F(BrowseExports, ResizingKeepsTheLayout) {
    Rect start_dialog, start_close, start_attach, start_edit, start_grid;
    Rect small, large_close, large_attach, large_edit, large_grid;
    Driver drv;
    drv.when("101")
        .run([&](Hwnd dlg) {
            start_dialog = window_rect(dlg);
            start_close = window_rect(get_dlg_item(dlg, IDCANCEL));
            start_attach = window_rect(get_dlg_item(dlg, kIdAttach));
            start_edit = window_rect(get_dlg_item(dlg, kIdCombination));
            start_grid = window_rect(get_dlg_item(dlg, kIdGrid));
        })
        .resize(100, 80)
        .run([&](Hwnd dlg) { small = window_rect(dlg); })
        .resize(900, 700)
        .run([&](Hwnd dlg) {
            large_close = window_rect(get_dlg_item(dlg, IDCANCEL));
            large_attach = window_rect(get_dlg_item(dlg, kIdAttach));
            large_edit = window_rect(get_dlg_item(dlg, kIdCombination));
            large_grid = window_rect(get_dlg_item(dlg, kIdGrid));
        })
        .press(IDCANCEL);
    std::uint16_t action = 9;
    CslLinkEntry* chosen = nullptr;
    EXPECT_EQ(anxObjectManager(ctx, &chosen, nullptr, 0, one_cell, &action, 5, names, 2, nullptr), 0);
    EXPECT_TRUE(drv.errors().empty());
    EXPECT_EQ(small.width(), start_dialog.width());
    EXPECT_EQ(small.height(), start_dialog.height());
    const int margin = start_grid.left;
    const int dx = 900 - start_dialog.width(), dy = 700 - start_dialog.height();
    EXPECT_EQ(large_close, (Rect{900 - margin - start_close.width(), start_close.top + dy, 900 - margin,
                                 start_close.bottom + dy}));
    EXPECT_EQ(large_attach, (Rect{start_attach.left + dx, start_attach.top + dy, start_attach.right + dx,
                                  start_attach.bottom + dy}));
    EXPECT_EQ(large_edit, (Rect{start_edit.left, start_edit.top, 900 - margin, start_edit.bottom}));
    EXPECT_EQ(large_grid, (Rect{margin, start_grid.top, 900 - margin, start_grid.bottom + dy}));
    EXPECT_TRUE(drv.unused().empty());
}

}  // namespace
}  // namespace cvn::anx::test
