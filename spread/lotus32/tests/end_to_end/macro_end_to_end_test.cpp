// The macro functions end to end: a 1-2-3 script calls cvnlotus's exports
// through the stand-in engine; the add-in drives the real layer, which
// talks to the test server on loopback (the sandbox the program shares).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cvn/lotus/app.hpp"
#include "cvn/lotus/host.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/excel/e2e_environment.hpp"

namespace cvn::lotus32 {
namespace {

using lotus::Arg;
using ::testing::IsEmpty;

constexpr const char* kSheet = "<<SALES.123>>A";

// A script session: 1-2-3 with the add-in started by the host script on a
// test server of its own; the script's calls go through the engine.
class LotusMacroEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A profile of the test's own: nothing another test of the program
        // stored in it (sheet options, gesture options, hooks) reaches it.
        excel::EndToEndEnvironment::sandbox().dir().write("windows/corvane.ini", "");
        // The login's password, as the environment of the program gives it.
        const char* p = std::getenv("CVNLOTUS_E2E_PASSWORD");
        ASSERT_NE(p, nullptr);
        password_ = p;
        cvn::testserver::ServerOptions opts;
        opts.passwords.passwords = {{"admin", password_}};
        ASSERT_TRUE(excel::start_test_server(server_, opts));
        app_.new_document("SALES.123");
        ext_ = app_.engine().load(CVNLOTUS_FILE);
        ASSERT_GT(ext_, 0) << ::testing::PrintToString(app_.engine().errors());
        ASSERT_NE(app_.start_addin(ext_), 0u);
    }
    void TearDown() override {
        EXPECT_TRUE(app_.stop_addin());
        EXPECT_THAT(app_.leftovers(), IsEmpty());
        EXPECT_THAT(app_.engine().leftover_strings(), IsEmpty());
        server_.reset();
    }
    lotus::FunctionResult call(const char* function, std::vector<Arg> args) {
        args.insert(args.begin(), Arg::object(app_.application()));
        lotus::FunctionResult r = app_.engine().call(ext_, function, args);
        EXPECT_TRUE(r.ok) << function << ": " << r.error;
        return r;
    }
    std::string label(const char* cell) const { return app_.view(cell, 883).value_or("<none>"); }

    std::string password_;
    cvn::test::TempDir dir_;
    std::unique_ptr<cvn::testserver::Server> server_;
    lotus::Lotus123 app_{dir_.path()};
    int ext_ = 0;
};

TEST_F(LotusMacroEndToEnd, ConnectRetrieveCellAndMemberInfo) {
    EXPECT_EQ(call("mConnect", {Arg::str(kSheet), Arg::str("admin"), Arg::str(password_),
                                Arg::str("127.0.0.1"), Arg::str("Acme"), Arg::str("Plan")})
                  .value,
              0);
    // The retrieve fills the range A1..B3 from the server: Qtr1 Revenue of
    // Boston, Actual, products at their top.
    app_.type("A1", "Boston");
    app_.type("B1", "Actual");
    app_.type("B2", "Qtr1");
    app_.type("A3", "Revenue");
    EXPECT_EQ(call("mRetrieve", {Arg::str(kSheet), Arg::range_of(0, 0, 3, 2), Arg::integer(1)}).value, 0);
    EXPECT_EQ(label("B2"), "Qtr1") << app_.dump_sheet();
    EXPECT_EQ(label("A3"), "Revenue");
    const std::optional<double> grid_value = app_.value("B3");
    ASSERT_TRUE(grid_value.has_value()) << app_.dump_sheet();
    EXPECT_NE(*grid_value, 0);

    // The cell function gives the same value for the same members.
    std::array<std::u16string, LSX_MEMBER_NAMES> names{};
    names[0] = u"Qtr1";
    names[1] = u"Revenue";
    names[3] = u"Boston";
    names[4] = u"Actual";
    const lotus::FunctionResult cell = call("mCell", {Arg::str(kSheet), Arg::out_text(64), Arg::out_int(),
                                                      Arg::integer(64), Arg::member_names(names)});
    EXPECT_EQ(cell.value, 0);
    ASSERT_EQ(cell.outs.size(), 2u);
    EXPECT_EQ(cell.outs[1].number, 3);
    EXPECT_DOUBLE_EQ(std::strtod(cell.outs[0].text.c_str(), nullptr), *grid_value) << cell.outs[0].text;

    // Qtr1's next level, written down column E from row 6.
    EXPECT_EQ(call("mGetMemberInfo", {Arg::str(kSheet), Arg::str("Qtr1"), Arg::integer(1), Arg::integer(0),
                                      Arg::range_of(5, 4, 0, 0)})
                  .value,
              0);
    EXPECT_EQ(label("E6"), "Jan");
    EXPECT_EQ(label("E7"), "Feb");
    EXPECT_EQ(label("E8"), "Mar");
    EXPECT_EQ(label("E9"), "");

    EXPECT_EQ(call("mDisconnect", {Arg::str(kSheet)}).value, 0);
    EXPECT_THAT(app_.engine().errors(), IsEmpty());
}

}  // namespace
}  // namespace cvn::lotus32
