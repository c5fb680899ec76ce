// The fixture the report engine tests share: the shipped sample loaded,
// its Acme/Plan database at hand.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cvn/testserver/sample_data.hpp"

namespace cvn::testserver {

class SampleDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(load_sample_file(sample_data_path(), {}, model_, error)) << error;
        db_ = model_.find_database("Acme", "Plan");
        ASSERT_NE(db_, nullptr);
    }
    Model model_;
    const Database* db_ = nullptr;
};

}  // namespace cvn::testserver
