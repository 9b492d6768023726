// Lexer set-up, position bookkeeping and UTF-8 admission.
#include <cstring>

#include "core/utf8.h"
#include "lex/lex.h"

// ---------------------------------------------------------------------------
// Columns
//
// Columns count UTF-8 lead bytes from the start of the line. Tokens and faults
// on one line are asked for in increasing offset order, so the count is kept
// in a one-entry cache (`col_pos`, `col`) and only the bytes since the last
// request are looked at; a request behind the cache, or a cache left over
// from an earlier line, restarts from the line's first byte.
//
// Most lines are ASCII, where the column is plain arithmetic. `wide` is the
// offset of the next byte >= 0x80, sought afresh from the line's start once
// a line begins past it; a column before it needs no count. Each search
// starts past the previous one, so all of them read the input once.
// ---------------------------------------------------------------------------

static uint64_t next_wide(const uint8_t* p, uint64_t n, uint64_t i) {
  i = kvl_skip_ascii_words(p, n, i);
  while (i < n && p[i] < 0x80) i++;
  return i;
}

uint64_t kvl_column_count(kvl_lex* lex, uint64_t offset) {
  if (lex->wide < lex->line_start)
    lex->wide = next_wide(lex->data, lex->size, lex->line_start);
  if (offset <= lex->wide) return offset - lex->line_start + 1;
  if (offset < lex->col_pos || lex->col_pos < lex->line_start) {
    lex->col_pos = lex->line_start;
    lex->col = 1;
  }
  const uint8_t* p = lex->data;
  uint64_t col = lex->col;
  uint64_t i = lex->col_pos;
  // Eight bytes a step: a continuation byte (10xxxxxx) is one whose bit 7 is
  // set and bit 6 clear; shifting the word left by one lines bit 6 of each
  // byte up under its bit 7, and one multiply sums the flags of all eight.
  // The gaps between tokens are mostly shorter than a word, so the last step
  // reads a whole word too and masks off the bytes at and past `offset`
  // (the mask is read from memory, so byte order does not matter).
  static const uint8_t keep[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  while (i < offset) {
    if (lex->size - i < 8) {
      for (; i < offset; i++) col += (p[i] & 0xC0) != 0x80;
      break;
    }
    uint64_t k = offset - i, w;
    memcpy(&w, p + i, 8);
    uint64_t cont = (w & ~(w << 1)) & UINT64_C(0x8080808080808080);
    if (k < 8) {
      uint64_t m;
      memcpy(&m, keep + 8 - k, 8);
      cont &= m;
    } else {
      k = 8;
    }
    col += k - (((cont >> 7) * UINT64_C(0x0101010101010101)) >> 56);
    i += k;
  }
  lex->col_pos = offset;
  lex->col = col;
  return col;
}

// ---------------------------------------------------------------------------
// UTF-8 admission: the automaton (core/utf8.cpp) says whether the input is
// strict UTF-8; the fault's position comes from a plain sequence walk that
// runs after a rejection only.
// ---------------------------------------------------------------------------

// Offset of the first byte of the first ill-formed sequence; only called on
// input the automaton rejected.
static uint64_t first_bad_sequence(const uint8_t* p, uint64_t n) {
  uint64_t i = 0;
  while (i < n) {
    uint8_t b = p[i];
    if (b < 0x80) { i++; continue; }
    uint32_t more;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) more = 1;
    else if (b == 0xE0) { more = 2; lo = 0xA0; }
    else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) more = 2;
    else if (b == 0xED) { more = 2; hi = 0x9F; }
    else if (b == 0xF0) { more = 3; lo = 0x90; }
    else if (b >= 0xF1 && b <= 0xF3) more = 3;
    else if (b == 0xF4) { more = 3; hi = 0x8F; }
    else return i;
    if (n - i <= more) return i;
    if (p[i + 1] < lo || p[i + 1] > hi) return i;
    for (uint32_t k = 2; k <= more; k++)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return i;
    i += 1 + more;
  }
  return n;  // not reached for rejected input
}

kvl_status kvl_lex_init(kvl_lex* lex, const uint8_t* data, uint64_t size,
                        const kvl_opts* opts, kvl_fault* fault) {
  memset(fault, 0, sizeof *fault);
  lex->data = data;
  lex->size = size;
  lex->pos = 0;
  lex->line = 1;
  lex->line_start = 0;
  lex->col_pos = 0;
  lex->col = 1;
  lex->wide = 0;
  lex->max_string = opts->max_string;
  lex->version = opts->version;
  lex->ticks = 0;
  lex->arena = nullptr;

  if (opts->max_size < size) {
    // No position: the size is judged before any byte is looked at.
    return kvl_record_fault(fault, KVL_SIZE_LIMIT, 0, 0, 0, "max_size",
                            opts->max_size);
  }
  if (!kvl_utf8_valid(data, size)) {
    uint64_t bad = first_bad_sequence(data, size);
    for (uint64_t i = 0; i < bad; i++) {
      if (data[i] == '\n') {
        lex->line++;
        lex->line_start = i + 1;
      }
    }
    return kvl_record_fault(fault, KVL_INVALID_UTF8, lex->line,
                            kvl_column_at(lex, bad), bad);
  }
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    lex->pos = 3;
    lex->line_start = 3;
    lex->col_pos = 3;
  }
  lex->wide = next_wide(data, size, lex->line_start);
  return KVL_OK;
}

void kvl_line_cursor_init(kvl_line_cursor* c, const uint8_t* data,
                          uint64_t size) {
  c->data = data;
  c->size = size;
  c->line = 1;
  c->column = 1;
  // A byte-order mark is not counted, as in the lexer.
  bool bom = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
  c->pos = bom ? 3 : 0;
}

void kvl_line_cursor_seek(kvl_line_cursor* c, uint64_t offset, uint64_t* line,
                          uint64_t* column) {
  if (offset > c->size) offset = c->size;
  const uint8_t* d = c->data;
  while (c->pos < offset) {
    const void* nl = memchr(d + c->pos, '\n', (size_t)(offset - c->pos));
    if (!nl) break;
    c->pos = (uint64_t)((const uint8_t*)nl - d) + 1;
    c->line++;
    c->column = 1;
  }
  for (uint64_t i = c->pos; i < offset; i++) c->column += (d[i] & 0xC0) != 0x80;
  if (offset > c->pos) c->pos = offset;
  *line = c->line;
  *column = c->column;
}
