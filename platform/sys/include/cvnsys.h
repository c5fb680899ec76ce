/* System layer (cvnsys): the one header callers include.
 * Memory, memory stacks, files, directories, locks, events, shared memory,
 * pipes, processes, threads, modules, time, console and machine facts; every
 * export takes a status pair first (NULL allowed) and returns its code. */
#ifndef CVNSYS_H
#define CVNSYS_H

#include "cvnsys_base.h"
#include "cvnsys_mem.h"
#include "cvnsys_file.h"
#include "cvnsys_sync.h"
#include "cvnsys_pipe.h"
#include "cvnsys_proc.h"
#include "cvnsys_machine.h"

#endif
