/* System layer (cvnsys): operating system, processor, memory and drive information. */
#ifndef CVNSYS_MACHINE_H
#define CVNSYS_MACHINE_H

#include "cvnsys_base.h"

#endif
