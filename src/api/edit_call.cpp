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

// The bytes of TOML text given as one string of valid UTF-8 (not marked
// Latin-1), or as raw bytes; NULL for anything else, which R converts.
extern "C" SEXP korvel_text_bytes(SEXP x) {
  if (TYPEOF(x) == RAWSXP) return x;
  if (TYPEOF(x) != STRSXP || XLENGTH(x) != 1) return R_NilValue;
  SEXP text = STRING_ELT(x, 0);
  if (text == NA_STRING || Rf_getCharCE(text) == CE_LATIN1) return R_NilValue;
  const uint8_t* p = (const uint8_t*)R_CHAR(text);
  const R_xlen_t n = XLENGTH(text);
  if (!kvl_utf8_valid(p, (uint64_t)n)) return R_NilValue;
  SEXP bytes = Rf_allocVector(RAWSXP, n);
  if (n) std::memcpy(RAW(bytes), p, (size_t)n);
  return bytes;
}

// A document object: list(bytes, label, opts, cache, page) of class
// "toml_document", its cache a new environment holding `value` and `count`
// where they are known (not NULL). One call, where R's list(), new.env(),
// assignments and class cost more than the edit of a small document.
static const char* const document_names[] = {"bytes", "label", "opts", "cache", "page"};

extern "C" SEXP korvel_document(SEXP bytes, SEXP label, SEXP opts, SEXP page, SEXP value,
                                SEXP count) {
  SEXP doc = PROTECT(new_named_list(5, document_names));
  SET_VECTOR_ELT(doc, 0, bytes);
  SET_VECTOR_ELT(doc, 1, label);
  SET_VECTOR_ELT(doc, 2, opts);
  SEXP cache = R_NewEnv(R_EmptyEnv, FALSE, 0);
  SET_VECTOR_ELT(doc, 3, cache);
  SET_VECTOR_ELT(doc, 4, page);
  if (!Rf_isNull(value)) Rf_defineVar(Rf_install("value"), value, cache);
  if (!Rf_isNull(count)) Rf_defineVar(Rf_install("count"), count, cache);
  Rf_classgets(doc, Rf_mkString("toml_document"));
  UNPROTECT(1);
  return doc;
}

// Whether `before` and `leaf` are plain single values of one type (no
// attributes, not NA; strings, integers, doubles or logicals): such values
// that are not the same bit for bit differ as TOML sees them.
extern "C" SEXP korvel_plain_pair(SEXP before, SEXP leaf) {
  const SEXPTYPE t = TYPEOF(leaf);
  bool plain = ATTRIB(before) == R_NilValue && ATTRIB(leaf) == R_NilValue &&
               (SEXPTYPE)TYPEOF(before) == t && XLENGTH(leaf) == 1 && XLENGTH(before) == 1;
  if (plain) {
    switch (t) {
      case STRSXP:
        plain = STRING_ELT(leaf, 0) != NA_STRING && STRING_ELT(before, 0) != NA_STRING;
        break;
      case INTSXP:
        plain = INTEGER(leaf)[0] != NA_INTEGER && INTEGER(before)[0] != NA_INTEGER;
        break;
      case LGLSXP:
        plain = LOGICAL(leaf)[0] != NA_LOGICAL && LOGICAL(before)[0] != NA_LOGICAL;
        break;
      case REALSXP:
        plain = !ISNAN(REAL(leaf)[0]) && !ISNAN(REAL(before)[0]);
        break;
      default:
        plain = false;
    }
  }
  return Rf_ScalarLogical(plain ? 1 : 0);
}
