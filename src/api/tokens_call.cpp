// The token listing routine: every token of a document as eight columns,
// with each decoded value written as text and a word on how R can hold it.
//
// Each row is written as the tokenizer cuts it, with no table of tokens in
// between. Value texts are composed in a stack buffer and turned into R
// strings one by one; the words that repeat (kind names, class words) are
// made once per call and shared by every row.
#include <climits>
#include <cmath>
#include <cstring>

#include "api/rapi.h"
#include "core/digits.h"
#include "float/float.h"
#include "tokens/tokens.h"

static const char* const token_columns[] = {
    "type", "offset", "len", "line", "column", "decoded", "value", "class"};
enum {
  COL_TYPE, COL_OFFSET, COL_LEN, COL_LINE, COL_COLUMN, COL_DECODED,
  COL_VALUE, COL_CLASS
};

enum {
  WORD_NONE, WORD_INTEGER, WORD_DOUBLE, WORD_BIGINT, WORD_NUL, WORD_OVERFLOW,
  WORD_TOO_LONG, WORD_COUNT
};
static const char* const class_words[WORD_COUNT] = {
    "", "integer", "double", "bigint", "nul", "overflow", "too_long"};

// ---------------------------------------------------------------------------
// Value texts
//
// Integers in plain decimal. Floats from the shared shortest-digit
// generator, laid out for reading rather than for TOML: no ".0" on integral
// values, plain digits up to 21 places before the point, down to five zeros
// after it, and an exponent beyond either.
// ---------------------------------------------------------------------------

static inline char* put_zeros(char* p, int count) {
  memset(p, '0', (size_t)count);
  return p + count;
}

// dst holds at least 32 bytes.
static int float_text(double v, char* dst) {
  if (std::isnan(v)) {
    memcpy(dst, "NaN", 3);
    return 3;
  }
  char* p = dst;
  if (std::signbit(v)) *p++ = '-';
  if (std::isinf(v)) {
    memcpy(p, "Inf", 3);
    return (int)(p + 3 - dst);
  }
  if (v == 0) {
    *p++ = '0';
    return (int)(p - dst);
  }
  char digits[20];
  int32_t e;
  const int n = kvl_shortest_digits(v, digits, &e);
  const int k = n + e;  // the decimal point's place after the first digit
  if (k >= n && k <= 21) {
    memcpy(p, digits, (size_t)n);
    p = put_zeros(p + n, k - n);
  } else if (k >= 1 && k <= 21) {
    memcpy(p, digits, (size_t)k);
    p[k] = '.';
    memcpy(p + k + 1, digits + k, (size_t)(n - k));
    p += n + 1;
  } else if (k >= -5 && k <= 0) {
    *p++ = '0';
    *p++ = '.';
    p = put_zeros(p, -k);
    memcpy(p, digits, (size_t)n);
    p += n;
  } else {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      memcpy(p, digits + 1, (size_t)(n - 1));
      p += n - 1;
    }
    *p++ = 'e';
    *p++ = k - 1 < 0 ? '-' : '+';
    p += kvl_int64_text(k - 1 < 0 ? 1 - k : k - 1, p);
  }
  return (int)(p - dst);
}

// The "value" and "class" cells of one row.
static void value_cells(const kvl_value* v, SEXP values, SEXP classes,
                        R_xlen_t row, SEXP words) {
  char buf[64];
  int len = -1;  // no text: NA, unless a string cell was set
  int word = WORD_NONE;
  SEXP cell = NA_STRING;
  switch (v->kind) {
    case KVL_TOK_BASIC_STRING:
    case KVL_TOK_LITERAL_STRING:
    case KVL_TOK_ML_BASIC_STRING:
    case KVL_TOK_ML_LITERAL_STRING:
      // A NUL cannot enter an R string, nor can more than INT_MAX bytes.
      if (v->has_nul) {
        word = WORD_NUL;
      } else if (v->str.len > (uint64_t)INT_MAX) {
        word = WORD_TOO_LONG;
      } else {
        cell = Rf_mkCharLenCE(v->str.len ? v->str.bytes : "", (int)v->str.len,
                              CE_UTF8);
      }
      break;
    case KVL_TOK_INTEGER:
      len = kvl_int64_text(v->int_value, buf);
      word = v->int_class == 0   ? WORD_INTEGER
             : v->int_class == 1 ? WORD_DOUBLE
                                 : WORD_BIGINT;
      break;
    case KVL_TOK_FLOAT:
      len = float_text(v->float_value, buf);
      if (v->overflow) word = WORD_OVERFLOW;
      break;
    case KVL_TOK_BOOL:
      len = v->bool_value ? 4 : 5;
      memcpy(buf, v->bool_value ? "true" : "false", (size_t)len);
      break;
    case KVL_TOK_DATETIME:
    case KVL_TOK_LOCAL_DATETIME:
    case KVL_TOK_LOCAL_DATE:
      len = format_datetime(&v->dt, buf);
      break;
    case KVL_TOK_LOCAL_TIME:
      // Drop the placeholder date 2000-01-01 and its "T".
      len = format_datetime(&v->dt, buf) - 11;
      memmove(buf, buf + 11, (size_t)len);
      break;
    default:
      break;
  }
  if (len >= 0) cell = Rf_mkCharLenCE(buf, len, CE_UTF8);
  SET_STRING_ELT(values, row, cell);
  // A new character vector holds empty strings, which most rows keep.
  if (word != WORD_NONE) SET_STRING_ELT(classes, row, STRING_ELT(words, word));
}

// The table being filled: the result list, its columns and the shared
// words, all held by the result or protected by the routine.
struct token_table {
  SEXP out;
  SEXP type_names;
  SEXP words;
  SEXP type_col;
  SEXP value_col;
  SEXP class_col;
  double* num[COL_DECODED + 1];
};

static void table_start(void* ctx, uint64_t count) {
  token_table* tt = (token_table*)ctx;
  const R_xlen_t n = (R_xlen_t)count;
  tt->value_col = Rf_allocVector(STRSXP, n);
  SET_VECTOR_ELT(tt->out, COL_VALUE, tt->value_col);
  tt->class_col = Rf_allocVector(STRSXP, n);
  SET_VECTOR_ELT(tt->out, COL_CLASS, tt->class_col);
  tt->type_col = Rf_allocVector(STRSXP, n);
  SET_VECTOR_ELT(tt->out, COL_TYPE, tt->type_col);
  for (int c = COL_OFFSET; c <= COL_DECODED; c++) {
    SEXP col = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(tt->out, c, col);
    tt->num[c] = REAL(col);
    // R has not touched the new vector's pages yet, so huge pages can
    // still back them (a large listing's columns are hundreds of MB).
    kvl_hint_huge_pages(tt->num[c], (size_t)n * sizeof(double));
  }
}

static void table_row(void* ctx, uint64_t row, const kvl_token* t,
                      const kvl_value* v) {
  token_table* tt = (token_table*)ctx;
  const R_xlen_t i = (R_xlen_t)row;
  SET_STRING_ELT(tt->type_col, i, STRING_ELT(tt->type_names, t->type));
  tt->num[COL_OFFSET][i] = (double)t->offset;
  tt->num[COL_LEN][i] = (double)t->len;
  tt->num[COL_LINE][i] = (double)t->line;
  tt->num[COL_COLUMN][i] = (double)t->column;
  tt->num[COL_DECODED][i] = (double)t->decoded;
  value_cells(v, tt->value_col, tt->class_col, i, tt->words);
}

extern "C" SEXP korvel_tokens(SEXP doc, SEXP version, SEXP max_size,
                              SEXP max_string) {
  kvl_opts opts;
  kvl_opts_from_r(&opts, version, max_size, R_NilValue, R_NilValue,
                  max_string);
  kvl_fault fault = {0, 0, 0, 0, nullptr, 0};
  token_table tt;
  tt.out = PROTECT(new_named_list(8, token_columns));
  tt.type_names = PROTECT(Rf_allocVector(STRSXP, KVL_TOK_LAST + 1));
  for (uint32_t k = 0; k <= KVL_TOK_LAST; k++)
    SET_STRING_ELT(tt.type_names, k, Rf_mkChar(kvl_tok_name(k)));
  tt.words = PROTECT(Rf_allocVector(STRSXP, WORD_COUNT));
  for (int k = 0; k < WORD_COUNT; k++)
    SET_STRING_ELT(tt.words, k, Rf_mkChar(class_words[k]));
  const kvl_token_sink sink = {&tt, table_start, table_row};
  if (kvl_tokenize(RAW(doc), (uint64_t)XLENGTH(doc), &opts, &sink, &fault) !=
      KVL_OK) {
    static const char* const names[] = {"fault"};
    SEXP out = PROTECT(new_named_list(1, names));
    SET_VECTOR_ELT(out, 0, kvl_fault_to_r(&fault));
    UNPROTECT(4);
    return out;
  }
  UNPROTECT(3);
  return tt.out;
}
