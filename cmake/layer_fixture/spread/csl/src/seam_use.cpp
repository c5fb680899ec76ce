// Planted: a library's own source including another library's testing header.
#include "cvn/net_seam.hpp"
