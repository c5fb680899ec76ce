// The dialogs the layer drives in its neighbours, with fakes in their
// place: the options property sheet (what it is handed, what is saved for
// each answer), the style attribute calls, and member selection writing the
// chosen members into the sheet against the test server.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/sheet/retrieve_fixture.hpp"
#include "cvnapi.h"

namespace cvn::sheet::test {
namespace {

namespace ui = cvn::winui;

// ---- cslOptions -------------------------------------------------------------

struct FakeOptionsDialog {
    static inline std::int32_t answer = 0;
    static inline std::int16_t leave_result = 0;
    static inline int calls = 0;
    static inline CslOptionsDialogRecord seen{};
    static inline std::string caption;
    static std::int32_t run(CslOptionsDialogRecord* r, CVN_HINSTANCE, void*) {
        ++calls;
        seen = *r;
        caption = r->sheet_options->caption;
        // What the user changed on the pages.
        r->sheet_options->suppress_missing = 1;
        r->global_options->double_click = 0;
        r->sheet_options->dialog_result = leave_result;
        return answer;
    }
    static void install(std::int32_t a, std::int16_t result = 0) {
        answer = a;
        leave_result = result;
        calls = 0;
        seen = {};
        caption.clear();
        neighbours().suiOptionsDialog = &run;
    }
};

class OptionsTest : public OperationTest {
protected:
    void TearDown() override {
        if (CslGlobalOptions* g = testing::global_options()) g->double_click = 1;
        OperationTest::TearDown();
    }
};

// The dialog gets the sheet's context, both option records, the database
// record and the instance; its answer decides what is saved: 1 nothing, 0
// both (the sheet's CvnOptions and the global options), 0 with the sheet
// record's dialog result left set nothing, -14 nothing and -14.
TEST_F(OptionsTest, AnswerDecidesWhatIsSaved) {
    struct Row {
        const char* name;
        std::int32_t answer;
        std::int16_t result_left;
        std::int32_t status;
        bool saved;
    };
    const Row rows[] = {
        {"nothing to save", 1, 0, 0, false},
        {"confirmed", 0, 0, 0, true},
        {"confirmed, sheet record's result set", 0, 1, 0, false},
        {"dialog failed", CSL_DIALOG_FAILED, 0, CSL_DIALOG_FAILED, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestAdapter a;
        connect(a);
        testing::global_options()->double_click = 1;
        const std::string before = a.sheets[kOpSheet].names["CvnOptions"];
        a.double_click_switch = -1;
        FakeOptionsDialog::install(row.answer, row.result_left);
        EXPECT_EQ(cslOptions(n_, kOpSheet), row.status);
        ASSERT_EQ(FakeOptionsDialog::calls, 1);
        const CslOptionsDialogRecord& seen = FakeOptionsDialog::seen;
        EXPECT_EQ(val(seen.context), val(record()->context));
        EXPECT_EQ(val(seen.sheet_options), &record()->options);
        EXPECT_EQ(val(seen.global_options), testing::global_options());
        EXPECT_EQ(val(seen.database), val(record()->database_record));
        EXPECT_EQ(val(seen.instance), testing::instance(n_));
        EXPECT_EQ(FakeOptionsDialog::caption, "127.0.0.1:Acme->Plan");
        EXPECT_EQ(val(testing::global_options()->dialog_instance), testing::instance(n_));
        const std::string after = a.sheets[kOpSheet].names["CvnOptions"];
        EXPECT_EQ(after != before, row.saved) << before << " / " << after;
        EXPECT_EQ(a.double_click_switch != -1, row.saved);  // global options handed to the adapter
        EXPECT_EQ(cslTerminate(n_), 0);
        forget(n_);
    }
}

// An unconnected sheet is accepted: the caption says so and no context is
// handed over.
TEST_F(OptionsTest, UnconnectedSheetShowsItsCaption) {
    TestAdapter a;
    n_ = start(a);
    FakeOptionsDialog::install(1);
    EXPECT_EQ(cslOptions(n_, "[Book9]Loose"), 0);
    EXPECT_EQ(val(FakeOptionsDialog::seen.context), nullptr);
    EXPECT_EQ(FakeOptionsDialog::caption, "Tento list není připojen.");
    EXPECT_EQ(cslOptions(999, "[Book9]Loose"), CSL_UNKNOWN_INSTANCE);
}

// ---- cslGetStyle and cslSetStyle --------------------------------------------------

struct FakeStyles {
    static inline std::vector<std::string> calls;
    static inline CslDatabaseRecord* database = nullptr;
    static std::int32_t get(CslDatabaseRecord* db, std::uint16_t kind, const char* dim, std::int32_t attr,
                            void* value) {
        database = db;
        calls.push_back("get " + std::to_string(kind) + " " + dim + " " + std::to_string(attr));
        *static_cast<std::int32_t*>(value) = 42;
        return 5;
    }
    static std::int32_t set(CslDatabaseRecord* db, std::uint16_t kind, const char* dim, std::uint16_t attr,
                            const char* text, std::int32_t v1, std::int32_t v2) {
        database = db;
        calls.push_back("set " + std::to_string(kind) + " " + dim + " " + std::to_string(attr) + " " + text +
                        " " + std::to_string(v1) + " " + std::to_string(v2));
        return 6;
    }
    static void install() {
        calls.clear();
        database = nullptr;
        neighbours().vicGetStyleOption = &get;
        neighbours().vicSetStyleOption = &set;
    }
};

// The style store gets the sheet's database record and every argument and
// its result comes back; an unconnected sheet answers -4 before it is
// called.
TEST_F(OperationTest, StyleAttributesGoToTheStyleStore) {
    TestAdapter a;
    connect(a);
    FakeStyles::install();
    std::int32_t value = 0;
    EXPECT_EQ(cslGetStyle(n_, kOpSheet, 3, "Market", 7, &value, 0), 5);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(FakeStyles::database, val(record()->database_record));
    EXPECT_EQ(cslSetStyle(n_, kOpSheet, 2, "Year", 4, "Arial", 10, 11, 0), 6);
    EXPECT_EQ(FakeStyles::calls, (std::vector<std::string>{"get 3 Market 7", "set 2 Year 4 Arial 10 11"}));

    FakeStyles::calls.clear();
    EXPECT_EQ(cslGetStyle(n_, "[Book2]Unconnected", 3, "Market", 7, &value, 0), CSL_NOT_CONNECTED);
    EXPECT_EQ(cslSetStyle(n_, "[Book2]Unconnected", 2, "Year", 4, "Arial", 10, 11, 0), CSL_NOT_CONNECTED);
    EXPECT_TRUE(FakeStyles::calls.empty());
    EXPECT_EQ(server_->requests(10000).size(), 0u);  // never connected on the way
}

// ---- cslMemberSelect -------------------------------------------------------------

// The selection library: the members it gives, the user's choices, and
// what the layer set.
struct FakeSelection {
    static inline std::vector<std::string> members;
    // The instance the handle was made on: the list comes out of its
    // allocator, as the library hands it out.
    static inline CVN_HINSTANCE api = nullptr;
    static inline std::uint8_t across = 0;
    static inline std::uint8_t insert = 0;
    static inline std::int32_t answer = 1;
    static inline std::int32_t list_status = 0;
    static inline std::string default_dim;
    static inline std::vector<std::string> set;
    static inline int created = 0;
    static inline int destroyed = 0;
    static inline int handle = 0;

    static std::int32_t create(CVN_HINSTANCE instance, CVN_HCTX, MslObject** h) {
        ++created;
        api = instance;
        *h = reinterpret_cast<MslObject*>(&handle);
        return 0;
    }
    static std::int32_t destroy(MslObject*) {
        ++destroyed;
        return 0;
    }
    static std::int32_t get_dimension(MslObject*, std::uint32_t, char* name) {
        std::strcpy(name, "Year");
        return 0;
    }
    static std::int32_t set_default(MslObject*, const char* name) {
        default_dim = name;
        return 0;
    }
    static std::int32_t set_text(MslObject*, const char* text) {
        set.push_back(std::string("text ") + text);
        return 0;
    }
    static std::int32_t set_flag(MslObject*, std::int32_t flag) {
        set.push_back("flag " + std::to_string(flag));
        return 0;
    }
    static std::int32_t set_version(MslObject*, std::uint32_t version) {
        set.push_back("flag " + std::to_string(version));
        return 0;
    }
    static std::int32_t display(MslObject*, void*, std::uint32_t version, std::int32_t* out) {
        set.push_back("display " + std::to_string(version));
        *out = answer;
        return 0;
    }
    static std::int32_t active(MslObject*, char* name) {
        std::strcpy(name, "Market");
        return 0;
    }
    static std::int32_t list(MslObject*, const char*, char*** out, std::uint32_t* count) {
        void* array = nullptr;
        EXPECT_EQ(CvnAlloc(api, static_cast<std::uint32_t>((members.size() + 1) * sizeof(char*)), &array), 0);
        auto* names = static_cast<char**>(array);
        for (std::size_t i = 0; i < members.size(); ++i) {
            void* name = nullptr;
            EXPECT_EQ(CvnAlloc(api, static_cast<std::uint32_t>(members[i].size() + 1), &name), 0);
            std::memcpy(name, members[i].c_str(), members[i].size() + 1);
            names[i] = static_cast<char*>(name);
        }
        *out = names;
        *count = static_cast<std::uint32_t>(members.size());
        return list_status;
    }
    static std::int32_t get_across(MslObject*, std::uint8_t* v) {
        *v = across;
        return 0;
    }
    static std::int32_t get_insert(MslObject*, std::uint8_t* v) {
        *v = insert;
        return 0;
    }
    static void install(std::vector<std::string> m, bool a, bool i) {
        members = std::move(m);
        across = a ? 1 : 0;
        insert = i ? 1 : 0;
        answer = 1;
        list_status = 0;
        default_dim.clear();
        set.clear();
        created = destroyed = 0;
        Neighbours& n = neighbours();
        n.mslCreate = &create;
        n.mslDestroy = &destroy;
        n.mslGetDimension = &get_dimension;
        n.mslSetDefaultDim = &set_default;
        n.mslSetSSMode = &set_flag;
        n.mslSetSSAcross = &set_flag;
        n.mslSetUseAliases = &set_flag;
        n.mslSetAliasTable = &set_text;
        n.mslSetSavePrompt = &set_flag;
        n.mslSetLatestDTSMbr = &set_text;
        n.mslSetVersion = &set_version;
        n.mslDisplayDialog = &display;
        n.mslGetActiveDim = &active;
        n.mslGetListFromDim = &list;
        n.mslGetSSAcross = &get_across;
        n.mslGetSSInsert = &get_insert;
    }
};

class MemberSelectTest : public OperationTest {
protected:
    std::string row_text(const Sheet& s, int r, int from, int to) {
        std::string out;
        for (int c = from; c <= to; ++c) out += text_at(s, r, c) + "|";
        return out;
    }
};

// Across with insert: a cell is inserted before each member is written, so
// the cells that were there move right; the cell's member names the
// default dimension.
TEST_F(MemberSelectTest, AcrossWithInsertInsertsBeforeEachWrite) {
    TestAdapter a;
    connect(a);
    a.active_sheet = kOpSheet;  // cells are inserted on the active sheet
    Sheet& s = a.sheets[kOpSheet];
    s.set(2, 1, SheetCell::of_text("  Qtr1"));
    s.set(2, 2, SheetCell::of_text("Keep"));
    FakeSelection::install({"East", "West", "South"}, true, true);
    const CslRange cell{2, 1, 1, 1};
    EXPECT_EQ(cslMemberSelect(n_, kOpSheet, &cell), 0);
    EXPECT_EQ(row_text(s, 2, 1, 5), "East|West|South|  Qtr1|Keep|");
    EXPECT_EQ(FakeSelection::default_dim, "Time");  // the server's answer for Qtr1
    EXPECT_EQ(server_->requests(11031).size(), 1u);
    EXPECT_EQ(FakeSelection::created, 1);
    EXPECT_EQ(FakeSelection::destroyed, 1);
    std::vector<std::string> order;
    for (const Call& c : a.calls)
        if (c.name == "insertCells" || c.name == "writeRange" || c.name == "selectRange")
            order.push_back(c.name + " " + c.args.substr(0, c.args.find(' ') + 1));
    ASSERT_EQ(order.size(), 9u);
    EXPECT_EQ(order[0].rfind("insertCells 1", 0), 0u) << order[0];
    EXPECT_EQ(order[1].rfind("writeRange", 0), 0u) << order[1];
    EXPECT_EQ(order[2].rfind("selectRange", 0), 0u) << order[2];
}

// Down without insert stops at the last row; across stops at the last
// column, the cell past it never selected.
TEST_F(MemberSelectTest, StopsAtTheHostsLastRowOrColumn) {
    struct Row {
        const char* name;
        bool across;
        CslRange cell;
        std::vector<std::pair<int, int>> written;
    };
    const std::vector<Row> rows = {
        {"across", true, CslRange{0, 2, 1, 1}, {{0, 2}, {0, 3}}},
        {"down", false, CslRange{5, 0, 1, 1}, {{5, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestAdapter a;
        a.max_columns = 4;
        a.max_rows = 6;
        connect(a);
        FakeSelection::install({"East", "West", "South"}, row.across, false);
        EXPECT_EQ(cslMemberSelect(n_, kOpSheet, &row.cell), 0);
        const Sheet& s = a.sheets[kOpSheet];
        std::vector<std::pair<int, int>> written;
        for (const auto& [at, cell] : s.cells)
            if (!cell.text.empty()) written.emplace_back(at.first, at.second);
        EXPECT_EQ(written, row.written);
        EXPECT_EQ(a.calls_of("selectRange").size(), row.written.size() - 1);
        EXPECT_EQ(cslTerminate(n_), 0);
        forget(n_);
    }
}

// A list the library could not give whole asks question 102 with the
// number it has: no writes nothing, yes writes what it gave. A cancelled
// dialog writes nothing.
TEST_F(MemberSelectTest, PartialListAsksAndCancelWritesNothing) {
    TestAdapter a;
    connect(a);
    const CslRange cell{1, 1, 1, 1};
    FakeSelection::install({"East", "West"}, false, false);
    FakeSelection::list_status = 1;
    EXPECT_EQ(cslMemberSelect(n_, kOpSheet, &cell), 0);  // the adapter answers No
    ASSERT_EQ(a.messages.size(), 1u);
    EXPECT_EQ(a.messages[0].text,
              "Pro tuto operaci nelze vrátit všechny. Chcete v operaci pokračovat s vrácením pouze 2 řádků?");
    EXPECT_EQ(a.messages[0].level, 99);
    EXPECT_TRUE(a.calls_of("writeRange").empty());

    a.display_message_answer = 1;  // the layer asks in its own box
    {
        ui::Driver d;
        d.answer_message_box(ui::IDYES, "nelze vrátit všechny");
        EXPECT_EQ(cslMemberSelect(n_, kOpSheet, &cell), 0);
        EXPECT_TRUE(d.unused().empty());
    }
    EXPECT_EQ(text_at(a.sheets[kOpSheet], 1, 1), "East");
    EXPECT_EQ(text_at(a.sheets[kOpSheet], 2, 1), "West");

    a.calls.clear();
    FakeSelection::install({"North"}, false, false);
    FakeSelection::answer = 0;
    EXPECT_EQ(cslMemberSelect(n_, kOpSheet, &cell), 0);
    EXPECT_TRUE(a.calls_of("writeRange").empty());
    EXPECT_EQ(FakeSelection::destroyed, 1);
}

// The member list is the layer's to give back, whatever it does with it:
// taken whole, taken in part after a yes, or refused after a no. The
// library hands it out of the instance's allocator, so a block not given
// back stays counted.
TEST_F(MemberSelectTest, MemberListIsFreedAfterEveryConfirmedSelection) {
    struct Row {
        const char* name;
        std::int32_t list_status;
        std::int32_t answer;  // the layer's own question box
        bool written;
    };
    const Row rows[] = {
        {"whole list", 0, ui::IDYES, true},
        {"partial list taken", 1, ui::IDYES, true},
        {"partial list refused", 1, ui::IDNO, false},
    };
    TestAdapter a;
    connect(a);
    a.display_message_answer = 1;
    const CslRange cell{1, 1, 1, 1};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSelection::install({"East", "West", "South"}, false, false);
        FakeSelection::list_status = row.list_status;
        a.calls.clear();
        ui::Driver d;
        if (row.list_status != 0) d.answer_message_box(row.answer, "nelze vrátit všechny");
        const long before = testing::live_blocks();
        EXPECT_EQ(cslMemberSelect(n_, kOpSheet, &cell), 0);
        EXPECT_EQ(testing::live_blocks(), before);
        EXPECT_EQ(a.calls_of("writeRange").empty(), !row.written);
        EXPECT_TRUE(d.unused().empty());
    }
}

// ---- the real libraries ----------------------------------------------------

// The layer over the real option and member-selection libraries, bound from
// its own folder as an installation binds them: the options property sheet
// saves what OK confirmed (the sheet's missing label into its CvnOptions,
// the message level into the global options); member selection opens the
// selection dialog, and the member added there with a double click is
// written into the selected cell. The member list the library hands out of
// the instance's allocator goes back to it.
TEST_F(MemberSelectTest, RealLibrariesRunOptionsAndMemberSelection) {
    restore_default_neighbours();  // the next instance binds the real ones
    TestAdapter a;
    connect(a);
    for (void* entry : {reinterpret_cast<void*>(neighbours().suiOptionsDialog),
                        reinterpret_cast<void*>(neighbours().mslDisplayDialog)}) {
        Dl_info where{};
        ASSERT_NE(dladdr(entry, &where), 0);
        const std::string file = std::filesystem::path(where.dli_fname).filename().string();
        EXPECT_TRUE(file.rfind("libcvnsheetui.so", 0) == 0 || file.rfind("libcvnmbrsel.so", 0) == 0) << file;
    }
    const CslGlobalOptions saved = *testing::global_options();
    {
        ui::Driver d;
        // A connected sheet's pages: Display, Zoom, Mode, Style, Global.
        d.when("PropertySheet").set_text(1032, "Chybí").page(4).check(1057).press(ui::IDOK);
        EXPECT_EQ(cslOptions(n_, kOpSheet), 0);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    }
    EXPECT_STREQ(record()->options.missing_label, "Chybí");
    EXPECT_NE(a.sheets[kOpSheet].names["CvnOptions"].find("Chybí"), std::string::npos)
        << a.sheets[kOpSheet].names["CvnOptions"];
    EXPECT_EQ(val(testing::global_options()->message_level), 4);
    EXPECT_EQ(val(testing::global_options()->message_threshold), 9);
    *testing::global_options() = saved;

    a.sheets[kOpSheet].set(2, 1, SheetCell::of_text("Qtr1"));
    const CslRange cell{2, 1, 1, 1};
    server_->clear_request_log();
    std::string dump;
    const long before = testing::live_blocks();
    {
        ui::Driver d;
        d.when("103")
            .run([](ui::Hwnd dlg) {
                // A double click on the outline list's second line adds it as a member rule.
                const ui::Hwnd inner = ui::get_dlg_item(ui::find_dialog_control(dlg, 1000), 1);
                ui::double_click(inner, {150, 1 * 16 + 8});
            })
            .capture(&dump)
            .press(ui::IDOK);
        EXPECT_EQ(cslMemberSelect(n_, kOpSheet, &cell), 0);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    }
    EXPECT_EQ(testing::live_blocks(), before);
    const std::string written = text_at(a.sheets[kOpSheet], 2, 1);
    EXPECT_NE(written, "Qtr1");
    EXPECT_FALSE(written.empty());
    // The member written is the rule the dialog showed.
    EXPECT_NE(dump.find("\"" + written + "\""), std::string::npos) << written << "\n" << dump;
    EXPECT_EQ(server_->requests(11031).size(), 1u) << "the dimension of Qtr1 was asked";
}

}  // namespace
}  // namespace cvn::sheet::test
