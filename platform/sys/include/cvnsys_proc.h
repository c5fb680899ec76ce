/* System layer (cvnsys): processes, threads, modules, time and console. */
#ifndef CVNSYS_PROC_H
#define CVNSYS_PROC_H

#include "cvnsys_base.h"

#endif
