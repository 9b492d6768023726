// Local date-times on the way out: the native half of R/write.R's
// conversion of "toml_local_datetime" vectors into the wall-clock text that
// the emitter writes as a TOML local date-time ("kvl_wallclock").
//
// Only R knows time zones, so R works out each value's shift from the
// instant to its wall-clock time in the vector's zone (none in UTC) and
// the texts are made here; what R must not do is walk the value, which costs more than the emit itself on a
// large document. One routine lists the marked vectors (and their zones)
// in a single pass, which is all that happens when there are none; R
// shifts all their seconds in one vectorised call per zone; the other routine
// returns a copy of the value with each marked vector replaced by its
// text. Only the lists on the way to a replaced vector are copied, and
// shallowly: everything else is shared with the caller's value, which is
// never changed.
#include <cmath>
#include <cstring>

#include "api/rapi.h"
#include "core/datetime.h"

static bool is_marked(SEXP x) {
  return (TYPEOF(x) == REALSXP || TYPEOF(x) == INTSXP) && Rf_isObject(x) &&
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

static const char* const found_names[] = {"vectors", "zones"};

extern "C" SEXP korvel_find_local_datetimes(SEXP value) {
  SEXP tzone_sym = Rf_install("tzone");
  SEXP out = PROTECT(new_named_list(2, found_names));
  SEXP vectors = kvl_marked_vectors(value, is_marked);
  SET_VECTOR_ELT(out, 0, vectors);
  R_xlen_t n = XLENGTH(vectors);
  SEXP zones = Rf_allocVector(STRSXP, n);
  SET_VECTOR_ELT(out, 1, zones);
  for (R_xlen_t i = 0; i < n; i++)
    SET_STRING_ELT(zones, i, zone_of(VECTOR_ELT(vectors, i), tzone_sym));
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

// `x` with its marked vectors replaced, in the order kvl_marked_vectors() lists them;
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

// ---------------------------------------------------------------------------
// Wall-clock text and seconds, for the R side's markers and the writer
// ---------------------------------------------------------------------------

// The canonical local date-time text of each value of `seconds` (R's
// seconds since 1970) moved by the whole seconds of `shifts` (R NULL: no
// shift): the date and time of day of the shifted whole second, and the
// fraction digits that read back as the value. NA stays NA; a value that is
// not finite or falls outside the years 0000 to 9999 gives "", which the
// writer refuses.
extern "C" SEXP korvel_wallclock_text(SEXP seconds, SEXP shifts) {
  if (TYPEOF(seconds) != REALSXP ||
      (shifts != R_NilValue &&
       (TYPEOF(shifts) != REALSXP || XLENGTH(shifts) != XLENGTH(seconds))))
    Rf_error("internal error: bad arguments to korvel_wallclock_text");
  const R_xlen_t n = XLENGTH(seconds);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  const double* v = REAL(seconds);
  const double* by = shifts == R_NilValue ? nullptr : REAL(shifts);
  for (R_xlen_t i = 0; i < n; i++) {
    if (ISNAN(v[i]) || (by && ISNAN(by[i]))) {
      SET_STRING_ELT(out, i, R_NaString);
      continue;
    }
    kvl_datetime dt;
    double whole;
    int32_t micros = 0;
    bool ok = std::isfinite(v[i]);
    if (ok) {
      kvl_split_seconds(v[i], &whole, &micros);
      ok = kvl_datetime_of_seconds(whole + (by ? by[i] : 0), &dt);
    }
    if (!ok) {
      SET_STRING_ELT(out, i, R_BlankString);
      continue;
    }
    dt.nanosecond = micros * 1000;
    char text[64];
    SET_STRING_ELT(out, i, Rf_mkCharLen(text, format_datetime(&dt, text)));
  }
  UNPROTECT(1);
  return out;
}

// The seconds of local date-time text as the reader reads them (wall-clock
// time in UTC): a date, "T", "t" or a space, HH:MM with optional seconds
// and fraction, no offset. NA stays NA; text of any other form gives NaN.
extern "C" SEXP korvel_wallclock_parse(SEXP text) {
  if (TYPEOF(text) != STRSXP)
    Rf_error("internal error: bad arguments to korvel_wallclock_parse");
  const R_xlen_t n = XLENGTH(text);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  double* v = REAL(out);
  for (R_xlen_t i = 0; i < n; i++) {
    SEXP s = STRING_ELT(text, i);
    if (s == R_NaString) {
      v[i] = NA_REAL;
      continue;
    }
    const uint8_t* b = (const uint8_t*)R_CHAR(s);
    const uint8_t* end = b + LENGTH(s);
    const uint8_t* next = nullptr;
    kvl_datetime dt;
    if (kvl_parse_datetime(b, end, &dt, &next) && next == end && dt.has_time &&
        !dt.has_offset)
      v[i] = kvl_datetime_seconds(&dt);
    else
      v[i] = R_NaN;
  }
  UNPROTECT(1);
  return out;
}
