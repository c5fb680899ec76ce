// The fixture the grid engine tests share: the shipped sample database with
// an admin and a viewer login on Acme/Plan, and the engine called as the
// table handler calls it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cvn/testserver/sample_data.hpp"
#include "cvn/testserver/grid_answer_reader.hpp"
#include "cvn/testserver/grid_engine.hpp"

namespace cvn::testserver::gridtest {

// The header and dimension list every answer of the sample starts with:
// header of 18 bytes (format 4, first column 0, first row 0, then the
// answer's columns and rows), then record 17 with the five dimensions.
inline std::string answer_head(const char* columns_rows) {
    return std::string("52 4e 12 00 04 00 00 00 00 00 00 00 00 00 ") + columns_rows +
           "11 00 27 00 00 04 54 69 6d 65 01 08 41 63 63 6f 75 6e 74 73 02 06 52 65 67 69 6f 6e"
           " 03 04 49 74 65 6d 04 07 56 65 72 73 69 6f 6e";
}

// Header of a request of the sample's layouts: format 4 at column 0, row 0,
// limits 256 columns and 65536 rows.
inline std::string request_head(const char* columns_rows) {
    return std::string("52 4e 1a 00 04 00 00 00 00 00 00 00 00 00 ") + columns_rows +
           "00 01 00 00 00 00 01 00";
}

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
    // The sample with tests/support/data/server/linked.txt added: database Acme East and a
    // linked partition of Plan over Qtr1 and North whose target it is.
    void load_linked() {
        std::string sample;
        std::string linked;
        ASSERT_TRUE(read_file(sample_data_path(), sample));
        ASSERT_TRUE(read_file(std::string(CVNTS_TEST_DATA) + "/linked.txt", linked));
        std::string error;
        ASSERT_TRUE(load_sample_text(sample + "\n" + linked, {}, model_, error)) << error;
    }
    static bool read_file(const std::string& path, std::string& out) {
        std::ifstream f(path, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        out = s.str();
        return static_cast<bool>(f);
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
