/* System layer (cvnsys): status pair calls, heap memory, layer limits, spinlock, memory stacks.
 * Every call takes a status pair first (NULL allowed), writes {code, system
 * error} into it when given and returns the same code; 0 is success. */
#ifndef CVNSYS_MEM_H
#define CVNSYS_MEM_H

#include "cvnsys_base.h"

/* Largest allocation the layer admits (2^32 - 32) and largest alignment. */
#define CVNSD_MAX_ALLOC 0xFFFFFFE0u
#define CVNSD_MAX_ALIGN 8u

/* Recursive spinlock, caller-owned; set up by CvnSdSpinlockInit.
 *   off size field
 *     0    4 lock word (0 free, 1 held), changed only by atomic operations
 *     4    4 owner id (the holder's own number for itself, e.g. a thread id)
 *     8    2 recursion count
 *    10    4 adaptive spin count (0 to 512)
 *    14    4 reserved, cleared */
#pragma pack(push, 1)
typedef struct CvnSdSpinlock {
    uint32_t lock;
    uint32_t owner;
    uint16_t recursion;
    int32_t spin_count;
    uint8_t reserved[4];
} CvnSdSpinlock;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(CvnSdSpinlock) == 18, "spinlock record is 18 bytes");
#endif

/* Memory stack record, allocated by CvnSdMemStackCreate and held by the
 * caller. Six u32 fields, then two native pointers (32 bytes with 4-byte
 * pointers, 40 here):
 *   page size, maximum allocation, alignment, chunk header size, top offset
 *   (first free byte of the current chunk), standard chunk size, current
 *   chunk, spare chunk.
 * A chunk starts with its u32 size (header included) and the pointer to the
 * chunk below it; the header is padded to `header_size`, and the blocks
 * follow. */
#pragma pack(push, 1)
typedef struct CvnSdMemStack {
    uint32_t page_size;
    uint32_t max_alloc;
    uint32_t alignment;
    uint32_t header_size;
    uint32_t top;
    uint32_t chunk_size;
    void* current;
    void* spare;
} CvnSdMemStack;
#pragma pack(pop)

/* Status pair calls (no status pair first). */
/* Allocates a cleared status pair. 1130001 NULL out; 1130203 no memory. */
CVNSYS_API int32_t CvnSdInit(CvnSdStatus** out);
/* Frees a status pair made by CvnSdInit. 1130001 for NULL. */
CVNSYS_API int32_t CvnSdTerm(CvnSdStatus* st);
/* Reads the pair's system error: as decimal text into buf when size > 1
 * (cut to fit), and through out when out is given. The pair is not written.
 * 1130001 when st is NULL. */
CVNSYS_API int32_t CvnSdLastErrGet(CvnSdStatus* st, uint32_t size, char* buf, uint32_t* out);

/* Heap memory. */
CVNSYS_API int32_t CvnSdMemAlloc(CvnSdStatus* st, uint32_t reserved, uint32_t size, void** out);
/* With an old block: resizes it (on failure it stays valid and *out is not
 * written); with NULL: allocates. 1130001 size 0 or NULL out; 1130203. */
CVNSYS_API int32_t CvnSdMemRealloc(CvnSdStatus* st, uint32_t size, void* old_block, void** out);
CVNSYS_API int32_t CvnSdMemFree(CvnSdStatus* st, void* block);
/* Copies length bytes; the ranges may overlap. */
CVNSYS_API int32_t CvnSdMemCopy(CvnSdStatus* st, void* dst, const void* src, uint32_t length);
CVNSYS_API int32_t CvnSdMemClear(CvnSdStatus* st, void* buf, uint32_t length);
/* Do nothing; always 0. */
CVNSYS_API int32_t CvnSdMemInit(CvnSdStatus* st);
CVNSYS_API int32_t CvnSdMemTerm(CvnSdStatus* st);
CVNSYS_API int32_t CvnSdMemPoolInit(CvnSdStatus* st);
CVNSYS_API int32_t CvnSdMemPoolTerm(CvnSdStatus* st);
/* Fixed-size pools and resource strings do not exist: always 1130000. Any
 * arguments after the status pair are ignored. */
CVNSYS_API int32_t CvnSdMemPoolFixedInit(CvnSdStatus* st, ...);
CVNSYS_API int32_t CvnSdMemPoolFixedTerm(CvnSdStatus* st, ...);
CVNSYS_API int32_t CvnSdMemFixedAlloc(CvnSdStatus* st, ...);
CVNSYS_API int32_t CvnSdMemFixedFree(CvnSdStatus* st, ...);
CVNSYS_API int32_t CvnSdUIResStringLoad(CvnSdStatus* st, ...);
CVNSYS_API int32_t CvnSdUIResStringAllocLoad(CvnSdStatus* st, ...);

/* Layer limits. 1130001 for a NULL out. */
CVNSYS_API int32_t CvnSdPageSizeGet(CvnSdStatus* st, uint32_t* out);
CVNSYS_API int32_t CvnSdMaxAllocGet(CvnSdStatus* st, uint32_t* out);
CVNSYS_API int32_t CvnSdMaxAlignGet(CvnSdStatus* st, uint32_t* out);

/* Sleeps for the given milliseconds; always 0. */
CVNSYS_API int32_t CvnSdSleep(CvnSdStatus* st, uint32_t milliseconds);

/* Spinlock; none returns a status and a NULL record is ignored. Acquire
 * hands the status pair on to CvnSdSleep only. Release does not check the
 * owner: at recursion 0 it clears the owner id, then the lock word. */
CVNSYS_API void CvnSdSpinlockInit(CvnSdStatus* st, CvnSdSpinlock* lock);
CVNSYS_API void CvnSdSpinlockAcquire(CvnSdStatus* st, CvnSdSpinlock* lock, uint32_t owner);
CVNSYS_API void CvnSdSpinlockRelease(CvnSdStatus* st, CvnSdSpinlock* lock);

/* Memory stacks: a last-in, first-out arena; one thread at a time per stack.
 * Create: alignment a power of two; 1130001 for a NULL out, a bad alignment
 * or a chunk size above CVNSD_MAX_ALLOC (then *out is NULL); 1130203. */
CVNSYS_API int32_t CvnSdMemStackCreate(CvnSdStatus* st, CvnSdMemStack** out, uint32_t alignment,
                                       uint32_t chunk_size);
/* Pushes a block of size bytes. 1130001 NULL stack or out, or a size above
 * the maximum allocation less the chunk header; allocation errors. A failed
 * push leaves the stack unchanged. */
CVNSYS_API int32_t CvnSdMemStackAllocAndPush(CvnSdStatus* st, CvnSdMemStack* stack, uint32_t size,
                                             void** out);
/* Pops back to block: it and everything pushed after it are released.
 * 1130001 NULL stack or an address in no chunk (the stack is unchanged). */
CVNSYS_API int32_t CvnSdMemStackPopAndFree(CvnSdStatus* st, CvnSdMemStack* stack, void* block);
/* Frees the record, the spare chunk and every chunk. 1130001 for NULL. */
CVNSYS_API int32_t CvnSdMemStackDelete(CvnSdStatus* st, CvnSdMemStack* stack);

#endif
