// Sheet connection records and the prologue: one record per sheet name
// whatever its case, options read from the workbook's hidden names (or the
// profile), single sheet options read and changed, shared database records
// with their style sets, and the user-break check.
#include <cstring>
#include <map>
#include <optional>

#include "cvn/w32/profile.hpp"
#include "cvn/sheet/layer_fixture.hpp"
#include "sheets.hpp"

namespace cvn::sheet::test {
namespace {

using SheetTest = LayerTest;

// Exercises the per-sheet connection records against a test host: what the prologue loads into
// them, how single options are read and changed, and how sheets share a database record. Most
// tests run the prologue through cslGetInfo, which finds or creates the record, reloads its
// options and answers CSL_NOT_CONNECTED for a sheet without a connection, the normal result here.
// Hidden names, forced answers, messages and status texts live in the TestAdapter, so a test
// plants values there, calls the layer and then inspects the record or the adapter. The profile is
// the second source of options and carries over from one instance to the next within a test.
TEST_F(SheetTest, NamesDifferingOnlyInCaseShareOneRecord) {
    TestAdapter a;
    const std::uint16_t n = start(a);
    CslInstance* inst = nullptr;
    CslSheetConnection* one = nullptr;
    CslSheetConnection* two = nullptr;
    // CSL_NOT_CONNECTED is not a failure to find the sheet: the instance and the record are handed
    // out all the same.
    EXPECT_EQ(cslGetInfo(n, "Sheet1", &inst, &one), CSL_NOT_CONNECTED);
    EXPECT_EQ(cslGetInfo(n, "SHEET1", &inst, &two), CSL_NOT_CONNECTED);
    EXPECT_EQ(one, two);
    ASSERT_NE(one, nullptr);
    // The record keeps the spelling of the call that created it; the later SHEET1 does not rename
    // it.
    EXPECT_STREQ(one->sheet, "Sheet1");
    EXPECT_EQ(val(one->owner), inst);
    EXPECT_EQ(val(one->options.owner), inst);
    EXPECT_EQ(cslGetInfo(54321, "Sheet1", &inst, &one), CSL_UNKNOWN_INSTANCE);
}

TEST_F(SheetTest, RecordCreationFailingKeepsNoRecord) {
    TestAdapter a;
    const std::uint16_t n = start(a);
    // Fetched before the failure is armed, so that the lookup cannot use up the failing
    // allocation.
    CslInstance* inst = testing::instance(n);
    testing::fail_allocation_after(1);
    CslSheetConnection* s = nullptr;
    EXPECT_EQ(cslGetInfo(n, "Other", nullptr, &s), CSL_NO_MEMORY);
    // 0 switches the failure off again, so the checks that follow run with working memory.
    testing::fail_allocation_after(0);
    // A record that could not be completed must not stay findable, or the next call would be given
    // a half-made one.
    EXPECT_EQ(find_sheet(*inst, "Other"), nullptr);
}

TEST_F(SheetTest, HiddenNamesAndTheirDefaults) {
    const std::string profile = testing::profile_path();
    // The digit after the A is the zoom level, here 2, and 03abc is the missing label. Both differ
    // from the built-in default (1 and an empty label), so the checks below show that the profile
    // was really the source.
    ASSERT_TRUE(cvn::w32::write_profile_string(profile, "CSL Global Options", "SheetOpts",
                                               "A2100000000020000000001100000_03abc00"));
    // 40 bytes against a limit of 31, to reach the refusal of an overlong value that comes from
    // the profile rather than from the workbook.
    ASSERT_TRUE(
        cvn::w32::write_profile_string(profile, "CSL Global Options", "CvnLatest", std::string(40, 'L')));
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    CslSheetConnection* s = nullptr;
    // No CvnOptions: the profile's SheetOpts; no CvnLatest: the profile key.
    cslGetInfo(n, "Sheet1", nullptr, &s);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(val(s->options.zoom_level), 2);
    EXPECT_STREQ(s->options.missing_label, "abc");
    // A profile value too long for the 31-byte field is not used, never cut.
    EXPECT_STREQ(s->options.latest_member, "");
    ASSERT_FALSE(a.messages.empty());
    // Refusing the value is reported to the user, with the whole 40-byte name quoted in brackets,
    // while the call goes on and loads the other options.
    EXPECT_EQ(a.messages.back().number, CVNAPI_NAME_TOO_LONG);
    EXPECT_NE(a.messages.back().text.find("[" + std::string(40, 'L') + "]"), std::string::npos);
    // Removed so that the later prologues do not meet the overlong value again.
    ASSERT_TRUE(cvn::w32::delete_profile_key(profile, "CSL Global Options", "CvnLatest"));
    // Written straight into the record to stand for values loaded earlier; the workbook has no
    // hidden name for either, so the next prologue has nothing to replace them with.
    std::strcpy(s->options.currency, "USD");
    std::strcpy(s->options.alias_table, "Long Names");
    // Missing currency and alias names keep the previous values.
    cslGetInfo(n, "Sheet1", nullptr, &s);
    EXPECT_STREQ(s->options.currency, "USD");
    EXPECT_STREQ(s->options.alias_table, "Long Names");
    // A host that answers 1 with a filled buffer still gives the value.
    Sheet& sheet = a.sheets["Sheet1"];
    sheet.names["CvnOptions"] = "A3100000000010000000001100000_0000";
    sheet.names["CvnCurrency"] = "EUR";
    sheet.names["CvnAliasTable"] = "Default";
    sheet.names["CvnLatest"] = "Q3";
    // Forces the host's answer to 1 although the buffer is filled. The named texts are taken from
    // the buffer regardless, but the options text is then treated as missing.
    a.answers["readNamedValue"] = 1;
    cslGetInfo(n, "Sheet1", nullptr, &s);
    EXPECT_STREQ(s->options.currency, "EUR");
    EXPECT_STREQ(s->options.alias_table, "Default");
    // Now the workbook supplies a member that fits, so the field that stayed empty above is
    // filled.
    EXPECT_STREQ(s->options.latest_member, "Q3");
    // ... but kind 0 follows the answer: missing means the profile default.
    EXPECT_EQ(val(s->options.zoom_level), 2);
    // With the forced answer gone the workbook's own text counts: zoom 3 and, from index 12,
    // indent 1, in place of the profile's 2 and 2.
    a.answers.clear();
    cslGetInfo(n, "Sheet1", nullptr, &s);
    EXPECT_EQ(val(s->options.zoom_level), 3);
    EXPECT_EQ(val(s->options.indent), 1);
}

TEST_F(SheetTest, GetSheetOptionItems) {
    TestAdapter a;
    a.sheets["Sheet1"].names["CvnOptions"] = "A4100000000020000000001100000_02ab03cde";
    a.sheets["Sheet1"].names["CvnAliasTable"] = "Aliases";
    a.sheets["Sheet1"].names["CvnLatest"] = "Jan";
    const std::uint16_t n = start(a);
    // These four items are 16 bits wide while the other numeric items are 32. The buffer is filled
    // with 0xAA so that a write past the second byte shows; a caller passing the address of an i16
    // would have its neighbouring memory overwritten.
    for (std::uint16_t item : {1, 5, 29, 30}) {
        SCOPED_TRACE(item);
        unsigned char buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        ASSERT_EQ(cslGetSheetOption(n, "Sheet1", item, buf, 0), 0);
        EXPECT_EQ(buf[2], 0xAA);  // an i16 only
    }
    std::int16_t zoom = 0;
    cslGetSheetOption(n, "Sheet1", 1, &zoom, 0);
    EXPECT_EQ(zoom, 4);
    const struct {
        std::uint16_t item;
        const char* text;
    } kTexts[] = {{9, "ab"}, {14, "Aliases"}, {19, "cde"}, {28, "Jan"}};
    for (const auto& t : kTexts) {
        SCOPED_TRACE(t.item);
        // 51 bytes hold the longest of these texts, an alias table name of 50 bytes, with its
        // terminator.
        char buf[51];
        ASSERT_EQ(cslGetSheetOption(n, "Sheet1", t.item, buf, 0), 0);
        EXPECT_STREQ(buf, t.text);
    }
    std::int32_t v = -1;
    ASSERT_EQ(cslGetSheetOption(n, "Sheet1", 2, &v, 0), 0);
    EXPECT_EQ(v, 1);
    // Items run from 1 to 30 with a gap at 20, so the gap is refused just like the numbers on
    // either side of the range.
    for (std::uint16_t item : {0, 20, 31})
        EXPECT_EQ(cslGetSheetOption(n, "Sheet1", item, &v, 0), CSL_BAD_ITEM);
    EXPECT_EQ(cslGetSheetOption(54321, "Sheet1", 2, &v, 0), CSL_UNKNOWN_INSTANCE);
}

TEST_F(SheetTest, SetSheetOptionsChangesOneFieldAndSavesIt) {
    const std::string profile = testing::profile_path();
    for (std::int16_t mode : {CSL_MODE_INTERACTIVE, CSL_MODE_NO_UI}) {
        SCOPED_TRACE(mode);
        // The interactive pass leaves SheetOpts in the profile. Without this the no-UI pass would
        // find that leftover and appear to have saved it.
        ASSERT_TRUE(cvn::w32::delete_profile_key(profile, "CSL Global Options", "SheetOpts"));
        TestAdapter a(mode);
        a.sheets["Sheet1"].names["CvnOptions"] = std::string("A1100000000030000000001100000_0000");
        const std::uint16_t n = start(a);
        CslSheetConnection* s = nullptr;
        cslGetInfo(n, "Sheet1", nullptr, &s);
        // A copy, not a reference: the call below changes the record in place.
        const CslSheetOptions before = s->options;
        const std::int32_t on = 1;
        // Entries of the change record are pointers and null means leave alone, so zeroing it and
        // setting one pointer asks for one change. Pointing at a 0 would instead switch the option
        // off.
        CslSheetOptionsChange change{};
        change.suppress_zero = &on;
        a.calls.clear();
        ASSERT_EQ(cslSetSheetOptions(n, "Sheet1", &change, 0), 0);
        CslSheetOptions after = s->options;
        EXPECT_EQ(val(after.suppress_zero), 1);
        // With the one requested change undone the two records must match byte for byte, which
        // covers every field without naming them.
        after.suppress_zero = 0;
        EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
        // Only index 8 differs from the text planted above: the change is saved to the workbook at
        // once, as a complete options text.
        EXPECT_EQ(a.sheets["Sheet1"].names["CvnOptions"], "A1100000100030000000001100000_0000");
        const bool in_profile =
            cvn::w32::find_profile_string(profile, "CSL Global Options", "SheetOpts").has_value();
        // Both modes write the workbook, but only an interactive session also makes the options
        // the profile's default for other sheets.
        EXPECT_EQ(in_profile, mode == CSL_MODE_INTERACTIVE);
    }
}

TEST_F(SheetTest, EmptyAliasTableIsDefaultAndTemplateSwitchesFreeFormOn) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    CslSheetOptionsChange change{};
    const std::int32_t on = 1;
    // An empty string is a request and not the same as null: it selects the table named Default,
    // and that name is what gets stored.
    change.alias_table = "";
    change.template_retrieval = &on;
    ASSERT_EQ(cslSetSheetOptions(n, "Sheet1", &change, 0), 0);
    EXPECT_EQ(a.sheets["Sheet1"].names["CvnAliasTable"], "Default");
    std::int32_t free_form = 0;
    // Item 16 is free-form. The change record did not mention it; it follows from switching
    // template retrieval on.
    cslGetSheetOption(n, "Sheet1", 16, &free_form, 0);
    EXPECT_EQ(free_form, 1);
    EXPECT_EQ(cslSetSheetOptions(n, "Sheet1", nullptr, 0), CSL_BAD_ITEM);
}

// An alias table name (field of 51 bytes) or a latest-period member (32)
// that does not fit its field is never cut into it: from a program it is
// refused whole with the client API's words before anything changes; read
// back from the workbook or the profile it is not used, with the same
// words. A Czech name at the byte limit works as before.
TEST_F(SheetTest, AliasTableAndLatestMemberTooLongAreRefusedWholeNeverCut) {
    std::string cz25;
    // Two-byte characters make the limits count in bytes: 25 letters already fill the 50 bytes an
    // alias table name may have.
    for (int i = 0; i < 25; ++i) cz25 += "č";  // 50 bytes
    const std::string alias50 = cz25, alias51 = "a" + cz25;
    // 1 + 30 bytes make 31, the longest member that fits with its terminator in 32. The other is
    // 16 whole letters, 32 bytes, one too many. Both cuts fall between characters, so the names
    // stay valid text.
    const std::string latest31 = "Q" + cz25.substr(0, 30), latest32 = cz25.substr(0, 32);
    const std::string kLimit = "] is longer than its limit";
    for (std::int16_t mode : {CSL_MODE_INTERACTIVE, CSL_MODE_NO_UI}) {
        SCOPED_TRACE(mode);
        TestAdapter a(mode);
        a.sheets["Sheet1"].names["CvnAliasTable"] = "Kept Table";
        a.sheets["Sheet1"].names["CvnLatest"] = "Kept";
        const std::uint16_t n = start(a);
        CslSheetConnection* s = nullptr;
        cslGetInfo(n, "Sheet1", nullptr, &s);
        ASSERT_NE(s, nullptr);
        const std::int32_t on = 1;
        struct Case {
            const char* what;
            const char* alias;
            const char* latest;
            const std::string* refused;  // the name quoted, or null when it fits
        };
        // The third row pairs a good alias table with a bad member, to show that one refused name
        // stops the whole change and not just its own field.
        const Case kCases[] = {
            {"alias table of 51 bytes", alias51.c_str(), nullptr, &alias51},
            {"latest member of 32 bytes", nullptr, latest32.c_str(), &latest32},
            {"a fitting alias table with a long member", alias50.c_str(), latest32.c_str(), &latest32},
            {"alias table of 50 bytes", alias50.c_str(), nullptr, nullptr},
            {"latest member of 31 bytes", nullptr, latest31.c_str(), nullptr},
        };
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.what);
            // Each case starts from the same names. An accepted case has saved its own name and a
            // CvnOptions text in the workbook, so both are put back and the record is loaded again
            // before the snapshot.
            a.sheets["Sheet1"].names["CvnAliasTable"] = "Kept Table";
            a.sheets["Sheet1"].names["CvnLatest"] = "Kept";
            a.sheets["Sheet1"].names.erase("CvnOptions");
            cslGetInfo(n, "Sheet1", nullptr, &s);
            const CslSheetOptions before = s->options;
            CslSheetOptionsChange change{};
            change.alias_table = c.alias;
            change.latest_member = c.latest;
            // A valid change travels with every case: it must be dropped with a refused name and
            // must arrive with an accepted one.
            change.suppress_zero = &on;
            a.messages.clear();
            a.calls.clear();
            const std::int32_t rc = cslSetSheetOptions(n, "Sheet1", &change, 0);
            if (c.refused != nullptr) {
                EXPECT_EQ(rc, CVNAPI_NAME_TOO_LONG);
                ASSERT_EQ(a.messages.size(), 1u);
                EXPECT_EQ(a.messages[0].number, CVNAPI_NAME_TOO_LONG);
                EXPECT_EQ(a.messages[0].level, 4);
                // rfind with position 0 tests only the start of the text, so the check demands the
                // full untruncated name and leaves the rest of the message open.
                EXPECT_EQ(a.messages[0].text.rfind("Name [" + *c.refused + kLimit, 0), 0u)
                    << a.messages[0].text;
                // The names are checked before any field is assigned; otherwise suppress_zero
                // would already differ here.
                EXPECT_EQ(std::memcmp(&s->options, &before, sizeof before), 0) << "nothing changed";
                EXPECT_TRUE(a.calls_of("writeNamedValue").empty()) << "nothing written";
                EXPECT_EQ(a.sheets["Sheet1"].names["CvnAliasTable"], "Kept Table");
                EXPECT_EQ(a.sheets["Sheet1"].names["CvnLatest"], "Kept");
            } else {
                EXPECT_EQ(rc, 0);
                EXPECT_TRUE(a.messages.empty());
                char buf[51] = {};
                // Each accepted row sets only one of the two names, so the one that is set decides
                // which item to read back.
                const std::uint16_t item = c.alias != nullptr ? 14 : 28;
                ASSERT_EQ(cslGetSheetOption(n, "Sheet1", item, buf, 0), 0);
                EXPECT_EQ(std::string(buf), c.alias != nullptr ? alias50 : latest31) << "whole";
                EXPECT_EQ(a.sheets["Sheet1"].names[c.alias != nullptr ? "CvnAliasTable" : "CvnLatest"],
                          c.alias != nullptr ? alias50 : latest31);
                EXPECT_EQ(val(s->options.suppress_zero), 1);
            }
        }

        // Read back from the workbook: a value too long for its field is
        // not used; the field keeps what it held.
        a.sheets["Sheet1"].names["CvnAliasTable"] = "Kept Table";
        a.sheets["Sheet1"].names["CvnLatest"] = "Kept";
        // Loads the fitting names first, so that the record holds known values which the overlong
        // ones must then fail to replace.
        cslGetInfo(n, "Sheet1", nullptr, &s);
        a.sheets["Sheet1"].names["CvnAliasTable"] = alias51;
        a.sheets["Sheet1"].names["CvnLatest"] = latest32;
        a.messages.clear();
        cslGetInfo(n, "Sheet1", nullptr, &s);
        EXPECT_STREQ(s->options.alias_table, "Kept Table");
        EXPECT_STREQ(s->options.latest_member, "Kept");
        // One message for each unused value, the alias table before the latest member. The first
        // does not stop the second from being read.
        ASSERT_EQ(a.messages.size(), 2u);
        EXPECT_EQ(a.messages[0].text.rfind("Name [" + alias51 + kLimit, 0), 0u);
        EXPECT_EQ(a.messages[1].text.rfind("Name [" + latest32 + kLimit, 0), 0u);
        // At the limit they are read whole.
        a.sheets["Sheet1"].names["CvnAliasTable"] = alias50;
        a.sheets["Sheet1"].names["CvnLatest"] = latest31;
        a.messages.clear();
        cslGetInfo(n, "Sheet1", nullptr, &s);
        EXPECT_EQ(std::string(s->options.alias_table), alias50);
        EXPECT_EQ(std::string(s->options.latest_member), latest31);
        EXPECT_TRUE(a.messages.empty());
    }
}

TEST_F(SheetTest, SheetsOfOneDatabaseShareItsRecord) {
    // Puts counting replacements in for the style functions, so the test can tell how often the
    // set is read and freed.
    CountingStyles::install();
    TestAdapter a;
    const std::uint16_t n = start(a);
    CslInstance* inst = testing::instance(n);
    CslSheetConnection* s1 = nullptr;
    CslSheetConnection* s2 = nullptr;
    cslGetInfo(n, "Sheet1", nullptr, &s1);
    cslGetInfo(n, "Sheet2", nullptr, &s2);
    for (CslSheetConnection* s : {s1, s2}) {
        // The connection fields are filled in by hand, which lets acquire_database be tested
        // without a server.
        std::strcpy(s->server, "localhost");
        std::strcpy(s->application, "Acme");
        std::strcpy(s->database, "Plan");
    }
    // Only the case of the server name differs between the two sheets; they must still find the
    // same database record.
    std::strcpy(s2->server, "LOCALHOST");
    ASSERT_TRUE(acquire_database(*inst, *s1));
    ASSERT_TRUE(acquire_database(*inst, *s2));
    EXPECT_EQ(val(s1->database_record), val(s2->database_record));
    // The record counts the sheets using it. The second sheet raises the count to 2 and reuses the
    // styles, hence a single read.
    EXPECT_EQ(val(s1->database_record->users), 2);
    EXPECT_EQ(CountingStyles::reads, 1);
    release_database(*inst, *s1);
    // One sheet still uses the record, so its styles must survive the first release; freeing them
    // here would leave the second sheet with a dangling pointer.
    EXPECT_EQ(CountingStyles::frees, 0);
    EXPECT_NE(val(s2->database_record->styles), nullptr);
    release_database(*inst, *s2);
    EXPECT_EQ(CountingStyles::frees, 1);
    // The last release frees the styles and takes the record off the instance's list.
    EXPECT_EQ(val(inst->databases), nullptr);
}

TEST_F(SheetTest, CancellationTextStaysUntilTheNextPrologue) {
    TestAdapter a;
    // The host reports a break at its first check and at no other.
    a.break_at_check = 1;
    const std::uint16_t n = start(a);
    CslInstance* inst = nullptr;
    cslGetInfo(n, "Sheet1", &inst, nullptr);
    EXPECT_FALSE(user_break(*inst, "Sheet1", 91, CSL_OP_MACRO));
    EXPECT_FALSE(user_break(*inst, "Sheet1", 91, CSL_OP_QUIET));
    // Macro and quiet operations return before the host is asked, so they have not used up the one
    // break that the retrieval below needs.
    EXPECT_TRUE(a.calls_of("checkUserBreak").empty());
    EXPECT_TRUE(user_break(*inst, "Sheet1", 91, CSL_OP_RETRIEVE));
    ASSERT_EQ(a.status_texts.size(), 1u);
    EXPECT_EQ(a.status_texts[0], " Operace Získávání dat byla zrušena");
    EXPECT_FALSE(user_break(*inst, "Sheet1", 91, CSL_OP_RETRIEVE));  // only the first check breaks
    EXPECT_EQ(a.status_texts.size(), 1u);
    cslGetInfo(n, "Sheet1", nullptr, nullptr);
    // A prologue that finds a cancellation text clears it by passing no text, recorded as
    // "(null)". The following prologue has nothing to clear, so the count stays at 2 and other
    // status texts are not wiped.
    ASSERT_EQ(a.status_texts.size(), 2u);
    EXPECT_EQ(a.status_texts[1], "(null)");
    cslGetInfo(n, "Sheet1", nullptr, nullptr);
    EXPECT_EQ(a.status_texts.size(), 2u);
}

// Besides the prologue, cslConnect and cslDisconnect clear the text a user
// break left, also when they end without a connection; once cleared, the
// next call leaves the status bar alone.
TEST_F(SheetTest, ConnectAndDisconnectClearTheCancellationText) {
    struct Row {
        const char* name;
        // A plain function pointer, so the rows can only hold lambdas without captures; the
        // instance number is passed in instead.
        std::int32_t (*call)(std::uint16_t n);
        std::optional<std::int32_t> want;
    };
    // The calls name Sheet2 while the break happens on Sheet1: the pending text belongs to the
    // instance, so a call for another sheet clears it too.
    const Row rows[] = {
        {"cslDisconnect quiet, sheet unconnected",
         [](std::uint16_t n) { return cslDisconnect(n, "Sheet2", CSL_OP_QUIET); }, CSL_NOT_CONNECTED},
        {"cslDisconnect from a macro",
         [](std::uint16_t n) { return cslDisconnect(n, "Sheet2", CSL_OP_MACRO); }, CSL_NOT_CONNECTED},
        // No server is named: the client API refuses before any connection.
        {"cslConnect",
         [](std::uint16_t n) { return cslConnect(n, "Sheet2", "", "", "", "", "", CSL_OP_QUIET); },
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestAdapter a;
        a.break_at_check = 1;
        const std::uint16_t n = start(a);
        CslInstance* inst = nullptr;
        cslGetInfo(n, "Sheet1", &inst, nullptr);
        ASSERT_TRUE(user_break(*inst, "Sheet1", 91, CSL_OP_RETRIEVE));
        ASSERT_EQ(a.status_texts.size(), 1u);
        const std::int32_t rc = row.call(n);
        // The connect row leaves its code open, because the refusal comes from the client API;
        // only the clearing matters there.
        if (row.want) EXPECT_EQ(rc, *row.want);
        ASSERT_EQ(a.status_texts.size(), 2u);
        EXPECT_EQ(a.status_texts[1], "(null)");
        (void)row.call(n);
        EXPECT_EQ(a.status_texts.size(), 2u);
        // Each row ends the instance it started, so the next begins with a fresh one and its own
        // single break.
        EXPECT_EQ(cslTerminate(n), 0);
        forget(n);
    }
}

TEST_F(SheetTest, CellFunctionModeDoesNotReloadOptions) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    CslSheetConnection* s = nullptr;
    cslGetInfo(n, "Sheet1", nullptr, &s);
    EXPECT_EQ(val(s->options.zoom_level), 1);
    a.sheets["Sheet1"].names["CvnOptions"] = "A5100000000030000000001100000_0000";
    // The fourth argument marks a call from a cell function. The record is still found, but the
    // workbook's new text with zoom 5 is not read; the same call with false picks it up.
    EXPECT_EQ(prologue(n, "Sheet1", false, true, nullptr, &s), CSL_NOT_CONNECTED);
    EXPECT_EQ(val(s->options.zoom_level), 1);
    EXPECT_EQ(prologue(n, "Sheet1", false, false, nullptr, &s), CSL_NOT_CONNECTED);
    EXPECT_EQ(val(s->options.zoom_level), 5);
}

TEST_F(SheetTest, EveryAllocationFailingInTurnWhileCreatingRecords) {
    TestAdapter a(CSL_MODE_NO_UI);
    a.sheets["Fresh"].names["CvnOptions"] = "A1100000000030000000001100000_05#Miss00";
    const std::uint16_t n = start(a);
    CslInstance* inst = testing::instance(n);
    // Moves the failing allocation one further on each pass, until the call gets through without
    // meeting it. The loop thus covers each allocation on the path without knowing how many there
    // are.
    for (long fail_at = 1;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        // Counted before the failure is armed, as the level to which a failed call must return.
        const long before = testing::live_blocks();
        testing::fail_allocation_after(fail_at);
        CslSheetConnection* s = nullptr;
        const std::int32_t rc = cslGetInfo(n, "Fresh", nullptr, &s);
        testing::fail_allocation_after(0);
        if (rc != CSL_NO_MEMORY) {
            // Any other result would mean that a failure was reported under the wrong code. The
            // label check catches one that was swallowed and left the options unread.
            EXPECT_EQ(rc, CSL_NOT_CONNECTED);
            EXPECT_STREQ(s->options.missing_label, "#Miss");
            break;
        }
        EXPECT_EQ(find_sheet(*inst, "Fresh"), nullptr);
        // Whatever the call had allocated before the failure must be freed again, or each retry
        // would leak.
        EXPECT_EQ(testing::live_blocks(), before);
    }
}

}  // namespace
}  // namespace cvn::sheet::test

namespace cvn::sheet::test {
namespace {

// Every sheet option item read as text: i16 and i32 items as numbers.
std::map<int, std::string> all_items(std::uint16_t n) {
    // Uses EXPECT rather than ASSERT below, since an ASSERT returns without a value and does not
    // compile in a function that returns one.
    std::map<int, std::string> out;
    for (std::uint16_t item = 1; item <= 30; ++item) {
        // 20 is the gap in the numbering and would be refused, which leaves 29 items.
        if (item == 20) continue;
        char buf[64] = {};
        EXPECT_EQ(cslGetSheetOption(n, "Sheet1", item, buf, 0), 0);
        if (item == 9 || item == 14 || item == 19 || item == 28) {
            out[item] = buf;
        } else if (item == 1 || item == 5 || item == 29 || item == 30) {
            std::int16_t v;
            // Copied out because a char buffer need not be aligned for an integer. Only two bytes
            // are meaningful for these items.
            std::memcpy(&v, buf, 2);
            out[item] = std::to_string(v);
        } else {
            std::int32_t v;
            std::memcpy(&v, buf, 4);
            out[item] = std::to_string(v);
        }
    }
    return out;
}

// Each of the 29 entries of the change record alone: the item it changes
// and the value read back; every other item stays.
TEST_F(SheetTest, EachChangeEntryAlone) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    // Static, so that the lambdas can take the address without a capture and still convert to
    // plain function pointers.
    static const std::int16_t k7 = 7;
    static const std::int32_t kOn = 1;
    struct Case {
        const char* name;
        void (*set)(CslSheetOptionsChange&);
        int item;
        const char* want;
    };
    const Case kCases[] = {
        {"zoom level", [](CslSheetOptionsChange& c) { c.zoom_level = &k7; }, 1, "7"},
        {"include selection", [](CslSheetOptionsChange& c) { c.include_selection = &kOn; }, 2, "1"},
        {"within group", [](CslSheetOptionsChange& c) { c.within_group = &kOn; }, 3, "1"},
        {"remove unselected", [](CslSheetOptionsChange& c) { c.remove_unselected = &kOn; }, 4, "1"},
        {"template", [](CslSheetOptionsChange& c) { c.template_retrieval = &kOn; }, 15, "1"},
        {"free-form", [](CslSheetOptionsChange& c) { c.free_form = &kOn; }, 16, "1"},
        {"suppress missing", [](CslSheetOptionsChange& c) { c.suppress_missing = &kOn; }, 6, "1"},
        {"suppress zero", [](CslSheetOptionsChange& c) { c.suppress_zero = &kOn; }, 7, "1"},
        {"suppress underscore", [](CslSheetOptionsChange& c) { c.suppress_underscore = &kOn; }, 8, "1"},
        {"adjust columns", [](CslSheetOptionsChange& c) { c.adjust_columns = &kOn; }, 12, "1"},
        {"sort rows", [](CslSheetOptionsChange& c) { c.sort_rows = &kOn; }, 17, "1"},
        {"missing label", [](CslSheetOptionsChange& c) { c.missing_label = "#Chybí"; }, 9, "#Chybí"},
        {"update mode", [](CslSheetOptionsChange& c) { c.update_mode = &kOn; }, 10, "1"},
        {"use aliases", [](CslSheetOptionsChange& c) { c.use_aliases = &kOn; }, 13, "1"},
        {"indentation", [](CslSheetOptionsChange& c) { c.indent = &k7; }, 5, "7"},
        {"preserve on retrieval", [](CslSheetOptionsChange& c) { c.preserve_retrieve = &kOn; }, 11, "1"},
        {"alias table", [](CslSheetOptionsChange& c) { c.alias_table = "Long Names"; }, 14, "Long Names"},
        {"use styles", [](CslSheetOptionsChange& c) { c.use_styles = &kOn; }, 18, "1"},
        {"no-access label", [](CslSheetOptionsChange& c) { c.noaccess_label = "#Zákaz"; }, 19, "#Zákaz"},
        {"carried 29", [](CslSheetOptionsChange& c) { c.carried1 = &k7; }, 29, "7"},
        {"carried 30", [](CslSheetOptionsChange& c) { c.carried2 = &k7; }, 30, "7"},
        {"preserve on keep only", [](CslSheetOptionsChange& c) { c.preserve_keep = &kOn; }, 21, "1"},
        {"preserve on zoom", [](CslSheetOptionsChange& c) { c.preserve_zoom = &kOn; }, 22, "1"},
        {"names and aliases", [](CslSheetOptionsChange& c) { c.name_and_alias = &kOn; }, 24, "1"},
        {"repeat labels", [](CslSheetOptionsChange& c) { c.repeat_labels = &kOn; }, 25, "1"},
        {"wizard options", [](CslSheetOptionsChange& c) { c.wizard_options = &kOn; }, 26, "1"},
        {"formula fill", [](CslSheetOptionsChange& c) { c.formula_fill = &kOn; }, 23, "1"},
        {"latest on", [](CslSheetOptionsChange& c) { c.latest_on = &kOn; }, 27, "1"},
        {"latest member", [](CslSheetOptionsChange& c) { c.latest_member = "Květen"; }, 28, "Květen"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Drops what the previous case saved, which sends the options back to their defaults.
        a.sheets["Sheet1"].names.clear();
        // Read anew for every case, because a missing alias table name keeps its previous value:
        // after that case, Long Names stays in the record for the rest.
        const std::map<int, std::string> before = all_items(n);
        CslSheetOptionsChange change{};
        c.set(change);
        ASSERT_EQ(cslSetSheetOptions(n, "Sheet1", &change, 0), 0);
        std::map<int, std::string> after = all_items(n);
        EXPECT_EQ(after[c.item], c.want);
        // With the expected change put back the two maps must be equal, so a change that spills
        // into another item is reported.
        after[c.item] = before.at(c.item);
        if (c.item == 15) after[16] = before.at(16);  // template switches free-form on too
        EXPECT_EQ(after, before);
    }
}

}  // namespace
}  // namespace cvn::sheet::test
