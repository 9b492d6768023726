// The date-time record that the reading side and the writer share, its
// text read and written, and the calendar arithmetic between it and R's
// seconds.
#ifndef KORVEL_CORE_DATETIME_H
#define KORVEL_CORE_DATETIME_H

#include <cstdint>

struct kvl_datetime {
  int32_t year;            // 0 to 9999
  uint8_t month;           // 1 to 12
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;          // 0 to 60
  int32_t nanosecond;      // first nine fraction digits
  int32_t offset_seconds;  // east of UTC is positive
  uint8_t has_time;
  uint8_t has_offset;
};

// Length of the time of day at the start of t[0, n), or 0 when there is none.
uint64_t kvl_time_shape(const uint8_t* t, uint64_t n, uint32_t version);

// Reads YYYY-MM-DD with calendar checks; on success sets *next and fills out.
bool kvl_parse_date(const uint8_t* start, const uint8_t* end, kvl_datetime* out,
                    const uint8_t** next);

// Reads a date with optional time of day and offset; on failure `out` is
// left as it was.
bool kvl_parse_datetime(const uint8_t* start, const uint8_t* end,
                        kvl_datetime* out, const uint8_t** next);

// Canonical text of a date-time into dst (at least 64 bytes); returns length.
int format_datetime(const kvl_datetime* dt, char* dst);

// Calendar arithmetic (clock.cpp): days since 1970-01-01 of a date, and the
// date (year, month, day of *dt) of a day count of the years 0000 to 9999.
int64_t kvl_days_from_civil(int64_t y, unsigned m, unsigned d);
void kvl_civil_from_days(int32_t z, kvl_datetime* dt);

// Seconds since 1970 as R holds them: whole seconds plus microseconds, kept
// within that second where doubles are too far apart to tell.
double kvl_seconds_of(int64_t whole, int32_t micros);

// The inverse of kvl_seconds_of: the whole seconds of v and the fewest
// fraction digits (none, 3 or 6) that read back as v; for a value no
// microsecond reads back as, the nearest one within the same second.
void kvl_split_seconds(double v, double* whole, int32_t* micros);

// The seconds of a date-time record (its offset subtracted), and the record
// (date, time of day and microseconds; no offset) of seconds in the years
// 0000 to 9999, false outside them or for a value that is not finite.
double kvl_datetime_seconds(const kvl_datetime* dt);
bool kvl_datetime_of_seconds(double v, kvl_datetime* dt);

#endif
