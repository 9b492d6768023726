// Decimal text of integers, two digits at a time from a table of the
// hundred pairs: one load per pair and no division by ten per digit.
#ifndef KORVEL_CORE_DIGITS_H
#define KORVEL_CORE_DIGITS_H

#include <cstdint>
#include <cstring>

// The hundred digit pairs "00" to "99".
extern const char kvl_digit_pairs[201];

// Digits of v written backwards so that they end just before `end`;
// returns how many (at most 20).
inline int kvl_put_uint64(char* end, uint64_t v) {
  char* p = end;
  while (v >= 100) {
    const char* pair = kvl_digit_pairs + 2 * (v % 100);
    v /= 100;
    *--p = pair[1];
    *--p = pair[0];
  }
  if (v >= 10) {
    *--p = kvl_digit_pairs[2 * v + 1];
    *--p = kvl_digit_pairs[2 * v];
  } else {
    *--p = (char)('0' + v);
  }
  return (int)(end - p);
}

// Decimal text of v, a minus sign first when negative, into dst (at least
// 20 bytes); returns its length. Through the unsigned magnitude, so that
// -2^63 needs no special case.
inline int kvl_int64_text(int64_t v, char* dst) {
  char buf[24];
  char* end = buf + sizeof buf;
  uint64_t mag = v < 0 ? 0u - (uint64_t)v : (uint64_t)v;
  int n = kvl_put_uint64(end, mag);
  if (v < 0) buf[sizeof buf - ++n] = '-';
  std::memcpy(dst, end - n, (size_t)n);
  return n;
}

#endif
