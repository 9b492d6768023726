// Block scanners: the long runs of a document stepped over many bytes at a
// time.
#include "core/utf8.h"
#include "lex/lex.h"

// ---------------------------------------------------------------------------
// Width chosen at run time
//
// The package is built with R's default flags, which on x86-64 promise SSE2
// and nothing more. The AVX2 kernels are compiled for AVX2 by a target
// attribute on each function alone, and called only when the processor says
// it has AVX2; elsewhere the SSE2 kernels run, and off x86-64 a byte loop.
// Each kernel tests a whole block for the bytes that end a run and finds the
// first of them from the block's bit mask, so a run costs one compare-and-
// mask per block however long it is.
// ---------------------------------------------------------------------------

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KVL_X86_BLOCKS 1
#include <immintrin.h>
#endif

kvl_simd kvl_simd_detect() {
#if KVL_X86_BLOCKS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return KVL_SIMD_AVX2;
  return KVL_SIMD_SSE2;
#else
  return KVL_SIMD_NONE;
#endif
}

static inline bool string_stop(uint8_t b, uint8_t q, bool basic) {
  return b == q || (basic && b == '\\') || b < 0x20 || b >= 0x7F;
}

static uint64_t string_stop_bytes(const uint8_t* d, uint64_t n, uint64_t k,
                                  uint8_t q, bool basic) {
  while (k < n && !string_stop(d[k], q, basic)) k++;
  return k;
}

static uint64_t control_bytes(const uint8_t* d, uint64_t n, uint64_t k) {
  while (k < n && d[k] >= 0x20 && d[k] < 0x7F) k++;
  return k;
}

#if KVL_X86_BLOCKS
// A byte below 0x20 is one that the unsigned minimum with 0x1F leaves as is.
static inline __m128i controls16(__m128i v) {
  return _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v),
                      _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
}

static uint64_t string_stop_sse2(const uint8_t* d, uint64_t n, uint64_t k,
                                 uint8_t q, bool basic) {
  const __m128i quote = _mm_set1_epi8((char)q);
  const __m128i escape = _mm_set1_epi8(basic ? '\\' : (char)q);
  while (n - k >= 16) {
    __m128i v = _mm_loadu_si128((const __m128i*)(d + k));
    __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, escape)),
        controls16(v));
    unsigned mask = (unsigned)(_mm_movemask_epi8(stop) | _mm_movemask_epi8(v));
    if (mask) return k + (unsigned)__builtin_ctz(mask);
    k += 16;
  }
  return string_stop_bytes(d, n, k, q, basic);
}

static uint64_t control_sse2(const uint8_t* d, uint64_t n, uint64_t k) {
  while (n - k >= 16) {
    __m128i v = _mm_loadu_si128((const __m128i*)(d + k));
    unsigned mask = (unsigned)(_mm_movemask_epi8(controls16(v)) | _mm_movemask_epi8(v));
    if (mask) return k + (unsigned)__builtin_ctz(mask);
    k += 16;
  }
  return control_bytes(d, n, k);
}

__attribute__((target("avx2"))) static inline __m256i controls32(__m256i v) {
  return _mm256_or_si256(
      _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v),
      _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)));
}

__attribute__((target("avx2"))) static uint64_t string_stop_avx2(
    const uint8_t* d, uint64_t n, uint64_t k, uint8_t q, bool basic) {
  const __m256i quote = _mm256_set1_epi8((char)q);
  const __m256i escape = _mm256_set1_epi8(basic ? '\\' : (char)q);
  while (n - k >= 32) {
    __m256i v = _mm256_loadu_si256((const __m256i*)(d + k));
    __m256i stop = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, quote),
                        _mm256_cmpeq_epi8(v, escape)),
        controls32(v));
    unsigned mask =
        (unsigned)_mm256_movemask_epi8(stop) | (unsigned)_mm256_movemask_epi8(v);
    if (mask) return k + (unsigned)__builtin_ctz(mask);
    k += 32;
  }
  return string_stop_sse2(d, n, k, q, basic);
}

__attribute__((target("avx2"))) static uint64_t control_avx2(const uint8_t* d,
                                                             uint64_t n,
                                                             uint64_t k) {
  while (n - k >= 32) {
    __m256i v = _mm256_loadu_si256((const __m256i*)(d + k));
    unsigned mask = (unsigned)_mm256_movemask_epi8(controls32(v)) |
                    (unsigned)_mm256_movemask_epi8(v);
    if (mask) return k + (unsigned)__builtin_ctz(mask);
    k += 32;
  }
  return control_sse2(d, n, k);
}

#endif

uint64_t kvl_find_string_stop(const uint8_t* d, uint64_t n, uint64_t k,
                              uint8_t q, bool basic, kvl_simd simd) {
#if KVL_X86_BLOCKS
  if (simd == KVL_SIMD_AVX2) return string_stop_avx2(d, n, k, q, basic);
  if (simd == KVL_SIMD_SSE2) return string_stop_sse2(d, n, k, q, basic);
#endif
  (void)simd;
  return string_stop_bytes(d, n, k, q, basic);
}

uint64_t kvl_find_control(const uint8_t* d, uint64_t n, uint64_t k,
                          kvl_simd simd) {
#if KVL_X86_BLOCKS
  if (simd == KVL_SIMD_AVX2) return control_avx2(d, n, k);
  if (simd == KVL_SIMD_SSE2) return control_sse2(d, n, k);
#endif
  (void)simd;
  return control_bytes(d, n, k);
}

// ---------------------------------------------------------------------------
// UTF-8 where it stands: the automaton (core/utf8.h) over one run of bytes
// >= 0x80 that a block scanner stopped at.
// ---------------------------------------------------------------------------

uint64_t kvl_utf8_run(const uint8_t* d, uint64_t n, uint64_t k) {
  uint32_t state = 0;
  uint64_t i = k;
  while (i < n && (state != 0 || d[i] >= 0x80)) {
    state = kvl_utf8_next[state + kvl_utf8_class[d[i]]];
    if (state == 12) return k;
    i++;
  }
  return state == 0 ? i : k;
}
