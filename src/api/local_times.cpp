// Local date-times in the session's time zone: the native half of the
// fix-up in R/local-time.R.
//
// The builder cannot know the session's time zone, so it returns a local
// date-time as its wall-clock seconds read as UTC, marked with the time zone
// "<local>", and R converts those. Finding them by walking or rebuilding a
// large result in R costs more than the whole parse, so one routine lists
// the marked vectors in a single native pass, R converts all their seconds
// in one vectorised call, and the other routine writes the converted
// seconds back. The vectors written are ones the parse routine has just
// made and no R value but its result refers to, so changing them in place
// changes nothing else.
#include <cstring>

#include "rapi.h"

static bool is_local_datetime(SEXP x, SEXP tzone_sym) {
  if (TYPEOF(x) != REALSXP || !OBJECT(x)) return false;
  SEXP tz = Rf_getAttrib(x, tzone_sym);
  if (TYPEOF(tz) != STRSXP || XLENGTH(tz) != 1) return false;
  if (std::strcmp(CHAR(STRING_ELT(tz, 0)), "<local>") != 0) return false;
  return Rf_inherits(x, "POSIXct");
}

// Counts the marked vectors in and below `x` and, when `out` is a list,
// stores them from position `n` on. Recurses once per level of lists and
// asks R's stack guard at each.
static R_xlen_t collect(SEXP x, SEXP out, R_xlen_t n, SEXP tzone_sym) {
  R_CheckStack();
  if (TYPEOF(x) == VECSXP) {
    R_xlen_t len = XLENGTH(x);
    for (R_xlen_t i = 0; i < len; i++)
      n = collect(VECTOR_ELT(x, i), out, n, tzone_sym);
    return n;
  }
  if (is_local_datetime(x, tzone_sym)) {
    if (out != R_NilValue) SET_VECTOR_ELT(out, n, x);
    n++;
  }
  return n;
}

extern "C" SEXP korvel_local_times(SEXP value) {
  SEXP tzone_sym = Rf_install("tzone");
  R_xlen_t n = collect(value, R_NilValue, 0, tzone_sym);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
  collect(value, out, 0, tzone_sym);
  UNPROTECT(1);
  return out;
}

// True when `seconds` holds exactly one double for each element of the
// double vectors listed in `vectors`.
static bool seconds_fit(SEXP vectors, SEXP seconds) {
  if (TYPEOF(vectors) != VECSXP || TYPEOF(seconds) != REALSXP) return false;
  R_xlen_t total = 0;
  for (R_xlen_t i = 0; i < XLENGTH(vectors); i++) {
    SEXP v = VECTOR_ELT(vectors, i);
    if (TYPEOF(v) != REALSXP) return false;
    total += XLENGTH(v);
  }
  return total == XLENGTH(seconds);
}

extern "C" SEXP korvel_set_local_times(SEXP vectors, SEXP seconds) {
  if (!seconds_fit(vectors, seconds))
    Rf_error("internal error: bad arguments to korvel_set_local_times");
  SEXP tzone_sym = Rf_install("tzone");
  SEXP session_zone = PROTECT(Rf_mkString(""));
  const double* s = REAL(seconds);
  for (R_xlen_t i = 0; i < XLENGTH(vectors); i++) {
    SEXP v = VECTOR_ELT(vectors, i);
    R_xlen_t len = XLENGTH(v);
    if (len) std::memcpy(REAL(v), s, (size_t)len * sizeof(double));
    s += len;
    Rf_setAttrib(v, tzone_sym, session_zone);
  }
  UNPROTECT(1);
  return R_NilValue;
}
