/* cvnanx: cell-attached (annexed) objects: the browse, attach and edit
 * dialogs over a cube's cells and the "OCTOGRID" grid control they use.
 * This header holds the library's export macro; the exported functions
 * are declared here as they are added. */
#ifndef CVNANX_H
#define CVNANX_H

#if defined(CVNANX_BUILDING)
#define CVNANX_EXPORT __attribute__((visibility("default")))
#else
#define CVNANX_EXPORT
#endif

#endif /* CVNANX_H */
