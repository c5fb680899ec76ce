// The end of a run: the result, the output record's text and flags, and
// the query in the memory file.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cvn/winui/driver.hpp"
#include "cvnwizard.h"
#include "memory_route.hpp"
#include "query_route.hpp"
#include "query_location.hpp"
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
        CslWizardOutput out{buffer.data(), c.capacity != 0 ? static_cast<std::uint32_t>(c.capacity) : 65000u,
                            5};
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

// A query opened locked from Acme/Plan q1 and saved back to it: a save
// refused on the put leaves the saved flag off, so the run stores no
// script and gives the open lock back itself.
TEST(RunEnd, AFailedSaveStoresNoScriptAndGivesBackTheLock) {
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the put refused" : "saved");
        WizardWorld w(true);
        {
            auto sm = w.server_->model();
            cvn::testserver::StoredObject o;
            o.type = CVNWIZARD_QUERY_OBJECT;
            o.app = "Acme";
            o.db = "Plan";
            o.name = "q1";
            o.content = {1};
            o.locked_by = "admin";
            sm->objects.push_back(o);
        }
        auto m = w.model();
        m->column.add("Time");
        m->row.add("Region");
        m->location.context = w.ctx;
        set_field(m->location.application, sizeof m->location.application, "Acme");
        set_field(m->location.database, sizeof m->location.database, "Plan");
        set_field(m->location.name, sizeof m->location.name, "q1");
        m->locked = m->location;
        m->lock_on_open = 1;
        m->report_script = 1;
        if (refused) {
            cvn::testserver::Fault f;
            f.request_code = 11303;
            f.message = cvn::testserver::ScriptedMessage{1051002, 4, "", ""};
            w.server_->add_fault(f);
        }
        EXPECT_EQ(save_chosen_query(*m).code(), refused ? 1051002 : 0);
        EXPECT_EQ(m->saved, refused ? 0 : 1);
        std::vector<char> buffer(65000, '\0');
        CslWizardOutput out{buffer.data(), 65000, 0};
        EXPECT_EQ(end_run(*m, false, &out, nullptr), 0);
        auto sm = w.server_->model();
        EXPECT_EQ(sm->find_object(CVNWIZARD_REPORT_OBJECT, "Acme", "Plan", "q1") != nullptr, !refused);
        EXPECT_EQ(sm->find_object(CVNWIZARD_QUERY_OBJECT, "Acme", "Plan", "q1")->locked_by, "");
        // The put gave the lock back after a save; only a failed save needs
        // the run's own unlock.
        EXPECT_EQ(w.server_->requests(11305).size(), refused ? 1u : 0u);
    }
}

}  // namespace
}  // namespace cvn::wizard::test
