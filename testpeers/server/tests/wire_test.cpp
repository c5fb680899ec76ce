/*
 * Compiles wire.hpp into a test whose single case passes unconditionally.
 */
#include <gtest/gtest.h>
#include "cvn/testserver/wire.hpp"
TEST(Wire, Placeholder) { SUCCEED(); }
