// Small routines of the editor's commonest path, a value set by a path of
// bare keys: the path split into its keys (and given to the reading routines
// as their list of steps), and a plain text spelled as a basic string. Each
// replaces some R steps that cost more than the native read of a small
// document.
#include <cstring>

#include "api/rapi.h"
#include "core/utf8.h"
#include "lex/bytes.h"

// The keys of `path`, one string of bare keys joined by single dots, as a
// character vector; NULL for any other path (which the R code reads as
// `select` reads it).
extern "C" SEXP korvel_bare_steps(SEXP path) {
  if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING)
    return R_NilValue;
  const uint8_t* p = (const uint8_t*)R_CHAR(STRING_ELT(path, 0));
  const R_xlen_t n = XLENGTH(STRING_ELT(path, 0));
  if (n == 0 || p[0] == '.' || p[n - 1] == '.') return R_NilValue;
  R_xlen_t keys = 1;
  for (R_xlen_t i = 0; i < n; i++) {
    if (p[i] == '.') {
      if (p[i + 1] == '.') return R_NilValue;
      keys++;
    } else if (!(scan_tables.cls[p[i]] & C_BARE)) {
      return R_NilValue;
    }
  }
  SEXP out = PROTECT(Rf_allocVector(STRSXP, keys));
  R_xlen_t from = 0, k = 0;
  for (R_xlen_t i = 0; i <= n; i++) {
    if (i < n && p[i] != '.') continue;
    SET_STRING_ELT(out, k++, Rf_mkCharLenCE((const char*)p + from, (int)(i - from), CE_UTF8));
    from = i + 1;
  }
  UNPROTECT(1);
  return out;
}

// `x` (one string) in double quotes when nothing in it needs an escape: no
// control character, quote or backslash, and valid UTF-8; NULL otherwise,
// and FALSE for a string of bytes, which R's own code takes as it is.
extern "C" SEXP korvel_plain_basic(SEXP x) {
  if (Rf_getCharCE(STRING_ELT(x, 0)) == CE_BYTES) return Rf_ScalarLogical(0);
  const char* text = Rf_translateCharUTF8(STRING_ELT(x, 0));
  const size_t n = std::strlen(text);
  const uint8_t* p = (const uint8_t*)text;
  for (size_t i = 0; i < n; i++)
    if (p[i] < 0x20 || p[i] == 0x7F || p[i] == '"' || p[i] == '\\') return R_NilValue;
  if (!kvl_utf8_valid(p, n)) return R_NilValue;
  char* quoted = R_alloc(n + 3, 1);
  quoted[0] = '"';
  std::memcpy(quoted + 1, text, n);
  quoted[n + 1] = '"';
  return Rf_ScalarString(Rf_mkCharLenCE(quoted, (int)(n + 2), CE_UTF8));
}

SEXP kvl_steps_list(SEXP steps) {
  if (TYPEOF(steps) != STRSXP) return steps;
  SEXP path = PROTECT(Rf_allocVector(VECSXP, XLENGTH(steps)));
  for (R_xlen_t j = 0; j < XLENGTH(steps); j++)
    SET_VECTOR_ELT(path, j, Rf_ScalarString(STRING_ELT(steps, j)));
  UNPROTECT(1);
  return path;
}
