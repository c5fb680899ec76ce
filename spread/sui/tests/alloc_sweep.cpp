#include <gtest/gtest.h>
TEST(AllocSweep, Placeholder) {}
