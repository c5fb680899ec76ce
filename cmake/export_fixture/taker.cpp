// A library that takes one of the other's C++ names.
namespace cvn::fixture {
int taken_name(int v);
}  // namespace cvn::fixture

extern "C" __attribute__((visibility("default"))) int fixture_take(int v) {
    return cvn::fixture::taken_name(v);
}
