// Planted: the ground concern folder includes a header of a concern above it.
#include "messages.hpp"
