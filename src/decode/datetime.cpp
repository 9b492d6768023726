// Date and time decoding.
#include <cstring>

#include "decode/decode.h"

// ---------------------------------------------------------------------------
// Per-kind decoding
// ---------------------------------------------------------------------------

static inline bool digit(uint8_t b) { return b >= '0' && b <= '9'; }

static inline bool date_time_separator(uint8_t b) {
  return b == 'T' || b == 't' || b == ' ';
}

// The shape for the kind is settled first; the shared parsers then check ranges and the calendar
// and write straight into value, which must not be null here.
kvl_status kvl_decode_datetime(const uint8_t* t, uint64_t n, uint32_t kind,
                               uint32_t version, kvl_value* value) {
  const uint8_t* end = t + n;
  const uint8_t* next = nullptr;
  kvl_datetime* dt = &value->dt;

  if (kind == KVL_TOK_LOCAL_DATE) {
    if (n != 10 || !kvl_parse_date(t, end, dt, &next))
      return KVL_INVALID_DATETIME;
    return KVL_OK;
  }

  if (kind == KVL_TOK_LOCAL_TIME) {
    // The time must fill the whole token: 07:32:00Z measures 8 against an n of 9 and is refused.
    if (kvl_time_shape(t, n, version) != n) return KVL_INVALID_DATETIME;
    // Parsed behind the placeholder date that every local time carries.
    static const char prefix[] = "2000-01-01T";
    char local[64];
    // 11 is the length of the prefix, so times of up to 53 bytes fit the stack buffer and only
    // longer fractions allocate.
    const size_t need = (size_t)n + 11;
    char* text = need <= sizeof local ? local : kvl_alloc(need, 1);
    memcpy(text, prefix, 11);
    memcpy(text + 11, t, (size_t)n);
    const uint8_t* s = (const uint8_t*)text;
    if (!kvl_parse_datetime(s, s + need, dt, &next) || next != s + need)
      return KVL_INVALID_DATETIME;
    return KVL_OK;
  }

  // Offset and local date-times: date, separator, time of day, then exactly
  // nothing (local) or a Z or a +hh:mm / -hh:mm offset.
  if (n <= 10 || !date_time_separator(t[10])) return KVL_INVALID_DATETIME;
  // n is at least 11 here, so n - 11 cannot wrap; a date ending in its separator leaves nothing to
  // measure and gives 0.
  const uint64_t s = kvl_time_shape(t + 11, n - 11, version);
  if (s == 0) return KVL_INVALID_DATETIME;
  const uint64_t rest = n - 11 - s;
  const uint8_t* o = t + 11 + s;
  if (kind == KVL_TOK_LOCAL_DATETIME) {
    if (rest != 0) return KVL_INVALID_DATETIME;
  } else {
    const bool zulu = rest == 1 && (o[0] == 'Z' || o[0] == 'z');
    // Stricter than kvl_parse_datetime, which would also take +05 or +0530. Testing rest first
    // keeps the reads inside the token.
    const bool numeric = rest == 6 && (o[0] == '+' || o[0] == '-') &&
                         digit(o[1]) && digit(o[2]) && o[3] == ':' &&
                         digit(o[4]) && digit(o[5]);
    if (!zulu && !numeric) return KVL_INVALID_DATETIME;
  }
  // Well-shaped but impossible values, such as 2023-02-30 or hour 24, fail here.
  if (!kvl_parse_datetime(t, end, dt, &next) || next != end || !dt->has_time ||
      dt->has_offset != (kind == KVL_TOK_DATETIME))
    return KVL_INVALID_DATETIME;
  return KVL_OK;
}
