// Memory hints for the large transient blocks of a call.
#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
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
// keeps the two from adding up at the peak. Only whole pages of the
// system's size lie inside the range (the system rounds a range's length up
// to its page, which on a system of 16 or 64 KiB pages would give back live
// bytes after it).
size_t kvl_release_pages(void* start, size_t bytes) {
#ifdef MADV_DONTNEED
  const long size = sysconf(_SC_PAGESIZE);
  if (size <= 0 || (size & (size - 1))) return bytes;
  const uintptr_t page = (uintptr_t)size;
  uintptr_t a = ((uintptr_t)start + page - 1) & ~(page - 1);
  uintptr_t e = ((uintptr_t)start + bytes) & ~(page - 1);
  if (e <= a) return 0;
  madvise((void*)a, e - a, MADV_DONTNEED);
  return (size_t)(e - (uintptr_t)start);
#else
  (void)start;
  return bytes;
#endif
}
