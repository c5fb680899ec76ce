// Reaches into the transport's sources.
#include "cvnapi.h"
#include "framing.hpp"
