// The scanner's byte classes, shared by the token scanner (scan.cpp) and
// the block scanners (blocks.cpp) so that both read bytes the same way.
// Internal to the lexer's folder.
#ifndef KORVEL_LEX_BYTES_H
#define KORVEL_LEX_BYTES_H

#include <cstdint>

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

#endif
