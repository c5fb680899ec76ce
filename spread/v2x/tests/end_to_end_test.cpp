// A free-form sheet through the real layer, this library (loaded by the
// layer from its own folder) and the client API against the test server on
// loopback.
#include <gtest/gtest.h>

#include <string>

#include "free_form_fixture.hpp"

namespace cvn::sheet::test {
namespace {

constexpr const char* kSheet = kFreeFormSheet;

class EndToEnd : public FreeFormSheetTest {
protected:
    // Connects the sheet, laid out as a user does: a page row, the columns
    // Jan and Feb, the rows Boston and Miami (whose cells are all missing).
    void connect(TestAdapter& a) {
        FreeFormSheetTest::connect(a);
        Sheet& s = a.sheets[kSheet];
        s.set(0, 1, SheetCell::of_text("Revenue"));
        s.set(0, 2, SheetCell::of_text("Tools"));
        s.set(0, 3, SheetCell::of_text("Actual"));
        s.set(1, 1, SheetCell::of_text("Jan"));
        s.set(1, 2, SheetCell::of_text("Feb"));
        s.set(2, 0, SheetCell::of_text("Boston"));
        s.set(3, 0, SheetCell::of_text("Miami"));
    }
    static std::string dump(const Sheet& s) {
        std::string out;
        for (const auto& [at, cell] : s.cells) {
            out += std::to_string(at.first) + "," + std::to_string(at.second) + "=";
            out += cell.kind == SheetCell::Kind::Number ? std::to_string(cell.number) : cell.text;
            out += "\n";
        }
        return out;
    }
    const CslRange range_{0, 0, 4, 4};
};

TEST_F(EndToEnd, RetrieveFillsTheSheet) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kSheet];
    ASSERT_EQ(cslRetrieve(n_, kSheet, &range_, CSL_OP_RETRIEVE | CSL_OP_RANGE_GIVEN), 0) << dump(s);
    EXPECT_FALSE(server_->requests(10100).empty()) << "a report, not a table request";
    EXPECT_TRUE(server_->requests(10105).empty());
    const SheetCell* jan = s.at(2, 1);
    ASSERT_NE(jan, nullptr) << dump(s);
    EXPECT_EQ(jan->kind, SheetCell::Kind::Number) << dump(s);
    EXPECT_EQ(jan->number, 120) << dump(s);
    EXPECT_TRUE(a.messages.empty()) << a.messages[0].text;

    // Again without the range given: the answer is the whole sheet and
    // begins at the range's first cell, not at the first data cell.
    ASSERT_EQ(cslRetrieve(n_, kSheet, &range_, CSL_OP_RETRIEVE), 0) << dump(s);
    ASSERT_NE(s.at(2, 0), nullptr) << dump(s);
    EXPECT_EQ(s.at(2, 0)->text, "Boston") << dump(s);
    ASSERT_NE(s.at(2, 1), nullptr) << dump(s);
    EXPECT_EQ(s.at(2, 1)->number, 120) << dump(s);
    ASSERT_NE(s.at(1, 1), nullptr) << dump(s);
    EXPECT_EQ(s.at(1, 1)->text, "Jan") << dump(s);
}

TEST_F(EndToEnd, RetrieveAndLockShowsTheLocksAndLockOnlyWritesNothing) {
    TestAdapter a;
    connect(a);
    ASSERT_EQ(cslRetrieve(n_, kSheet, &range_, CSL_OP_RETRIEVE_LOCK | CSL_OP_RANGE_GIVEN), 0);
    {
        auto m = server_->model();
        ASSERT_EQ(m->locks.size(), 1u);
        EXPECT_GT(m->locks[0].blocks, 0);
    }
    ASSERT_EQ(cslUnlock(n_, kSheet, CSL_OP_QUIET), 0);
    EXPECT_TRUE(server_->model()->locks.empty() || server_->model()->locks[0].block_keys.empty());

    a.calls.clear();
    const std::string before = dump(a.sheets[kSheet]);
    ASSERT_EQ(cslRetrieve(n_, kSheet, &range_, CSL_OP_LOCK_ONLY | CSL_OP_RANGE_GIVEN), 0);
    EXPECT_TRUE(a.calls_of("writeRange").empty());
    EXPECT_EQ(dump(a.sheets[kSheet]), before);
    auto m = server_->model();
    ASSERT_EQ(m->locks.size(), 1u);
    EXPECT_GT(m->locks[0].blocks, 0);
}

TEST_F(EndToEnd, SendChangesTheServersCells) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kSheet];
    ASSERT_EQ(cslRetrieve(n_, kSheet, &range_, CSL_OP_RETRIEVE | CSL_OP_RANGE_GIVEN), 0);
    const SheetCell* jan = s.at(2, 1);
    ASSERT_NE(jan, nullptr) << dump(s);
    // Boston, Feb: a new value; the sheet is sent and read back.
    s.set(2, 2, SheetCell::of_number(77));
    ASSERT_EQ(cslUpdate(n_, kSheet, &range_, CSL_OP_QUIET), 0) << dump(s);
    EXPECT_FALSE(server_->requests(10701).empty());
    s.set(2, 2, SheetCell::of_number(1));
    ASSERT_EQ(cslRetrieve(n_, kSheet, &range_, CSL_OP_RETRIEVE | CSL_OP_RANGE_GIVEN), 0);
    const SheetCell* feb = s.at(2, 2);
    ASSERT_NE(feb, nullptr) << dump(s);
    EXPECT_EQ(feb->number, 77) << dump(s);
}

TEST_F(EndToEnd, ConditionalRetrieveDropsTheMissingRow) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kSheet];
    ASSERT_EQ(cslRetrieve(n_, kSheet, &range_, CSL_OP_RETRIEVE | CSL_OP_RANGE_GIVEN), 0);
    const std::string full = dump(s);
    EXPECT_NE(full.find("=Miami"), std::string::npos) << full;

    TestAdapter b;
    connect(b);
    ASSERT_EQ(
        cslConditionalRetrieve(n_, kSheet, &range_, "{ SUPMISSING }", CSL_OP_RETRIEVE | CSL_OP_RANGE_GIVEN),
        0);
    const std::string kept = dump(b.sheets[kSheet]);
    EXPECT_EQ(kept.find("=Miami"), std::string::npos) << kept;
    EXPECT_NE(kept.find("=Boston"), std::string::npos) << kept;
}

}  // namespace
}  // namespace cvn::sheet::test
