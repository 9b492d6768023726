// The token scanner: one token per call, in key or value context.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define R_NO_REMAP
#include <R_ext/Utils.h>

#include "lex/bytes.h"
#include "lex/lex.h"


// Records a fault at byte `at` of the current line.
static kvl_status fail_at(kvl_lex* lex, kvl_fault* fault, kvl_status st,
                          uint64_t at) {
  return kvl_record_fault(fault, st, lex->line, kvl_column_at(lex, at), at);
}

static inline bool crlf_at(const kvl_lex* lex, uint64_t i) {
  return lex->data[i] == '\r' && i + 1 < lex->size && lex->data[i + 1] == '\n';
}

// ---------------------------------------------------------------------------
// Strings
//
// Strings are validated and measured in place, never copied: runs of
// ordinary bytes are stepped over by table and counted whole, and only
// quotes, backslashes, line breaks and control bytes leave the fast loop.
// `decoded` ends up exactly as long as the decoder's output will be, so the
// decoder can allocate once and check nothing.
// ---------------------------------------------------------------------------

// Reads the escape whose backslash is at `i` (basic strings only); on
// success moves `*i` past it and adds its decoded length to `*decoded`.
static kvl_status scan_escape(kvl_lex* lex, uint64_t* i, uint64_t* decoded,
                              kvl_fault* fault) {
  const uint8_t* d = lex->data;
  uint64_t at = *i;
  if (at + 1 >= lex->size)
    return fail_at(lex, fault, KVL_UNTERMINATED_STRING, lex->size);
  uint32_t digits;
  switch (d[at + 1]) {
    case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
      *i = at + 2;
      *decoded += 1;
      return KVL_OK;
    case 'e':
      if (lex->version == 10) return fail_at(lex, fault, KVL_BAD_ESCAPE, at);
      *i = at + 2;
      *decoded += 1;
      return KVL_OK;
    case 'x':
      if (lex->version == 10) return fail_at(lex, fault, KVL_BAD_ESCAPE, at);
      digits = 2;
      break;
    case 'u':
      digits = 4;
      break;
    case 'U':
      digits = 8;
      break;
    default:
      return fail_at(lex, fault, KVL_BAD_ESCAPE, at);
  }
  uint64_t first = at + 2;
  if (lex->size - first < digits)
    return fail_at(lex, fault, KVL_BAD_UNICODE_ESCAPE, at);
  uint32_t cp = 0;
  for (uint32_t k = 0; k < digits; k++) {
    uint8_t h = d[first + k];
    if (!(scan_tables.cls[h] & C_HEX))
      return fail_at(lex, fault, KVL_BAD_UNICODE_ESCAPE, at);
    cp = (cp << 4) | (uint32_t)(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
  }
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
    return fail_at(lex, fault, KVL_BAD_UNICODE_ESCAPE, at);
  *decoded += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  *i = first + digits;
  return KVL_OK;
}

// Steps from `k` over the bytes a string copies as they are (class bit
// `plain`), adding them to *dec; returns where the run stops. `q` is the
// string's quote.
//
// Where SSE2 is there (every x86-64), sixteen bytes are tested at a time for
// the bytes that can end a run: the quote, a backslash (basic strings), a
// control byte or DEL. A tab, plain but a control byte, also stops the wide
// test; the table settles it and the run goes on.
static inline uint64_t skip_plain(const uint8_t* d, uint64_t n, uint64_t k,
                                  uint8_t plain, uint8_t q, uint64_t* dec) {
  uint64_t run = k;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8((char)q);
  const __m128i escape = _mm_set1_epi8(plain == C_BASIC ? '\\' : (char)q);
  const __m128i below_space = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  for (;;) {
    if (n - k < 16) {
      while (k < n && (scan_tables.cls[d[k]] & plain)) k++;
      break;
    }
    __m128i v = _mm_loadu_si128((const __m128i*)(d + k));
    __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, escape)),
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, below_space), v),
                     _mm_cmpeq_epi8(v, del)));
    unsigned mask = (unsigned)_mm_movemask_epi8(stop);
    if (!mask) {
      k += 16;
      continue;
    }
    k += (unsigned)__builtin_ctz(mask);
    if (!(scan_tables.cls[d[k]] & plain)) break;
    k++;
  }
#else
  (void)q;
  while (k < n && (scan_tables.cls[d[k]] & plain)) k++;
#endif
  *dec += k - run;
  return k;
}

// A single-line string from its opening quote at `i`; returns the decoded
// length through `*decoded` and moves `*i` past the closing quote.
static kvl_status scan_line_string(kvl_lex* lex, uint64_t* i,
                                   uint64_t* decoded, kvl_fault* fault) {
  const uint8_t* d = lex->data;
  const uint64_t n = lex->size;
  const uint8_t q = d[*i];
  const uint8_t plain = q == '"' ? C_BASIC : C_LITERAL;
  uint64_t k = *i + 1, dec = 0;
  for (;;) {
    k = skip_plain(d, n, k, plain, q, &dec);
    if (k >= n) return fail_at(lex, fault, KVL_UNTERMINATED_STRING, n);
    uint8_t b = d[k];
    if (b == q) break;
    if (b == '\\') {
      kvl_status st = scan_escape(lex, &k, &dec, fault);
      if (st) return st;
      continue;
    }
    if (b == '\n' || crlf_at(lex, k))
      return fail_at(lex, fault, KVL_UNTERMINATED_STRING, k);
    return fail_at(lex, fault, KVL_CONTROL_CHARACTER, k);
  }
  *i = k + 1;
  *decoded = dec;
  return KVL_OK;
}

// A multi-line string from the first of its three opening quotes at `*i`.
// Line breaks inside move the lexer's line bookkeeping as they pass, so
// faults further down report their own line.
static kvl_status scan_ml_string(kvl_lex* lex, uint64_t* i, uint64_t* decoded,
                                 kvl_fault* fault) {
  const uint8_t* d = lex->data;
  const uint64_t n = lex->size;
  const uint8_t q = d[*i];
  const uint8_t plain = q == '"' ? C_BASIC : C_LITERAL;
  uint64_t k = *i + 3, dec = 0;
  if (k < n && d[k] == '\n') {
    kvl_new_line(lex, ++k);
  } else if (k < n && crlf_at(lex, k)) {
    k += 2;
    kvl_new_line(lex, k);
  }
  for (;;) {
    k = skip_plain(d, n, k, plain, q, &dec);
    if (k >= n) return fail_at(lex, fault, KVL_UNTERMINATED_STRING, n);
    uint8_t b = d[k];
    if (b == q) {
      uint64_t r = 1;
      while (k + r < n && d[k + r] == q) r++;
      if (r <= 2) {
        dec += r;
        k += r;
        continue;
      }
      uint64_t extra = r - 3 < 2 ? r - 3 : 2;
      dec += extra;
      k += extra + 3;
      break;
    }
    if (b == '\n') {
      dec++;
      kvl_new_line(lex, ++k);
    } else if (crlf_at(lex, k)) {
      dec++;
      k += 2;
      kvl_new_line(lex, k);
    } else if (b == '\\') {
      uint64_t j = kvl_skip_blanks(d, n, k + 1);
      if (j < n && (d[j] == '\n' || crlf_at(lex, j))) {
        // A line-ending backslash eats all blanks and line breaks after it.
        k = j;
        while (k < n) {
          if (d[k] == ' ' || d[k] == '\t') {
            k++;
          } else if (d[k] == '\n') {
            kvl_new_line(lex, ++k);
          } else if (crlf_at(lex, k)) {
            k += 2;
            kvl_new_line(lex, k);
          } else {
            break;
          }
        }
      } else {
        kvl_status st = scan_escape(lex, &k, &dec, fault);
        if (st) return st;
      }
    } else {
      return fail_at(lex, fault, KVL_CONTROL_CHARACTER, k);
    }
  }
  *i = k;
  *decoded = dec;
  return KVL_OK;
}

// ---------------------------------------------------------------------------
// Value runs, cut and sorted by the functions of lex/bytes.h.
// ---------------------------------------------------------------------------

static kvl_status scan_value_run(kvl_lex* lex, kvl_token* token,
                                 kvl_fault* fault) {
  const uint8_t* d = lex->data;
  const uint64_t s = lex->pos;
  uint64_t k = kvl_value_run_end(d, lex->size, s);
  uint32_t kind = kvl_run_kind(d + s, k - s);
  if (!kind) return fail_at(lex, fault, KVL_INVALID_VALUE, s);
  token->type = kind;
  token->len = k - s;
  lex->pos = k;
  return KVL_OK;
}

// ---------------------------------------------------------------------------
// The scanner
// ---------------------------------------------------------------------------

static kvl_status string_limit(const kvl_lex* lex, const kvl_token* token,
                               kvl_fault* fault) {
  if (lex->max_string >= token->decoded) return KVL_OK;
  return kvl_record_fault(fault, KVL_STRING_LIMIT, token->line, token->column,
                          token->offset, "max_string", lex->max_string);
}

// The bare key that starts at `i`.
static inline kvl_status bare_key(kvl_lex* lex, kvl_token* token, uint64_t i,
                                  kvl_fault* fault) {
  const uint8_t* d = lex->data;
  uint64_t k = i + 1;
  while (k < lex->size && (scan_tables.cls[d[k]] & C_BARE)) k++;
  token->type = KVL_TOK_BARE_KEY;
  token->len = token->decoded = k - i;
  lex->pos = k;
  return string_limit(lex, token, fault);
}

static inline kvl_status punct(kvl_lex* lex, kvl_token* token, uint32_t kind,
                               uint64_t len) {
  token->type = kind;
  token->len = len;
  lex->pos += len;
  return KVL_OK;
}

kvl_status kvl_lex_next(kvl_lex* lex, int value_context, kvl_token* token,
                        kvl_fault* fault) {
  const uint8_t* d = lex->data;
  const uint64_t n = lex->size;
  uint64_t i = kvl_skip_blanks(d, n, lex->pos);
  if (i < n && d[i] == '#') {
    i++;
    while (i < n && (scan_tables.cls[d[i]] & C_COMMENT)) i++;
    if (i < n && d[i] != '\n' && !crlf_at(lex, i))
      return fail_at(lex, fault, KVL_CONTROL_CHARACTER, i);
  }
  lex->pos = i;

  if ((++lex->ticks & 0xFFFFu) == 0) R_CheckUserInterrupt();

  memset(token, 0, sizeof *token);
  token->offset = i;
  token->line = lex->line;
  token->column = kvl_column_at(lex, i);
  if (i == n) return KVL_OK;

  const uint8_t c = d[i];
  switch (scan_tables.start[c]) {
    case S_LF:
      punct(lex, token, KVL_TOK_NEWLINE, 1);
      kvl_new_line(lex, lex->pos);
      return KVL_OK;
    case S_CR:
      if (!crlf_at(lex, i))
        return fail_at(lex, fault, KVL_CONTROL_CHARACTER, i);
      punct(lex, token, KVL_TOK_NEWLINE, 2);
      kvl_new_line(lex, lex->pos);
      return KVL_OK;
    case S_EQUALS:
      return punct(lex, token, KVL_TOK_EQUALS, 1);
    case S_COMMA:
      return punct(lex, token, KVL_TOK_COMMA, 1);
    case S_LBRACE:
      return punct(lex, token, KVL_TOK_LBRACE, 1);
    case S_RBRACE:
      return punct(lex, token, KVL_TOK_RBRACE, 1);
    case S_LBRACKET:
      if (!value_context && i + 1 < n && d[i + 1] == '[')
        return punct(lex, token, KVL_TOK_LBRACKET2, 2);
      return punct(lex, token, KVL_TOK_LBRACKET, 1);
    case S_RBRACKET:
      if (!value_context && i + 1 < n && d[i + 1] == ']')
        return punct(lex, token, KVL_TOK_RBRACKET2, 2);
      return punct(lex, token, KVL_TOK_RBRACKET, 1);
    case S_DOT:
      if (!value_context) return punct(lex, token, KVL_TOK_DOT, 1);
      return scan_value_run(lex, token, fault);
    case S_QUOTE: {
      const bool triple = n - i >= 3 && d[i + 1] == c && d[i + 2] == c;
      const bool basic = c == '"';
      uint64_t k = i, dec = 0;
      kvl_status st;
      if (triple) {
        if (!value_context) return fail_at(lex, fault, KVL_MULTILINE_KEY, i);
        st = scan_ml_string(lex, &k, &dec, fault);
        token->type =
            basic ? KVL_TOK_ML_BASIC_STRING : KVL_TOK_ML_LITERAL_STRING;
      } else {
        st = scan_line_string(lex, &k, &dec, fault);
        token->type = basic ? KVL_TOK_BASIC_STRING : KVL_TOK_LITERAL_STRING;
      }
      if (st) return st;
      token->len = k - i;
      token->decoded = dec;
      lex->pos = k;
      return string_limit(lex, token, fault);
    }
    case S_WORD:
      if (value_context) return scan_value_run(lex, token, fault);
      return bare_key(lex, token, i, fault);
    case S_SIGN:
      if (value_context) return scan_value_run(lex, token, fault);
      return fail_at(lex, fault, KVL_UNEXPECTED_CHARACTER, i);
    case S_CONTROL:
      return fail_at(lex, fault, KVL_CONTROL_CHARACTER, i);
    default:
      return fail_at(lex, fault, KVL_UNEXPECTED_CHARACTER, i);
  }
}

kvl_status kvl_lex_key(kvl_lex* lex, kvl_token* token, kvl_fault* fault) {
  const uint8_t* d = lex->data;
  uint64_t i = kvl_skip_blanks(d, lex->size, lex->pos);
  if (i == lex->size || !(scan_tables.cls[d[i]] & C_BARE))
    return kvl_lex_next(lex, 0, token, fault);
  lex->pos = i;
  token->offset = i;
  token->line = lex->line;
  token->column = kvl_column_at(lex, i);
  return bare_key(lex, token, i, fault);
}
