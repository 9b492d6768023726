// Integer and float decoding.
#include <cmath>
#include <cstring>

#include "decode/decode.h"
#include "float/float.h"

// ---------------------------------------------------------------------------
// Digit runs
//
// Every part of a number (prefixed digits, decimal digits, fraction,
// exponent) is one run of digits in which an underscore may stand only
// between two digits. One pass checks the run and copies its digits, so
// the conversions below read clean digit strings. `digit_value` holds each
// byte's value as a digit, or 0xFF; a byte belongs to base b when its value
// is below b.
// ---------------------------------------------------------------------------

struct digit_table {
  uint8_t v[256];
};

static constexpr digit_table make_digit_table() {
  digit_table t{};
  for (int b = 0; b < 256; b++) {
    t.v[b] = 0xFF;
    if (b >= '0' && b <= '9') t.v[b] = (uint8_t)(b - '0');
    if (b >= 'a' && b <= 'f') t.v[b] = (uint8_t)(b - 'a' + 10);
    if (b >= 'A' && b <= 'F') t.v[b] = (uint8_t)(b - 'A' + 10);
  }
  return t;
}

static constexpr digit_table digit_value = make_digit_table();

// The run's digits are copied to `dst` when `copy` is set; a caller that
// wants the verdict only counts them.
template <bool copy>
static inline uint64_t digit_run(const uint8_t* run, uint64_t len, int base,
                                 char* dst) {
  if (len == 0 || digit_value.v[run[0]] >= base) return 0;
  uint64_t m = 0;
  if (copy) dst[m] = (char)run[0];
  m++;
  for (uint64_t k = 1; k < len; k++) {
    uint8_t b = run[k];
    if (digit_value.v[b] < base) {
      if (copy) dst[m] = (char)b;
      m++;
    } else if (b != '_' || k + 1 == len || digit_value.v[run[k + 1]] >= base) {
      // The byte before an underscore is always a digit here: the run starts
      // with one, and an underscore is only passed when a digit follows it.
      return 0;
    }
  }
  return m;
}

uint64_t kvl_digit_run(const uint8_t* run, uint64_t len, int base, char* dst) {
  return digit_run<true>(run, len, base, dst);
}

// Scratch for the digits of one number. Short numbers, nearly all of them,
// use the caller's stack buffer; longer ones get transient memory.
static inline char* scratch(char* local, size_t local_size, size_t need) {
  return need <= local_size ? local : kvl_alloc(need, 1);
}

// ---------------------------------------------------------------------------
// Integers
// ---------------------------------------------------------------------------

// Magnitude of the digits d[0, m) in `base`; false when it needs more than
// 64 bits.
static bool magnitude(const char* d, uint64_t m, int base, uint64_t* out) {
  uint64_t k = 0;
  while (k + 1 < m && d[k] == '0') k++;  // leading zeros carry nothing
  d += k;
  m -= k;
  uint64_t v = 0;
  if (base == 10) {
    if (m > 20) return false;
    uint64_t safe = m < 19 ? m : 19;  // 19 digits never overflow
    for (uint64_t i = 0; i < safe; i++) v = v * 10 + (uint64_t)(d[i] - '0');
    if (m == 20) {
      uint64_t last = (uint64_t)(d[19] - '0');
      if (v > (UINT64_MAX - last) / 10) return false;
      v = v * 10 + last;
    }
  } else {
    const uint32_t bits = base == 16 ? 4 : base == 8 ? 3 : 1;
    uint32_t top = digit_value.v[(uint8_t)d[0]], top_bits = 0;
    while (top >> top_bits) top_bits++;
    if ((m - 1) * bits + top_bits > 64) return false;
    for (uint64_t i = 0; i < m; i++)
      v = (v << bits) | digit_value.v[(uint8_t)d[i]];
  }
  *out = v;
  return true;
}

// A decimal of at most 18 digits cannot leave the 64-bit range, so the
// verdict alone (`value` null) needs no conversion for it.
static const uint64_t always_in_range = 18;

// The base that a "0x", "0o" or "0b" prefix names, or 0 without one. (A
// sign before a prefix is not allowed; such a token is read as a malformed
// decimal.)
static inline int prefix_base(const uint8_t* t, uint64_t n) {
  if (n < 2 || t[0] != '0') return 0;
  return t[1] == 'x' ? 16 : t[1] == 'o' ? 8 : t[1] == 'b' ? 2 : 0;
}

kvl_status kvl_decode_integer(const uint8_t* t, uint64_t n, kvl_value* value) {
  if (!value) {
    if (!prefix_base(t, n)) {
      uint64_t s = n > 0 && (t[0] == '+' || t[0] == '-');
      uint64_t m = digit_run<false>(t + s, n - s, 10, nullptr);
      if (m == 0 || (m > 1 && t[s] == '0')) return KVL_INVALID_INTEGER;
      if (m <= always_in_range) return KVL_OK;
    }
    kvl_value scratch_value;
    return kvl_decode_integer(t, n, &scratch_value);
  }
  char local[64];
  char* buf = scratch(local, sizeof local, (size_t)n + 1);
  int base = prefix_base(t, n);
  bool negative = false;
  uint64_t m;
  if (base) {
    m = kvl_digit_run(t + 2, n - 2, base, buf);
    if (m == 0) return KVL_INVALID_INTEGER;
  } else {
    base = 10;
    uint64_t s = 0;
    if (n > 0 && (t[0] == '+' || t[0] == '-')) {
      negative = t[0] == '-';
      s = 1;
    }
    m = kvl_digit_run(t + s, n - s, 10, buf);
    if (m == 0 || (m > 1 && buf[0] == '0')) return KVL_INVALID_INTEGER;
  }
  uint64_t mag;
  if (!magnitude(buf, m, base, &mag)) return KVL_INTEGER_RANGE;
  const uint64_t limit = negative ? (uint64_t)1 << 63 : ((uint64_t)1 << 63) - 1;
  if (mag > limit) return KVL_INTEGER_RANGE;
  const int64_t v = negative ? (int64_t)(0 - mag) : (int64_t)mag;
  value->int_value = v;
  const int64_t two53 = (int64_t)1 << 53;
  if (v >= -2147483647 && v <= 2147483647) value->int_class = 0;
  else if (v >= -two53 && v <= two53) value->int_class = 1;
  else value->int_class = 2;
  return KVL_OK;
}

// ---------------------------------------------------------------------------
// Floats
//
// The token is checked part by part (integer part, fraction, exponent) and
// rewritten as plain decimal text without underscores or a plus sign, which
// the correctly rounded converter then reads in one go.
// ---------------------------------------------------------------------------

static inline bool is_word(const uint8_t* t, uint64_t n, const char* w) {
  return n == 3 && memcmp(t, w, 3) == 0;
}

// Where the next digits go: nowhere when only the verdict is wanted (no
// offset is ever taken from a null buffer).
static inline char* out(char* buf, uint64_t m) { return buf ? buf + m : nullptr; }

// The float grammar, part by part; with `convert`, the digits are also
// written out as plain decimal text for the converter.
template <bool convert>
static kvl_status decode_float(const uint8_t* t, uint64_t n, kvl_value* value) {
  const bool sign = n > 0 && (t[0] == '+' || t[0] == '-');
  const bool negative = n > 0 && t[0] == '-';
  if (is_word(t + sign, n - sign, "inf")) {
    if (convert) value->float_value = negative ? -HUGE_VAL : HUGE_VAL;
    return KVL_OK;
  }
  if (is_word(t + sign, n - sign, "nan")) {
    const uint64_t quiet_nan = 0x7FF8000000000000ull;
    if (convert) memcpy(&value->float_value, &quiet_nan, sizeof quiet_nan);
    return KVL_OK;
  }

  char local[64];
  char* buf = convert ? scratch(local, sizeof local, (size_t)n + 2) : nullptr;
  uint64_t m = 0;
  if (convert && negative) buf[m++] = '-';
  uint64_t i = sign, k = i;
  while (k < n && t[k] != '.' && t[k] != 'e' && t[k] != 'E') k++;
  if (k == n) return KVL_INVALID_FLOAT;
  uint64_t got = digit_run<convert>(t + i, k - i, 10, out(buf, m));
  if (got == 0 || (got > 1 && t[i] == '0')) return KVL_INVALID_FLOAT;
  m += got;
  if (t[k] == '.') {
    i = ++k;
    while (k < n && t[k] != 'e' && t[k] != 'E') k++;
    if (convert) buf[m] = '.';
    m++;
    got = digit_run<convert>(t + i, k - i, 10, out(buf, m));
    if (got == 0) return KVL_INVALID_FLOAT;
    m += got;
  }
  if (k < n) {  // at "e" or "E"
    if (convert) buf[m] = 'e';
    m++;
    k++;
    if (k < n && (t[k] == '+' || t[k] == '-')) {
      if (convert) buf[m] = (char)t[k];
      m++;
      k++;
    }
    got = digit_run<convert>(t + k, n - k, 10, out(buf, m));
    if (got == 0) return KVL_INVALID_FLOAT;
    m += got;
  }
  if (!convert) return KVL_OK;
  const char* stop;
  const double d = kvl_to_double(buf, buf + m, &stop);
  value->float_value = d;
  value->overflow = std::isinf(d) ? 1 : 0;
  return KVL_OK;
}

kvl_status kvl_decode_float(const uint8_t* t, uint64_t n, kvl_value* value) {
  if (!value) return decode_float<false>(t, n, nullptr);
  double d;
  if (kvl_plain_float(t, n, &d)) {
    value->float_value = d;
    value->overflow = std::isinf(d) ? 1 : 0;
    return KVL_OK;
  }
  return decode_float<true>(t, n, value);
}
