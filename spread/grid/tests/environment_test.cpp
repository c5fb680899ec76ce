// The process's sandbox for every grid API test.
#include "grid_fixture.hpp"

namespace {

const bool registered = [] {
    cvn::grid::test::GridEnvironment::instance_ = new cvn::grid::test::GridEnvironment;
    ::testing::AddGlobalTestEnvironment(cvn::grid::test::GridEnvironment::instance_);
    return true;
}();

}  // namespace
