/* System layer (cvnsys): status pair calls, heap memory, layer limits, spinlock, memory stacks. */
#ifndef CVNSYS_MEM_H
#define CVNSYS_MEM_H

#include "cvnsys_base.h"

#endif
