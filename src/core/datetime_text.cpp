// Canonical text of a date-time record, shared by the reading side (values
// as text, the token listing) and the writer.
//
// Every field is fixed-width, so the text is composed front to back in the
// caller's buffer from a table of the hundred digit pairs: one table load
// and two byte stores per field, no division by ten per digit. The fraction
// keeps 3, 6 or 9 digits, the fewest that lose nothing, and an offset of
// less than a minute either way prints as "Z".
#include "core/datetime.h"
#include "core/digits.h"

static inline char* put_pair(char* p, uint32_t v) {
  const char* pair = kvl_digit_pairs + 2 * (v % 100);
  p[0] = pair[0];
  p[1] = pair[1];
  return p + 2;
}

// `count` digits of v, zero-padded on the left; count is 3, 6 or 9.
static inline char* put_digits(char* p, uint32_t v, int count) {
  for (int i = count - 1; i >= 0; i--) {
    p[i] = (char)('0' + v % 10);
    v /= 10;
  }
  return p + count;
}

// Years outside 0 to 9999 never come from the decoders; should one arrive,
// it is written as a sign and at least five digits rather than truncated.
static char* put_year(char* p, int32_t year) {
  if (year >= 0 && year <= 9999) {
    p = put_pair(p, (uint32_t)year / 100);
    return put_pair(p, (uint32_t)year % 100);
  }
  uint32_t mag = year < 0 ? 0u - (uint32_t)year : (uint32_t)year;
  *p++ = year < 0 ? '-' : '+';
  char tmp[12];
  int n = 0;
  while (mag) {
    tmp[n++] = (char)('0' + mag % 10);
    mag /= 10;
  }
  for (int i = n; i < 5; i++) *p++ = '0';
  while (n) *p++ = tmp[--n];
  return p;
}

int format_datetime(const kvl_datetime* dt, char* dst) {
  char* p = put_year(dst, dt->year);
  *p++ = '-';
  p = put_pair(p, dt->month);
  *p++ = '-';
  p = put_pair(p, dt->day);
  if (!dt->has_time) return (int)(p - dst);

  *p++ = 'T';
  p = put_pair(p, dt->hour);
  *p++ = ':';
  p = put_pair(p, dt->minute);
  *p++ = ':';
  p = put_pair(p, dt->second);

  int32_t ns = dt->nanosecond % 1000000000;
  if (ns < 0) ns += 1000000000;
  uint32_t f = (uint32_t)ns;
  if (f != 0) {
    *p++ = '.';
    if (f % 1000000 == 0)
      p = put_digits(p, f / 1000000, 3);
    else if (f % 1000 == 0)
      p = put_digits(p, f / 1000, 6);
    else
      p = put_digits(p, f, 9);
  }

  if (dt->has_offset == 1) {
    int32_t m = dt->offset_seconds / 60;
    if (m == 0) {
      *p++ = 'Z';
    } else {
      *p++ = dt->offset_seconds < -59 ? '-' : '+';
      uint32_t mag = m < 0 ? 0u - (uint32_t)m : (uint32_t)m;
      p = put_pair(p, mag / 60);
      *p++ = ':';
      p = put_pair(p, mag % 60);
    }
  }
  return (int)(p - dst);
}
