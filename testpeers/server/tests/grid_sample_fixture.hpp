// The fixture the grid engine tests share: the shipped sample database with
// an admin and a viewer login on Acme/Plan, and the engine called as the
// table handler calls it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cvn/testserver/sample_data.hpp"
#include "grid_answer_reader.hpp"
#include "grid_engine.hpp"

namespace cvn::testserver::gridtest {

class GridSample : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(load_sample_file(sample_data_path(), {}, model_, error)) << error;
        admin_ = login("admin");
        viewer_ = login("viewer");
    }
    Login login(const char* user) {
        Login& l = model_.add_login(user, 0x50200);
        l.app = "Acme";
        l.db = "Plan";
        return l;
    }
    grid::EngineOutcome run(const Bytes& block, const Login* who = nullptr) {
        return grid::run_table_request(model_, who ? *who : admin_, block);
    }
    // Runs a request that must succeed and reads its one answer block.
    Answer answer(const Bytes& block, const Login* who = nullptr) {
        const grid::EngineOutcome out = run(block, who);
        EXPECT_FALSE(out.refusal) << (out.refusal ? out.refusal->second : "");
        if (out.blocks.size() != 1) return {};
        Answer a = read_answer(out.blocks[0]);
        EXPECT_TRUE(a.ok) << a.error;
        return a;
    }

    Model model_;
    Login admin_;
    Login viewer_;
};

}  // namespace cvn::testserver::gridtest
