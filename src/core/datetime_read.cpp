// Reading date-time text into the shared record, with calendar checks.
#include <cstring>

#include "core/datetime.h"

// ---------------------------------------------------------------------------
// Date-times
//
// Two parsers read dates and date-times a little more liberally than any
// token kind allows (offsets without a colon, hours-only offsets, times
// without seconds); the per-kind check at the bottom pins down the exact
// shape of each kind first, using `kvl_time_shape`, and then lets the
// parsers check the fields and the calendar.
// ---------------------------------------------------------------------------

static inline bool digit(uint8_t b) { return b >= '0' && b <= '9'; }

// Does no checking of its own: both bytes must already be known to be digits, as two_digits or
// kvl_time_shape's style of test establishes.
static inline int pair(const uint8_t* p) {
  return (p[0] - '0') * 10 + (p[1] - '0');
}

// The length is compared first, so p may equal end and neither byte is read unless both exist.
static inline bool two_digits(const uint8_t* p, const uint8_t* end) {
  return end - p >= 2 && digit(p[0]) && digit(p[1]);
}

// month must be 1 to 12, since it indexes the table; kvl_parse_date tests that range earlier in
// the same condition. February of 1900 gives 28, of 2000 gives 29.
static int month_length(int year, int month) {
  static const uint8_t days[12] = {31, 28, 31, 30, 31, 30,
                                   31, 31, 30, 31, 30, 31};
  if (month != 2) return days[month - 1];
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return leap ? 29 : 28;
}

// Judges shape alone, not ranges: "99:99:99" gives 8, and refusing such fields is left to
// kvl_parse_datetime.
uint64_t kvl_time_shape(const uint8_t* t, uint64_t n, uint32_t version) {
  if (n < 5 || !digit(t[0]) || !digit(t[1]) || t[2] != ':' || !digit(t[3]) ||
      !digit(t[4]))
    return 0;
  if (n == 5 || t[5] != ':') return version == 11 ? 5 : 0;
  // A second colon commits the text to seconds, so "07:32:0" gives 0 and does not fall back to the
  // five-byte form.
  if (n < 8 || !digit(t[6]) || !digit(t[7])) return 0;
  if (n == 8 || t[8] != '.') return 8;
  if (n == 9 || !digit(t[9])) return 0;
  uint64_t k = 10;
  while (k < n && digit(t[k])) k++;
  // Whatever follows the digits is left out of the length: "07:32:00.5Z" gives 10.
  return k;
}

bool kvl_parse_date(const uint8_t* start, const uint8_t* end, kvl_datetime* out,
                    const uint8_t** next) {
  const uint8_t* p = start;
  if (end - p < 10 || !two_digits(p, end) || !two_digits(p + 2, end) ||
      p[4] != '-' || !two_digits(p + 5, end) || p[7] != '-' ||
      !two_digits(p + 8, end))
    return false;
  const int year = pair(p) * 100 + pair(p + 2);
  const int month = pair(p + 5);
  const int day = pair(p + 8);
  if (month < 1 || month > 12 || day < 1 || day > month_length(year, month))
    return false;
  // Clearing comes after the last check, so a refused date leaves out untouched, and an accepted
  // one starts with no time and no offset.
  memset(out, 0, sizeof *out);
  out->year = year;
  out->month = (uint8_t)month;
  out->day = (uint8_t)day;
  *next = p + 10;
  return true;
}

bool kvl_parse_datetime(const uint8_t* start, const uint8_t* end,
                        kvl_datetime* out, const uint8_t** next) {
  kvl_datetime dt;
  const uint8_t* p;
  // Fields gather in the local dt and are copied out on success, which keeps a late failure from
  // leaving a half-filled record.
  if (!kvl_parse_date(start, end, &dt, &p)) return false;
  if (p == end) {
    *out = dt;
    *next = p;
    return true;
  }
  if (*p == 'T' || *p == 't') {
    // A 'T' must be followed by a time, whereas a space with no digit after it ends the date, and
    // *next then points at that space.
    if (p + 1 == end || !digit(p[1])) return false;
  } else if (!(*p == ' ' && p + 1 < end && digit(p[1]))) {
    *out = dt;
    *next = p;
    return true;
  }
  p++;

  if (end - p < 5 || !two_digits(p, end) || p[2] != ':' ||
      !two_digits(p + 3, end))
    return false;
  const int hour = pair(p), minute = pair(p + 3);
  int second = 0;
  int32_t nano = 0;
  p += 5;
  if (p < end && *p == ':') {
    if (!two_digits(p + 1, end)) return false;
    second = pair(p + 1);
    p += 3;
    if (p < end && *p == '.') {
      p++;
      if (p == end || !digit(*p)) return false;
      int taken = 0;
      // Digits past the ninth are consumed but dropped, so nano stays at most 999999999 and fits
      // its 32 bits.
      while (p < end && digit(*p)) {
        if (taken < 9) {
          nano = nano * 10 + (*p - '0');
          taken++;
        }
        p++;
      }
      // Scales short fractions to nanoseconds: ".25" holds 25 after two digits, and seven more
      // tens make it 250000000.
      for (; taken < 9; taken++) nano *= 10;
    }
  }
  // Second 60 is let through for leap seconds, whatever the hour and minute.
  if (hour > 23 || minute > 59 || second > 60) return false;
  dt.hour = (uint8_t)hour;
  dt.minute = (uint8_t)minute;
  dt.second = (uint8_t)second;
  dt.nanosecond = nano;
  dt.has_time = 1;

  if (p < end && (*p == 'Z' || *p == 'z')) {
    dt.has_offset = 1;
    dt.offset_seconds = 0;
    p++;
  } else if (p < end && (*p == '+' || *p == '-')) {
    const bool west = *p == '-';
    p++;
    if (!two_digits(p, end)) return false;
    const int oh = pair(p);
    int om = 0;
    p += 2;
    if (p < end && *p == ':') {
      if (!two_digits(p + 1, end)) return false;
      om = pair(p + 1);
      p += 3;
    } else if (p < end && digit(*p)) {
      // A digit straight after the hours must begin a full pair: "+0530" reads as 5 and 30, while
      // "+053" fails.
      if (!two_digits(p, end)) return false;
      om = pair(p);
      p += 2;
    }
    if (oh > 23 || om > 59) return false;
    // The sign covers hours and minutes together: "-05:30" gives 19800, stored as -19800.
    const int32_t secs = oh * 3600 + om * 60;
    dt.has_offset = 1;
    dt.offset_seconds = west ? -secs : secs;
  }
  *out = dt;
  *next = p;
  return true;
}
