// R arguments into the parse options. Every limit can be switched off: R
// NULL, NA, NaN, either infinity and anything from 2^64 up mean "no limit".
#include "rapi.h"

static const double two_63 = 9223372036854775808.0;
static const double two_64 = 18446744073709551616.0;

// Whether x names no limit at all; otherwise *d holds its numeric value.
static bool is_unlimited(SEXP x, double* d) {
  if (Rf_isNull(x)) return true;
  *d = Rf_asReal(x);
  return !R_finite(*d) || *d >= two_64;
}

// A finite d below 2^64, truncated toward zero. Negative values keep the
// bit pattern of their signed truncation (so -1 is all ones, "no limit").
static uint64_t truncate_to_u64(double d) {
  if (d >= two_63) return (uint64_t)(int64_t)(d - two_63) + (UINT64_C(1) << 63);
  if (d <= -two_63) return UINT64_C(1) << 63;
  return (uint64_t)(int64_t)d;
}

static uint64_t limit64_from_r(SEXP x) {
  double d = 0;
  if (is_unlimited(x, &d)) return KVL_NO_LIMIT;
  return truncate_to_u64(d);
}

static uint32_t limit32_from_r(SEXP x) {
  double d = 0;
  if (is_unlimited(x, &d)) return KVL_NO_DEPTH_LIMIT;
  uint64_t v = truncate_to_u64(d);
  return v >= KVL_NO_DEPTH_LIMIT ? KVL_NO_DEPTH_LIMIT : (uint32_t)v;
}

void kvl_opts_from_r(kvl_opts* opts, SEXP version, SEXP max_size,
                     SEXP max_depth, SEXP max_items, SEXP max_string) {
  opts->version = Rf_asInteger(version) == 10 ? 10 : 11;
  opts->max_size = limit64_from_r(max_size);
  opts->max_items = limit64_from_r(max_items);
  opts->max_string = limit64_from_r(max_string);
  opts->max_depth = limit32_from_r(max_depth);
}
