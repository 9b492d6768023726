// Local date-times on the way out: the native half of R/write.R's
// conversion of "toml_local_datetime" vectors into the wall-clock text that
// the emitter writes as a TOML local date-time ("kvl_wallclock").
//
// Only R knows time zones, so R turns the seconds into text; what it must
// not do is walk the value, which costs more than the emit itself on a
// large document. One routine lists the marked vectors (and their zones)
// in a single pass, which is all that happens when there are none; R
// formats all their seconds in one vectorised call; the other routine
// returns a copy of the value with each marked vector replaced by its
// text. Only the lists on the way to a replaced vector are copied, and
// shallowly: everything else is shared with the caller's value, which is
// never changed.
#include <cstring>

#include "rapi.h"

static bool is_marked(SEXP x) {
  return (TYPEOF(x) == REALSXP || TYPEOF(x) == INTSXP) && OBJECT(x) &&
         Rf_inherits(x, "toml_local_datetime") && Rf_inherits(x, "POSIXct");
}

// The zone a vector's values are shown in: its "tzone" attribute, or ""
// (the session's zone) when it has none.
static SEXP zone_of(SEXP x, SEXP tzone_sym) {
  SEXP tz = Rf_getAttrib(x, tzone_sym);
  if (TYPEOF(tz) == STRSXP && XLENGTH(tz) >= 1 &&
      STRING_ELT(tz, 0) != R_NaString)
    return STRING_ELT(tz, 0);
  return R_BlankString;
}

// Counts the marked vectors in and below `x`, storing each in `vectors`
// and its zone in `zones` from position `n` on when they are not R NULL.
static R_xlen_t collect(SEXP x, SEXP vectors, SEXP zones, R_xlen_t n,
                        SEXP tzone_sym) {
  R_CheckStack();
  if (TYPEOF(x) == VECSXP) {
    R_xlen_t len = XLENGTH(x);
    for (R_xlen_t i = 0; i < len; i++)
      n = collect(VECTOR_ELT(x, i), vectors, zones, n, tzone_sym);
    return n;
  }
  if (is_marked(x)) {
    if (vectors != R_NilValue) {
      SET_VECTOR_ELT(vectors, n, x);
      SET_STRING_ELT(zones, n, zone_of(x, tzone_sym));
    }
    n++;
  }
  return n;
}

static const char* const found_names[] = {"vectors", "zones"};

extern "C" SEXP korvel_find_local_datetimes(SEXP value) {
  SEXP tzone_sym = Rf_install("tzone");
  R_xlen_t n = collect(value, R_NilValue, R_NilValue, 0, tzone_sym);
  SEXP out = PROTECT(new_named_list(2, found_names));
  SET_VECTOR_ELT(out, 0, Rf_allocVector(VECSXP, n));
  SET_VECTOR_ELT(out, 1, Rf_allocVector(STRSXP, n));
  if (n) collect(value, VECTOR_ELT(out, 0), VECTOR_ELT(out, 1), 0, tzone_sym);
  UNPROTECT(1);
  return out;
}

// R code passes the texts of exactly the vectors the other routine found;
// anything else is a fault of the package, not of the value being written.
static SEXP bad_texts() {
  Rf_error("internal error: bad arguments to korvel_put_wallclock");
  return R_NilValue;
}

// The replacement of one marked vector: its next `len` texts, of class
// "kvl_wallclock", behind "AsIs" when the vector had it (an array of one
// element stays an array).
static SEXP wallclock_vector(SEXP x, SEXP texts, R_xlen_t* pos) {
  R_xlen_t len = XLENGTH(x);
  if (len > XLENGTH(texts) - *pos) return bad_texts();
  SEXP out = PROTECT(Rf_allocVector(STRSXP, len));
  for (R_xlen_t i = 0; i < len; i++)
    SET_STRING_ELT(out, i, STRING_ELT(texts, *pos + i));
  *pos += len;
  const bool asis = Rf_inherits(x, "AsIs");
  SEXP cls = PROTECT(Rf_allocVector(STRSXP, asis ? 2 : 1));
  if (asis) SET_STRING_ELT(cls, 0, Rf_mkChar("AsIs"));
  SET_STRING_ELT(cls, asis ? 1 : 0, Rf_mkChar("kvl_wallclock"));
  Rf_setAttrib(out, R_ClassSymbol, cls);
  UNPROTECT(2);
  return out;
}

// `x` with its marked vectors replaced, in the order collect() met them;
// `x` itself when nothing below it is marked. Returned unprotected.
static SEXP replace(SEXP x, SEXP texts, R_xlen_t* pos) {
  R_CheckStack();
  if (is_marked(x)) return wallclock_vector(x, texts, pos);
  if (TYPEOF(x) != VECSXP) return x;
  PROTECT_INDEX at;
  SEXP out = x;
  PROTECT_WITH_INDEX(out, &at);
  R_xlen_t len = XLENGTH(x);
  for (R_xlen_t i = 0; i < len; i++) {
    SEXP e = VECTOR_ELT(x, i);
    SEXP r = PROTECT(replace(e, texts, pos));
    if (r != e) {
      if (out == x) REPROTECT(out = Rf_shallow_duplicate(x), at);
      SET_VECTOR_ELT(out, i, r);
    }
    UNPROTECT(1);
  }
  UNPROTECT(1);
  return out;
}

extern "C" SEXP korvel_put_wallclock(SEXP value, SEXP texts) {
  if (TYPEOF(texts) != STRSXP) return bad_texts();
  R_xlen_t pos = 0;
  SEXP out = PROTECT(replace(value, texts, &pos));
  if (pos != XLENGTH(texts)) return bad_texts();
  UNPROTECT(1);
  return out;
}
