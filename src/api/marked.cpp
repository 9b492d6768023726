// The one walk that finds marked vectors in a value: the local date-times
// that parse_toml(local_tz = ) moves into a zone and those that the writer
// turns into wall-clock text.
#include "api/rapi.h"

// Counts the vectors in and below `x` that `marked` accepts and, when
// `out` is a list, stores them from position `n` on. Recurses once per
// level of lists and asks R's stack guard at each.
static R_xlen_t collect(SEXP x, bool (*marked)(SEXP), SEXP out, R_xlen_t n) {
  R_CheckStack();
  if (TYPEOF(x) == VECSXP) {
    R_xlen_t len = XLENGTH(x);
    for (R_xlen_t i = 0; i < len; i++)
      n = collect(VECTOR_ELT(x, i), marked, out, n);
    return n;
  }
  if (marked(x)) {
    if (out != R_NilValue) SET_VECTOR_ELT(out, n, x);
    n++;
  }
  return n;
}

SEXP kvl_marked_vectors(SEXP x, bool (*marked)(SEXP)) {
  R_xlen_t n = collect(x, marked, R_NilValue, 0);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
  if (n) collect(x, marked, out, 0);
  UNPROTECT(1);
  return out;
}
