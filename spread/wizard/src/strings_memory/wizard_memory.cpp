// The wizard's memory exports: blocks from the library's own heap, which
// callers hand back to the library rather than to their own allocator.
#include <cstdlib>

#include "cvnwizard.h"

CVNWIZARD_API void* CvnDataWizardAllocMem(uint32_t size) {
    return std::malloc(size == 0 ? 1 : size);
}

CVNWIZARD_API void CvnDataWizardFreeMem(void* block) {
    std::free(block);
}
