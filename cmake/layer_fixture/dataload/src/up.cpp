// A data-load file that includes the client API above it.
#include "cvnapi.h"
