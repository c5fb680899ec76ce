// The end of a run: the result, the output record's text and flags, and
// the query in the memory file.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cvn/winui/driver.hpp"
#include "report_script.hpp"
#include "run_end.hpp"
#include "wizard_world.hpp"

namespace cvn::wizard::test {
namespace {

TEST(RunEnd, FlagsAndScriptOnlyForAFinishedRun) {
    struct Case {
        const char* name;
        bool cancelled;
        std::int32_t destination;
        std::size_t capacity;  // 0: the whole script fits
        std::int32_t result;
        std::int32_t flags;  // the output record starts with 5
        bool script;
    };
    const Case cases[] = {
        {"current sheet", false, 0, 0, 0, 16, true},
        {"new sheet", false, 1, 0, 0, 32, true},
        {"new workbook", false, 2, 0, 0, 48, true},
        {"an unknown destination leaves the flags", false, 7, 0, 0, 5, true},
        {"cancelled", true, 1, 0, 1, 5, false},
        {"a script too long ends as cancelled", false, 1, 20, 1, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WizardWorld w;
        auto m = w.model();
        m->column.add("Time");
        m->row.add("Region");
        m->destination = c.destination;
        std::vector<char> buffer(65000, '\0');
        CslWizardOutput out{buffer.data(), c.capacity != 0 ? static_cast<std::int32_t>(c.capacity) : 65000, 5};
        winui::Driver d;
        if (c.capacity != 0) d.answer_message_box(winui::IDOK, "Nelze generovat skript sestavy.");
        EXPECT_EQ(end_run(*m, c.cancelled, &out, nullptr), c.result);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_EQ(out.destination, c.flags);
        EXPECT_EQ(std::string(buffer.data()), c.script ? build_script(*m) : "");
    }
}

TEST(RunEnd, TheQueryGoesIntoTheMemoryFile) {
    WizardWorld w;
    auto m = w.model();
    m->column.add("Time");
    m->row.add("Region");
    winui::MemoryFile file;
    EXPECT_EQ(end_run(*m, true, nullptr, &file), 1);
    EXPECT_EQ(file.length(), 0u);  // a cancelled run writes nothing
    EXPECT_EQ(end_run(*m, false, nullptr, &file), 0);
    ASSERT_GT(file.length(), 0u);
    winui::MemoryFile want;
    ASSERT_EQ(save_to_memory_file(*m, want).code(), 0);
    auto bytes = [](winui::MemoryFile& f) {
        std::vector<std::uint8_t> b(f.length());
        EXPECT_TRUE(f.seek(0));
        EXPECT_EQ(f.read(b.data(), b.size()), b.size());
        return b;
    };
    EXPECT_EQ(bytes(file), bytes(want));
    EXPECT_EQ(w.temp_files(), 0u);
}

}  // namespace
}  // namespace cvn::wizard::test
