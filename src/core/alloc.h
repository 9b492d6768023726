// The one seam through which the library takes transient memory, and the
// growable array that every growing buffer uses.
//
// Transient memory is R's: R_alloc blocks are released when the .Call that
// took them returns, on every exit, an R error included, so nothing here is
// ever freed by hand and nothing with a destructor is needed. The fuzz
// build defines KORVEL_EXACT_ALLOC and links a function of its own in place
// of R_alloc, which hands out blocks at their exact size so that the
// sanitizer sees a read or write past the end of any of them.
#ifndef KORVEL_CORE_ALLOC_H
#define KORVEL_CORE_ALLOC_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef KORVEL_EXACT_ALLOC
extern "C" char* korvel_fuzz_alloc(size_t nelem, int eltsize);
inline char* kvl_alloc(size_t nelem, int eltsize) {
  return korvel_fuzz_alloc(nelem, eltsize);
}
#else
#include <R_ext/Memory.h>
// nelem elements of eltsize bytes, released when the call returns.
inline char* kvl_alloc(size_t nelem, int eltsize) {
  return R_alloc(nelem, eltsize);
}
#endif

// Asks for transparent huge pages over the whole pages of a large block
// (2 MiB or more) that is about to be filled; does nothing where the
// system has none.
void kvl_hint_huge_pages(void* start, size_t bytes);

// Gives the system back the whole pages (of the system's size) within
// [start, start + bytes) of a transient block that nothing will read again;
// they stay the block's, and would read as zeros. Returns how far from
// `start` the range is done with: to the end of its last whole page, or all
// of it where the system has no such call.
size_t kvl_release_pages(void* start, size_t bytes);

// A growable array of plain records in transient memory: `len` in use of
// `cap` reserved. Growth doubles from `first` (or from the current
// capacity) until the need fits and copies what is held; the old block
// goes with the call, as all transient memory does.
template <typename T>
struct kvl_grow {
  T* data;
  uint64_t len;
  uint64_t cap;
};

template <typename T>
void kvl_grow_reserve_slow(kvl_grow<T>* a, uint64_t need, uint64_t first) {
  uint64_t cap = a->cap ? a->cap : first;
  while (cap < need) cap *= 2;
  T* data = (T*)kvl_alloc((size_t)cap, (int)sizeof(T));
  if (a->len) std::memcpy(data, a->data, (size_t)a->len * sizeof(T));
  a->data = data;
  a->cap = cap;
}

// Room for `need` elements in all.
template <typename T>
inline void kvl_grow_reserve(kvl_grow<T>* a, uint64_t need,
                             uint64_t first = 16) {
  if (need > a->cap) kvl_grow_reserve_slow(a, need, first);
}

// The next element, appended uninitialised.
template <typename T>
inline T* kvl_grow_push(kvl_grow<T>* a, uint64_t first = 16) {
  kvl_grow_reserve(a, a->len + 1, first);
  return &a->data[a->len++];
}

#endif
