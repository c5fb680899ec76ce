// Includes from above the ground floor.
#include "cvnapi.h"
#include "cvnutil.h"
