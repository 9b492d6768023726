// The scanner's byte classes and the outline of a value run, shared by the
// token scanner (scan.cpp) and the quick check (parse/quick.cpp) so that
// both cut and sort tokens the same way; inline, as both call them per
// token.
#ifndef KORVEL_LEX_BYTES_H
#define KORVEL_LEX_BYTES_H

#include <cstdint>
#include <cstring>

#include "core/records.h"

// ---------------------------------------------------------------------------
// Byte tables
//
// Every per-byte decision of the scanner is one table lookup: `cls` holds a
// set of membership bits per byte (bare-key byte, value-run byte, hex digit,
// ordinary content of each string family, byte allowed in a comment), and
// `start` sorts the first byte of a token into the few ways a token can
// begin. Both are computed at compile time.
// ---------------------------------------------------------------------------

enum : uint8_t {
  C_BARE = 1,      // A-Z a-z 0-9 _ -
  C_VALUE = 2,     // bare bytes and + . :
  C_DIGIT = 4,     // 0-9
  C_HEX = 8,       // 0-9 a-f A-F
  C_BASIC = 16,    // copied as is inside a basic string
  C_LITERAL = 32,  // copied as is inside a literal string
  C_COMMENT = 64   // allowed inside a comment
};

enum : uint8_t {
  S_OTHER, S_CONTROL, S_LF, S_CR, S_EQUALS, S_COMMA, S_LBRACE, S_RBRACE,
  S_LBRACKET, S_RBRACKET, S_DOT, S_QUOTE, S_WORD, S_SIGN
};

struct byte_tables {
  uint8_t cls[256];
  uint8_t start[256];
};

static constexpr byte_tables make_byte_tables() {
  byte_tables t{};
  for (int b = 0; b < 256; b++) {
    bool digit = b >= '0' && b <= '9';
    bool alpha = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    bool bare = digit || alpha || b == '_' || b == '-';
    bool control = (b < 0x20 && b != '\t') || b == 0x7F;
    uint8_t c = 0;
    if (bare) c |= C_BARE | C_VALUE;
    if (b == '+' || b == '.' || b == ':') c |= C_VALUE;
    if (digit) c |= C_DIGIT;
    if (digit || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F')) c |= C_HEX;
    if (!control && b != '"' && b != '\\') c |= C_BASIC;
    if (!control && b != '\'') c |= C_LITERAL;
    if (!control) c |= C_COMMENT;
    t.cls[b] = c;

    uint8_t s = S_OTHER;
    if (control) s = S_CONTROL;
    if (bare) s = S_WORD;
    if (b == '+' || b == ':') s = S_SIGN;
    if (b == '\n') s = S_LF;
    if (b == '\r') s = S_CR;
    if (b == '=') s = S_EQUALS;
    if (b == ',') s = S_COMMA;
    if (b == '{') s = S_LBRACE;
    if (b == '}') s = S_RBRACE;
    if (b == '[') s = S_LBRACKET;
    if (b == ']') s = S_RBRACKET;
    if (b == '.') s = S_DOT;
    if (b == '"' || b == '\'') s = S_QUOTE;
    t.start[b] = s;
  }
  return t;
}

inline constexpr byte_tables scan_tables = make_byte_tables();

inline bool kvl_is_digit(uint8_t b) {
  return (scan_tables.cls[b] & C_DIGIT) != 0;
}

// ---------------------------------------------------------------------------
// Value runs
//
// In value context numbers, booleans, dates and times are one run of bytes
// from a small set; the run's outline alone picks the kind. Checking the
// digits, separators and calendar is the decoders' job.
// ---------------------------------------------------------------------------

inline bool kvl_date_prefix(const uint8_t* r, uint64_t len) {
  return len >= 10 && kvl_is_digit(r[0]) && kvl_is_digit(r[1]) && kvl_is_digit(r[2]) &&
         kvl_is_digit(r[3]) && r[4] == '-' && kvl_is_digit(r[5]) && kvl_is_digit(r[6]) &&
         r[7] == '-' && kvl_is_digit(r[8]) && kvl_is_digit(r[9]);
}

// Kind of the run r[0, len), len > 0, or 0 when no value has that outline.
inline uint32_t kvl_run_kind(const uint8_t* r, uint64_t len) {
  if ((len == 4 && memcmp(r, "true", 4) == 0) ||
      (len == 5 && memcmp(r, "false", 5) == 0))
    return KVL_TOK_BOOL;
  const bool sign = r[0] == '+' || r[0] == '-';
  const uint8_t* body = r + sign;
  const uint64_t body_len = len - sign;
  if (body_len == 3 &&
      (memcmp(body, "inf", 3) == 0 || memcmp(body, "nan", 3) == 0))
    return KVL_TOK_FLOAT;
  if (kvl_date_prefix(r, len)) {
    if (len == 10) return KVL_TOK_LOCAL_DATE;
    if (r[10] != 'T' && r[10] != 't' && r[10] != ' ') return 0;
    if (r[len - 1] == 'Z' || r[len - 1] == 'z') return KVL_TOK_DATETIME;
    for (uint64_t k = 11; k < len; k++)
      if (r[k] == '+' || r[k] == '-') return KVL_TOK_DATETIME;
    return KVL_TOK_LOCAL_DATETIME;
  }
  if (len > 4 && kvl_is_digit(r[0]) && kvl_is_digit(r[1]) && r[2] == ':')
    return KVL_TOK_LOCAL_TIME;
  if (body_len == 0 || !kvl_is_digit(body[0])) return 0;
  if (!sign && len > 1 && r[0] == '0' &&
      (r[1] == 'b' || r[1] == 'o' || r[1] == 'x'))
    return KVL_TOK_INTEGER;
  for (uint64_t k = 0; k < len; k++)
    if (r[k] == '.' || r[k] == 'e' || r[k] == 'E') return KVL_TOK_FLOAT;
  return KVL_TOK_INTEGER;
}

// End of the value run (number, boolean, date or time) that starts at `s`.
inline uint64_t kvl_value_run_end(const uint8_t* d, uint64_t n, uint64_t s) {
  uint64_t k = s;
  while (k < n && (scan_tables.cls[d[k]] & C_VALUE)) k++;
  // A date, one space and a time ("1979-05-27 07:32:00") is one token.
  if (k - s == 10 && kvl_date_prefix(d + s, 10) && n - k >= 4 && d[k] == ' ' &&
      kvl_is_digit(d[k + 1]) && kvl_is_digit(d[k + 2]) && d[k + 3] == ':') {
    k++;
    while (k < n && (scan_tables.cls[d[k]] & C_VALUE)) k++;
  }
  return k;
}

#endif
