// The decoders' data model: one decoded value per token, and the date-time
// record that the reading side and the writer share. The decoders trust what
// the scanner validated (string quotes, escapes, lengths) and check numbers
// and dates themselves.
#ifndef KORVEL_DECODE_H
#define KORVEL_DECODE_H

#include "../api/api.h"
#include "../lex/lex.h"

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

struct kvl_string {
  const char* bytes;  // decoded UTF-8, not terminated; may hold 0 if has_nul
  uint64_t len;
};

// int_class: 0 fits an R integer (NA's value excluded), 1 fits a double
// exactly (|v| <= 2^53), 2 anything wider.
struct kvl_value {
  uint8_t kind;       // kvl_tok_kind of the decoded token
  uint8_t int_class;
  uint8_t overflow;   // a finite float literal rounded to infinity
  uint8_t has_nul;    // an escape produced a zero byte
  union {
    int64_t int_value;
    double float_value;
    int32_t bool_value;
    kvl_string str;
    kvl_datetime dt;
  };
};

// Decodes a value token (kinds 12 to 22) into `value`, cleared first; with a
// null `value`, checks it only (strings are not decoded, floats not
// converted: neither can fail once scanned).
// Returns 0, invalid_integer, integer_range, invalid_float or
// invalid_datetime; a fault points at the token's first byte.
kvl_status kvl_value_of(const kvl_lex* lex, const kvl_token* token,
                        kvl_value* value, kvl_fault* fault);

// The bytes of a key token: bare keys in place, quoted keys decoded into a
// fresh transient buffer.
void kvl_key_of(const kvl_lex* lex, const kvl_token* token, const char** bytes,
                uint64_t* len, uint8_t* has_nul);

// Decodes a string token (kinds 12 to 15) into a transient buffer of exactly
// token->decoded bytes (plus one spare), taken from `arena` when it is given;
// a one-line string without escapes is not copied: *bytes points into data.
void kvl_decode_string(const uint8_t* data, const kvl_token* token,
                       kvl_arena* arena, const char** bytes, uint64_t* len,
                       uint8_t* has_nul);

// n bytes of transient scratch from `arena` (or from R_alloc when null).
char* kvl_arena_take(kvl_arena* arena, uint64_t n);

// Digits of an underscore-separated run in base 2, 8, 10 or 16, copied to
// `dst`; returns how many, or 0 when the run is malformed.
uint64_t kvl_digit_run(const uint8_t* run, uint64_t len, int base, char* dst);

// The per-kind decoders behind kvl_value_of, on the token text t[0, n).
// They fill `value` (already cleared) and return the status; the caller
// records the fault at the token's start. kvl_decode_integer and
// kvl_decode_float also take a null `value`, for a caller that only needs
// the verdict: the grammar is checked, and the conversion is skipped where
// it cannot fail (every float; decimal integers of up to 18 digits).
kvl_status kvl_decode_integer(const uint8_t* t, uint64_t n, kvl_value* value);
kvl_status kvl_decode_float(const uint8_t* t, uint64_t n, kvl_value* value);
kvl_status kvl_decode_datetime(const uint8_t* t, uint64_t n, uint32_t kind,
                               uint32_t version, kvl_value* value);

// Correctly rounded binary64 of normalised decimal text
// (-?digits(.digits)?(e[+-]?digits)?); *stop receives where parsing ended.
double kvl_to_double(const char* start, const char* end, const char** stop);

// A float token in its commonest form, checked and read in one pass: an
// optional minus, digits without a superfluous leading zero, a fraction
// and/or an exponent, no underscores, at most 19 digits. False for any
// other text, which the caller then checks and reads part by part.
bool kvl_plain_float(const uint8_t* t, uint64_t n, double* out);

// Length of the time of day at the start of t[0, n), or 0 when there is none.
uint64_t kvl_time_shape(const uint8_t* t, uint64_t n, uint32_t version);

// Reads YYYY-MM-DD with calendar checks; on success sets *next and fills out.
bool kvl_parse_date(const uint8_t* start, const uint8_t* end, kvl_datetime* out,
                    const uint8_t** next);

// Reads a date with optional time of day and offset; on failure `out` is
// left as it was.
bool kvl_parse_datetime(const uint8_t* start, const uint8_t* end,
                        kvl_datetime* out, const uint8_t** next);

// The hundred digit pairs "00" to "99", for writers of decimal fields.
extern const char kvl_digit_pairs[201];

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
