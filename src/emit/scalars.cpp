// Scalars: one element of an atomic vector as a TOML boolean, integer,
// float, string or date-time.
//
// Numbers and date-times are composed in a small local buffer (an integer's
// 20 bytes, a float's 40, a date-time's 64) and appended in one piece.
// Digits come two at a time from the table of the hundred pairs; a float's
// digits come from the shortest-digit generator and are only laid out here.
#include <cmath>

#include "emit/writer.h"

void emit_int64(kvl_emitter* em, int64_t v) {
  char buf[24];
  char* end = buf + sizeof buf;
  uint64_t mag = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
  int n = kvl_put_uint64(end, mag);
  if (v < 0) buf[sizeof buf - ++n] = '-';
  emit_append(em, end - n, (uint64_t)n);
}

// ---------------------------------------------------------------------------
// Floats
//
// A whole double within the 64-bit range is written as a TOML integer, as R
// users mean list(port = 8080); class "toml_float" keeps it a float. Every
// other value gets the shortest digits that read back as the same double,
// laid out as plain decimals while the point stays within 21 places of the
// first digit (beyond 5 zeros after the point, or past 21 digits before it,
// scientific form), so that the text is always a valid TOML float.
// ---------------------------------------------------------------------------

static const double two_63 = 9223372036854775808.0;

void write_float(kvl_emitter* em, double v, int always_float) {
  if (!always_float && std::isfinite(v) && std::floor(v) == v && v >= -two_63 &&
      v < two_63 && !(v == 0 && std::signbit(v))) {
    emit_int64(em, (int64_t)v);
    return;
  }
  if (std::isnan(v)) {
    emit_append(em, "nan", 3);
    return;
  }
  if (std::isinf(v)) {
    if (v < 0)
      emit_append(em, "-inf", 4);
    else
      emit_append(em, "inf", 3);
    return;
  }
  char* start = emit_room(em, 40);
  char* p = start;
  if (std::signbit(v)) *p++ = '-';
  if (v == 0) {
    std::memcpy(p, "0.0", 3);
    em->text_len += (uint64_t)(p + 3 - start);
    return;
  }
  char d[24];
  int32_t e;
  const int n = kvl_shortest_digits(v, d, &e);
  const int k = n + e;  // v = 0.d1..dn x 10^k
  if (n <= k && k <= 21) {
    std::memcpy(p, d, (size_t)n);
    p += n;
    for (int i = n; i < k; i++) *p++ = '0';
    *p++ = '.';
    *p++ = '0';
  } else if (0 < k && k <= 21) {
    std::memcpy(p, d, (size_t)k);
    p += k;
    *p++ = '.';
    std::memcpy(p, d + k, (size_t)(n - k));
    p += n - k;
  } else if (-5 <= k && k <= 0) {
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < -k; i++) *p++ = '0';
    std::memcpy(p, d, (size_t)n);
    p += n;
  } else {
    *p++ = d[0];
    if (n > 1) {
      *p++ = '.';
      std::memcpy(p, d + 1, (size_t)(n - 1));
      p += n - 1;
    }
    *p++ = 'e';
    *p++ = k - 1 < 0 ? '-' : '+';
    int x = k - 1 < 0 ? 1 - k : k - 1;
    char exp[8];
    int m = kvl_put_uint64(exp + sizeof exp, (uint64_t)x);
    std::memcpy(p, exp + sizeof exp - m, (size_t)m);
    p += m;
  }
  em->text_len += (uint64_t)(p - start);
}

// ---------------------------------------------------------------------------
// Big integers held as text
// ---------------------------------------------------------------------------

// Eight ASCII digits as one number, or -1 when any byte is not a digit: all
// eight are tested and converted in a few word operations. The word is
// assembled in little-endian order whatever the machine's, which compilers
// turn into one load where the two agree.
static int64_t eight_digits(const char* s) {
  uint64_t w = 0;
  for (int k = 7; k >= 0; k--) w = (w << 8) | (uint8_t)s[k];
  // A byte below '0' borrows into its high bit, one above '9' carries into
  // it; only invalid bytes can set either.
  uint64_t low = w - UINT64_C(0x3030303030303030);
  uint64_t high = w + UINT64_C(0x4646464646464646);
  if ((low | high) & UINT64_C(0x8080808080808080)) return -1;
  low = (low * 10) + (low >> 8);
  low = (((low & UINT64_C(0x000000FF000000FF)) * UINT64_C(0x000F424000000064)) +
         (((low >> 16) & UINT64_C(0x000000FF000000FF)) *
          UINT64_C(0x0000271000000001))) >>
        32;
  return (int64_t)(uint32_t)low;
}

static int bigint_refused(kvl_emitter* em) {
  return emit_fail(em, KVL_EMIT_INVALID,
                   "a toml_bigint outside the 64-bit signed range");
}

int write_bigint(kvl_emitter* em, const char* s) {
  const bool negative = *s == '-';
  if (negative) s++;
  if (*s == '\0') return bigint_refused(em);
  while (*s == '0' && s[1] != '\0') s++;
  const uint64_t len = std::strlen(s);
  // 19 digits hold every value up to 2^63 and cannot overflow 64 bits.
  if (len > 19) return bigint_refused(em);
  uint64_t v = 0, i = 0;
  for (; len - i >= 8; i += 8) {
    int64_t part = eight_digits(s + i);
    if (part < 0) return bigint_refused(em);
    v = v * 100000000u + (uint64_t)part;
  }
  for (; i < len; i++) {
    unsigned d = (unsigned)(uint8_t)s[i] - '0';
    if (d > 9) return bigint_refused(em);
    v = v * 10 + d;
  }
  const uint64_t limit = negative ? UINT64_C(9223372036854775808)
                                  : UINT64_C(9223372036854775807);
  if (v > limit) return bigint_refused(em);
  emit_int64(em, negative ? (int64_t)(0 - v) : (int64_t)v);
  return 1;
}

// ---------------------------------------------------------------------------
// Date-times
//
// R's classes count from 1970-01-01: "POSIXct" in seconds (an instant,
// written in UTC), "Date" in days, a "difftime" in seconds as a time of day.
// The calendar and the fraction digits come from the decoders' clock
// (clock.cpp), so that what is written reads back as the same double.
// ---------------------------------------------------------------------------

static const double first_day = -719528;  // 0000-01-01
static const double last_day = 2932896;   // 9999-12-31

static void append_datetime(kvl_emitter* em, const kvl_datetime* dt) {
  char* p = emit_room(em, 64);
  em->text_len += (uint64_t)format_datetime(dt, p);
}

// The refusal of a local date-time, whether held as seconds or as text.
static const char* const bad_local_datetime =
    "a date-time that is not finite or outside the years 0000 to 9999";

int write_datetime(kvl_emitter* em, SEXP x, uint32_t bits, double v) {
  // A local date-time in UTC: its wall clock is the instant's UTC calendar,
  // written without an offset.
  const bool local = (bits & KC_LOCAL_DATETIME) != 0;
  if (!std::isfinite(v))
    return emit_fail(em, KVL_EMIT_INVALID,
                     local ? bad_local_datetime
                           : "a date, date-time or time that is not finite");
  kvl_datetime dt;
  std::memset(&dt, 0, sizeof dt);
  if (bits & KC_POSIXCT) {
    if (!kvl_datetime_of_seconds(v, &dt))
      return emit_fail(em, KVL_EMIT_INVALID,
                       local ? bad_local_datetime
                             : "a date-time outside the years 0000 to 9999");
    dt.has_offset = local ? 0 : 1;
    append_datetime(em, &dt);
    return 1;
  }
  if (bits & KC_DATE) {
    double d = std::floor(v);
    if (d < first_day || d > last_day)
      return emit_fail(em, KVL_EMIT_INVALID,
                       "a date outside the years 0000 to 9999");
    kvl_civil_from_days((int32_t)d, &dt);
    append_datetime(em, &dt);
    return 1;
  }
  SEXP units = Rf_getAttrib(x, Rf_install("units"));
  if (TYPEOF(units) != STRSXP || XLENGTH(units) != 1 ||
      STRING_ELT(units, 0) == R_NaString ||
      std::strcmp(R_CHAR(STRING_ELT(units, 0)), "secs") != 0)
    return emit_fail(em, KVL_EMIT_INVALID,
                     "a difftime is a local time only in units \"secs\"; "
                     "convert it with units(x) <- \"secs\", or write "
                     "as.numeric(x)");
  if (v < 0 || v >= 86400)
    return emit_fail(em, KVL_EMIT_INVALID,
                     "a difftime is a local time only from 0 to under "
                     "86400 seconds; write as.numeric(x) for a duration");
  // A time of day is a date-time of the day 1970-01-01, written without
  // its date; the fraction keeps 3 or 6 digits, as R's seconds carry no
  // more than microseconds.
  kvl_datetime_of_seconds(v, &dt);
  char buf[64];
  int n = format_datetime(&dt, buf);
  emit_append(em, buf + 11, (uint64_t)(n - 11));
  return 1;
}

// A date-time held as text is written unchanged, but only in the one form
// that reads back to the same text: the canonical one.
static bool canonical_datetime(const char* s, uint64_t n) {
  kvl_datetime dt;
  const uint8_t* next;
  const uint8_t* b = (const uint8_t*)s;
  if (n < 10 || n > 40 || !kvl_parse_datetime(b, b + n, &dt, &next) ||
      next != b + n || !dt.has_time || dt.has_offset)
    return false;
  char buf[64];
  return (uint64_t)format_datetime(&dt, buf) == n &&
         std::memcmp(buf, s, (size_t)n) == 0;
}

int write_wallclock(kvl_emitter* em, const char* s) {
  uint64_t n = std::strlen(s);
  if (!canonical_datetime(s, n))
    return emit_fail(em, KVL_EMIT_INVALID, bad_local_datetime);
  emit_append(em, s, n);
  return 1;
}

// A local time held as text (class "toml_local_time"): HH:MM:SS with 0, 3,
// 6 or 9 fraction digits, checked behind the placeholder date that the
// reading side gives every local time.
int write_local_time(kvl_emitter* em, const char* s) {
  uint64_t n = std::strlen(s);
  char buf[40];
  bool ok = n <= sizeof buf - 11;
  if (ok) {
    std::memcpy(buf, "2000-01-01T", 11);
    std::memcpy(buf + 11, s, n);
    ok = canonical_datetime(buf, n + 11);
  }
  if (!ok)
    return emit_fail(em, KVL_EMIT_INVALID,
                     "a toml_local_time that is not a time of day "
                     "HH:MM:SS[.fff]");
  emit_append(em, s, n);
  return 1;
}

// ---------------------------------------------------------------------------
// Dispatch on the vector's type, then its class
// ---------------------------------------------------------------------------

int write_scalar(kvl_emitter* em, SEXP x, uint32_t bits, R_xlen_t i,
                 int allow_multiline) {
  switch (TYPEOF(x)) {
    case LGLSXP:
      if (LOGICAL(x)[i])
        emit_append(em, "true", 4);
      else
        emit_append(em, "false", 5);
      return 1;
    case INTSXP: {
      int v = INTEGER(x)[i];
      if (bits & KC_FACTOR) {
        SEXP levels = Rf_getAttrib(x, R_LevelsSymbol);
        if (v < 1 || TYPEOF(levels) != STRSXP || v > XLENGTH(levels))
          return emit_fail(em, KVL_EMIT_INVALID,
                           "a factor with a code outside its levels");
        return write_string(em, STRING_ELT(levels, v - 1), allow_multiline, 0);
      }
      if (bits & KC_TIME_CLASSES) return write_datetime(em, x, bits, (double)v);
      emit_int64(em, v);
      return 1;
    }
    case REALSXP: {
      if (bits & KC_INT64) {
        emit_int64(em, int64_at(x, i));
        return 1;
      }
      double v = REAL(x)[i];
      if (bits & KC_TIME_CLASSES) return write_datetime(em, x, bits, v);
      write_float(em, v, (bits & KC_FLOAT) != 0);
      return 1;
    }
    case STRSXP: {
      SEXP s = STRING_ELT(x, i);
      if (bits & KC_BIGINT) return write_bigint(em, R_CHAR(s));
      if (bits & KC_WALLCLOCK) return write_wallclock(em, R_CHAR(s));
      if (bits & KC_LOCAL_TIME) return write_local_time(em, R_CHAR(s));
      if (bits & KC_LITERAL) return write_string(em, s, allow_multiline, 1);
      if (bits & KC_MULTILINE) return write_string(em, s, allow_multiline, 2);
      return write_string(em, s, allow_multiline, 0);
    }
    default:
      return emit_fail(em, KVL_EMIT_UNSUPPORTED_TYPE, nullptr);
  }
}
