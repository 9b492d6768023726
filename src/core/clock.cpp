// Calendar arithmetic and sub-second rounding: the one place where a
// date-time record and R's seconds since 1970 are turned into each other,
// for the reader, the writer and the R API's helpers alike.
//
// A double cannot hold every microsecond far from 1970 (its spacing passes
// a microsecond beyond 2^33 seconds), so the two directions are written as
// one rule: the reader adds the microseconds to the whole seconds and keeps
// the sum within its second; the writer prints the fewest fraction digits
// (none, 3 or 6) that the reader turns back into the same double, as floats
// are printed. A value read and written back is therefore always the same
// double, and nothing is ever rounded up into the next second or day.
#include <cmath>

#include "core/datetime.h"

// Days from 1970-01-01 in the proleptic Gregorian calendar: the year is
// shifted to start in March, so that the leap day ends it, and whole
// 400-year eras are counted, which is exact for negative years too.
int64_t kvl_days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse, with the Euclidean-affine method of Neri and Schneider: the
// day count is shifted to be non-negative with years starting in March, then
// a few multiplications and shifts replace the divisions by 146097, 1461 and
// 153. Valid for every day of the years 0000 to 9999.
void kvl_civil_from_days(int32_t z, kvl_datetime* dt) {
  // 400 years of 146097 days shift every day of years 0..9999 above zero.
  const uint32_t shift = 146097u * 4;
  const uint32_t n = (uint32_t)(z + 719468) + shift;
  const uint32_t n1 = 4 * n + 3;
  const uint32_t c = n1 / 146097;
  const uint32_t r = n1 % 146097 / 4;
  const uint32_t n2 = 4 * r + 3;
  const uint64_t u2 = (uint64_t)2939745 * n2;
  const uint32_t z2 = (uint32_t)(u2 >> 32);
  const uint32_t r2 = (uint32_t)u2 / 2939745 / 4;
  const uint32_t n3 = 2141 * r2 + 197913;
  const uint32_t m = n3 >> 16;
  const uint32_t d = (n3 & 0xFFFF) / 2141;
  const uint32_t j = r2 >= 306;
  dt->year = (int32_t)(100 * c + z2 + j) - 1600;
  dt->month = (uint8_t)(j ? m - 12 : m);
  dt->day = (uint8_t)(d + 1);
}

double kvl_seconds_of(int64_t whole, int32_t micros) {
  const double v = (double)micros / 1000000.0 + (double)whole;
  const double next = (double)(whole + 1);
  // Where the spacing of doubles is wider than a microsecond the sum can
  // reach the next second; the last double of this second is kept instead.
  return v < next ? v : std::nextafter(next, -HUGE_VAL);
}

// Tries the candidates c, c - 1 and c + 1 (within 0 to `top`) of `scale`
// microseconds each, nearest first; true with *micros set on a match.
static bool exact_fraction(double v, int64_t whole, double f, int32_t scale,
                           int32_t top, int32_t* micros) {
  int32_t c = (int32_t)std::floor(f * (1000000 / scale) + 0.5);
  if (c > top) c = top;
  const int32_t order[3] = {c, c - 1, c + 1};
  for (int32_t k : order) {
    if (k < 0 || k > top) continue;
    if (kvl_seconds_of(whole, k * scale) == v) {
      *micros = k * scale;
      return true;
    }
  }
  return false;
}

void kvl_split_seconds(double v, double* whole, int32_t* micros) {
  const double s = std::floor(v);
  const double f = v - s;  // exact: the fraction of a double is a double
  *whole = s;
  *micros = 0;
  if (f == 0) return;
  const int64_t w = (int64_t)s;
  if (exact_fraction(v, w, f, 1000, 999, micros)) return;
  if (exact_fraction(v, w, f, 1, 999999, micros)) return;
  // A value finer than a microsecond (Sys.time(), arithmetic): the nearest
  // microsecond, but never the next second.
  const double u = std::floor(f * 1000000 + 0.5);
  *micros = u > 999999 ? 999999 : (int32_t)u;
}

// 0000-01-01T00:00:00 and 10000-01-01T00:00:00 in seconds since 1970.
static const double first_second = -62167219200.0;
static const double end_second = 253402300800.0;

bool kvl_datetime_of_seconds(double v, kvl_datetime* dt) {
  if (!(v >= first_second && v < end_second)) return false;
  *dt = kvl_datetime{};
  double s;
  int32_t micros;
  kvl_split_seconds(v, &s, &micros);
  const int64_t whole = (int64_t)s;
  const int64_t day = (whole >= 0 ? whole : whole - 86399) / 86400;
  const int64_t t = whole - day * 86400;
  kvl_civil_from_days((int32_t)day, dt);
  dt->hour = (uint8_t)(t / 3600);
  dt->minute = (uint8_t)(t % 3600 / 60);
  dt->second = (uint8_t)(t % 60);
  dt->nanosecond = micros * 1000;
  dt->has_time = 1;
  return true;
}

double kvl_datetime_seconds(const kvl_datetime* dt) {
  int64_t s = kvl_days_from_civil(dt->year, dt->month, dt->day) * 86400 +
              dt->hour * 3600 + dt->minute * 60 + dt->second;
  if (dt->has_offset) s -= dt->offset_seconds;
  // Digits below the microsecond are dropped, never rounded.
  return kvl_seconds_of(s, dt->nanosecond / 1000);
}
