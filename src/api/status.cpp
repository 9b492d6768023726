// Status names and descriptions, and faults, as R values.
#include "api/rapi.h"

// A position of 0 means "none" and becomes NA.
static SEXP position_to_r(uint64_t value, bool present) {
  // A double, since R's integers stop at 2^31 - 1; positions stay exact up to 2^53.
  return Rf_ScalarReal(present ? (double)value : R_NaReal);
}

// The returned list is unprotected, so the caller must protect it or store it before allocating
// again.
SEXP kvl_fault_to_r(const kvl_fault* fault) {
  static const char* const names[] = {"status", "line",  "column",
                                      "offset", "limit", "limit_value"};
  SEXP list = PROTECT(new_named_list(6, names));
  SET_VECTOR_ELT(list, 0, Rf_mkString(kvl_status_name((uint32_t)fault->status)));
  SET_VECTOR_ELT(list, 1, position_to_r(fault->line, fault->line != 0));
  SET_VECTOR_ELT(list, 2, position_to_r(fault->column, fault->column != 0));
  SET_VECTOR_ELT(list, 3, position_to_r(fault->offset, fault->line != 0));
  if (fault->limit) {
    SET_VECTOR_ELT(list, 4, Rf_mkString(fault->limit));
    double value = fault->limit_value == KVL_NO_LIMIT
                       ? R_PosInf
                       : (double)fault->limit_value;
    SET_VECTOR_ELT(list, 5, Rf_ScalarReal(value));
  } else {
    // Typed NAs keep the list at six elements whether or not a limit was hit.
    SET_VECTOR_ELT(list, 4, Rf_ScalarString(NA_STRING));
    SET_VECTOR_ELT(list, 5, Rf_ScalarReal(R_NaReal));
  }
  UNPROTECT(1);
  return list;
}

extern "C" SEXP korvel_status_names(void) {
  SEXP names = PROTECT(Rf_allocVector(STRSXP, KVL_STATUS_LAST));
  // Code 1 lands in slot 0, so in R's 1-based indexing element 3 is status 3.
  for (uint32_t code = 1; code <= KVL_STATUS_LAST; code++)
    SET_STRING_ELT(names, code - 1, Rf_mkChar(kvl_status_name(code)));
  UNPROTECT(1);
  return names;
}

// The description of every fault status, named by status, in code order.
extern "C" SEXP korvel_status_descriptions(void) {
  SEXP text = PROTECT(Rf_allocVector(STRSXP, KVL_STATUS_LAST));
  for (uint32_t code = 1; code <= KVL_STATUS_LAST; code++)
    SET_STRING_ELT(text, code - 1,
                   Rf_mkCharCE(kvl_status_description(code), CE_UTF8));
  // Both vectors store a code at code - 1, which keeps names and descriptions aligned.
  Rf_setAttrib(text, R_NamesSymbol, korvel_status_names());
  UNPROTECT(1);
  return text;
}
