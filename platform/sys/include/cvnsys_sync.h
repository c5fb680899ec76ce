/* System layer (cvnsys): semaphores, mutexes, events and shared memory. */
#ifndef CVNSYS_SYNC_H
#define CVNSYS_SYNC_H

#include "cvnsys_base.h"

#endif
