// The currency setting against the test server with tests/data/currency.txt
// (Acme Plan linked to the currency database Acme Xchg): the macro form,
// the currency dialog's combo boxes and buttons, the temporary outline
// file, and what happens without a currency database, with an outline
// that cannot be read and without a folder for the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/test/outline_files.hpp"
#include "cvnapi_autologin.h"
#include "cvn/sheet/layer_fixture.hpp"
#include "outline_reader.hpp"

namespace cvn::sheet::test {
namespace {

namespace ui = cvn::winui;
namespace fs = std::filesystem;

constexpr const char* kSheet = "[Money]Sheet1";
constexpr const char* kPassword = "Pw-currency-3";

class CurrencyTest : public LayerTest {
protected:
    void SetUp() override {
        cvn::testserver::ServerOptions opts;
        opts.request_log = cvn::testserver::kTestRequestLog;
        opts.data_file = std::string(CVNSHEET_EXPORTS) + "/../tests/data/currency.txt";
        opts.passwords.passwords = {{"admin", kPassword}};
        server_ = std::make_unique<cvn::testserver::Server>(opts);
        ASSERT_TRUE(cvn::test::start_server_for(*server_, LayerEnvironment::sandbox()));
        temp_ = std::make_unique<cvn::test::ScopedEnv>("TEMP", temp_dir_.path());
    }
    void TearDown() override {
        LayerTest::TearDown();
        temp_.reset();
        server_.reset();
    }
    void connect(TestAdapter& a, const char* database = "Plan") {
        n_ = start(a);
        ASSERT_EQ(cslConnect(n_, kSheet, "admin", kPassword, "127.0.0.1", "Acme", database, CSL_OP_QUIET), 0);
        server_->clear_request_log();
        a.calls.clear();
        a.messages.clear();
    }
    static std::vector<std::string> entries(ui::Hwnd dlg, int combo) {
        std::vector<std::string> out;
        const auto n = ui::send_dlg_item_message(dlg, combo, ui::CB_GETCOUNT);
        for (ui::LResult i = 0; i < n; ++i) {
            char text[128] = {};
            (void)ui::send_dlg_item_message(dlg, combo, ui::CB_GETLBTEXT, static_cast<ui::WParam>(i),
                                            reinterpret_cast<ui::LParam>(text));
            out.emplace_back(text);
        }
        return out;
    }
    static std::string selected(ui::Hwnd dlg, int combo) {
        const auto at = ui::send_dlg_item_message(dlg, combo, ui::CB_GETCURSEL);
        if (at < 0) return "-";
        return entries(dlg, combo)[static_cast<std::size_t>(at)];
    }
    // The four selections in the setting's order.
    static std::string selections(ui::Hwnd dlg) {
        std::string out;
        for (int combo : {204, 203, 201, 202}) out += selected(dlg, combo) + "|";
        return out;
    }
    std::size_t temp_files() const {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(temp_dir_.path())) {
            (void)e;
            ++n;
        }
        return n;
    }
    std::vector<std::string> texts(const TestAdapter& a) const {
        std::vector<std::string> out;
        for (const auto& m : a.messages) out.push_back(std::to_string(m.level) + " " + m.text);
        return out;
    }

    std::unique_ptr<cvn::testserver::Server> server_;
    cvn::test::TempDir temp_dir_;
    std::unique_ptr<cvn::test::ScopedEnv> temp_;
    std::uint16_t n_ = 0;
};

// The macro form stores the setting of an unconnected sheet without a word
// to the server.
TEST_F(CurrencyTest, MacroStoresTheSettingWithoutTheServer) {
    TestAdapter a;
    n_ = start(a);
    server_->clear_request_log();
    EXPECT_EQ(cslCurrency(n_, kSheet, "Avg->Jan", 0, 0, 0, CSL_OP_MACRO), 0);
    EXPECT_EQ(a.sheets[kSheet].names["CvnCurrency"], "Avg->Jan");
    EXPECT_TRUE(server_->request_log().empty());
    char buffer[257] = {};
    EXPECT_EQ(cslGetCurrency(n_, kSheet, buffer, 0), 0);
    EXPECT_STREQ(buffer, "Avg->Jan");
    EXPECT_EQ(cslCurrency(n_, kSheet, "Avg->Jan", 0, 0, 0, 0), 1);  // the login dialog, cancelled
}

// The dialog: labels and combo boxes from the currency outline (members
// indented by level, "(není)" last), the workbook's setting selected (every
// "&" doubled in its display), "&Použít" storing the four choices; the
// temporary outline file exists only while the dialog is open.
TEST_F(CurrencyTest, DialogShowsTheCurrencyOutlineAndApplies) {
    TestAdapter a;
    connect(a);
    a.sheets[kSheet].names["CvnCurrency"] = "Avg&Rate->Jan->EUR->Bud";
    std::string shown, labels, chosen;
    std::vector<std::string> period;
    std::size_t files_open = 0;
    ui::Driver d;
    d.when("CURRENCY_DLG")
        .run([&](ui::Hwnd dlg) {
            shown = ui::get_dlg_item_text(dlg, 101);
            for (int id : {113, 112, 110, 111}) labels += ui::get_dlg_item_text(dlg, id) + "|";
            period = entries(dlg, 203);
            chosen = selections(dlg);
            files_open = temp_files();
        })
        .pick_text(201, "CZK")
        .press(ui::IDOK);
    EXPECT_EQ(cslCurrency(n_, kSheet, nullptr, 0, 0, 0, 0), 0);
    EXPECT_TRUE(d.unused().empty()) << ::testing::PrintToString(d.log())
                                    << ::testing::PrintToString(texts(a));
    EXPECT_TRUE(d.errors().empty()) << ::testing::PrintToString(d.errors());
    EXPECT_EQ(shown, "Avg&&Rate->Jan->EUR->Bud");
    EXPECT_EQ(labels, "Rates|Period|Currency|CurType|");
    EXPECT_EQ(period, (std::vector<std::string>{"Period", "Year", "  Q1", "    Jan", "  Q2", "(není)"}));
    EXPECT_EQ(chosen, "Avg&Rate|    Jan|EUR|Bud|");
    EXPECT_EQ(files_open, 1u);
    EXPECT_EQ(temp_files(), 0u);
    EXPECT_EQ(a.sheets[kSheet].names["CvnCurrency"], "Avg&Rate->Jan->CZK->Bud");
    EXPECT_EQ(server_->requests(11014).size(), 1u);
    EXPECT_EQ(server_->requests(11311).size(), 1u);
    char buffer[257] = {};
    EXPECT_EQ(cslGetCurrency(n_, kSheet, buffer, 0), 0);
    EXPECT_STREQ(buffer, "Avg&Rate->Jan->CZK->Bud");
}

// What each way out of the dialog leaves in CvnCurrency, from the setting
// the workbook holds.
TEST_F(CurrencyTest, ButtonsDecideTheStoredSetting) {
    struct Row {
        const char* name;
        const char* before;
        int button;
        const char* selections;
        const char* after;
    };
    const Row rows[] = {
        {"nothing set: (není) everywhere", "", ui::IDOK, "(není)|(není)|(není)|(není)|", ""},
        {"a name given twice is selected once", "EUR->EUR", ui::IDOK, "(není)|(není)|EUR|(není)|", "EUR"},
        {"unknown names are left out", "Gold->Year", ui::IDOK, "(není)|Year|(není)|(není)|", "Year"},
        {"S&mazat stores an empty setting", "End->Q2", 501, "End|  Q2|(není)|(není)|", ""},
        {"Zrušit changes nothing", "End->Q2", ui::IDCANCEL, "End|  Q2|(není)|(není)|", "End->Q2"},
    };
    TestAdapter a;
    connect(a);
    cvn::w32::clear_requests();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        a.sheets[kSheet].names["CvnCurrency"] = row.before;
        a.calls.clear();
        std::string chosen;
        ui::Driver d;
        d.when("CURRENCY_DLG")
            .run([&](ui::Hwnd dlg) { chosen = selections(dlg); })
            .press(998)
            .press(row.button);
        EXPECT_EQ(cslCurrency(n_, kSheet, nullptr, 0, 0, 0, 0), 0);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_EQ(chosen, row.selections);
        EXPECT_EQ(a.sheets[kSheet].names["CvnCurrency"], row.after);
        EXPECT_EQ(a.calls_of("writeNamedValue").empty(), row.button == ui::IDCANCEL);
        EXPECT_EQ(temp_files(), 0u);
    }
    const auto help = cvn::w32::help_requests();
    ASSERT_EQ(help.size(), std::size(rows));
    EXPECT_EQ(help[0].data, 50003u);
}

// A database without a currency database: string 25, no dialog, 0.
TEST_F(CurrencyTest, NoCurrencyDatabaseSaysSo) {
    TestAdapter a;
    connect(a, "Plain");
    ui::Driver d;
    EXPECT_EQ(cslCurrency(n_, kSheet, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(texts(a), std::vector<std::string>{"4 Není k dispozici databáze měn."});
    EXPECT_TRUE(d.log().empty());
    EXPECT_EQ(server_->requests(11311).size(), 0u);
    EXPECT_EQ(temp_files(), 0u);
}

// An outline object the reader cannot read: string 50, the dialog closed,
// the setting kept, the file gone.
TEST_F(CurrencyTest, UnreadableOutlineKeepsTheSetting) {
    TestAdapter a;
    connect(a);
    a.sheets[kSheet].names["CvnCurrency"] = "End";
    {
        auto m = server_->model();
        const std::string junk = "not an outline";
        m->objects.push_back({1, "Acme", "Xchg", "Xchg", {junk.begin(), junk.end()}, {}});
    }
    ui::Driver d;
    EXPECT_EQ(cslCurrency(n_, kSheet, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(texts(a), std::vector<std::string>{"4 Chyba při načítání osnovy databáze Currency."});
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(a.sheets[kSheet].names["CvnCurrency"], "End");
    EXPECT_TRUE(a.calls_of("writeNamedValue").empty());
    EXPECT_EQ(temp_files(), 0u);
}

// Without TEMP the file goes to PEVRAPATH's client folder (made when
// missing); without either, to the system's temporary folder (TMPDIR), as
// every client library's temporary file does.
TEST_F(CurrencyTest, TemporaryFolderFollowsTempThenPevraPathThenTmpdir) {
    TestAdapter a;
    connect(a);
    temp_.reset();
    cvn::test::ScopedEnv no_temp("TEMP", std::nullopt);
    cvn::test::TempDir pevra;
    {
        cvn::test::ScopedEnv home("PEVRAPATH", pevra.path() + "\\");
        bool seen = false;
        ui::Driver d;
        d.when("CURRENCY_DLG")
            .run([&](ui::Hwnd) { seen = fs::exists(pevra.path() + "/client/CVN00000.TMP"); })
            .press(ui::IDCANCEL);
        EXPECT_EQ(cslCurrency(n_, kSheet, nullptr, 0, 0, 0, 0), 0);
        EXPECT_TRUE(seen);
        EXPECT_TRUE(fs::is_directory(pevra.path() + "/client"));
        EXPECT_FALSE(fs::exists(pevra.path() + "/client/CVN00000.TMP"));
    }
    cvn::test::ScopedEnv no_home("PEVRAPATH", std::nullopt);
    cvn::test::TempDir system_temp;
    cvn::test::ScopedEnv tmpdir("TMPDIR", system_temp.path() + "/");
    bool seen = false;
    ui::Driver d;
    d.when("CURRENCY_DLG")
        .run([&](ui::Hwnd) { seen = fs::exists(system_temp.path() + "/CVN00000.TMP"); })
        .press(ui::IDCANCEL);
    EXPECT_EQ(cslCurrency(n_, kSheet, nullptr, 0, 0, 0, 0), 0);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(texts(a).empty());
    EXPECT_FALSE(fs::exists(system_temp.path() + "/CVN00000.TMP"));
}

// A currency outline the sheet's database record caches goes with the
// record: when the sheet disconnects and when its instance terminates.
TEST_F(CurrencyTest, CachedCurrencyOutlineIsFreedWithTheDatabaseRecord) {
    temp_dir_.write("cache.otl", cvn::test::outline_fixture("full"));
    const std::string path = temp_dir_.file("cache.otl");
    // Caches the outline in the sheet's database record; its block count.
    auto cache_outline = [&]() -> long {
        CslInstance* inst = nullptr;
        CslSheetConnection* s = nullptr;
        EXPECT_EQ(cslGetInfo(n_, kSheet, &inst, &s), 0);
        if (s == nullptr || s->database_record == nullptr) return 0;
        const long before = testing::live_blocks();
        void* block = nullptr;
        EXPECT_EQ(CSLAlloc(sizeof(CurrencyCache), &block), 0);
        auto* cache = static_cast<CurrencyCache*>(block);
        EXPECT_EQ(outReadOutlineFile(&cache->state, path.c_str(), &cache->root, nullptr, &cache->alias_count,
                                     &cache->names, 0),
                  0);
        s->database_record->currency_cache = cache;
        return testing::live_blocks() - before;
    };
    {
        SCOPED_TRACE("disconnect");
        TestAdapter a;
        connect(a);
        ASSERT_EQ(cslDisconnect(n_, kSheet, CSL_OP_QUIET), 0);
        const long unconnected = testing::live_blocks();
        ASSERT_EQ(cslConnect(n_, kSheet, "admin", kPassword, "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET), 0);
        EXPECT_GT(cache_outline(), 10);
        ASSERT_EQ(cslDisconnect(n_, kSheet, CSL_OP_QUIET), 0);
        EXPECT_EQ(testing::live_blocks(), unconnected);
    }
    {
        SCOPED_TRACE("terminate");
        const long idle = testing::live_blocks();
        TestAdapter a;
        connect(a);
        EXPECT_GT(cache_outline(), 10);
        EXPECT_EQ(cslTerminate(n_), 0);
        forget(n_);
        EXPECT_EQ(testing::live_blocks(), idle);
    }
}

}  // namespace
}  // namespace cvn::sheet::test
