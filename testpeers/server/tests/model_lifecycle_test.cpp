// The model's application and database lifecycle: what names an
// application or database (objects, variables, access, logins' active
// pair) follows a rename, goes with a removal and is duplicated by a copy;
// taken names and missing sources are refused without a change.
#include <gtest/gtest.h>

#include "cvn/testserver/model.hpp"

namespace cvn::testserver {
namespace {

// Builds the model anew on each call, so no test sees another's changes. Acme is named by objects,
// a variable, a grant, a log and a login, which a lifecycle step has to find. Other has no
// database and so adds no pair to app_db_pairs.
Model sample() {
    Model m;
    Application acme{"Acme", {}, false};
    Database plan;
    plan.name = "Plan";
    acme.databases.push_back(plan);
    Database rates;
    rates.name = "Rates";
    acme.databases.push_back(rates);
    m.applications.push_back(acme);
    m.applications.push_back(Application{"Other", {}, false});
    m.objects.push_back(StoredObject{1, "Acme", "Plan", "Plan", {1, 2}, "admin"});
    // The empty database name makes this an object of the application itself: removing Plan must
    // leave it, removing Acme must take it.
    m.objects.push_back(StoredObject{2, "Acme", "", "Calc", {}, ""});
    m.variables.push_back(SubstitutionVariable{"Acme", "Plan", "CurMonth", "Jan"});
    m.db_access.push_back(AccessGrant{"viewer", "Acme", "Plan", {1, 0}, ""});
    m.logs["Acme"] = "log text";
    Login& l = m.add_login("admin", 0x50200);
    l.app = "Acme";
    l.db = "Plan";
    return m;
}

TEST(ModelLifecycle, RenamesCarryEverythingThatNamesTheirTarget) {
    Model m = sample();
    // Both renames give their target in another letter case, and the second works on the result of
    // the first, so Corp/Budget below shows up only where both were carried through.
    ASSERT_TRUE(m.rename_database("acme", "plan", "Budget"));
    ASSERT_TRUE(m.rename_application("ACME", "Corp"));
    EXPECT_EQ(m.app_db_pairs(),
              (std::vector<std::pair<std::string, std::string>>{{"Corp", "Budget"}, {"Corp", "Rates"}}));
    // The object keeps its own name Plan, although the database of that name is now Budget.
    EXPECT_NE(m.find_object(1, "Corp", "Budget", "Plan"), nullptr);
    EXPECT_NE(m.find_object(2, "Corp", "", "Calc"), nullptr);
    EXPECT_EQ(m.variables[0].app + "/" + m.variables[0].db, "Corp/Budget");
    EXPECT_EQ(m.db_access[0].app + "/" + m.db_access[0].db, "Corp/Budget");
    EXPECT_EQ(m.logs.count("Corp"), 1u);
    const Login& l = m.logins().begin()->second;
    EXPECT_EQ(l.app + "/" + l.db, "Corp/Budget");
}

TEST(ModelLifecycle, RemovalsTakeWhatNamesThemAndClearActivePairs) {
    Model m = sample();
    ASSERT_TRUE(m.remove_database("Acme", "Plan"));
    EXPECT_EQ(m.find_object(1, "Acme", "Plan", "Plan"), nullptr);
    EXPECT_NE(m.find_object(2, "Acme", "", "Calc"), nullptr) << "application objects stay";
    EXPECT_TRUE(m.variables.empty());
    EXPECT_TRUE(m.db_access.empty());
    // The login stays on Acme with no database, since its application still exists; removing Acme
    // below clears that half too.
    EXPECT_EQ(m.logins().begin()->second.app, "Acme");
    EXPECT_EQ(m.logins().begin()->second.db, "");
    ASSERT_TRUE(m.remove_application("Acme"));
    EXPECT_TRUE(m.objects.empty());
    EXPECT_EQ(m.logs.count("Acme"), 0u);
    EXPECT_EQ(m.logins().begin()->second.app, "");
    // Other is still in the model, but an application without databases gives no pair.
    EXPECT_EQ(m.app_db_pairs().size(), 0u);
}

TEST(ModelLifecycle, CopiesDuplicateDatabasesAndObjectsUnlocked) {
    Model m = sample();
    // The application is copied before Plan2 exists, so Acme2 ends up with Plan and Rates only.
    ASSERT_TRUE(m.copy_application("Acme", "Acme2"));
    ASSERT_TRUE(m.copy_database("Acme", "Plan", "Acme", "Plan2"));
    EXPECT_EQ(
        m.app_db_pairs(),
        (std::vector<std::pair<std::string, std::string>>{
            {"Acme", "Plan"}, {"Acme", "Rates"}, {"Acme", "Plan2"}, {"Acme2", "Plan"}, {"Acme2", "Rates"}}));
    const StoredObject* copied = m.find_object(1, "Acme2", "Plan", "Plan");
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->content, (Bytes{1, 2}));
    EXPECT_EQ(copied->locked_by, "") << "a copy is not locked";
    EXPECT_NE(m.find_object(1, "Acme", "Plan2", "Plan"), nullptr);
    // The lock is dropped on the copy alone; the source object must still be held by admin.
    EXPECT_EQ(m.find_object(1, "Acme", "Plan", "Plan")->locked_by, "admin");
}

TEST(ModelLifecycle, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        bool (*op)(Model&);
    };
    // "other" and "RATES" differ from the existing names only in letter case and still count as
    // taken. Other/Plan is missing although Acme has a Plan, because a database is looked up
    // within its application.
    const Case kCases[] = {
        {"rename onto a taken application", [](Model& m) { return m.rename_application("Acme", "other"); }},
        {"rename a missing application", [](Model& m) { return m.rename_application("None", "New"); }},
        {"copy onto a taken application", [](Model& m) { return m.copy_application("Acme", "Other"); }},
        {"rename onto a taken database", [](Model& m) { return m.rename_database("Acme", "Plan", "RATES"); }},
        {"copy into a missing application",
         [](Model& m) { return m.copy_database("Acme", "Plan", "None", "X"); }},
        {"copy onto a taken database",
         [](Model& m) { return m.copy_database("Acme", "Plan", "Acme", "Rates"); }},
        {"remove a missing database", [](Model& m) { return m.remove_database("Other", "Plan"); }},
        {"remove a missing application", [](Model& m) { return m.remove_application("None"); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Model m = sample();
        EXPECT_FALSE(c.op(m));
        EXPECT_EQ(m.app_db_pairs(), sample().app_db_pairs());
        // The pairs alone would not show objects that were duplicated or removed before the
        // refusal, so they are counted as well.
        EXPECT_EQ(m.objects.size(), 2u);
    }
}

}  // namespace
}  // namespace cvn::testserver
