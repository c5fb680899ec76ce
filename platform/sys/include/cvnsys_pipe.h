/* System layer (cvnsys): named and anonymous pipes. */
#ifndef CVNSYS_PIPE_H
#define CVNSYS_PIPE_H

#include "cvnsys_base.h"

#endif
