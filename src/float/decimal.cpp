// Correctly rounded decimal-to-binary64 conversion (round to nearest, ties to
// even), independent of the floating-point environment's rounding mode.
//
// Three stages, each cheaper and more common than the next: Clinger's fast
// path when the significand and the power of ten are both exact doubles;
// Eisel-Lemire, which multiplies the significand by a 128-bit truncated power
// of five and is exact whenever the input had at most 19 significant digits;
// and, for longer inputs whose cut-off tail makes the rounding ambiguous, an
// exact comparison of the decimal digits against the halfway point between
// the two candidate doubles, in fixed-size big integers on the stack.
#include <cfloat>
#include <cstring>

#include "float/binary64.h"
#include "float/decimal.h"
#include "float/float.h"

namespace {

// Parsed form of the text; value = w * 10^q when nothing was cut off.
struct parsed_number {
  bool is_negative;
  bool digits_cut;  // more than 19 significant digits
  uint64_t significand;
  int64_t decimal_exponent;
  const char* int_start;
  const char* int_end;
  const char* frac_start;  // equal to frac_end when there is no fraction
  const char* frac_end;
};

// Binary result: the 52 stored fraction bits m and the biased exponent e
// (0 for zero and subnormals, 2047 for infinity).
struct binary_result {
  uint64_t fraction_bits;
  int32_t biased_exponent;
};

} // namespace

// ---------------------------------------------------------------------------
// Word arithmetic. The 64 x 64 -> 128-bit product is the workhorse of both
// slow stages; compilers for 64-bit targets provide it natively, the
// fallback builds it from 32-bit halves.

static inline int leading_zeros(uint64_t x) {
#if defined(__GNUC__) || defined(__clang__)
  return x ? __builtin_clzll(x) : 64;
#else
  int n = 0;
  if (!x) return 64;
  while (!(x & (uint64_t(1) << 63))) { x <<= 1; n++; }
  return n;
#endif
}

static inline uint64_t mul_128(uint64_t a, uint64_t b, uint64_t* lo) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 u128;
  u128 p = u128(a) * b;
  *lo = uint64_t(p);
  return uint64_t(p >> 64);
#else
  uint64_t a0 = uint32_t(a), a1 = a >> 32, b0 = uint32_t(b), b1 = b >> 32;
  uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  uint64_t mid = (p00 >> 32) + uint32_t(p01) + uint32_t(p10);
  *lo = (mid << 32) | uint32_t(p00);
  return p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
#endif
}

// ---------------------------------------------------------------------------
// Scan. Digits are taken eight at a time while eight remain: one unaligned
// little-endian load, a branch-free test that all eight bytes are ASCII
// digits, and three multiplications that fold them into one number.

static inline uint64_t load8(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return uint64_t(u[0]) | uint64_t(u[1]) << 8 | uint64_t(u[2]) << 16 |
         uint64_t(u[3]) << 24 | uint64_t(u[4]) << 32 | uint64_t(u[5]) << 40 |
         uint64_t(u[6]) << 48 | uint64_t(u[7]) << 56;
}

static inline bool eight_digits(uint64_t v) {
  return !(((v + 0x4646464646464646u) | (v - 0x3030303030303030u)) &
           0x8080808080808080u);
}

static inline uint64_t eight_digit_value(uint64_t v) {
  const uint64_t mask = 0x000000FF000000FFu;
  const uint64_t mul1 = 0x000F424000000064u;  // 100 + (1000000 << 32)
  const uint64_t mul2 = 0x0000271000000001u;  // 1 + (10000 << 32)
  v -= 0x3030303030303030u;
  v = (v * 10) + (v >> 8);
  return uint32_t((((v & mask) * mul1) + (((v >> 16) & mask) * mul2)) >> 32);
}

static inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accumulates the digit run at p into *w (wrapping is harmless: a wrapped w
// is rebuilt when more than 19 digits count); returns the run's end.
static inline const char* scan_digits(const char* p, const char* end,
                                      uint64_t* w) {
  uint64_t acc = *w;
  while (end - p >= 8) {
    uint64_t v = load8(p);
    if (!eight_digits(v)) break;
    acc = acc * 100000000u + eight_digit_value(v);
    p += 8;
  }
  while (p != end && is_digit(*p)) {
    acc = acc * 10 + uint64_t(*p - '0');
    p++;
  }
  *w = acc;
  return p;
}

static const char* scan_number(const char* p, const char* end,
                               parsed_number* num) {
  num->is_negative = p != end && *p == '-';
  if (num->is_negative) p++;
  uint64_t w = 0;
  num->int_start = p;
  p = scan_digits(p, end, &w);
  num->int_end = p;
  int64_t q = 0;
  num->frac_start = num->frac_end = p;
  if (p != end && *p == '.') {
    num->frac_start = ++p;
    p = scan_digits(p, end, &w);
    num->frac_end = p;
    q = -(num->frac_end - num->frac_start);
  }
  int64_t explicit_exp = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    const char* e = p + 1;
    bool neg = false;
    if (e != end && (*e == '-' || *e == '+')) {
      neg = *e == '-';
      e++;
    }
    if (e != end && is_digit(*e)) {
      // A huge exponent stays huge without overflowing.
      while (e != end && is_digit(*e)) {
        if (explicit_exp < 0x10000000) explicit_exp = explicit_exp * 10 + (*e - '0');
        e++;
      }
      if (neg) explicit_exp = -explicit_exp;
      q += explicit_exp;
      p = e;
    }
  }
  num->digits_cut = false;
  int64_t n = (num->int_end - num->int_start) + (num->frac_end - num->frac_start);
  if (n > 19) {
    for (const char* s = num->int_start; s != p && (*s == '0' || *s == '.'); s++)
      if (*s == '0') n--;
  }
  if (n > 19) {
    // Keep the first significant digits, stopping once w >= 10^18, so that
    // w has 19 digits at most and w + 1 cannot wrap.
    const uint64_t min19 = 1000000000000000000u;
    num->digits_cut = true;
    w = 0;
    const char* s = num->int_start;
    while (w < min19 && s != num->int_end) w = w * 10 + uint64_t(*s++ - '0');
    if (w >= min19) {
      q = explicit_exp + (num->int_end - s);
    } else {
      s = num->frac_start;
      while (w < min19 && s != num->frac_end) w = w * 10 + uint64_t(*s++ - '0');
      q = explicit_exp - (s - num->frac_start);
    }
  }
  num->significand = w;
  num->decimal_exponent = q;
  return p;
}

// ---------------------------------------------------------------------------
// Clinger's fast path. When w and 10^|q| are both exact doubles, one IEEE
// multiplication or division rounds correctly, but only under round to
// nearest; under any other mode only an exact product may be used. The mode
// is tested on every call, through a volatile so the compiler cannot fold it.

static inline bool rounds_to_nearest() {
  volatile float fmin = FLT_MIN;
  float f = fmin;
  return f + 1.0f == 1.0f - f;
}

static bool fast_path(const parsed_number* num, double* out) {
  int64_t q = num->decimal_exponent;
  if (num->digits_cut || q < -22 || q > 22) return false;
  uint64_t w = num->significand;
  double v;
  if (rounds_to_nearest()) {
    if (w > (uint64_t(1) << 53)) return false;
    v = double(w);
    if (q < 0) v = v / decimal_exact_pow10[-q];
    else v = v * decimal_exact_pow10[q];
  } else if (q >= 0 && w <= decimal_fast_limit[q]) {
    v = double(w) * decimal_exact_pow10[q];
  } else if (q < 0 && w == 0) {
    v = 0.0;
  } else {
    return false;
  }
  *out = num->is_negative ? -v : v;
  return true;
}

// ---------------------------------------------------------------------------
// Eisel-Lemire. w, normalised to 64 bits, times the table's 128-bit
// truncation of 5^q gives the top bits of w * 10^q; the second table word is
// consulted only when the first product's low bits leave the rounding open.
// For at most 19 significant digits the result is then always correct
// (including exact halfway cases, which only occur for -4 <= q <= 23).

static inline int32_t binary_power(int32_t q) {
  // floor(q * log2(10)) + 63, exact over the table's range.
  return ((217706 * q) >> 16) + 63;
}

// High and low words of w * 5^q to 55 significant bits of accuracy.
static inline uint64_t product_approx(int64_t q, uint64_t w, uint64_t* lo) {
  const uint64_t* entry = decimal_pow5_128 + 2 * (q - decimal_q_min);
  uint64_t low;
  uint64_t hi = mul_128(w, entry[0], &low);
  if ((hi & 0x1FF) == 0x1FF) {
    uint64_t second_lo;
    uint64_t second_hi = mul_128(w, entry[1], &second_lo);
    low += second_hi;
    if (second_hi > low) hi++;
  }
  *lo = low;
  return hi;
}

// A rounded normal mantissa: a carry out of it moves into the exponent, the
// hidden bit is dropped, and an exponent past the largest is infinity.
static inline binary_result normal_result(uint64_t m, int32_t e) {
  if (m >= (uint64_t(2) << mantissa_bits)) {
    m = hidden_bit;
    e++;
  }
  m &= ~hidden_bit;
  if (e >= infinite_exponent) return {0, infinite_exponent};
  return {m, e};
}

static binary_result eisel_lemire(int64_t q, uint64_t w) {
  binary_result r;
  if (w == 0 || q < decimal_q_min) return {0, 0};
  if (q > decimal_q_max) return {0, infinite_exponent};
  int lz = leading_zeros(w);
  w <<= lz;
  uint64_t lo;
  uint64_t hi = product_approx(q, w, &lo);
  int upperbit = int(hi >> 63);
  int shift = upperbit + 64 - mantissa_bits - 3;
  uint64_t m = hi >> shift;
  int32_t e = binary_power(int32_t(q)) + upperbit - lz + 1023;
  if (e <= 0) {
    if (1 - e >= 64) return {0, 0};
    m >>= 1 - e;
    m += m & 1;
    m >>= 1;
    r.fraction_bits = m;
    r.biased_exponent = m < hidden_bit ? 0 : 1;
    return r;
  }
  // An exact product that lies halfway rounds to even, not up.
  if (lo <= 1 && q >= -4 && q <= 23 && (m & 3) == 1 && (m << shift) == hi)
    m &= ~uint64_t(1);
  m += m & 1;
  m >>= 1;
  return normal_result(m, e);
}

// ---------------------------------------------------------------------------
// Big integers for the digit comparison: a fixed array of 64-bit limbs, least
// significant first. 62 limbs hold every number this converter forms (at
// most 770 digits, scaled by at most 5^1110 or 2^x), so nothing is
// allocated; an operation that would outgrow it reports failure instead of
// writing past the end.

namespace {
constexpr int big_limbs = 62;
struct big_int {
  uint64_t limb[big_limbs];
  int len;
};
} // namespace

static inline void big_set(big_int* b, uint64_t v) {
  b->limb[0] = v;
  b->len = v ? 1 : 0;
}

// b = b * f + add.
static bool big_mul_add(big_int* b, uint64_t f, uint64_t add) {
  uint64_t carry = add;
  for (int i = 0; i < b->len; i++) {
    uint64_t lo;
    uint64_t hi = mul_128(b->limb[i], f, &lo);
    lo += carry;
    hi += lo < carry;
    b->limb[i] = lo;
    carry = hi;
  }
  if (carry) {
    if (b->len == big_limbs) return false;
    b->limb[b->len++] = carry;
  }
  return true;
}

// b = b * y, y given as n limbs.
static bool big_mul_limbs(big_int* b, const uint64_t* y, int n) {
  if (b->len == 0) return true;
  int total = b->len + n;
  if (total > big_limbs + 1) return false;
  uint64_t r[big_limbs + 1];
  memset(r, 0, sizeof r);
  for (int i = 0; i < b->len; i++) {
    uint64_t carry = 0;
    for (int j = 0; j < n; j++) {
      uint64_t lo;
      uint64_t hi = mul_128(b->limb[i], y[j], &lo);
      lo += carry;
      hi += lo < carry;
      uint64_t prev = r[i + j];
      r[i + j] = prev + lo;
      hi += r[i + j] < prev;
      carry = hi;
    }
    r[i + n] = carry;
  }
  while (total > 0 && r[total - 1] == 0) total--;
  if (total > big_limbs) return false;
  memcpy(b->limb, r, size_t(total) * sizeof(uint64_t));
  b->len = total;
  return true;
}

static bool big_pow5(big_int* b, uint32_t x) {
  while (x >= 135) {
    if (!big_mul_limbs(b, decimal_pow5_135, 5)) return false;
    x -= 135;
  }
  while (x >= 27) {
    if (!big_mul_add(b, decimal_pow5_u64[27], 0)) return false;
    x -= 27;
  }
  return x == 0 || big_mul_add(b, decimal_pow5_u64[x], 0);
}

static bool big_shl(big_int* b, uint32_t x) {
  if (b->len == 0) return true;
  int words = int(x / 64), bits = int(x % 64);
  int top = leading_zeros(b->limb[b->len - 1]);
  int total = b->len + words + (bits > top ? 1 : 0);
  if (total > big_limbs) return false;
  if (bits) {
    uint64_t carry = 0;
    for (int i = 0; i < b->len; i++) {
      uint64_t v = b->limb[i];
      b->limb[i] = (v << bits) | carry;
      carry = v >> (64 - bits);
    }
    if (carry) b->limb[b->len++] = carry;
  }
  if (words) {
    memmove(b->limb + words, b->limb, size_t(b->len) * sizeof(uint64_t));
    memset(b->limb, 0, size_t(words) * sizeof(uint64_t));
    b->len += words;
  }
  return true;
}

static inline int big_bit_length(const big_int* b) {
  if (b->len == 0) return 0;
  return 64 * b->len - leading_zeros(b->limb[b->len - 1]);
}

// Top 64 bits, normalised so the top bit is set; *sticky when any lower bit
// is set.
static uint64_t big_hi64(const big_int* b, bool* sticky) {
  *sticky = false;
  if (b->len == 0) return 0;
  int top = b->len - 1;
  int lz = leading_zeros(b->limb[top]);
  uint64_t hi = b->limb[top] << lz;
  int rest = top;
  if (top > 0) {
    uint64_t next = b->limb[top - 1];
    if (lz) {
      hi |= next >> (64 - lz);
      if (next << lz) *sticky = true;
    } else if (next) {
      *sticky = true;
    }
    rest = top - 1;
  }
  for (int i = 0; i < rest && !*sticky; i++)
    if (b->limb[i]) *sticky = true;
  return hi;
}

static int big_compare(const big_int* a, const big_int* b) {
  if (a->len != b->len) return a->len > b->len ? 1 : -1;
  for (int i = a->len - 1; i >= 0; i--)
    if (a->limb[i] != b->limb[i]) return a->limb[i] > b->limb[i] ? 1 : -1;
  return 0;
}

// ---------------------------------------------------------------------------
// Digit comparison. The estimate from the 128-bit product is within one unit
// of the last place, so the correct double is the truncated estimate b or
// its successor. The decimal digits (at most 769 plus a sticky digit) are
// compared exactly against the halfway point between the two: scaled up by
// 10^x when the value has no fraction, otherwise against b + 1/2 ulp scaled
// by 5^-x and matching powers of two.

// Rounding of a 64-bit mantissa m * 2^(e - 1075) to binary64. `decide`
// receives (odd, halfway, above) of the dropped bits and says whether to add
// one to the kept part.
template <typename Decide>
static binary_result round_mantissa(uint64_t m, int32_t e, Decide decide) {
  const int32_t normal_shift = 64 - mantissa_bits - 1;
  bool subnormal = -e >= normal_shift;
  int32_t shift = subnormal ? -e + 1 : normal_shift;
  if (shift > 64) shift = 64;
  uint64_t mask = shift == 64 ? ~uint64_t(0) : (uint64_t(1) << shift) - 1;
  uint64_t halfway = uint64_t(1) << (shift - 1);
  uint64_t dropped = m & mask;
  m = shift == 64 ? 0 : m >> shift;
  e += shift;
  m += decide((m & 1) != 0, dropped == halfway, dropped > halfway) ? 1 : 0;
  binary_result r;
  if (subnormal) {
    r.fraction_bits = m;
    r.biased_exponent = m < hidden_bit ? 0 : 1;
    return r;
  }
  return normal_result(m, e);
}

static inline bool digit_run_is_zero(const char* p, const char* end) {
  while (end - p >= 8) {
    if (load8(p) != 0x3030303030303030u) return false;
    p += 8;
  }
  for (; p != end; p++)
    if (*p != '0') return false;
  return true;
}

// Reads digits of [*p, end) into big in groups of up to 19 until `limit`
// digits are taken in all; returns false when big would outgrow its limbs.
static bool read_digit_groups(big_int* big, const char** p, const char* end,
                              int* digits, int limit) {
  const char* s = *p;
  while (s != end && *digits < limit) {
    uint64_t group = 0;
    int count = 0;
    while (count <= 11 && end - s >= 8 && limit - *digits - count >= 8) {
      uint64_t v = load8(s);
      group = group * 100000000u + eight_digit_value(v);
      s += 8;
      count += 8;
    }
    while (count < 19 && s != end && *digits + count < limit) {
      group = group * 10 + uint64_t(*s++ - '0');
      count++;
    }
    if (!big_mul_add(big, decimal_pow10_u64[count], group)) return false;
    *digits += count;
  }
  *p = s;
  return true;
}

constexpr int max_digits = 769;

// Returns false, leaving *out alone, only if a big integer would outgrow its
// limbs, which the input grammar rules out.
static bool digit_comparison(const parsed_number* num, binary_result* out) {
  // Estimate, 64-bit mantissa with value m * 2^(e - 1075).
  int64_t q = num->decimal_exponent;
  uint64_t w = num->significand;
  int lz = leading_zeros(w);
  uint64_t lo;
  uint64_t hi = product_approx(q, w << lz, &lo);
  int h = int(hi >> 63) ^ 1;
  uint64_t est_m = hi << h;
  int32_t est_e = binary_power(int32_t(q)) + 1075 - h - lz - 62;

  // Scientific exponent: q plus the digits of w after its first.
  int32_t sci = int32_t(q);
  uint64_t v = w;
  while (v >= 10000) { v /= 10000; sci += 4; }
  while (v >= 100) { v /= 100; sci += 2; }
  while (v >= 10) { v /= 10; sci += 1; }

  big_int big;
  big_set(&big, 0);
  int d = 0;
  const char* p = num->int_start;
  while (p != num->int_end && *p == '0') p++;
  if (!read_digit_groups(&big, &p, num->int_end, &d, max_digits)) return false;
  bool tail = false;
  if (d == max_digits) {
    tail = !digit_run_is_zero(p, num->int_end) ||
           !digit_run_is_zero(num->frac_start, num->frac_end);
  } else {
    p = num->frac_start;
    if (d == 0)
      while (p != num->frac_end && *p == '0') p++;
    if (!read_digit_groups(&big, &p, num->frac_end, &d, max_digits)) return false;
    if (d == max_digits) tail = !digit_run_is_zero(p, num->frac_end);
  }
  if (tail) {
    // A sticky digit 1 stands for the nonzero tail and keeps the value off
    // any halfway point.
    if (!big_mul_add(&big, 10, 1)) return false;
    d++;
  }
  int32_t x = sci + 1 - d;

  if (x >= 0) {
    if (!big_pow5(&big, uint32_t(x)) || !big_shl(&big, uint32_t(x))) return false;
    bool sticky;
    uint64_t m = big_hi64(&big, &sticky);
    int32_t e = big_bit_length(&big) - 64 + 1075;
    *out = round_mantissa(m, e, [sticky](bool odd, bool halfway, bool above) {
      return above || (halfway && (sticky || odd));
    });
    return true;
  }

  binary_result b = round_mantissa(est_m, est_e, [](bool, bool, bool) {
    return false;
  });
  uint64_t mb;
  int32_t eb;
  if (b.biased_exponent == 0) {
    mb = b.fraction_bits;
    eb = -1074;
  } else {
    mb = b.fraction_bits | hidden_bit;
    eb = b.biased_exponent - 1075;
  }
  big_int theor;
  big_set(&theor, 2 * mb + 1);
  int32_t theor_e = eb - 1;
  if (!big_pow5(&theor, uint32_t(-x))) return false;
  int32_t pow2 = theor_e - x;
  if (pow2 > 0) {
    if (!big_shl(&theor, uint32_t(pow2))) return false;
  } else if (pow2 < 0) {
    if (!big_shl(&big, uint32_t(-pow2))) return false;
  }
  int ord = big_compare(&big, &theor);
  *out = round_mantissa(est_m, est_e, [ord](bool odd, bool, bool) {
    return ord > 0 || (ord == 0 && odd);
  });
  return true;
}

// ---------------------------------------------------------------------------
// Entry point: the stages in order, then the bits assembled with the sign.

double kvl_to_double(const char* start, const char* end, const char** stop) {
  parsed_number num;
  const char* p = scan_number(start, end, &num);
  if (stop) *stop = p;
  double v;
  if (fast_path(&num, &v)) return v;
  binary_result r = eisel_lemire(num.decimal_exponent, num.significand);
  if (num.digits_cut) {
    binary_result up = eisel_lemire(num.decimal_exponent, num.significand + 1);
    // Both ends of the interval rounding alike settles the cut-off digits.
    if (up.fraction_bits != r.fraction_bits ||
        up.biased_exponent != r.biased_exponent)
      (void)digit_comparison(&num, &r);
  }
  uint64_t bits = uint64_t(num.is_negative) << 63 |
                  uint64_t(r.biased_exponent) << mantissa_bits | r.fraction_bits;
  memcpy(&v, &bits, sizeof v);
  return v;
}

// The digits run eight at a time through the same steps as the converter's
// own scan; the grammar is checked on the way, so the token is read once.
bool kvl_plain_float(const uint8_t* t, uint64_t n, double* out) {
  const char* p = reinterpret_cast<const char*>(t);
  const char* end = p + n;
  parsed_number num;
  num.is_negative = p != end && *p == '-';
  if (num.is_negative) p++;
  uint64_t w = 0;
  const char* int_start = p;
  p = scan_digits(p, end, &w);
  int64_t int_len = p - int_start;
  if (int_len == 0 || (int_len > 1 && *int_start == '0')) return false;
  int64_t frac_len = 0;
  bool has_part = false;
  if (p != end && *p == '.') {
    const char* frac_start = ++p;
    p = scan_digits(p, end, &w);
    frac_len = p - frac_start;
    if (frac_len == 0) return false;
    has_part = true;
  }
  int64_t exp = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    p++;
    bool neg = false;
    if (p != end && (*p == '-' || *p == '+')) neg = *p++ == '-';
    if (p == end || !is_digit(*p)) return false;
    while (p != end && is_digit(*p)) {
      if (exp < 0x10000000) exp = exp * 10 + (*p - '0');
      p++;
    }
    if (neg) exp = -exp;
    has_part = true;
  }
  if (p != end || !has_part || int_len + frac_len > 19) return false;
  num.digits_cut = false;
  num.significand = w;
  num.decimal_exponent = exp - frac_len;
  double v;
  if (!fast_path(&num, &v)) {
    binary_result r = eisel_lemire(num.decimal_exponent, w);
    uint64_t bits = uint64_t(num.is_negative) << 63 |
                    uint64_t(r.biased_exponent) << mantissa_bits | r.fraction_bits;
    memcpy(&v, &bits, sizeof v);
  }
  *out = v;
  return true;
}
