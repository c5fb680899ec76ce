// Argument-row tables for the macro functions on the host stand-in with the
// spy layer: each row names the function, its arguments, the layer call it
// must make (or none), the result and the messages shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "addin_fixture.hpp"
#include "cvn/excel/xlcall.h"

namespace cvn::excel::test {

inline constexpr const char* kSheet = "\"[Book1]Sheet1\"";

inline Value num(double d) {
    return Value::number(d);
}
inline Value str(std::string_view s) {
    return Value::str(s);
}
// An error value as the host reads the 16-bit code (the add-in's negative
// codes included).
inline Value err(int code) {
    return Value::err(static_cast<std::uint16_t>(code));
}
inline Arg val(Value v) {
    return Arg::of(std::move(v));
}
inline Arg ref(std::vector<Area> areas) {
    return Arg::ref("", std::move(areas));
}
// A1:B2, C3, and two areas.
inline const Area kA1B2{0, 1, 0, 1};
inline const Area kA1{0, 0, 0, 0};
inline const Area kC1{0, 0, 2, 2};
inline const Area kC3{2, 2, 2, 2};

inline std::string out_of_range(const char* name, int lo, int hi) {
    return "Hodnota parametru [" + std::string(name) + "] není v rozsahu od " + std::to_string(lo) + " do " +
           std::to_string(hi);
}
inline std::string wrong_type(const char* name, const char* type) {
    return "Parametr [" + std::string(name) + "] není datového typu [" + type + "].";
}

struct Row {
    const char* what;
    const char* fn;
    std::vector<Arg> args;
    std::string call;  // "name arg arg ..." or "" for no layer call
    Value result;
    std::string message = {};
    std::function<void(Host&)> setup = nullptr;
};

class MacroRowsTest : public AddinTest, public ::testing::WithParamInterface<const char*> {
protected:
    // A workbook whose used range is A1:C3 and whose selection is B2.
    void open_book(const char* version = "5.0") {
        ASSERT_EQ(open(version), 1);
        if (host.workbooks().empty()) host.new_workbook();
        ASSERT_EQ(host.active_sheet(), "[Book1]Sheet1");
        host.type("C3", "x");
        host.select("B2");
        // Procedures of other families not built here are refused at open.
        host.clear_errors();
    }

    // The layer's calls but the messages, one line each.
    static std::string layer_calls() {
        std::string out;
        for (const spy::Call& c : spy::layer().calls) {
            if (c.name == "CSLErrorFunc") continue;
            if (!out.empty()) out += "; ";
            out += c.name;
            for (const std::string& a : c.args) out += " " + a;
        }
        return out;
    }
    static std::string messages() {
        std::string out;
        for (const spy::Message& m : spy::layer().messages) out += (out.empty() ? "" : "; ") + m.text;
        return out;
    }

    void run(const std::vector<Row>& rows) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.fn) + ": " + r.what);
            spy::layer().results.clear();
            if (r.setup) r.setup(host);
            spy::layer().calls.clear();
            spy::layer().messages.clear();
            const CallResult res = host.call(r.fn, r.args);
            ASSERT_TRUE(res.ok) << res.error;
            EXPECT_FALSE(res.not_calculated);
            EXPECT_EQ(res.value, r.result) << res.value.show();
            EXPECT_EQ(layer_calls(), r.call);
            EXPECT_EQ(messages(), r.message);
            host.select("B2");
        }
        EXPECT_TRUE(host.errors().empty()) << ::testing::PrintToString(host.errors());
    }
};

}  // namespace cvn::excel::test
