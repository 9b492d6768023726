// Shortest round-trip digits of a double, by Ulf Adams's Ryu (PLDI 2018).
//
// A double m2 x 2^e2 reads back from every decimal between the halfway points
// to its two neighbours (the points themselves too when m2 is even, since
// reading rounds ties to even). Ryu scales the value and both halfway points
// by one power of ten, chosen so the scaled interval is some tens of units
// wide, takes the three integer parts (vm <= vr <= vp) with one 64 x 128-bit
// product each against a table of powers of five, and then drops digits from
// all three while the interval still holds a number with fewer digits. The
// tables carry enough bits that those integer parts are exact floors, so,
// unlike Grisu, there is no fallback, and unlike Dragon4, no big integers.
// A floor can drop a nonzero tail; only when a tail is exactly zero may a
// halfway point itself be chosen or a dropped 5 be a true tie that rounds to
// even. Tracking that costs a second, rarely taken path.
#include <cstring>

#include "float/binary64.h"
#include "float/float.h"
#include "float/shortest_tables.h"

namespace {

// significand x 10^exponent
struct decimal_value {
  uint64_t significand;
  int32_t exponent;
};

} // namespace

// ---------------------------------------------------------------------------
// Integer shortcuts for logarithms, exact over every exponent of a double
// (tools/gen-shortest-tables.py checks them).

// Bit length of 5^e.
static inline int32_t pow5_bits(int32_t e) {
  return int32_t((uint32_t(e) * 1217359u) >> 19) + 1;
}

// floor(log10(2^e)) for e >= 0.
static inline int32_t log10_pow2(int32_t e) {
  return int32_t((uint32_t(e) * 78913u) >> 18);
}

// floor(log10(5^e)) for e >= 0.
static inline int32_t log10_pow5(int32_t e) {
  return int32_t((uint32_t(e) * 732923u) >> 20);
}

// floor(m x mul / 2^j) for a two-word multiplier, high word first, and
// 64 < j < 128 (the shifts a double reaches are 118 to 125).
static inline uint64_t mul_shift(uint64_t m, const uint64_t* mul, int32_t j) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 u128;
  const u128 low = u128(m) * mul[1];
  const u128 high = u128(m) * mul[0];
  return uint64_t(((low >> 64) + high) >> (j - 64));
#else
  // Products from 32-bit halves; the sum's top word is all that is shifted.
  const uint64_t m0 = uint32_t(m), m1 = m >> 32;
  uint64_t words[2];
  uint64_t carry_in = 0;
  for (int w = 1; w >= 0; --w) {
    const uint64_t b0 = uint32_t(mul[w]), b1 = mul[w] >> 32;
    const uint64_t p00 = m0 * b0, p01 = m0 * b1, p10 = m1 * b0, p11 = m1 * b1;
    const uint64_t mid = (p00 >> 32) + uint32_t(p01) + uint32_t(p10);
    const uint64_t lo = (mid << 32) | uint32_t(p00);
    const uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
    if (w == 1) {
      carry_in = hi;  // m x mul[1] >> 64
    } else {
      words[1] = lo + carry_in;
      words[0] = hi + (words[1] < lo);
    }
  }
  const int s = j - 64;
  return (words[0] << (64 - s)) | (words[1] >> s);
#endif
}

// Whether 5^q divides x (x > 0).
static inline bool multiple_of_pow5(uint64_t x, int32_t q) {
  for (; q > 0; --q) {
    if (x % 5 != 0) return false;
    x /= 5;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Digit dropping. Every number in (vm, vp] is a valid answer (and vm too
// when it is the exact, accepted lower edge); while vp / 10 > vm / 10, a
// number with one digit fewer lies in it. The answer is vr rounded at the
// last dropped digit, or vr + 1 when vr is the excluded edge vm.

// Common case: no floor was exact, so a dropped 5 always has a nonzero tail
// behind it (no tie) and vm is excluded. Doubles read from short decimal
// text drop ten digits or more, so whole blocks go first. The interval is
// under 400 units wide at the start, so once three digits are gone it holds
// one candidate at most and rounding is moot: only the last two places
// decide round_up.
static inline uint64_t drop_digits(uint64_t vr, uint64_t vp, uint64_t vm,
                                   int32_t* removed) {
  int32_t r = 0;
  if (vp / 100000000 > vm / 100000000) {
    vr /= 100000000;
    vp /= 100000000;
    vm /= 100000000;
    r = 8;
  }
  if (vp / 10000 > vm / 10000) {
    vr /= 10000;
    vp /= 10000;
    vm /= 10000;
    r += 4;
  }
  bool round_up = false;
  if (vp / 100 > vm / 100) {
    const uint64_t vr2 = vr / 100;
    round_up = vr - vr2 * 100 >= 50;
    vr = vr2;
    vp /= 100;
    vm /= 100;
    r += 2;
  }
  // Once more at most, unless the blocks stopped short of 15 digits.
  while (vp / 10 > vm / 10) {
    const uint64_t vr1 = vr / 10;
    round_up = vr - vr1 * 10 >= 5;
    vr = vr1;
    vp /= 10;
    vm /= 10;
    ++r;
  }
  *removed = r;
  return vr + (vr == vm || round_up);
}

// Rare case: vr's tail or the accepted lower edge vm was exact. vm_exact
// is set only when the edges are accepted; it then keeps vm itself valid,
// and a last dropped 5 with all zeros behind it is a tie, rounded to even.
static uint64_t drop_digits_exact(uint64_t vr, uint64_t vp, uint64_t vm,
                                  bool vm_exact, bool vr_exact,
                                  int32_t* removed) {
  int32_t r = 0;
  uint32_t last = 0;
  while (vp / 10 > vm / 10) {
    vm_exact &= vm % 10 == 0;
    vr_exact &= last == 0;
    last = uint32_t(vr % 10);
    vr /= 10;
    vp /= 10;
    vm /= 10;
    ++r;
  }
  // An exact edge ending in zeros is a shorter valid answer still.
  if (vm_exact) {
    while (vm % 10 == 0) {
      vr_exact &= last == 0;
      last = uint32_t(vr % 10);
      vr /= 10;
      vp /= 10;
      vm /= 10;
      ++r;
    }
  }
  if (vr_exact && last == 5 && vr % 2 == 0) last = 4;
  *removed = r;
  return vr + ((vr == vm && !vm_exact) || last >= 5);
}

// ---------------------------------------------------------------------------
// Ryu proper, for the biased exponent and fraction bits of a finite,
// non-zero double.

static decimal_value ryu(uint64_t fraction, int32_t biased) {
  // Two spare bits in mv = 4 m2 so that the halfway points are integers:
  // mp = mv + 2 above, mm = mv - 2 below, or mv - 1 where the gap below
  // halves (a power of two above the smallest normal exponent).
  int32_t e2;
  uint64_t m2;
  if (biased == 0) {
    e2 = 1 - exponent_bias - mantissa_bits - 2;
    m2 = fraction;
  } else {
    e2 = biased - exponent_bias - mantissa_bits - 2;
    m2 = hidden_bit | fraction;
  }
  const bool accept_bounds = (m2 & 1) == 0;
  const uint64_t mv = 4 * m2;
  const uint64_t mp = mv + 2;
  const uint64_t mm = mv - 1 - uint64_t(fraction != 0 || biased <= 1);

  uint64_t vr, vp, vm;
  int32_t e10;
  bool vm_exact = false, vr_exact = false;
  if (e2 >= 0) {
    // x 2^e2 / 10^q, with 2^e2 / 10^q between 10 and 100 (below 10 for
    // e2 <= 3, where q = 0).
    const int32_t q = log10_pow2(e2) - (e2 > 3);
    e10 = q;
    const int32_t j = -e2 + q + shortest_pow5_inv_bits + pow5_bits(q) - 1;
    const uint64_t* mul = shortest_pow5_inv + 2 * q;
    vr = mul_shift(mv, mul, j);
    vp = mul_shift(mp, mul, j);
    vm = mul_shift(mm, mul, j);
    // A floor is exact when 5^q divides its numerator. Of mm, mv, mp (five
    // consecutive integers at most) one at most is a multiple of 5, and none
    // of 5^24, as all are below 2^55 + 3.
    if (q <= 23) {
      if (mv % 5 == 0) {
        vr_exact = multiple_of_pow5(mv, q);
      } else if (accept_bounds) {
        vm_exact = multiple_of_pow5(mm, q);
      } else {
        vp -= multiple_of_pow5(mp, q);  // the excluded upper edge
      }
    }
  } else {
    // x 2^e2 / 10^(e2 + q) = x 5^i / 2^q, with 5^i / 2^q between 10 and 100
    // (5 for e2 = -1).
    const int32_t q = log10_pow5(-e2) - (-e2 > 1);
    e10 = q + e2;
    const int32_t i = -e2 - q;
    const int32_t j = q - (pow5_bits(i) - shortest_pow5_bits);
    const uint64_t* mul = shortest_pow5 + 2 * i;
    vr = mul_shift(mv, mul, j);
    vp = mul_shift(mp, mul, j);
    vm = mul_shift(mm, mul, j);
    // A floor is exact when 2^q divides its numerator. mp = 2 (2 m2 + 1)
    // and mm (2 (2 m2 - 1) or odd) have one factor 2 at most.
    if (q <= 1) {
      vr_exact = true;
      if (accept_bounds) {
        vm_exact = (mm & 1) == 0 || q == 0;
      } else {
        --vp;
      }
    } else if (q < 63) {
      vr_exact = (mv & ((uint64_t(1) << q) - 1)) == 0;
    }
  }

  int32_t removed;
  decimal_value d;
  d.significand = (vm_exact || vr_exact)
                      ? drop_digits_exact(vr, vp, vm, vm_exact, vr_exact, &removed)
                      : drop_digits(vr, vp, vm, &removed);
  d.exponent = e10 + removed;
  return d;
}

// Integers below 2^53: the integer itself is exact, so it is the nearest,
// and no decimal with fewer digits lies within half a unit of it.
static inline bool small_integer(uint64_t fraction, int32_t biased,
                                 decimal_value* d) {
  const int32_t shift = exponent_bias + mantissa_bits - biased;
  if (shift < 0 || shift > mantissa_bits) return false;
  const uint64_t m2 = hidden_bit | fraction;
  if (m2 & ((uint64_t(1) << shift) - 1)) return false;
  uint64_t n = m2 >> shift;
  int32_t e = 0;
  for (;;) {
    const uint64_t n10 = n / 10;
    if (n10 * 10 != n) break;
    n = n10;
    ++e;
  }
  d->significand = n;
  d->exponent = e;
  return true;
}

// ---------------------------------------------------------------------------
// Writing: the length from the bit length (log10(2) ~ 1233 / 4096, then one
// comparison), then eight digits at a time in one word, whose lanes are
// split 4|4, 2|2 and 1|1 by multiply-shift divisions exact over each lane's
// range (x * 10486 >> 20 = x / 100 below 10^4, x * 103 >> 10 = x / 10
// below 100). No chain of dependent divisions, no table.

static const uint64_t pow10_table[18] = {
  1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u,
  1000000000u, 10000000000u, 100000000000u, 1000000000000u,
  10000000000000u, 100000000000000u, 1000000000000000u,
  10000000000000000u, 100000000000000000u,
};

// Digits of 0 < v < 10^17.
static inline int decimal_length(uint64_t v) {
#if defined(__GNUC__) || defined(__clang__)
  const int bits = 64 - __builtin_clzll(v);
#else
  int bits = 0;
  for (uint64_t x = v; x; x >>= 1) ++bits;
#endif
  const int t = (bits * 1233) >> 12;
  return t + (v >= pow10_table[t]);
}

// The eight digits of v < 10^8 in ASCII, the first in the lowest byte.
static inline uint64_t eight_digits(uint32_t v) {
  const uint64_t x4 = uint64_t(v / 10000) | uint64_t(v % 10000) << 32;
  const uint64_t hundreds = (x4 * 10486 >> 20) & 0x0000007f0000007fu;
  const uint64_t x2 = hundreds | (x4 - hundreds * 100) << 16;
  const uint64_t tens = (x2 * 103 >> 10) & 0x000f000f000f000fu;
  const uint64_t x1 = tens | (x2 - tens * 10) << 8;
  return x1 + 0x3030303030303030u;
}

// Lowest byte first, whatever the byte order.
static inline void store8(char* p, uint64_t w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  std::memcpy(p, &w, sizeof w);
}

// Writes the n digits of v; with n < 8, bytes n to 7 are overwritten too.
// 16 and 17 digits are equally common, so they share one path: the 17th
// digit goes first and the next word overwrites it when there is none.
static inline void write_digits(uint64_t v, int n, char* out) {
  if (n <= 8) {
    store8(out, eight_digits(uint32_t(v)) >> (8 * (8 - n)));
    return;
  }
  const uint64_t high = v / 100000000;
  const uint32_t low = uint32_t(v - high * 100000000);
  const uint32_t top = uint32_t(high / 100000000);
  const int wide = n > 16;
  out[0] = char('0' + top);
  store8(out + wide, eight_digits(uint32_t(high - top * 100000000)) >>
                         (8 * (16 + wide - n)));
  store8(out + n - 8, eight_digits(low));
}

int kvl_shortest_digits(double v, char* digits, int32_t* exponent) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const uint64_t fraction = bits & (hidden_bit - 1);
  const int32_t biased = int32_t((bits >> mantissa_bits) & 0x7ffu);
  decimal_value d;
  if (!small_integer(fraction, biased, &d)) d = ryu(fraction, biased);
  const int n = decimal_length(d.significand);
  write_digits(d.significand, n, digits);
  *exponent = d.exponent;
  return n;
}
