// Strict UTF-8 (RFC 3629) by Bjoern Hoehrmann's table-driven automaton,
// shared by the reader's admission and the writer's check of R strings.
#ifndef KORVEL_CORE_UTF8_H
#define KORVEL_CORE_UTF8_H

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// From `i`, steps over whole blocks of ASCII, 32 bytes with SSE2, then 8;
// returns where the first block holding a byte >= 0x80, or the last partial
// word, begins.
inline uint64_t kvl_skip_ascii_words(const uint8_t* p, uint64_t n,
                                     uint64_t i) {
#if defined(__SSE2__)
  while (n - i >= 32) {
    __m128i a = _mm_loadu_si128((const __m128i*)(p + i));
    __m128i b = _mm_loadu_si128((const __m128i*)(p + i + 16));
    if (_mm_movemask_epi8(_mm_or_si128(a, b))) break;
    i += 32;
  }
#endif
  while (n - i >= 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    if (w & UINT64_C(0x8080808080808080)) break;
    i += 8;
  }
  return i;
}

// Byte -> class (0-11), then state = kvl_utf8_next[state + class]; 0
// accepts, 12 rejects.
extern const uint8_t kvl_utf8_class[256];
extern const uint8_t kvl_utf8_next[108];

// True when p[0, n) is strict UTF-8 (RFC 3629).
bool kvl_utf8_valid(const uint8_t* p, uint64_t n);

#endif
