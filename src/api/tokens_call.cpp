// The token listing routine: every token of a document as eight columns,
// with each decoded value written as text and a word on how R can hold it.
//
// Each row is written as the tokenizer cuts it, with no table of tokens in
// between. The three character columns (kind names, value texts, class
// words) hold a byte per row and make their R strings when first read: an R
// string per value, which R must hash into its string cache and its
// collector trace, was most of a listing's cost where the parse makes a
// number, and a pointer per row to a shared word was a sixth of the memory
// a listing fills. A value's text is decoded again from the document.
#include <climits>
#include <cmath>
#include <cstring>

#include "api/rapi.h"
#include "core/digits.h"
#include "float/float.h"
#include "tokens/tokens.h"

// After the R headers, which it needs.
#include <R_ext/Altrep.h>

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

// The text of a decoded value that has one R can hold (value_word()).
static SEXP value_string(const kvl_value* v) {
  char buf[64];
  int len = -1;
  switch (v->kind) {
    case KVL_TOK_BASIC_STRING:
    case KVL_TOK_LITERAL_STRING:
    case KVL_TOK_ML_BASIC_STRING:
    case KVL_TOK_ML_LITERAL_STRING:
      return Rf_mkCharLenCE(v->str.len ? v->str.bytes : "", (int)v->str.len,
                            CE_UTF8);
    case KVL_TOK_INTEGER:
      len = kvl_int64_text(v->int_value, buf);
      break;
    case KVL_TOK_FLOAT:
      len = float_text(v->float_value, buf);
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
      return NA_STRING;
  }
  return Rf_mkCharLenCE(buf, len, CE_UTF8);
}

// The "class" word of a decoded value, and whether its text is one that R
// can hold (else its value cell is NA).
static int value_word(const kvl_value* v, bool* has_text) {
  *has_text = v->kind != 0;
  switch (v->kind) {
    case KVL_TOK_BASIC_STRING:
    case KVL_TOK_LITERAL_STRING:
    case KVL_TOK_ML_BASIC_STRING:
    case KVL_TOK_ML_LITERAL_STRING:
      // A NUL cannot enter an R string, nor can more than INT_MAX bytes.
      *has_text = !v->has_nul && v->str.len <= (uint64_t)INT_MAX;
      return v->has_nul ? WORD_NUL : *has_text ? WORD_NONE : WORD_TOO_LONG;
    case KVL_TOK_INTEGER:
      return v->int_class == 0   ? WORD_INTEGER
             : v->int_class == 1 ? WORD_DOUBLE
                                 : WORD_BIGINT;
    case KVL_TOK_FLOAT:
      return v->overflow ? WORD_OVERFLOW : WORD_NONE;
    default:
      return WORD_NONE;
  }
}

// ---------------------------------------------------------------------------
// Text columns made when first read
//
// The three character columns are each a byte per row and what it takes to
// turn a byte into the row's text: data1 is list(codes, texts, doc, offset,
// version). "type" and "class" index `texts`, the kind names and the class
// words. "value" has no `texts`: its byte is the kind of the value whose
// text the row shows (0 for NA), and the text is decoded again from the
// document (`doc`, its raw vector) when read: a row's token is cut anew at
// its `offset`, so its extent and decoded length come from the bytes
// themselves (the offset column is the caller's, and code that changes a
// vector in place against R's rules could have changed it; an offset that
// does not start a token of the row's kind gives NA). data2 is the whole
// character vector once something asked for it.
// ---------------------------------------------------------------------------

enum { TXT_CODES, TXT_TEXTS, TXT_DOC, TXT_OFFSET, TXT_VERSION, TXT_FIELDS };

static R_altrep_class_t text_column_class;

// The text of row i of a value column, decoded again from the document.
static SEXP value_text_at(SEXP data, uint8_t kind, R_xlen_t i) {
  SEXP doc = VECTOR_ELT(data, TXT_DOC);
  const uint64_t size = (uint64_t)XLENGTH(doc);
  const double at = REAL(VECTOR_ELT(data, TXT_OFFSET))[i];
  if (!(at >= 0 && at < (double)size)) return NA_STRING;
  kvl_lex lex;
  memset(&lex, 0, sizeof lex);
  lex.data = RAW(doc);
  lex.size = size;
  lex.pos = lex.line_start = lex.col_pos = (uint64_t)at;
  lex.line = lex.col = 1;
  lex.wide = size;  // columns are not wanted here
  lex.max_string = UINT64_MAX;
  lex.version = (uint32_t)INTEGER(VECTOR_ELT(data, TXT_VERSION))[0];
  // A decoded string's scratch is R_alloc'd; outside a .Call nothing would
  // hand it back before the top-level call ends.
  const void* vmax = vmaxget();
  kvl_token t;
  kvl_value v;
  kvl_fault fault;
  SEXP text = NA_STRING;
  if (kvl_lex_next(&lex, 1, &t, &fault) == KVL_OK && t.type == kind &&
      t.offset == (uint64_t)at && kvl_value_of(&lex, &t, &v, &fault) == KVL_OK) {
    bool has_text;
    value_word(&v, &has_text);
    if (has_text) text = value_string(&v);
  }
  vmaxset(vmax);
  return text;
}

static SEXP text_at(SEXP data, R_xlen_t i) {
  const uint8_t code = RAW(VECTOR_ELT(data, TXT_CODES))[i];
  SEXP texts = VECTOR_ELT(data, TXT_TEXTS);
  if (texts != R_NilValue) return STRING_ELT(texts, code);
  return code ? value_text_at(data, code, i) : NA_STRING;
}

static SEXP all_texts(SEXP x) {
  SEXP full = R_altrep_data2(x);
  if (full != R_NilValue) return full;
  SEXP data = R_altrep_data1(x);
  const R_xlen_t n = XLENGTH(VECTOR_ELT(data, TXT_CODES));
  full = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; i++) {
    if ((i & 0xFFFF) == 0) R_CheckUserInterrupt();
    SET_STRING_ELT(full, i, text_at(data, i));
  }
  R_set_altrep_data2(x, full);
  UNPROTECT(1);
  return full;
}

static R_xlen_t texts_length(SEXP x) {
  return XLENGTH(VECTOR_ELT(R_altrep_data1(x), TXT_CODES));
}

static SEXP texts_elt(SEXP x, R_xlen_t i) {
  SEXP full = R_altrep_data2(x);
  return full != R_NilValue ? STRING_ELT(full, i) : text_at(R_altrep_data1(x), i);
}

static void texts_set_elt(SEXP x, R_xlen_t i, SEXP v) {
  SET_STRING_ELT(all_texts(x), i, v);
}

// R reaches the texts in place through this pointer; writing through it
// is R's own business, as with any character vector.
static void* texts_dataptr(SEXP x, Rboolean) {
  return const_cast<void*>(DATAPTR_RO(all_texts(x)));
}

static const void* texts_dataptr_or_null(SEXP x) {
  SEXP full = R_altrep_data2(x);
  return full == R_NilValue ? nullptr : DATAPTR_RO(full);
}

static Rboolean texts_inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
  Rprintf(" token listing texts (%s)\n",
          R_altrep_data2(x) == R_NilValue ? "made when read" : "made");
  return TRUE;
}

void korvel_init_token_columns(DllInfo* dll) {
  text_column_class = R_make_altstring_class("token_texts", "korvel", dll);
  R_set_altrep_Length_method(text_column_class, texts_length);
  R_set_altrep_Inspect_method(text_column_class, texts_inspect);
  R_set_altvec_Dataptr_method(text_column_class, texts_dataptr);
  R_set_altvec_Dataptr_or_null_method(text_column_class, texts_dataptr_or_null);
  R_set_altstring_Elt_method(text_column_class, texts_elt);
  R_set_altstring_Set_elt_method(text_column_class, texts_set_elt);
}

// The table being filled: the result list and the byte codes of the three
// text columns, all held by the result.
struct token_table {
  SEXP out;
  SEXP doc;
  uint32_t version;
  SEXP type_names;
  SEXP words;
  uint8_t* codes[3];  // type, class, value
  double* num[COL_DECODED + 1];
};

// A text column of n rows over `texts` (NULL: the value column), stored at
// `col` of the result; returns its codes.
static uint8_t* text_column(token_table* tt, int col, R_xlen_t n, SEXP texts) {
  SEXP data = Rf_allocVector(VECSXP, TXT_FIELDS);
  SET_VECTOR_ELT(tt->out, col, data);  // held here until the column is made
  SEXP codes = Rf_allocVector(RAWSXP, n);
  SET_VECTOR_ELT(data, TXT_CODES, codes);
  SET_VECTOR_ELT(data, TXT_TEXTS, texts);
  if (texts == R_NilValue) {
    SET_VECTOR_ELT(data, TXT_DOC, tt->doc);
    SET_VECTOR_ELT(data, TXT_OFFSET, VECTOR_ELT(tt->out, COL_OFFSET));
    SET_VECTOR_ELT(data, TXT_VERSION, Rf_ScalarInteger((int)tt->version));
  }
  SET_VECTOR_ELT(tt->out, col, R_new_altrep(text_column_class, data, R_NilValue));
  return RAW(codes);
}

static void table_start(void* ctx, uint64_t count) {
  token_table* tt = (token_table*)ctx;
  const R_xlen_t n = (R_xlen_t)count;
  for (int c = COL_OFFSET; c <= COL_DECODED; c++) {
    SEXP col = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(tt->out, c, col);
    tt->num[c] = REAL(col);
    // R has not touched the new vector's pages yet, so huge pages can
    // still back them (a large listing's columns are hundreds of MB).
    kvl_hint_huge_pages(tt->num[c], (size_t)n * sizeof(double));
  }
  tt->codes[0] = text_column(tt, COL_TYPE, n, tt->type_names);
  tt->codes[1] = text_column(tt, COL_CLASS, n, tt->words);
  tt->codes[2] = text_column(tt, COL_VALUE, n, R_NilValue);
}

static void table_row(void* ctx, uint64_t row, const kvl_token* t,
                      const kvl_value* v) {
  token_table* tt = (token_table*)ctx;
  const R_xlen_t i = (R_xlen_t)row;
  tt->num[COL_OFFSET][i] = (double)t->offset;
  tt->num[COL_LEN][i] = (double)t->len;
  tt->num[COL_LINE][i] = (double)t->line;
  tt->num[COL_COLUMN][i] = (double)t->column;
  tt->num[COL_DECODED][i] = (double)t->decoded;
  bool has_text;
  tt->codes[0][i] = (uint8_t)t->type;
  tt->codes[1][i] = (uint8_t)value_word(v, &has_text);
  tt->codes[2][i] = has_text ? v->kind : 0;
}

extern "C" SEXP korvel_tokens(SEXP doc, SEXP version, SEXP max_size,
                              SEXP max_string) {
  kvl_opts opts;
  kvl_opts_from_r(&opts, version, max_size, R_NilValue, R_NilValue,
                  max_string);
  kvl_fault fault = {0, 0, 0, 0, nullptr, 0};
  token_table tt;
  tt.out = PROTECT(new_named_list(8, token_columns));
  tt.doc = doc;
  tt.version = opts.version;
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
