// The decoders' data model: one decoded value per token. The decoders trust
// what the scanner validated (string quotes, escapes, lengths) and check
// numbers and dates themselves.
#ifndef KORVEL_DECODE_H
#define KORVEL_DECODE_H

#include "core/datetime.h"
#include "core/records.h"
#include "lex/lex.h"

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

// A quick yes, for a caller that needs only the verdict, on the plainest
// numbers, most of those in documents: an optional sign, then a decimal
// integer of at most 18 digits (it fits 64 bits), or digits with a point
// and digits, an exponent (e, an optional sign, digits) or both; no
// underscore, and no leading zero before the point. Both decoders accept
// every such run; false says nothing, and the decoders then judge.
inline bool kvl_plain_number(const uint8_t* t, uint64_t n) {
  uint64_t i = n && (t[0] == '+' || t[0] == '-');
  const uint64_t first = i;
  while (i < n && (unsigned)(t[i] - '0') <= 9) i++;
  const uint64_t whole = i - first;
  if (whole == 0 || (whole > 1 && t[first] == '0')) return false;
  if (i == n) return whole <= 18;
  if (t[i] == '.') {
    const uint64_t fraction = ++i;
    while (i < n && (unsigned)(t[i] - '0') <= 9) i++;
    if (i == fraction) return false;
    if (i == n) return true;
  }
  if (t[i] != 'e' && t[i] != 'E') return false;
  i++;
  if (i < n && (t[i] == '+' || t[i] == '-')) i++;
  const uint64_t exponent = i;
  while (i < n && (unsigned)(t[i] - '0') <= 9) i++;
  return i == n && i > exponent;
}
kvl_status kvl_decode_float(const uint8_t* t, uint64_t n, kvl_value* value);
kvl_status kvl_decode_datetime(const uint8_t* t, uint64_t n, uint32_t kind,
                               uint32_t version, kvl_value* value);

// The number of two digits at p, or -1.
inline int kvl_two_digits(const uint8_t* p) {
  const unsigned a = (unsigned)(p[0] - '0'), b = (unsigned)(p[1] - '0');
  return a <= 9 && b <= 9 ? (int)(a * 10 + b) : -1;
}

// The length of a plain time of day at t[0, n), hours, minutes and
// seconds (none of them a leap second) and an optional fraction, or 0.
inline uint64_t kvl_plain_time(const uint8_t* t, uint64_t n) {
  if (n < 8 || t[2] != ':' || t[5] != ':') return 0;
  const int h = kvl_two_digits(t), m = kvl_two_digits(t + 3),
            s = kvl_two_digits(t + 6);
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return 0;
  uint64_t i = 8;
  if (i < n && t[i] == '.') {
    const uint64_t fraction = ++i;
    while (i < n && (unsigned)(t[i] - '0') <= 9) i++;
    if (i == fraction) return 0;
  }
  return i;
}

// A quick yes, beside kvl_plain_number, on the plainest dates and times: a
// local time as kvl_plain_time reads it, or a date whose day is at most 28
// (so in every month) alone or followed by T, t or a space, a plain time
// and nothing, Z, z or an offset +hh:mm or -hh:mm. The scanner sorts every
// such run into the kind it spells and the decoder accepts it, under
// either version; false says nothing.
inline bool kvl_plain_datetime(const uint8_t* t, uint64_t n) {
  if (n >= 8 && t[2] == ':') return kvl_plain_time(t, n) == n;
  if (n < 10 || t[4] != '-' || t[7] != '-' || kvl_two_digits(t) < 0 ||
      kvl_two_digits(t + 2) < 0)
    return false;
  const int month = kvl_two_digits(t + 5), day = kvl_two_digits(t + 8);
  if (month < 1 || month > 12 || day < 1 || day > 28) return false;
  if (n == 10) return true;
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
  const uint64_t time = kvl_plain_time(t + 11, n - 11);
  if (time == 0) return false;
  const uint64_t i = 11 + time;
  if (i == n) return true;
  if (t[i] == 'Z' || t[i] == 'z') return i + 1 == n;
  if ((t[i] != '+' && t[i] != '-') || n - i != 6 || t[i + 3] != ':')
    return false;
  const int oh = kvl_two_digits(t + i + 1), om = kvl_two_digits(t + i + 4);
  return oh >= 0 && oh <= 23 && om >= 0 && om <= 59;
}

#endif
