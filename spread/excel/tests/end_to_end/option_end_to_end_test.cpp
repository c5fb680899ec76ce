// The option and member information macro functions end to end: the host
// stand-in loads the real add-in, which binds the real spreadsheet layer.
// Global options go to the sandbox's own corvane.ini and sheet options to
// the workbook's hidden name; the member list comes from the test server's
// outline on loopback (its port in the sandbox's corvane.cfg).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cvn/excel/host.hpp"
#include "cvn/excel/e2e_environment.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/winui/driver.hpp"
#include "cvnapi_base.h"
#include "cvnsheet.h"
#include "layer_state.hpp"
#include "option_items.hpp"

namespace cvn::excel {
namespace {

namespace ui = cvn::winui;

constexpr const char* kPassword = "Pw-xl-options-9";
// Tests that leave the sheet argument out reach this same sheet: item 9 is set that way in
// SheetOptionsReadBackByKind and read back under this name. It must also fit the name the layer
// knows, since force() hands it straight over.
constexpr const char* kSheet = "[Book1]Sheet1";
// Given to the environment once per process, not once per test, so a test sets the options it
// needs or compares with a snapshot taken at its start, and does not count on these values.
constexpr const char* kProfile =
    "[CSL Global Options]\r\nDoubleClick=1\r\nRightMouse=0\r\nRedizAroz=1\r\n"
    "ErrorLevel=2\r\nRetrieveOnDblClk=1\r\nDatalessNav=0\r\n";

// The process's sandbox with its corvane.ini, made before the layer's first
// start-up.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new EndToEndEnvironment(kProfile));

Value num(double d) {
    return Value::number(d);
}
// An error value as the host reads the 16-bit code (the add-in's negative
// codes included).
Value err(int code) {
    // The cast wraps a negative code into 16 bits: -38 becomes 65498 and -15 becomes 65521. Rule
    // and range refusals of CvnSetSheetOptions and CvnSetStyle are compared this way, while
    // CvnSetSheetOption gives the same codes back as plain numbers, num(-38).
    return Value::err(static_cast<std::uint16_t>(code));
}
Value flag(bool b) {
    return Value::boolean_of(b);
}
Arg a(Value v) {
    return Arg::of(std::move(v));
}
// In the sheet position this selects the sheet that kSheet names; in the long option lists it
// leaves that option as it was.
Arg m() {
    return Arg::missing();
}

// Fixture run once for each host version in the parameter. A test gets its own host and test
// server, and reaches the layer two ways: through the macro functions with call(), as a user
// would, and directly through layer_ and state_ to prepare or inspect what the macros do not
// allow.
class OptionEndToEnd : public ::testing::TestWithParam<const char*> {
protected:
    // The order matters: server, host version, add-in, then the layer the add-in has bound. A
    // failed ASSERT here skips the test body, but TearDown still runs, which is why it checks
    // layer_ and server_ for null.
    void SetUp() override {
        // The test server's port goes to corvane.cfg before the client
        // API starts with the add-in.
        cvn::testserver::ServerOptions opts;
        opts.passwords.passwords = {{"admin", kPassword}};
        ASSERT_TRUE(start_test_server(server_, opts));
        host.set_version(GetParam());
        ASSERT_EQ(host.load_addin(CVNEXCEL_FILE), 1) << ::testing::PrintToString(ui::ui_log());
        // What the load itself reported is dropped, so that the error check in TearDown covers
        // only the test's own calls.
        host.clear_errors();
        // RTLD_NOLOAD gives a handle only when the library is already in the process. A null
        // therefore means the add-in did not bind this file, and no second copy with a state of
        // its own can be loaded by mistake. The handle counts as a reference that TearDown gives
        // back with dlclose.
        layer_ = dlopen(CVNSHEET_FILE, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(layer_, nullptr);
        void* state = nullptr;
        // dlsym knows no types, so this cast has to match the layer's exported signature exactly;
        // the same goes for the other casts of layer functions below. The return code is ignored
        // because the null check on state_ decides.
        auto* local = reinterpret_cast<std::int32_t (*)(void**)>(dlsym(layer_, "cslGetLocalData"));
        ASSERT_NE(local, nullptr);
        (void)local(&state);
        state_ = static_cast<cvn::sheet::GlobalState*>(state);
        ASSERT_NE(state_, nullptr);
        // Boxes from the start-up would otherwise turn up in the test's first shown().
        ui::clear_ui_log();
    }
    // Results still held by the host are counted only after the add-in has closed, so anything it
    // frees while closing is not reported as left over.
    void TearDown() override {
        EXPECT_TRUE(host.errors().empty()) << ::testing::PrintToString(host.errors());
        EXPECT_EQ(host.close_addin(CVNEXCEL_FILE), 1);
        EXPECT_EQ(host.outstanding_results(), 0u);
        if (layer_ != nullptr) dlclose(layer_);
        if (server_ != nullptr) server_->stop();
    }

    Value call(std::string_view fn, const std::vector<Arg>& args) {
        // r.ok tells whether the call ran, not whether the macro accepted it: a refusal is an
        // ordinary value that the test compares itself.
        const CallResult r = host.call(fn, args);
        EXPECT_TRUE(r.ok) << fn << ": " << r.error;
        return r.value;
    }
    // The layer's instance of the add-in: the last of the chain.
    std::uint16_t instance() const {
        // An empty chain gives 0; otherwise the walk stops at the node whose next is null.
        const CslInstance* i = state_->first_instance;
        while (i != nullptr && i->next != nullptr) i = i->next;
        return i != nullptr ? i->number : 0;
    }
    // Sets one sheet option through the layer, past the add-in's checks.
    void force(int item, std::int32_t on) {
        // Going past the checks is what lets a test reset the sheet: with item 22 on,
        // CvnSetSheetOption refuses to change item 4 even to false, so a clean start could not be
        // reached through the macros.
        auto* set =
            reinterpret_cast<std::int32_t (*)(std::uint16_t, const char*, const CslSheetOptionsChange*,
                                              std::int32_t)>(dlsym(layer_, "cslSetSheetOptions"));
        ASSERT_NE(set, nullptr);
        SheetChange change;
        // The macro's item number is not the layer's slot and is translated through the item table
        // first. The table's answer is dereferenced at once, so only items the table holds may be
        // passed. The value goes by address; it stays alive until the layer's call below has
        // returned.
        change.set(sheet_option_item(item)->slot, &on);
        const CslSheetOptionsChange record = change.record();
        ASSERT_EQ(set(instance(), kSheet, &record, 0), 0) << item;
    }
    std::string profile_text() const {
        // A profile that cannot be opened reads as an empty text, and key() then answers nullopt.
        std::ifstream f(EndToEndEnvironment::sandbox().windows() + "/corvane.ini", std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // A key of [CSL Global Options]; nullopt when the profile lacks it.
    std::optional<std::string> key(const std::string& name) const {
        // The first line that begins with the name and "=" wins, compared with case. From
        // "ErrorLevel=2" the name's 10 characters and the "=" are cut, which leaves "2".
        std::istringstream in(profile_text());
        std::string line;
        while (std::getline(in, line)) {
            // The profile's lines end in CR LF and getline removes only the LF; with the CR left
            // on, "2" would never compare equal.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
        }
        return std::nullopt;
    }
    // The message boxes shown since the last look, their texts only.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (const std::string& line : ui::ui_log()) {
            const std::string head = "message box \"";
            if (line.rfind(head, 0) != 0) continue;
            // In a line such as message box "T": "abc" -> 1 the separator after the title starts
            // at 14, so the text starts at 18; the closing mark is at 21, and 21 - 14 - 4 gives
            // the 3 characters of abc. The end is searched from the back, so a text that contains
            // the same mark is still taken whole.
            const std::size_t text = line.find("\": \"");
            const std::size_t end = line.rfind("\" -> ");
            if (text != std::string::npos && end != std::string::npos && end > text)
                out.push_back(line.substr(text + 4, end - text - 4));
        }
        // The whole log goes, not just the boxes. Each call therefore answers for the time since
        // the one before, and a box nobody asked about appears in the next check.
        ui::clear_ui_log();
        return out;
    }
    bool nav_checked() const {
        for (const MenuInfo& menu : host.menus(1)) {
            if (menu.text != "Cor&vane") continue;
            for (const MenuItemInfo& item : menu.items) {
                if (item.text.find("gace bez dat") != std::string::npos) return item.checked;
            }
        }
        // Without this failure the false returned below would satisfy a test that expects the item
        // to be unchecked.
        ADD_FAILURE() << "no Navigate Without Data item";
        return false;
    }
    // The name local to the sheet goes before the workbook's. Tests take the definition as a
    // snapshot and compare it whole, so a refused call that had stored even one option would show.
    std::optional<std::string> options_name() const {
        std::optional<std::string> n = host.sheet_name_def(kSheet, "CvnOptions");
        return n ? n : host.workbook_name("Book1", "CvnOptions");
    }

    Host host;
    ui::Driver driver;
    void* layer_ = nullptr;
    // Points into the layer's own data and is not freed here; it is of use only while the add-in
    // is open.
    cvn::sheet::GlobalState* state_ = nullptr;
    std::unique_ptr<cvn::testserver::Server> server_;
};

// out_of_range("item", 1, 11) gives "Hodnota parametru [item] není v rozsahu od 1 do 11". The
// result is compared with the whole box text, so the wording has to agree to the letter.
std::string out_of_range(const char* name, int lo, int hi) {
    return "Hodnota parametru [" + std::string(name) + "] není v rozsahu od " + std::to_string(lo) + " do " +
           std::to_string(hi);
}

TEST_P(OptionEndToEnd, EveryGlobalOptionIsReadAndSetThroughTheProfile) {
    for (const GlobalOptionItem& g : kGlobalOptionItems) {
        SCOPED_TRACE(g.item);
        if (g.kind == OptionKind::Number) {
            // Each level differs from the one before it, so a set that changed nothing would be
            // caught by the read back or by the profile.
            for (int level : {4, 1, 3, 2}) {
                EXPECT_EQ(call("CvnSetGlobalOption", {a(num(g.item)), a(num(level))}), num(0));
                EXPECT_EQ(call("CvnGetGlobalOption", {a(num(g.item))}), num(level));
                EXPECT_EQ(key(g.ini_key), std::to_string(level));
            }
            continue;
        }
        for (bool on : {true, false, true}) {
            EXPECT_EQ(call("CvnSetGlobalOption", {a(num(g.item)), a(flag(on))}), num(0));
            if (g.ini_key == nullptr) {
                // Kept by the layer but neither applied nor saved.
                EXPECT_EQ(call("CvnGetGlobalOption", {a(num(g.item))}), flag(false));
                // The skip has to come before key(), which takes a std::string, and none may be
                // built from a null pointer.
                continue;
            }
            EXPECT_EQ(call("CvnGetGlobalOption", {a(num(g.item))}), flag(on));
            // An inverted option is saved as its opposite: on = true with inverted = true gives
            // "0", on = false gives "1". For the others true is "1".
            EXPECT_EQ(key(g.ini_key), (on != g.inverted) ? "1" : "0") << g.ini_key;
        }
    }
    EXPECT_TRUE(shown().empty());
}

TEST_P(OptionEndToEnd, EnableAnxIsStoredInvertedAsRetrieveOnDoubleClick) {
    // Eight arguments left out put the flag in the ninth position, which is also the item number
    // that CvnGetGlobalOption reads back.
    const std::vector<Arg> anx_on = {m(), m(), m(), m(), m(), m(), m(), m(), a(flag(true))};
    EXPECT_EQ(call("CvnSetGlobalOptions", anx_on), num(0));
    EXPECT_EQ(call("CvnGetGlobalOption", {a(num(9))}), flag(true));
    EXPECT_EQ(key("RetrieveOnDblClk"), "0");
    const std::vector<Arg> anx_off = {m(), m(), m(), m(), m(), m(), m(), m(), a(flag(false))};
    EXPECT_EQ(call("CvnSetGlobalOptions", anx_off), num(0));
    EXPECT_EQ(call("CvnGetGlobalOption", {a(num(9))}), flag(false));
    EXPECT_EQ(key("RetrieveOnDblClk"), "1");
}

TEST_P(OptionEndToEnd, DatalessNavigationAloneLeavesTheOtherOptions) {
    // Both fields start opposite to what is expected at the end, 1 against 0 and 0 against 1, so
    // the checks below hold only if the calls really write them.
    state_->options.persistent_connection = 1;
    state_->options.first_retrieval_option = 0;
    ASSERT_EQ(call("CvnSetGlobalOption", {a(num(11)), a(flag(false))}), num(0));
    EXPECT_FALSE(nav_checked());
    std::vector<Value> before;
    // Taken after item 11 was switched off, so the comparison covers only the call under test.
    // Item n lies at index n - 1.
    for (int item = 1; item <= 10; ++item) before.push_back(call("CvnGetGlobalOption", {a(num(item))}));
    // Ten arguments left out, then the flag as the eleventh.
    std::vector<Arg> only_nav(10, m());
    only_nav.push_back(a(flag(true)));
    EXPECT_EQ(call("CvnSetGlobalOptions", only_nav), num(0));
    EXPECT_EQ(call("CvnGetGlobalOption", {a(num(11))}), flag(true));
    for (int item = 1; item <= 10; ++item)
        EXPECT_EQ(call("CvnGetGlobalOption", {a(num(item))}), before[static_cast<std::size_t>(item - 1)])
            << item;
    EXPECT_EQ(key("DatalessNav"), "1");
    EXPECT_EQ(state_->options.persistent_connection, 0);
    EXPECT_EQ(state_->options.first_retrieval_option, 1);
    EXPECT_EQ(state_->options.second_retrieval_option, 1);
    EXPECT_TRUE(nav_checked());
}

// The form of the refusal depends on the function: CvnGetGlobalOption and CvnSetGlobalOptions
// answer an error value, CvnSetGlobalOption a negative number. shown() is read after each box, as
// the next check would otherwise find two.
TEST_P(OptionEndToEnd, GlobalRefusalsLeaveTheProfileAlone) {
    const std::string profile = profile_text();
    EXPECT_EQ(call("CvnGetGlobalOption", {a(num(12))}), Value::err(XLE_NUM));
    EXPECT_EQ(shown(), std::vector<std::string>{out_of_range("item", 1, 11)});
    EXPECT_EQ(call("CvnSetGlobalOptions", {m(), m(), m(), m(), a(num(5))}), Value::err(XLE_NUM));
    EXPECT_EQ(shown(), std::vector<std::string>{out_of_range("messageLevel", 1, 4)});
    EXPECT_EQ(call("CvnSetGlobalOptions", {a(Value::str("yes"))}), Value::err(XLE_VALUE));
    EXPECT_EQ(shown(), std::vector<std::string>{"Parametr [option] není datového typu [Boolean]."});
    EXPECT_EQ(call("CvnSetGlobalOption", {a(num(5)), a(num(0))}), num(-15));
    EXPECT_EQ(shown(), std::vector<std::string>{out_of_range("option", 1, 4)});
    // No value given is refused without a box: shown() is not called here, and the check after the
    // next call finds that call's box alone.
    EXPECT_EQ(call("CvnSetGlobalOption", {a(num(3))}), num(-2));
    EXPECT_EQ(call("CvnSetGlobalOption", {a(num(12)), a(flag(true))}), num(-15));
    EXPECT_EQ(shown(), std::vector<std::string>{out_of_range("item", 1, 11)});
    EXPECT_EQ(profile_text(), profile);
}

TEST_P(OptionEndToEnd, SheetOptionsReadBackByKind) {
    EXPECT_EQ(call("CvnSetSheetOption", {m(), a(num(14)), a(Value::str(""))}), num(0));
    EXPECT_EQ(call("CvnGetSheetOption", {m(), a(num(14))}), Value::str("Default"));
    EXPECT_EQ(call("CvnSetSheetOption", {m(), a(num(9)), a(Value::str("#Chybí"))}), num(0));
    EXPECT_EQ(call("CvnGetSheetOption", {a(Value::str(kSheet)), a(num(9))}), Value::str("#Chybí"));
    EXPECT_EQ(call("CvnSetSheetOption", {m(), a(num(1)), a(num(3))}), num(0));
    EXPECT_EQ(call("CvnGetSheetOption", {m(), a(num(1))}), num(3));
    EXPECT_EQ(call("CvnSetSheetOption", {m(), a(num(5)), a(num(2))}), num(0));
    EXPECT_EQ(call("CvnGetSheetOption", {m(), a(num(5))}), num(2));
    // Item 29 can be read but not set, and only the kind of its value is checked. The range in the
    // message is not the whole rule either: 20 lies between 1 and 28 and is still refused.
    EXPECT_EQ(call("CvnGetSheetOption", {m(), a(num(29))}).kind, Value::Kind::Number);
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(call("CvnGetSheetOption", {m(), a(num(20))}), Value::err(XLE_NUM));
    EXPECT_EQ(shown(), std::vector<std::string>{out_of_range("item", 1, 28)});
    EXPECT_EQ(call("CvnSetSheetOption", {m(), a(num(29)), a(num(1))}), num(-15));
    EXPECT_EQ(shown(), std::vector<std::string>{out_of_range("item", 1, 28)});
    EXPECT_EQ(call("CvnSetSheetOption", {m(), a(num(5)), a(num(4))}), num(-15));
    EXPECT_EQ(shown(), std::vector<std::string>{out_of_range("option", 1, 3)});
    // For item 1 a value out of range comes back as the code XLE_NUM in a plain number, where item
    // 5 answers -15. Both show the same kind of box.
    EXPECT_EQ(call("CvnSetSheetOption", {m(), a(num(1)), a(num(8))}), num(XLE_NUM));
    EXPECT_EQ(shown(), std::vector<std::string>{out_of_range("option", 1, 7)});
    // The refused 4 left the earlier value in place.
    EXPECT_EQ(call("CvnGetSheetOption", {m(), a(num(5))}), num(2));
}

const char* const k648 = "V režimu Zachování vzorců nelze měnit volbu Potlačit chybějící data.";
const char* const k649 = "V režimu Zachování vzorců nelze měnit volbu Potlačit nulová data.";
const char* const k650 = "V režimu Zachování vzorců nelze měnit najednou volby Jméno Člena a Alias.";
const char* const k654 = "V režimu Zachovat při operaci Přiblížit nelze měnit volbu Odebrat nevybrané.";
const char* const k655 = "V režimu Zachování vzorců nelze měnit volby Potlačit nulová nebo chybějící data.";
const char* const k656 =
    "Volbu Zachovat při operacích Zachovat pouze/Odstranit pouze nelze měnit spolu s volbami Jméno člena a "
    "Alias.";

// The options the refusal rules look at, all off.
constexpr int kRuleItems[] = {4, 6, 7, 11, 21, 22, 24};

TEST_P(OptionEndToEnd, EveryRefusalRuleKeepsTheSheetsOptions) {
    struct Rule {
        int item;
        int blocker;
        const char* message;
    };
    // The pairs have a direction, and the message follows it: item 6 under item 11 gives k648,
    // item 11 under item 6 gives k655. A new rule needs a row for each direction that is refused.
    const Rule rules[] = {{4, 22, k654},  {6, 11, k648},  {7, 11, k649}, {11, 6, k655},  {11, 7, k655},
                          {21, 24, k656}, {22, 24, k655}, {22, 4, k655}, {24, 22, k650}, {24, 21, k650}};
    for (const Rule& r : rules) {
        SCOPED_TRACE(std::to_string(r.item) + " blocked by " + std::to_string(r.blocker));
        // Each row ends with its own item switched on, which could block a later row: item 4 stays
        // on after the first and would refuse the change of item 22. The reset goes through
        // force() because the macro would refuse some of these changes.
        for (int item : kRuleItems) force(item, 0);
        force(r.blocker, 1);
        // Read after the blocker is set, since that change is part of the state the refused calls
        // must keep.
        const std::optional<std::string> before = options_name();
        ASSERT_TRUE(before.has_value());
        // The item is off at this point, so false asks for no change at all and is refused all the
        // same.
        for (bool on : {true, false}) {
            EXPECT_EQ(call("CvnSetSheetOption", {m(), a(num(r.item)), a(flag(on))}), num(-38));
            EXPECT_EQ(shown(), std::vector<std::string>{r.message});
        }
        EXPECT_EQ(options_name(), before);
        // With the blocker off the same change goes through.
        force(r.blocker, 0);
        EXPECT_EQ(call("CvnSetSheetOption", {m(), a(num(r.item)), a(flag(true))}), num(0));
        EXPECT_EQ(call("CvnGetSheetOption", {m(), a(num(r.item))}), flag(true));
    }
}

// The arguments of CvnSetSheetOptions by position (1 drLevel ... 17 V2X).
std::vector<Arg> options(std::vector<std::pair<int, Value>> given) {
    // Index 0 is the sheet, left out here, and 1 to 17 are the options, so a position above 17
    // would write past the end. Positions are not item numbers: position 13 sets item 17 and
    // position 15 sets item 14.
    std::vector<Arg> args(18, Arg::missing());
    for (auto& [position, v] : given) args[static_cast<std::size_t>(position)] = Arg::of(v);
    return args;
}

TEST_P(OptionEndToEnd, SetSheetOptionsChangesOnlyWhatItIsGiven) {
    for (int item : kRuleItems) force(item, 0);
    force(13, 0);
    force(17, 0);
    EXPECT_EQ(call("CvnSetSheetOptions", options({{13, flag(true)}})), num(0));
    // Items 13 and 17 both started off, so this pair of reads shows that position 13 reached item
    // 17 and did not touch item 13.
    EXPECT_EQ(call("CvnGetSheetOption", {m(), a(num(17))}), flag(true));
    EXPECT_EQ(call("CvnGetSheetOption", {m(), a(num(13))}), flag(false));
    EXPECT_EQ(call("CvnSetSheetOptions", options({{1, num(4)}, {5, num(3)}, {15, Value::str("Long Names")}})),
              num(0));
    EXPECT_EQ(call("CvnGetSheetOption", {m(), a(num(1))}), num(4));
    EXPECT_EQ(call("CvnGetSheetOption", {m(), a(num(5))}), num(3));
    EXPECT_EQ(call("CvnGetSheetOption", {m(), a(num(14))}), Value::str("Long Names"));
    EXPECT_TRUE(shown().empty());
}

// An alias table name (at most 50 bytes) or a latest-period member (31)
// too long for the layer's field is refused whole in the client API's
// words, nothing changed; a Czech name at the byte limit is kept whole.
TEST_P(OptionEndToEnd, AliasTableAndLatestMemberTooLongAreRefusedWhole) {
    std::string cz25;
    for (int i = 0; i < 25; ++i) cz25 += "č";  // 50 bytes
    const std::string alias50 = cz25, alias51 = "a" + cz25;
    // substr counts bytes, and "č" takes two, so the even lengths 30 and 32 cut between letters:
    // "Q" and 15 letters make 31 bytes, 16 letters make 32.
    const std::string latest31 = "Q" + cz25.substr(0, 30), latest32 = cz25.substr(0, 32);
    force(17, 0);
    EXPECT_EQ(call("CvnSetSheetOption", {m(), a(num(14)), a(Value::str(alias50))}), num(0));
    EXPECT_EQ(call("CvnSetSheetOption", {m(), a(num(28)), a(Value::str(latest31))}), num(0));
    EXPECT_TRUE(shown().empty());
    const std::optional<std::string> before = options_name();
    // quoted is a reference and the functions capture by reference, so both lean on the test's own
    // strings, which outlive the table.
    struct Case {
        const char* what;
        std::function<Value()> set;
        const std::string& quoted;
    };
    const Case cases[] = {
        {"item 14",
         [&] {
             return call("CvnSetSheetOption", {m(), a(num(14)), a(Value::str(alias51))});
         },
         alias51},
        {"item 28",
         [&] {
             return call("CvnSetSheetOption", {m(), a(num(28)), a(Value::str(latest32))});
         },
         latest32},
        {"aliasTab with autoSort",
         [&] {
             return call("CvnSetSheetOptions", options({{13, flag(true)}, {15, Value::str(alias51)}}));
         },
         alias51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.set(), num(CVNAPI_NAME_TOO_LONG));
        const std::vector<std::string> texts = shown();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find("Name [" + c.quoted + "] is longer than its limit"), std::string::npos)
            << texts[0];
        EXPECT_EQ(call("CvnGetSheetOption", {m(), a(num(14))}), Value::str(alias50));
        EXPECT_EQ(call("CvnGetSheetOption", {m(), a(num(28))}), Value::str(latest31));
        // The third case gives autoSort together with the alias name that is too long. Item 17 was
        // forced off before, so finding it still off shows that the good argument was not applied
        // on its own.
        EXPECT_EQ(call("CvnGetSheetOption", {m(), a(num(17))}), flag(false));
        EXPECT_EQ(options_name(), before);
    }
}

TEST_P(OptionEndToEnd, SetSheetOptionsRefusalsApplyNothing) {
    struct Case {
        const char* what;
        int blocker;  // 0: none
        std::vector<std::pair<int, Value>> given;
        const char* message;
    };
    // Rows without a blocker conflict within their own arguments; the others conflict with an
    // option already on the sheet. In the first row the sheet alone is enough: with item 22 on, a
    // call that gives nothing but drLevel is refused. Several rows carry a harmless option beside
    // the refused one, which must not be applied either.
    const Case cases[] = {
        {"item 22 on, onlyMode left out", 22, {{1, num(2)}}, k654},
        {"preForms with supZero", 0, {{2, flag(true)}, {7, flag(true)}, {11, flag(true)}}, k655},
        {"preForms with supMiss", 0, {{6, flag(true)}, {11, flag(true)}}, k655},
        {"supMiss while item 11 is on", 11, {{2, flag(true)}, {6, flag(false)}}, k648},
        {"supZero while item 11 is on", 11, {{7, flag(true)}, {13, flag(true)}}, k649},
        {"preForms while item 6 is on", 6, {{11, flag(true)}, {17, flag(true)}}, k655},
        {"preForms while item 7 is on", 7, {{3, flag(true)}, {11, flag(false)}}, k655},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int item : kRuleItems) force(item, 0);
        // Started from off, so that a refused call that had switched one of them on would change
        // the stored definition compared below.
        for (int item : {2, 3, 13, 17}) force(item, 0);
        if (c.blocker != 0) force(c.blocker, 1);
        const std::optional<std::string> before = options_name();
        EXPECT_EQ(call("CvnSetSheetOptions", options(c.given)), err(-38));
        EXPECT_EQ(shown(), std::vector<std::string>{c.message});
        EXPECT_EQ(options_name(), before);
    }
}

// The member list from the test server's outline, written down a column.
TEST_P(OptionEndToEnd, MemberInfoWritesTheChildrenOfQtr1) {
    ASSERT_EQ(call("CvnConnect", {m(), a(Value::str("admin")), a(Value::str(kPassword)),
                                  a(Value::str("127.0.0.1")), a(Value::str("Acme")), a(Value::str("Plan"))}),
              num(0));
    host.type("B2", "keep");
    // The area lists rows before columns, counted from 0: row 1, column 3 is D2. One cell is
    // enough as destination, and the list runs down from it to D4. In the second call {1, 1, 1, 1}
    // is B2, where "keep" stands.
    EXPECT_EQ(
        call("CvnGetMemberInfo", {m(), a(Value::str("Qtr1")), a(num(1)), m(), Arg::ref("", {{1, 1, 3, 3}})}),
        num(0));
    EXPECT_EQ(host.value("D2"), Value::str("Jan"));
    EXPECT_EQ(host.value("D3"), Value::str("Feb"));
    EXPECT_EQ(host.value("D4"), Value::str("Mar"));
    EXPECT_EQ(host.value("D5"), Value::empty());
    // A member the outline lacks: an empty list, the destination untouched.
    EXPECT_EQ(
        call("CvnGetMemberInfo", {m(), a(Value::str("Nowhere")), m(), m(), Arg::ref("", {{1, 1, 1, 1}})}),
        num(0));
    EXPECT_EQ(host.value("B2"), Value::str("keep"));
    (void)shown();
}

// Style attributes through the layer's style store of the connected sheet:
// what is set reads back by kind.
TEST_P(OptionEndToEnd, StylesSetAndReadBack) {
    ASSERT_EQ(call("CvnConnect", {m(), a(Value::str("admin")), a(Value::str(kPassword)),
                                  a(Value::str("127.0.0.1")), a(Value::str("Acme")), a(Value::str("Plan"))}),
              num(0));
    struct Case {
        int type;
        const char* dimension;
        int item;
        Value set;
    };
    // Item 4 is set on and then off, so a fixed answer could not pass both rows.
    const Case cases[] = {
        {1, nullptr, 3, num(14)},     {1, nullptr, 4, flag(true)},
        {1, nullptr, 4, flag(false)}, {2, nullptr, 2, Value::str("Courier New")},
        {5, nullptr, 8, num(5)},      {5, nullptr, 9, num(16)},
        {8, nullptr, 1, flag(true)},  {11, nullptr, 7, flag(true)},
        {6, nullptr, 10, flag(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " item " + std::to_string(c.item));
        const Arg dimension = c.dimension != nullptr ? a(Value::str(c.dimension)) : m();
        EXPECT_EQ(call("CvnSetStyle", {m(), a(num(c.type)), dimension, a(num(c.item)), a(c.set)}), num(0));
        EXPECT_EQ(call("CvnGetStyle", {m(), a(num(c.type)), dimension, a(num(c.item))}), c.set);
    }
    // 100 is above the limit of 72. The size read back afterwards is the 14 of the first row, so
    // the refusal kept the old value.
    EXPECT_EQ(call("CvnSetStyle", {m(), a(num(1)), m(), a(num(3)), a(num(100))}), err(-15));
    EXPECT_EQ(shown(), std::vector<std::string>{out_of_range("font size", 8, 72)});
    EXPECT_EQ(call("CvnGetStyle", {m(), a(num(1)), m(), a(num(3))}), num(14));
    // A dimension the style store has no entry for: its refusal as a number.
    const Value unknown =
        call("CvnSetStyle", {m(), a(num(0)), a(Value::str("Nowhere")), a(num(8)), a(num(5))});
    EXPECT_EQ(unknown.kind, Value::Kind::Number);
    EXPECT_NE(unknown, num(0));
}

// Dimension styles (style type 0) of the sample database's dimensions:
// each set attribute reads back at once, after a retrieve and after the
// sheet disconnects and connects again (read back from the profile).
TEST_P(OptionEndToEnd, DimensionStylesSetAndReadBack) {
    const std::vector<Arg> login = {m(),
                                    a(Value::str("admin")),
                                    a(Value::str(kPassword)),
                                    a(Value::str("127.0.0.1")),
                                    a(Value::str("Acme")),
                                    a(Value::str("Plan"))};
    ASSERT_EQ(call("CvnConnect", login), num(0));
    struct Case {
        const char* dimension;
        int item;
        Value set;
    };
    const Case cases[] = {
        {"Time", 8, num(5)},       {"Accounts", 2, Value::str("Arial")},
        {"Accounts", 8, num(11)},  {"Region", 9, num(15)},
        {"Region", 1, flag(true)}, {"Region", 4, flag(true)},
    };
    // Runs over the whole table after the last set, not after each one, so a set that overwrote
    // another item of the same dimension, such as one of Region's three, would be found.
    auto check = [&](const char* when) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(when) + ": " + c.dimension + " item " + std::to_string(c.item));
            EXPECT_EQ(call("CvnGetStyle", {m(), a(num(0)), a(Value::str(c.dimension)), a(num(c.item))}),
                      c.set);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dimension) + " item " + std::to_string(c.item));
        EXPECT_EQ(call("CvnSetStyle", {m(), a(num(0)), a(Value::str(c.dimension)), a(num(c.item)), a(c.set)}),
                  num(0));
    }
    check("set");
    // Member names for the retrieve to work on, one across the top and one down the side.
    host.type("B1", "Qtr1");
    host.type("A2", "East");
    EXPECT_EQ(call("CvnRetrieve", {m()}), num(0));
    check("after a retrieve");
    EXPECT_EQ(call("CvnDisconnect", {m()}), num(0));
    ASSERT_EQ(call("CvnConnect", login), num(0));
    check("after a reconnect");
    // A dimension the database does not have stays refused.
    EXPECT_NE(call("CvnGetStyle", {m(), a(num(0)), a(Value::str("Market")), a(num(8))}), num(5));
    (void)shown();
}

// A hook's cslCreateSheet through the real layer: a new workbook saved
// under the name the hook gave, and a save the host refuses is a failure.
TEST_P(OptionEndToEnd, HookCreateSheetSavesTheWorkbookUnderItsName) {
    auto* create = reinterpret_cast<std::int32_t (*)(std::uint16_t, const char*, std::int32_t)>(
        dlsym(layer_, "cslCreateSheet"));
    ASSERT_NE(create, nullptr);
    // The host's list already holds commands from before this call, so only those added after this
    // count are searched.
    const std::size_t before = host.recorded_commands().size();
    EXPECT_EQ(create(instance(), "Output.xls", 1), 0);
    const std::vector<std::string> all = host.recorded_commands();
    const std::vector<std::string> done(all.begin() + static_cast<long>(before), all.end());
    EXPECT_NE(std::find(done.begin(), done.end(), "SAVE.AS \"Output.xls\", 1, -, FALSE, -, FALSE"),
              done.end())
        << ::testing::PrintToString(done);
    // Only the save is made to fail, and the hook has to pass that on as a nonzero code. The
    // switch is put back before TearDown closes the add-in.
    host.set_saves_refused(true);
    EXPECT_NE(create(instance(), "Refused.xls", 1), 0);
    host.set_saves_refused(false);
}

// Each test runs twice, and SetUp hands the string to the host as its version before the add-in
// loads.
INSTANTIATE_TEST_SUITE_P(Versions, OptionEndToEnd, ::testing::Values("5.0", "8.0"));

}  // namespace
}  // namespace cvn::excel
