// Registers the process-wide sandbox of the layer under the add-in tests.
#include "layer_fixture.hpp"

namespace cvn::sheet::test {
LayerEnvironment* LayerEnvironment::instance_ = nullptr;
namespace {
const bool registered = [] {
    LayerEnvironment::instance_ = new LayerEnvironment;
    ::testing::AddGlobalTestEnvironment(LayerEnvironment::instance_);
    return true;
}();
}  // namespace
}  // namespace cvn::sheet::test
