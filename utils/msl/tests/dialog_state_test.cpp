// The model side of a dialog run: what is kept before the dialog, put back
// after any end but OK, and dropped after OK.
#include <gtest/gtest.h>

#include "msl_world.hpp"

namespace cvn::msl::test {
namespace {

// Every dimension's rules and three options, and the selected member.
std::vector<std::string> snapshot(const CMemberSelect& o) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < o.GetNumDimensions(); ++i) {
        const CDimInfo* d = o.GetDimInfoFromDimIndex(i);
        std::string line = d->name + " " + std::to_string(d->use_aliases) + " " + d->alias_table + " " +
                           std::to_string(d->suppress_shared) + ":";
        for (const std::string& r : describe(d->rules)) line += " [" + r + "]";
        out.push_back(line);
    }
    out.push_back("selected " + o.GetSelectedMember());
    return out;
}

// Rules and options as a user left them, then a dialog's edits.
void set_up(CMemberSelect& o) {
    const char* names[] = {"Jan", "Feb"};
    ASSERT_EQ(o.SetList("Year", names, 2).code(), 0);
    const msl_data_t east[] = {element("East", 4, 3, 1), element("E*", 5)};
    ASSERT_EQ(o.SetSelection("Market", east, 2).code(), 0);
    ASSERT_EQ(o.SetAliasTableforDim("Market", "Long Names").code(), 0);
    ASSERT_EQ(o.SetUseAliasesforDim("Product", 1).code(), 0);
    o.SetSelectedMember("Jan");
}

void edit(CMemberSelect& o) {
    ASSERT_EQ(o.ClearDimension("Year").code(), 0);
    const char* names[] = {"Qtr1"};
    ASSERT_EQ(o.SetList("Market", names, 1).code(), 0);
    o.GetDimInfoFromDimName("Market")->rules.at(0)->next()->text = "W*";
    ASSERT_EQ(o.SetList("Time", names, 1).code(), 0);
    o.SetAliasTable("Default");
    o.SetUseAliases(0);
    o.SetSupShared(1);
    o.SetSelectedMember("Qtr1");
}

bool backups_empty(const CMemberSelect& o) {
    for (std::uint32_t i = 0; i < o.GetNumDimensions(); ++i)
        if (!o.GetDimInfoFromDimIndex(i)->backup_rules.empty()) return false;
    return true;
}

TEST(DialogState, AnyEndButOkPutsEverythingBack) {
    MslWorld w;
    struct Case {
        const char* name;
        int multiple;
        std::int32_t result;
        bool kept;               // the edits stay
        bool selected_restored;  // the selected member is put back
    };
    const Case cases[] = {
        {"OK, multiple selection", 1, 1, true, false},
        {"OK, single selection", 0, 1, true, false},
        {"Cancel, multiple selection", 1, 2, false, false},
        {"Cancel, single selection", 0, 2, false, true},
        {"dialog not created, single selection", 0, -1, false, true},
        {"end code 0, multiple selection", 1, 0, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto o = w.object();
        set_up(*o);
        o->SetMultipleSelect(k.multiple);
        const auto before = snapshot(*o);

        o->BackupForDialog();
        edit(*o);
        const auto edited = snapshot(*o);
        ASSERT_NE(edited, before);
        o->EndDialog(k.result);

        auto after = snapshot(*o);
        if (k.kept) {
            EXPECT_EQ(after, edited);
        } else {
            // The selected member comes back only in single selection.
            EXPECT_EQ(after.back(), k.selected_restored ? "selected Jan" : "selected Qtr1");
            after.back() = before.back();
            EXPECT_EQ(after, before);
        }
        EXPECT_TRUE(backups_empty(*o));
    }
}

TEST(DialogState, RestoredRulesAreAWholeCopy) {
    MslWorld w;
    auto o = w.object();
    set_up(*o);
    const auto before = snapshot(*o);
    o->BackupForDialog();
    // The backup is a deep copy: a change to a sub-item of the working rules
    // does not reach it.
    o->GetDimInfoFromDimName("Market")->rules.at(0)->next()->text = "W*";
    o->GetDimInfoFromDimName("Market")->rules.at(0)->value->value = 1;
    o->EndDialog(2);
    EXPECT_EQ(snapshot(*o), before);
    // Two runs in a row: the second starts from empty backups.
    o->BackupForDialog();
    o->EndDialog(1);
    o->BackupForDialog();
    EXPECT_EQ(o->GetDimInfoFromDimName("Year")->backup_rules.size(), 2u);
    o->EndDialog(2);
    EXPECT_EQ(snapshot(*o), before);
}

}  // namespace
}  // namespace cvn::msl::test
