// An engine with the test extension loaded, one engine instance and
// helpers to make objects of the extension's class "Sonda".
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/lotus/host.hpp"

namespace cvn::lotus::test {

inline const std::string kExtension = CVN123_TEST_EXTENSION;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ext = host.load(kExtension);
        ASSERT_EQ(ext, 1) << ::testing::PrintToString(host.errors());
        instance = host.new_instance();
    }

    std::uint32_t make_object(LsxInstance in = nullptr) {
        std::int32_t status = -1;
        const std::uint32_t o = host.create_object(in != nullptr ? in : instance, ext, "Sonda", &status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(o, 0u);
        return o;
    }

    // A method's result as a number (long, integer) or -1000 - status when
    // the method failed.
    std::int64_t method_number(std::uint32_t o, std::string_view name, const std::vector<Arg>& args = {}) {
        const MemberResult r = host.call_method(o, name, args);
        if (!r.sent || r.status != 0) return -1000 - r.status;
        return r.result.i;
    }

    Host host;
    int ext = 0;
    LsxInstance instance = nullptr;
};

}  // namespace cvn::lotus::test
