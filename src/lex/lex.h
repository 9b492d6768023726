// The lexer's data model: the state of one scan over admitted input and the
// token record it fills. Positions: line from 1 (counted at line feeds),
// column from 1 in characters (UTF-8 lead bytes; a leading byte-order mark
// is not counted), offset from 0 in bytes (the mark included).
#ifndef KORVEL_LEX_H
#define KORVEL_LEX_H

#include "core/alloc.h"
#include "core/records.h"

// A bump allocator for the many small buffers of one call (decoded strings,
// quoted keys): blocks from R_alloc that grow as they are used up, so a
// document with a million strings costs a few dozen R vectors instead of a
// million. A request larger than a quarter block gets a block of its own.
// All of it is transient and goes when the call returns.
struct kvl_arena {
  char* next;
  uint64_t left;
  uint64_t block;  // size of the next block
};

struct kvl_lex {
  const uint8_t* data;  // the R raw vector's bytes, not owned
  uint64_t size;
  uint64_t pos;         // next byte to scan
  uint64_t line;
  uint64_t line_start;  // offset of the current line's first byte
  uint64_t col_pos;     // offset at which `col` was last computed
  uint64_t col;
  uint64_t wide;        // first byte >= 0x80 at or after where it was sought
  uint64_t max_string;
  uint32_t version;     // 10 or 11
  uint32_t ticks;       // tokens requested, paces interrupt checks
  kvl_arena* arena;     // scratch for decoded strings; null: one R_alloc each
};

struct kvl_token {
  uint32_t type;     // kvl_tok_kind
  uint64_t offset;
  uint64_t len;      // input bytes covered, quotes included
  uint64_t line;
  uint64_t column;
  uint64_t decoded;  // decoded bytes of keys and strings, else 0
};

// Sets up `lex` over data[0, size), clears `fault`, checks the size limit and
// strict UTF-8, skips a byte-order mark. Returns 0, size_limit or invalid_utf8.
kvl_status kvl_lex_init(kvl_lex* lex, const uint8_t* data, uint64_t size,
                        const kvl_opts* opts, kvl_fault* fault);

// Cuts the next token in key (0) or value (non-zero) context. Repeats "eof"
// at the end. On failure fills `fault` and returns its status.
kvl_status kvl_lex_next(kvl_lex* lex, int value_context, kvl_token* token,
                        kvl_fault* fault);

// kvl_lex_next in key context where a key is expected: a bare key, the
// common case, is cut without the general dispatch on its first byte.
kvl_status kvl_lex_key(kvl_lex* lex, kvl_token* token, kvl_fault* fault);

// Column of `offset`, which must lie on the current line (cached, so that a
// line's columns cost linear time in total).
uint64_t kvl_column_count(kvl_lex* lex, uint64_t offset);

// The common case inline: nothing but ASCII between the line's start and
// `offset` (see admit.cpp).
inline uint64_t kvl_column_at(kvl_lex* lex, uint64_t offset) {
  if (offset <= lex->wide && lex->line_start <= lex->wide)
    return offset - lex->line_start + 1;
  return kvl_column_count(lex, offset);
}

// Line and column of offsets met in increasing order, counted as the lexer
// counts them, for callers that kept only offsets: one pass over the input
// however many offsets are asked for.
struct kvl_line_cursor {
  const uint8_t* data;
  uint64_t size;
  uint64_t pos;  // offsets before this one are behind the cursor
  uint64_t line;
  uint64_t column;  // of `pos`
};

void kvl_line_cursor_init(kvl_line_cursor* c, const uint8_t* data,
                          uint64_t size);

// Moves to `offset`, which must not lie before the last one asked for.
void kvl_line_cursor_seek(kvl_line_cursor* c, uint64_t offset, uint64_t* line,
                          uint64_t* column);

// The first byte at or after `i` that is not a blank (space or tab).
inline uint64_t kvl_skip_blanks(const uint8_t* d, uint64_t n, uint64_t i) {
  while (i < n && (d[i] == ' ' || d[i] == '\t')) i++;
  return i;
}

// A line break has just been passed; the next line starts at `next`.
inline void kvl_new_line(kvl_lex* lex, uint64_t next) {
  lex->line++;
  lex->line_start = next;
}

// Takes the next token when, after blanks, it is the one-byte punctuation
// `want` ("=", ",", a line feed, or "]" or "}" closing a value) of kind
// `kind`; else changes nothing and returns false, and the caller asks
// kvl_lex_next. The parser knows which token almost always comes next (an
// equals sign after a key, a line feed after a value), and this test on it
// is cheap and well predicted, where the scanner's general dispatch on the
// first byte is neither.
inline bool kvl_lex_take(kvl_lex* lex, uint8_t want, uint32_t kind,
                         kvl_token* token) {
  const uint8_t* d = lex->data;
  uint64_t i = kvl_skip_blanks(d, lex->size, lex->pos);
  if (i == lex->size || d[i] != want) return false;
  token->type = kind;
  token->offset = i;
  token->len = 1;
  token->line = lex->line;
  token->column = kvl_column_at(lex, i);
  token->decoded = 0;
  lex->pos = i + 1;
  if (want == '\n') kvl_new_line(lex, i + 1);
  return true;
}

// ---------------------------------------------------------------------------
// Block scanners (blocks.cpp): the long runs of a document (string bodies,
// comments) stepped over 32 bytes at a time with AVX2, 16 with SSE2, or a
// byte at a time, as the caller chose once with kvl_simd_detect(). They
// stop at every byte >= 0x80 as well, so that a caller which meets no
// such byte elsewhere checks UTF-8 as it goes, with no pass of its own.

enum kvl_simd : uint8_t { KVL_SIMD_NONE = 0, KVL_SIMD_SSE2 = 1, KVL_SIMD_AVX2 = 2 };

// The widest block scanner this processor runs.
kvl_simd kvl_simd_detect();

// The first offset at or after `k` whose byte can end a string's run of
// plain ASCII: the quote `q`, a backslash (when `basic`), a byte below 0x20
// (a tab among them, which the caller lets pass), DEL or a byte >= 0x80
// (which the caller checks with kvl_utf8_run); `n` when none.
uint64_t kvl_find_string_stop(const uint8_t* d, uint64_t n, uint64_t k,
                              uint8_t q, bool basic, kvl_simd simd);

// The first offset at or after `k` holding a byte below 0x20, DEL or a
// byte >= 0x80: where a comment ends (a line feed), faults or needs its
// UTF-8 checked; `n` when none.
uint64_t kvl_find_control(const uint8_t* d, uint64_t n, uint64_t k,
                          kvl_simd simd);

// The end of the run of bytes >= 0x80 at `k` when it is strict UTF-8
// (whole sequences only), else `k`.
uint64_t kvl_utf8_run(const uint8_t* d, uint64_t n, uint64_t k);

#endif
