/* System layer (cvnsys): files, directories and directory search. */
#ifndef CVNSYS_FILE_H
#define CVNSYS_FILE_H

#include "cvnsys_base.h"

#endif
