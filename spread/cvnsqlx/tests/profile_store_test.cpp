// The profile store against hand-written cvnsqlx.ini fixtures: both section
// forms, child sections, the Current repair, round trips byte for byte and
// the profile-level operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/w32/profile.hpp"
#include "ini_world.hpp"
#include "list_names.hpp"
#include "named_list.hpp"
#include "profile_model.hpp"

namespace cvn::sqlx {
namespace {

using testing::crlf;
using testing::IniWorld;

using testing::names;
using testing::save;

// One row loads `section` from an ini file holding `file` and states what the list must then hold.
// `what` labels a failing row in the trace.
struct StoreCase {
    const char* what;
    std::string file;
    const char* section;
    std::vector<std::string> names;
    std::string current;
    bool numbered;
    // Because empty stands for "unchanged", a row cannot express a file that loading would leave
    // empty.
    std::string file_after;  // empty: the file is left as it was
};

// The rows only load and never save, so the file comparison shows when loading itself writes.
// "Current=Old" matches neither Sales nor Costs, so the first name becomes current and
// "Current=Sales" is written back. Where the Current key is merely absent, as in "Entries=a;b,,c",
// the first name is current too but the file stays as it was.
TEST(SqlxProfileStore, SectionEdgeCases) {
    // An Entries key decides the form even when it is empty, so "1=ignored" is not read; a section
    // that does not exist counts as numbered. Numbered reading ends at the first missing or empty
    // key: with 1=x and 3=z only x is loaded. Blanks around a whole value are dropped but those
    // inside the list belong to the names, so "p , q" gives "p " and " q".
    const std::vector<StoreCase> cases = {
        {"two profiles, Costs current",
         crlf({"[Profile]", "Entries=Sales,Costs", "Current=Costs"}),
         "Profile",
         {"Sales", "Costs"},
         "Costs",
         false,
         ""},
        {"Current names a missing profile",
         crlf({"[Profile]", "Entries=Sales,Costs", "Current=Old"}),
         "Profile",
         {"Sales", "Costs"},
         "Sales",
         false,
         crlf({"[Profile]", "Entries=Sales,Costs", "Current=Sales"})},
        {"runs of separators", crlf({"[S]", "Entries=a;b,,c"}), "S", {"a", "b", "c"}, "a", false, ""},
        {"a quoted value keeps its leading blank",
         crlf({"[S]", "Entries=\" a,b\"", "Current=\" a\""}),
         "S",
         {" a", "b"},
         " a",
         false,
         ""},
        {"numbered keys 1 and 3 without 2",
         crlf({"[S]", "1=x", "3=z", "Current=x"}),
         "S",
         {"x"},
         "x",
         true,
         ""},
        {"numbered key 2 empty", crlf({"[S]", "1=x", "2=", "3=z"}), "S", {"x"}, "x", true, ""},
        {"an empty Entries key", crlf({"[S]", "Entries=", "1=ignored"}), "S", {}, "", false, ""},
        {"no section at all", crlf({"[Other]", "Entries=a"}), "S", {}, "", true, ""},
        {"malformed lines are passed over",
         crlf({"[S]", "garbage line", "; Entries=no", "Entries = p , q "}),
         "S",
         {"p ", " q"},
         "p ",
         false,
         ""},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The world and the list are new for each row, so a Current repaired in one row cannot
        // show up in the next.
        IniWorld w;
        w.put(c.file);
        CNamedList l;
        l.LoadSection(c.section);
        EXPECT_EQ(names(l), c.names);
        EXPECT_EQ(l.GetCurrentName(), c.current);
        EXPECT_EQ(l.numbered_form(), c.numbered);
        EXPECT_EQ(w.text(), c.file_after.empty() ? c.file : c.file_after);
    }
}

// Loading stops at the missing key 2, so z never enters the list and the added y takes number 2.
// The save replaces the whole section: the stale 3=z, Current and the unrelated Other key all go.
TEST(SqlxProfileStore, NumberedSectionIsWrittenBackNumbered) {
    IniWorld w;
    w.put(crlf({"[S]", "1=x", "3=z", "Current=x", "Other=1"}));
    CNamedList l;
    l.LoadSection("S");
    l.AddEntry("y");
    EXPECT_TRUE(save(l, "S").empty());
    EXPECT_EQ(w.text(), crlf({"[S]", "1=x", "2=y"}));
}

// A final "+" marks a name as selected and "-" as not selected. The current name is separate from
// that: NAME is current although JoinSelected leaves it out. A child list comes from the section
// named by the parent section, a dot and the entry, so Market under P.Rules is read from
// [P.Rules.Market].
TEST(SqlxProfileStore, SelectionMarksAndChildSections) {
    IniWorld w;
    w.put(crlf({"[P.Columns]", "Entries=ID+,NAME-,CITY+", "Current=NAME", "", "[P.Rules]",
                "Entries=Market,Product", "Current=Product", "", "[P.Rules.Market]", "1=East:REGION = 'E'",
                "2=*:REGION = '\\1'"}));
    CNamedList columns;
    columns.LoadSection("P.Columns");
    EXPECT_EQ(columns.JoinEntries(), "ID+,NAME-,CITY+");
    EXPECT_EQ(columns.JoinSelected(), "ID, CITY");
    EXPECT_EQ(columns.GetCurrentName(), "NAME");

    CNamedList rules;
    rules.LoadSection("P.Rules");
    EXPECT_EQ(names(rules), (std::vector<std::string>{"Market", "Product"}));
    // An ASSERT, because the next check dereferences the child and a null one would crash the test
    // program instead of failing this test.
    ASSERT_NE(rules.EntryAt(0).child, nullptr);
    EXPECT_EQ(names(*rules.EntryAt(0).child),
              (std::vector<std::string>{"East:REGION = 'E'", "*:REGION = '\\1'"}));
    EXPECT_EQ(rules.EntryAt(1).child, nullptr);  // no [P.Rules.Product]
    EXPECT_EQ(rules.GetCurrentName(), "Product");
}

// The Entries form carries selection marks, so a name there loses a final
// "+" or "-"; the numbered form is written without marks, so its values
// are the names whole, and a list written in it reads back as it was.
TEST(SqlxProfileStore, OnlyTheEntriesFormTakesAMarkOffAName) {
    IniWorld w;
    // The child section [B.Age+] carries the plus as well: were the mark taken off the name in B,
    // the lookup would go to [B.Age] and find no child.
    w.put(crlf({"[A]", "Entries=Age+,Region", "[B]", "1=Age+", "2=Net-", "[B.Age+]", "1=65+:AGE = 65"}));
    CNamedList a;
    a.LoadSection("A");
    EXPECT_EQ(names(a), (std::vector<std::string>{"Age", "Region"}));
    EXPECT_TRUE(a.selection_mode());
    CNamedList b;
    b.LoadSection("B");
    EXPECT_EQ(names(b), (std::vector<std::string>{"Age+", "Net-"}));
    EXPECT_FALSE(b.selection_mode());
    // A list without selection marks has nothing to leave out, so every name counts as selected.
    EXPECT_EQ(b.JoinSelected(), "Age+, Net-");
    ASSERT_NE(b.EntryAt(0).child, nullptr);
    EXPECT_EQ(names(*b.EntryAt(0).child), (std::vector<std::string>{"65+:AGE = 65"}));

    EXPECT_TRUE(save(b, "B").empty());
    CNamedList back;
    back.LoadSection("B");
    EXPECT_EQ(names(back), names(b));
    ASSERT_NE(back.EntryAt(0).child, nullptr);
    EXPECT_EQ(names(*back.EntryAt(0).child), names(*b.EntryAt(0).child));
}

// A profile in the Entries form whose rule lists are numbered, with the
// sections in the order a save leaves them.
std::string entries_profile() {
    // Round trips compare this text byte for byte, so section order, blank lines and quoting must
    // be exactly what a save produces. Quotes stand only where reading would otherwise alter the
    // value: around a leading blank, or around a value that both starts and ends with a single
    // quote. The first Market rule ends with a quote but starts with E, so it stands bare.
    return crlf({"[Profile]",
                 "Entries=Sales,Costs",
                 "Current=Sales",
                 "",
                 "[Sales.Rules]",
                 "Entries=Market,Product",
                 "Current=Market",
                 "",
                 "[Sales.Scope]",
                 "Entries=001,1015",
                 "Current=001",
                 "",
                 "[Sales.Tables]",
                 "Entries=DB.DBO.SALES,DB.DBO.REGION",
                 "Current=DB.DBO.SALES",
                 "",
                 "[Sales.Links]",
                 "Entries=SALES.RID = REGION.RID",
                 "Current=SALES.RID = REGION.RID",
                 "",
                 "[Sales.Columns]",
                 "Entries=SALES.AMOUNT+,SALES.QTY-,REGION.NAME+",
                 "Current=SALES.QTY",
                 "AllowStar=1",
                 "StarFlag=0",
                 "",
                 "[Sales.Rules.Market]",
                 "1=East:REGION = 'E', 'East'",
                 "2=\"'A':CODE = 'A'\"",
                 "3=\" *:REGION LIKE '\\1%'\"",
                 "",
                 "[Sales.Rules.Product]",
                 "1=*:PROD = '\\1';\tx"});
}

// The same profile wholly in the numbered form.
std::string numbered_profile() {
    // There is no [Profile] section, since loading by name does not need the profile to be listed.
    // The rule list's child section directly follows its parent here, while entries_profile has
    // the child sections last; moving sections can break the byte comparison even when every value
    // is right.
    return crlf({"[Sales.Rules]",
                 "1=Market",
                 "",
                 "[Sales.Rules.Market]",
                 "1=East:REGION = 'E', 'East'",
                 "2=\"'A':CODE = 'A'\"",
                 "",
                 "[Sales.Scope]",
                 "1=001",
                 "",
                 "[Sales.Tables]",
                 "1=DB.DBO.SALES",
                 "",
                 "[Sales.Links]",
                 "1=A.X = B.Y",
                 "",
                 "[Sales.Columns]",
                 "1=AMOUNT",
                 "2=QTY",
                 "AllowStar=0",
                 "StarFlag=1"});
}

TEST(SqlxProfileStore, ProfilesRoundTripByteForByte) {
    for (const std::string& fixture : {entries_profile(), numbered_profile()}) {
        IniWorld w;
        w.put(fixture);
        ProfileModel m;
        m.LoadProfile("Sales");
        // Guards against a load that found nothing, which would leave the comparison below with
        // little to prove and EntryAt(0) without an entry.
        ASSERT_EQ(m.rules.GetCount() > 0, true);
        RefusedWrites refused;
        m.SaveProfile("Sales", refused);
        EXPECT_TRUE(refused.empty());
        EXPECT_EQ(w.text(), fixture);

        ProfileModel again;
        again.LoadProfile("Sales");
        EXPECT_EQ(again.columns.JoinEntries(), m.columns.JoinEntries());
        EXPECT_EQ(again.allow_star, m.allow_star);
        EXPECT_EQ(again.star_flag, m.star_flag);
        ASSERT_NE(again.rules.EntryAt(0).child, nullptr);
        EXPECT_EQ(names(*again.rules.EntryAt(0).child), names(*m.rules.EntryAt(0).child));
        // Checked again after the second load, to show that reading a saved profile writes
        // nothing, not even a Current repair.
        EXPECT_EQ(w.text(), fixture);
    }
    // A round trip alone would also pass if reading and writing made matching mistakes, so the
    // decoded values are checked here: the outer quotes are gone, the leading blank is kept, and a
    // semicolon and a tab inside a value survive.
    IniWorld w;
    w.put(entries_profile());
    ProfileModel m;
    m.LoadProfile("Sales");
    EXPECT_EQ(m.allow_star, 1);
    EXPECT_EQ(m.star_flag, 0);
    EXPECT_EQ(
        names(*m.rules.EntryAt(0).child),
        (std::vector<std::string>{"East:REGION = 'E', 'East'", "'A':CODE = 'A'", " *:REGION LIKE '\\1%'"}));
    EXPECT_EQ(names(*m.rules.EntryAt(1).child), (std::vector<std::string>{"*:PROD = '\\1';\tx"}));
    EXPECT_EQ(m.tables.GetCurrentName(), "DB.DBO.SALES");
}

TEST(SqlxProfileStore, RuleListBuiltInMemoryIsSavedNumbered) {
    IniWorld w;
    w.put(crlf({"[P.Rules]", "Entries=Market", "Current=Market"}));
    ProfileModel m;
    m.rules.LoadSection("P.Rules");
    auto rules = std::make_unique<CNamedList>();
    // The entries cover a comma, a semicolon, tabs at both ends, a pair of enclosing single quotes
    // and a plain word. The first two would be split apart in an Entries line, and the next two
    // need quotes to be read back whole.
    const std::vector<std::string> entries = {"*:A IN ('x', 'y')", "Q1;Q2:B = 1", "\t*:C = '\\1'\t",
                                              "'A':CODE = 'A'", "plain"};
    for (const std::string& e : entries) rules->AddEntry(e);
    // CurrentChildSlot works on the current entry, so the entry has to be found before its child
    // is assigned.
    m.rules.FindEntry("Market");
    m.rules.CurrentChildSlot() = std::move(rules);
    EXPECT_TRUE(save(m.rules, "P.Rules").empty());
    EXPECT_EQ(w.text(), crlf({"[P.Rules]", "Entries=Market", "Current=Market", "", "[P.Rules.Market]",
                              "1=*:A IN ('x', 'y')", "2=Q1;Q2:B = 1", "3=\"\t*:C = '\\1'\t\"",
                              "4=\"'A':CODE = 'A'\"", "5=plain"}));
    CNamedList back;
    back.LoadSection("P.Rules");
    ASSERT_NE(back.EntryAt(0).child, nullptr);
    EXPECT_EQ(names(*back.EntryAt(0).child), entries);
}

// A write the settings file refuses (a line break in a value, "[" in a
// section name) is noted by its section; the entries after a refused one
// are still written, numbered without a gap, so they read back.
TEST(SqlxProfileStore, RefusedWritesAreNotedAndTheOtherEntriesKept) {
    IniWorld w;
    w.put(crlf({"[P.Rules]", "Entries=Market", "Current=Market"}));
    CNamedList rules;
    rules.LoadSection("P.Rules");
    auto market = std::make_unique<CNamedList>();
    // The middle rule holds a line break and is the one refused; the rule after it shows whether
    // the save carries on.
    for (const char* e : {"East:R = 'E'", "West:R =\r\n'W'", "*:R = '\\1'"}) market->AddName(e);
    rules.FindEntry("Market");
    rules.CurrentChildSlot() = std::move(market);
    // The added name becomes the current entry, so the next child slot belongs to it. "Reg[1]" is
    // acceptable as a value in the Entries line; only the section named after it is refused.
    rules.AddName("Reg[1]");
    auto reg = std::make_unique<CNamedList>();
    reg->AddName("x:y = 1");
    rules.CurrentChildSlot() = std::move(reg);
    RefusedWrites refused;
    rules.SaveSection("P.Rules", refused);
    EXPECT_EQ(refused, (RefusedWrites{"P.Rules.Market", "P.Rules.Reg[1]"}));
    // "*:R" takes number 2, which the refused West rule would have had. With a gap it would stand
    // under 3, and a load, stopping at the missing 2, would never reach it.
    EXPECT_EQ(w.text(), crlf({"[P.Rules]", "Entries=Market,Reg[1]", "Current=Reg[1]", "", "[P.Rules.Market]",
                              "1=East:R = 'E'", "2=*:R = '\\1'"}));
    CNamedList back;
    back.LoadSection("P.Rules");
    ASSERT_NE(back.EntryAt(0).child, nullptr);
    EXPECT_EQ(names(*back.EntryAt(0).child), (std::vector<std::string>{"East:R = 'E'", "*:R = '\\1'"}));
}

// In an Entries line "c, d" would come back as two names, so the whole list moves to numbered
// keys. The Current key goes with the old form, so a later load would start at "a" again.
TEST(SqlxProfileStore, EntriesListTakingASeparatorTurnsNumbered) {
    IniWorld w;
    w.put(crlf({"[S]", "Entries=a,b", "Current=b"}));
    CNamedList l;
    l.LoadSection("S");
    l.AddEntry("c, d");
    EXPECT_TRUE(save(l, "S").empty());
    EXPECT_EQ(w.text(), crlf({"[S]", "1=a", "2=b", "3=c, d"}));
}

TEST(SqlxProfileStore, NumberedColumnsLoseTheStarKeysUntilSaveProfile) {
    IniWorld w;
    w.put(crlf({"[P.Columns]", "1=A", "2=B", "AllowStar=1", "StarFlag=1"}));
    ProfileModel m;
    // The star values must be in the model before the list is saved, because that save removes
    // their keys from the file and SaveProfile can then restore them only from the model.
    m.LoadProfile("P");
    EXPECT_TRUE(save(m.columns, "P.Columns").empty());
    EXPECT_EQ(w32::find_profile_string(kSettingsFile, "P.Columns", "AllowStar"), std::nullopt);
    EXPECT_EQ(w32::find_profile_string(kSettingsFile, "P.Columns", "StarFlag"), std::nullopt);
    RefusedWrites refused;
    m.SaveProfile("P", refused);
    EXPECT_TRUE(refused.empty());
    // The fallback is 0, so a key that is still missing cannot pass for the expected 1.
    EXPECT_EQ(w32::get_profile_int(kSettingsFile, "P.Columns", "AllowStar", 0), 1);
    EXPECT_EQ(w32::get_profile_int(kSettingsFile, "P.Columns", "StarFlag", 0), 1);
}

TEST(SqlxProfileStore, LongValuesAreReadWhole) {
    std::string entries;
    std::vector<std::string> expected;
    // The loop stops once the text reaches 6000 bytes: names 0 to 226, which is 227 names in 6018
    // bytes with their commas.
    for (int i = 0; entries.size() < 6000; ++i) {
        expected.push_back("TABLE_" + std::to_string(i) + "_WITH_A_LONG_NAME");
        entries += (i ? "," : "") + expected.back();
    }
    const std::string rule = "*:X IN (" + std::string(700, '1') + ")";
    // Current names the last table on purpose. If the Entries value were cut short, that name
    // would be missing, the current name would fall back to the first and the file would be
    // rewritten, so the checks below would fail. The rule value is 709 bytes long.
    const std::string fixture = crlf(
        {"[P.Tables]", "Entries=" + entries, "Current=" + expected.back(), "", "[P.Rules.D]", "1=" + rule});
    IniWorld w;
    w.put(fixture);
    CNamedList tables;
    tables.LoadSection("P.Tables");
    EXPECT_EQ(names(tables), expected);
    EXPECT_EQ(tables.GetCurrentName(), expected.back());
    EXPECT_TRUE(save(tables, "P.Tables").empty());
    CNamedList rules;
    rules.LoadSection("P.Rules.D");
    EXPECT_EQ(rules.GetNameAt(0), rule);
    EXPECT_TRUE(save(rules, "P.Rules.D").empty());
    EXPECT_EQ(w.text(), fixture);
}

TEST(SqlxProfileStore, CreateEmptyProfile) {
    IniWorld w;
    w.put(crlf({"[Profile]", "Entries=New", "Current=New"}));
    RefusedWrites refused;
    // The profile is already listed in [Profile], which stays as it is; the call adds just the
    // five sections of the profile, with both star keys at 1.
    ProfileModel::CreateEmptyProfile("New", refused);
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(w.text(), crlf({"[Profile]",     "Entries=New", "Current=New", "",
                              "[New.Rules]",   "Entries=",    "Current=",    "",
                              "[New.Scope]",   "Entries=",    "Current=",    "",
                              "[New.Tables]",  "Entries=",    "Current=",    "",
                              "[New.Links]",   "Entries=",    "Current=",    "",
                              "[New.Columns]", "Entries=",    "Current=",    "AllowStar=1",
                              "StarFlag=1"}));
    ProfileModel m;
    m.LoadProfile("New");
    EXPECT_TRUE(m.rules.IsEmpty());
    // The empty Entries keys matter here: without them the sections would load as numbered, as a
    // missing section does.
    EXPECT_FALSE(m.rules.numbered_form());
    EXPECT_EQ(m.allow_star, 1);
    EXPECT_EQ(m.star_flag, 1);
}

TEST(SqlxProfileStore, DeletingAnotherProfileLeavesNoRuleSections) {
    IniWorld w;
    const std::string a =
        crlf({"[A.Rules]", "Entries=Market", "Current=Market", "", "[A.Rules.Market]", "1=*:M = 1"});
    // B's sections stand in mixed order, with numbered and Entries lists side by side and a
    // repeated scope value, so the deletion cannot lean on the layout a save would leave.
    w.put(a + crlf({"",
                    "[B.Tables]",
                    "Entries=T",
                    "",
                    "[B.Rules]",
                    "1=Year",
                    "2=Product",
                    "",
                    "[B.Rules.Year]",
                    "1=*:Y = 1",
                    "",
                    "[B.Rules.Product]",
                    "1=*:P = 1",
                    "",
                    "[B.Scope]",
                    "1=001",
                    "2=001",
                    "",
                    "[B.Links]",
                    "Entries=",
                    "",
                    "[B.Columns]",
                    "Entries=X+",
                    "AllowStar=1"}));
    ProfileModel m;
    m.LoadProfile("A");
    // The model holds A at this point, so the names Year and Product, needed to find B's rule
    // sections, cannot come from its loaded rules.
    m.DeleteProfileSections("B");
    // The blank line before [B.Tables] precedes the first deleted section and therefore stays; the
    // blank lines inside the deleted stretch are gone.
    EXPECT_EQ(w.text(), a + "\r\n");
    EXPECT_EQ(w32::profile_sections(kSettingsFile), (std::vector<std::string>{"A.Rules", "A.Rules.Market"}));
}

// Reading trims blanks and tabs at the ends and takes off one pair of matching outer quotes, so
// just those values get an extra pair. A value already in double quotes is wrapped again and loses
// only the outer pair on reading. Mismatched quotes, a lone quote and quotes inside the text are
// left alone.
TEST(SqlxProfileStore, StoredValueQuotesOnlyWhatTheRulesWouldChange) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"plain", "plain"},
        {" lead", "\" lead\""},
        {"trail\t", "\"trail\t\""},
        {"'x'", "\"'x'\""},
        {"\"x\"", "\"\"x\"\""},
        {"'x\"", "'x\""},
        {"'", "'"},
        {"a 'b' c", "a 'b' c"},
    };
    IniWorld w;
    for (const auto& [text, stored] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(stored_value(text), stored);
        // All rows reuse the same key, so after a failed write the next line would read the
        // previous row's value; the ASSERT stops the test first.
        ASSERT_TRUE(w32::write_profile_string(kSettingsFile, "S", "k", stored_value(text)));
        // For the empty text this also shows that an empty value is found as an empty string,
        // which differs from the nullopt of a missing key.
        EXPECT_EQ(w32::find_profile_string(kSettingsFile, "S", "k"), text);
    }
}

}  // namespace
}  // namespace cvn::sqlx
