// Memory hints for the large transient blocks of a call.
#ifdef __linux__
#include <sys/mman.h>
#endif

#include "core/alloc.h"

// Every first touch of a fresh 4 KiB page is a fault, and on virtual
// machines a fault costs microseconds: on large documents faults were a
// quarter of the whole check, and most of the token listing. Where the
// system gives transparent huge pages on request, asking for them over a
// large block turns 512 faults into one. Only a hint; the block stays
// R_alloc's (or R's), and is released as before.
void kvl_hint_huge_pages(void* start, size_t bytes) {
#ifdef MADV_HUGEPAGE
  const uintptr_t page = 4096;
  uintptr_t a = ((uintptr_t)start + page - 1) & ~(page - 1);
  uintptr_t e = ((uintptr_t)start + bytes) & ~(page - 1);
  if (e > a && e - a >= (uintptr_t)1 << 21)
    madvise((void*)a, e - a, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

// A build reads each node's data once, mostly front to back, while the R
// values it makes grow to their full size: giving back the pages behind it
// keeps the two from adding up at the peak.
void kvl_release_pages(void* start, size_t bytes) {
#ifdef MADV_DONTNEED
  const uintptr_t page = 4096;
  uintptr_t a = ((uintptr_t)start + page - 1) & ~(page - 1);
  uintptr_t e = ((uintptr_t)start + bytes) & ~(page - 1);
  if (e > a) madvise((void*)a, e - a, MADV_DONTNEED);
#else
  (void)start;
  (void)bytes;
#endif
}
