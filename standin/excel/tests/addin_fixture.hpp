// A host with the test add-in loaded, and helpers to call any function
// number through the add-in's TXl procedure as the add-in would.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cvn/excel/host.hpp"

namespace cvn::excel {
inline void PrintTo(const Value& v, std::ostream* os) {
    *os << (v.kind == Value::Kind::Text ? "\"" + v.show() + "\"" : v.show());
    if (v.kind == Value::Kind::Empty) *os << "(empty)";
}
inline void PrintTo(const Area& a, std::ostream* os) {
    *os << area_text(a);
}
}  // namespace cvn::excel

namespace cvn::excel::test {

inline const std::string kAddin = CVNXL_TEST_ADDIN;

class AddinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(host.load_addin(kAddin), 1) << ::testing::PrintToString(host.errors());
    }
    void TearDown() override {
        host.close_addin(kAddin);
        EXPECT_EQ(host.outstanding_results(), 0u);
    }

    // Function number fn called by the add-in with these arguments; a
    // failed call answers the error value 1000 + its return code.
    CallResult xl(int fn, std::vector<Arg> args = {}) {
        args.insert(args.begin(), Arg::of(Value::number(fn)));
        return host.call("TXl", args);
    }
    Value xlv(int fn, std::vector<Arg> args = {}) { return xl(fn, std::move(args)).value; }

    static Arg num(double d) { return Arg::of(Value::number(d)); }
    static Arg str(std::string_view s) { return Arg::of(Value::str(s)); }
    static Arg boolean(bool b) { return Arg::of(Value::boolean_of(b)); }
    static Arg cells(std::string_view a, std::string sheet = {}) {
        std::vector<Area> areas;
        std::size_t pos = 0;
        for (;;) {
            const auto comma = a.find(',', pos);
            areas.push_back(
                *parse_area(a.substr(pos, comma == std::string_view::npos ? a.npos : comma - pos)));
            if (comma == std::string_view::npos) break;
            pos = comma + 1;
        }
        return Arg::ref(std::move(sheet), std::move(areas));
    }
    static Value failed(int rc) { return Value::err(1000 + rc); }

    Host host;
};

}  // namespace cvn::excel::test
