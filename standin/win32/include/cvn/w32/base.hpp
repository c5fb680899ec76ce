// What the Windows stand-in library (cvnw32) has in common: its export macro.
#pragma once

#if defined(CVNW32_BUILDING)
#define CVNW32_EXPORT __attribute__((visibility("default")))
#else
#define CVNW32_EXPORT
#endif
