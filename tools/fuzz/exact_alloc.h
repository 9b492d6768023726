// Put in front of every library source of the fuzz targets (-include).
// R_alloc rounds each block up and keeps small blocks in pages of its own,
// so a read or write a few bytes past a transient buffer lands in memory
// that AddressSanitizer counts as valid. Here every transient block comes
// from malloc at its exact size, with ASan's red zones around it; the
// harness frees them after each input, as R would when the call returns.
#ifndef KORVEL_FUZZ_EXACT_ALLOC_H
#define KORVEL_FUZZ_EXACT_ALLOC_H

#include <cstddef>

extern "C" char* korvel_fuzz_alloc(size_t nelem, int eltsize);
#define R_alloc korvel_fuzz_alloc

#endif
