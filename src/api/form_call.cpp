// The form routine, for the editor: parses a document and returns the form
// table of its nodes, all of them or those that `paths` name (form/), or
// the fault list of the first fault, as the parse routine reports one.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "api/rapi.h"
#include "api/read_opts.h"
#include "core/alloc.h"
#include "build/build.h"
#include "form/form.h"
#include "parse/parse.h"

static const char* const form_result_names[] = {"form", "fault"};

extern "C" SEXP korvel_form(SEXP doc, SEXP version, SEXP max_size,
                            SEXP max_depth, SEXP max_items, SEXP max_string,
                            SEXP paths, SEXP whole) {
  kvl_opts opts;
  kvl_opts_from_r(&opts, version, max_size, max_depth, max_items, max_string);
  SEXP result = PROTECT(new_named_list(2, form_result_names));
  const uint8_t* bytes = RAW(doc);
  uint64_t len = (uint64_t)XLENGTH(doc);
  kvl_doc parsed;
  kvl_fault fault;
  std::memset(&parsed, 0, sizeof parsed);
  std::memset(&fault, 0, sizeof fault);
  if (kvl_parse(bytes, len, &opts, &parsed, &fault)) {
    SET_VECTOR_ELT(result, 1, kvl_fault_to_r(&fault));
  } else {
    SET_VECTOR_ELT(result, 0, kvl_form(&parsed, &opts, paths, whole));
  }
  UNPROTECT(1);
  return result;
}

// Replaces the byte ranges [starts[i], ends[i]) of `doc`, which come in
// order and do not overlap, by the UTF-8 bytes of texts[i]: one new raw
// vector, copied in pieces, however large the document.
extern "C" SEXP korvel_splice(SEXP doc, SEXP starts, SEXP ends, SEXP texts) {
  R_xlen_t n = XLENGTH(starts);
  const uint8_t* in = RAW(doc);
  uint64_t size = (uint64_t)XLENGTH(doc);
  uint64_t total = size;
  for (R_xlen_t i = 0; i < n; i++)
    total += (uint64_t)XLENGTH(STRING_ELT(texts, i)) -
             (uint64_t)(REAL(ends)[i] - REAL(starts)[i]);
  SEXP out = PROTECT(Rf_allocVector(RAWSXP, (R_xlen_t)total));
  uint8_t* o = RAW(out);
  uint64_t at = 0;
  for (R_xlen_t i = 0; i < n; i++) {
    uint64_t s = (uint64_t)REAL(starts)[i], e = (uint64_t)REAL(ends)[i];
    std::memcpy(o, in + at, (size_t)(s - at));
    o += s - at;
    SEXP t = STRING_ELT(texts, i);
    std::memcpy(o, R_CHAR(t), (size_t)XLENGTH(t));
    o += XLENGTH(t);
    at = e;
  }
  std::memcpy(o, in + at, (size_t)(size - at));
  UNPROTECT(1);
  return out;
}

// The one single value in which `now` differs from `old`, two values that
// are lists down to it: at each level both lists have identical attributes
// and the same length, and exactly one element differs as identical() sees
// it (elements a copy in R left alone are the same object and compare at
// once). Returns list(steps, index, leaf): the keys of the way down (a
// character vector when every level is named, else a list of keys and
// positions), the positions, and the new value; NULL when the two differ
// anywhere else or nowhere, or where the old value is not a single value
// (an array, a table of rows) or the new one not an atomic vector.
static const char* const change_names[] = {"steps", "index", "leaf"};

// An atomic vector of one value, or a named one (a table of R's making).
static bool single_value(SEXP x) {
  if (!Rf_isVectorAtomic(x)) return false;
  if (!Rf_isNull(Rf_getAttrib(x, R_NamesSymbol))) return true;
  return XLENGTH(x) == 1 && !Rf_inherits(x, "AsIs");
}

static bool same_attribute(SEXP o, SEXP n, SEXP name) {
  return R_compute_identical(Rf_getAttrib(o, name), Rf_getAttrib(n, name), 16);
}

// Whether two lists carry identical attributes, through R's API alone: the
// three that R copies apart are compared one by one, every other one is
// carried over onto two empty lists and those are compared.
static bool same_attributes(SEXP o, SEXP n) {
  if (!same_attribute(o, n, R_NamesSymbol) || !same_attribute(o, n, R_DimSymbol) ||
      !same_attribute(o, n, R_DimNamesSymbol))
    return false;
  SEXP a = PROTECT(Rf_allocVector(VECSXP, 0));
  SEXP b = PROTECT(Rf_allocVector(VECSXP, 0));
  Rf_copyMostAttrib(o, a);
  Rf_copyMostAttrib(n, b);
  const bool same = R_compute_identical(a, b, 16);
  UNPROTECT(2);
  return same;
}

// The position of the one element in which two lists of the same length
// differ, when exactly one does.
static bool one_differing(SEXP o, SEXP n, R_xlen_t* at) {
  R_xlen_t found = -1;
  for (R_xlen_t i = 0; i < XLENGTH(o); i++) {
    SEXP a = VECTOR_ELT(o, i), b = VECTOR_ELT(n, i);
    if (kvl_same_exact(a, b)) continue;
    if (found >= 0) return false;
    found = i;
  }
  *at = found;
  return found >= 0;
}

extern "C" SEXP korvel_one_change(SEXP old, SEXP now) {
  // The way down, noted as it is checked: the element taken at each level.
  kvl_grow<R_xlen_t> way = {nullptr, 0, 0};
  bool named = true;
  SEXP o = old, n = now;
  while (TYPEOF(o) == VECSXP && !Rf_inherits(o, "data.frame")) {
    R_xlen_t i;
    if (TYPEOF(n) != VECSXP || XLENGTH(o) != XLENGTH(n) || !same_attributes(o, n) ||
        !one_differing(o, n, &i))
      return R_NilValue;
    if (Rf_isNull(Rf_getAttrib(o, R_NamesSymbol))) named = false;
    *kvl_grow_push(&way) = i;
    o = VECTOR_ELT(o, i);
    n = VECTOR_ELT(n, i);
  }
  const R_xlen_t depth = (R_xlen_t)way.len;
  if (depth == 0 || !single_value(o) || !Rf_isVectorAtomic(n)) return R_NilValue;
  SEXP result = PROTECT(new_named_list(3, change_names));
  SEXP index = Rf_allocVector(INTSXP, depth);
  SET_VECTOR_ELT(result, 1, index);
  SEXP steps = Rf_allocVector(named ? STRSXP : VECSXP, depth);
  SET_VECTOR_ELT(result, 0, steps);
  SET_VECTOR_ELT(result, 2, n);
  o = old;
  for (R_xlen_t d = 0; d < depth; d++) {
    const R_xlen_t i = way.data[d];
    INTEGER(index)[d] = (int)(i + 1);
    SEXP keys = Rf_getAttrib(o, R_NamesSymbol);
    if (named) {
      SET_STRING_ELT(steps, d, STRING_ELT(keys, i));
    } else {
      SET_VECTOR_ELT(steps, d, Rf_isNull(keys) ? Rf_ScalarInteger((int)(i + 1))
                                               : Rf_ScalarString(STRING_ELT(keys, i)));
    }
    o = VECTOR_ELT(o, i);
  }
  UNPROTECT(1);
  return result;
}

// Two strings of any marked encoding with the same UTF-8 text.
static bool same_text(SEXP a, SEXP b) {
  return std::strcmp(Rf_translateCharUTF8(a), Rf_translateCharUTF8(b)) == 0;
}

// The spelling facts of the single value that `steps` lead to, for an edit
// that replaces its token by the text of `leaf`: the parse's form table of
// the path's rows (of all below an inline table among them, whose dotted
// keys the path's rows alone do not show), and in it the value's row, found
// as the path walks down: below an ancestor only the next node is a row,
// below the value's container the value alone or every element, of which a
// position step takes its own. Where the text of `leaf` is one that no
// spelling changes (the commonest edits: a switch, a plain integer where a
// plain decimal one stood, a text with nothing to escape where a basic
// string stood), the edit is made and read back in the same call, as
// korvel_splice_read() makes it. Returns list(form, fault, bytes, read):
// form the row's columns (vstart, vend, lend, token, base, group, exponent,
// zone, crlf), NULL where the path reaches no single value; bytes and read
// NULL where the edit is left to R.
static const char* const value_at_result_names[] = {"form", "fault", "bytes", "read"};
static const char* const value_at_names[] = {"vstart", "vend", "lend", "token", "base",
                                             "group", "exponent", "zone", "crlf"};
static const int value_at_columns[] = {KVL_FORM_VSTART, KVL_FORM_VEND, KVL_FORM_LEND,
                                       KVL_FORM_TOKEN, KVL_FORM_BASE, KVL_FORM_GROUP,
                                       KVL_FORM_EXPONENT, KVL_FORM_ZONE, KVL_FORM_CRLF};

static bool is_word(SEXP s, const char* word) {
  return s != NA_STRING && std::strcmp(R_CHAR(s), word) == 0;
}

static bool has_inline_table(SEXP form) {
  SEXP kind = VECTOR_ELT(form, KVL_FORM_KIND), origin = VECTOR_ELT(form, KVL_FORM_ORIGIN);
  for (R_xlen_t r = 0; r < XLENGTH(kind); r++)
    if (is_word(STRING_ELT(kind, r), kvl_form_kind_names[KVL_NODE_TABLE]) &&
        is_word(STRING_ELT(origin, r), kvl_form_origin_names[KVL_ORIGIN_INLINE]))
      return true;
  return false;
}

// The row (from 0) that `steps` reach in a form table of a path's rows, or
// -1: a key step takes the child with that key; a position step the only
// child row, or at the last step the child at that position.
static R_xlen_t path_row(SEXP form, SEXP steps) {
  const int* id = INTEGER(VECTOR_ELT(form, KVL_FORM_ID));
  const int* up = INTEGER(VECTOR_ELT(form, KVL_FORM_PARENT));
  SEXP key = VECTOR_ELT(form, KVL_FORM_KEY);
  const R_xlen_t rows = XLENGTH(key), last = XLENGTH(steps) - 1;
  R_xlen_t r = 0;
  for (R_xlen_t j = 0; j <= last; j++) {
    SEXP name = R_NilValue;
    double at = 0;
    if (TYPEOF(steps) == STRSXP) {
      name = STRING_ELT(steps, j);
    } else {
      SEXP s = VECTOR_ELT(steps, j);
      if (TYPEOF(s) == STRSXP && XLENGTH(s) == 1) name = STRING_ELT(s, 0);
      else if (Rf_isNumeric(s) && XLENGTH(s) == 1) at = Rf_asReal(s);
      else return -1;
    }
    // Children follow their parent, so the search starts below it.
    R_xlen_t found = -1, count = 0, only = -1, nth = -1;
    for (R_xlen_t k = r + 1; k < rows; k++) {
      if (up[k] != id[r]) continue;
      if (name != R_NilValue) {
        SEXP kk = STRING_ELT(key, k);
        if (kk != NA_STRING && (kk == name || same_text(kk, name))) {
          found = k;
          break;
        }
        continue;
      }
      count++;
      only = k;
      if (at >= 1 && (double)count == std::floor(at)) nth = k;
    }
    if (name == R_NilValue) found = count == 1 ? only : j == last ? nth : -1;
    if (found < 0) return -1;
    r = found;
  }
  return r;
}

// The text of `leaf` in the place of a value of that token kind, base and
// grouping, where no spelling changes it; NULL elsewhere (R renders it).
static SEXP plain_text(SEXP leaf, SEXP token, int base, int group) {
  if (ATTRIB(leaf) != R_NilValue || XLENGTH(leaf) != 1) return R_NilValue;
  char digits[16];
  switch (TYPEOF(leaf)) {
    case LGLSXP:
      if (LOGICAL(leaf)[0] == NA_LOGICAL) return R_NilValue;
      return Rf_mkString(LOGICAL(leaf)[0] ? "true" : "false");
    case INTSXP:
      if (INTEGER(leaf)[0] == NA_INTEGER || base != 10 || group != 0) return R_NilValue;
      std::snprintf(digits, sizeof digits, "%d", INTEGER(leaf)[0]);
      return Rf_mkString(digits);
    case STRSXP: {
      if (STRING_ELT(leaf, 0) == NA_STRING ||
          !is_word(token, kvl_tok_name(KVL_TOK_BASIC_STRING)))
        return R_NilValue;
      SEXP quoted = korvel_plain_basic(leaf);
      return TYPEOF(quoted) == STRSXP ? quoted : R_NilValue;
    }
    default:
      return R_NilValue;
  }
}

extern "C" SEXP korvel_value_at(SEXP doc, SEXP options, SEXP steps, SEXP leaf) {
  kvl_read_opts req;
  kvl_read_opts_from_r(&req, options);
  SEXP result = PROTECT(new_named_list(4, value_at_result_names));
  kvl_doc parsed;
  kvl_fault fault;
  std::memset(&parsed, 0, sizeof parsed);
  std::memset(&fault, 0, sizeof fault);
  if (kvl_parse(RAW(doc), (uint64_t)XLENGTH(doc), &req.parse, &parsed, &fault)) {
    SET_VECTOR_ELT(result, 1, kvl_fault_to_r(&fault));
    UNPROTECT(1);
    return result;
  }
  // The form routine takes a list of paths, each a list of steps.
  SEXP path = PROTECT(kvl_steps_list(steps));
  SEXP paths = PROTECT(Rf_allocVector(VECSXP, 1));
  SET_VECTOR_ELT(paths, 0, path);
  SEXP whole = PROTECT(Rf_ScalarLogical(NA_LOGICAL));
  SEXP form = PROTECT(kvl_form(&parsed, &req.parse, paths, whole));
  if (has_inline_table(form)) {
    SEXP all = PROTECT(Rf_ScalarLogical(1));
    form = kvl_form(&parsed, &req.parse, paths, all);
    UNPROTECT(2);
    PROTECT(form);
  }
  const R_xlen_t r = path_row(form, steps);
  if (r >= 0 && is_word(STRING_ELT(VECTOR_ELT(form, KVL_FORM_KIND), r),
                        kvl_form_kind_names[KVL_NODE_VALUE])) {
    const int n = (int)(sizeof value_at_names / sizeof *value_at_names);
    SEXP row = new_named_list(n, value_at_names);
    SET_VECTOR_ELT(result, 0, row);
    for (int k = 0; k < n - 1; k++) {
      SEXP col = VECTOR_ELT(form, value_at_columns[k]);
      SEXP one = Rf_allocVector(TYPEOF(col), 1);
      SET_VECTOR_ELT(row, k, one);
      switch (TYPEOF(col)) {
        case REALSXP: REAL(one)[0] = REAL(col)[r]; break;
        case INTSXP: INTEGER(one)[0] = INTEGER(col)[r]; break;
        case LGLSXP: LOGICAL(one)[0] = LOGICAL(col)[r]; break;
        default: SET_STRING_ELT(one, 0, STRING_ELT(col, r)); break;
      }
    }
    SET_VECTOR_ELT(row, n - 1, VECTOR_ELT(form, KVL_FORM_CRLF));
    const double start = REAL(VECTOR_ELT(form, KVL_FORM_VSTART))[r];
    const double end = REAL(VECTOR_ELT(form, KVL_FORM_VEND))[r];
    SEXP text = ISNAN(start) || ISNAN(end) ? R_NilValue
      : plain_text(leaf, STRING_ELT(VECTOR_ELT(form, KVL_FORM_TOKEN), r),
                   INTEGER(VECTOR_ELT(form, KVL_FORM_BASE))[r],
                   INTEGER(VECTOR_ELT(form, KVL_FORM_GROUP))[r]);
    if (text != R_NilValue) {
      PROTECT(text);
      SEXP from = PROTECT(Rf_ScalarReal(start)), to = PROTECT(Rf_ScalarReal(end));
      SEXP bytes = korvel_splice(doc, from, to, text);
      SET_VECTOR_ELT(result, 2, bytes);
      req.path = path;
      SET_VECTOR_ELT(result, 3, kvl_read_counted(bytes, &req));
      UNPROTECT(3);
    }
  }
  UNPROTECT(5);
  return result;
}
