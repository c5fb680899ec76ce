// A layer file that reaches into the client API's private files.
#include "../../../api/src/internal.hpp"
