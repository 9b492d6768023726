// Local date-times in a zone other than UTC: the native half of the
// conversion in R/local-time.R, asked for with parse_toml(local_tz = ).
//
// The builder holds every local date-time as its wall-clock time in UTC.
// Finding them by walking or rebuilding a large result in R costs more than
// the whole parse, so one routine lists the marked vectors in a single
// native pass, R works out each wall-clock time's shift to the instant in
// the zone in one vectorised call, and the other routine applies the shifts
// in place. The vectors changed are ones the parse routine has just made
// and no R value but its result refers to, so changing them in place
// changes nothing else.
#include <cmath>
#include <cstring>

#include "api/rapi.h"
#include "core/datetime.h"

static bool is_local_datetime(SEXP x) {
  return TYPEOF(x) == REALSXP && Rf_isObject(x) &&
         Rf_inherits(x, "toml_local_datetime");
}

extern "C" SEXP korvel_local_times(SEXP value) {
  return kvl_marked_vectors(value, is_local_datetime);
}

// True when `shifts` holds exactly one double for each element of the
// double vectors listed in `vectors`.
static bool shifts_fit(SEXP vectors, SEXP shifts) {
  if (TYPEOF(vectors) != VECSXP || TYPEOF(shifts) != REALSXP) return false;
  R_xlen_t total = 0;
  for (R_xlen_t i = 0; i < XLENGTH(vectors); i++) {
    SEXP v = VECTOR_ELT(vectors, i);
    if (TYPEOF(v) != REALSXP) return false;
    total += XLENGTH(v);
  }
  return total == XLENGTH(shifts);
}

// Each value's whole seconds move by its shift and its microseconds are
// added again by the reader's rule, so the fraction stays the one the
// document wrote; the vectors then show their values in `zone`.
extern "C" SEXP korvel_set_local_times(SEXP vectors, SEXP shifts, SEXP zone) {
  if (!shifts_fit(vectors, shifts) || TYPEOF(zone) != STRSXP ||
      XLENGTH(zone) != 1)
    Rf_error("internal error: bad arguments to korvel_set_local_times");
  SEXP tzone_sym = Rf_install("tzone");
  const double* by = REAL(shifts);
  for (R_xlen_t i = 0; i < XLENGTH(vectors); i++) {
    SEXP v = VECTOR_ELT(vectors, i);
    double* x = REAL(v);
    R_xlen_t len = XLENGTH(v);
    for (R_xlen_t j = 0; j < len; j++, by++) {
      if (!std::isfinite(x[j]) || !std::isfinite(*by)) continue;
      double whole;
      int32_t micros;
      kvl_split_seconds(x[j], &whole, &micros);
      x[j] = kvl_seconds_of((int64_t)(whole + *by), micros);
    }
    Rf_setAttrib(v, tzone_sym, zone);
  }
  return R_NilValue;
}
