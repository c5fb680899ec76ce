// The current drive that nxGetEnvVal puts in front of paths without one.
// By default the system layer's current drive (CvnSdDrivesGet); tests set a
// provider of their own so that "C:\PEVRA" results can be checked.
#pragma once

#include "cvnutil_base.h"

namespace cvn::util {

// A provider answers a drive letter 'A' to 'Z'.
using DriveProvider = char (*)();

// The current drive's letter: the provider's, else the system layer's, else 'C'.
char current_drive();

// Replaces the provider (nullptr restores the system layer's). Set it before
// the calls that read it; it is read without a lock.
void set_current_drive_provider(DriveProvider provider);

}  // namespace cvn::util
