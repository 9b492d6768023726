// The layout routine, an addition for the editor: parses a document and
// returns the layout table of its nodes, all of them or those that `paths`
// name (build/layout.cpp), or the fault list of the first fault, as the
// parse routine reports one.
#include <cstring>

#include "api/rapi.h"
#include "build/build.h"
#include "parse/parse.h"

static const char* const layout_result_names[] = {"layout", "fault"};

extern "C" SEXP korvel_layout(SEXP doc, SEXP version, SEXP max_size,
                              SEXP max_depth, SEXP max_items, SEXP max_string,
                              SEXP paths, SEXP whole) {
  kvl_opts opts;
  kvl_opts_from_r(&opts, version, max_size, max_depth, max_items, max_string);
  SEXP result = PROTECT(new_named_list(2, layout_result_names));
  const uint8_t* bytes = RAW(doc);
  uint64_t len = (uint64_t)XLENGTH(doc);
  kvl_doc parsed;
  kvl_fault fault;
  std::memset(&parsed, 0, sizeof parsed);
  std::memset(&fault, 0, sizeof fault);
  if (kvl_parse(bytes, len, &opts, &parsed, &fault)) {
    SET_VECTOR_ELT(result, 1, kvl_fault_to_r(&fault));
  } else {
    SET_VECTOR_ELT(result, 0, kvl_layout(&parsed, &opts, paths, whole));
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

// The position (from 1) of the one element in which two lists of the same
// length differ as identical() sees them; 0 when none does, -1 when more
// than one does or the two are not such lists. Elements a copy in R left alone are the same object and
// compare at once; the others are compared in full.
extern "C" SEXP korvel_one_differing(SEXP old, SEXP now) {
  if (TYPEOF(old) != VECSXP || TYPEOF(now) != VECSXP ||
      XLENGTH(old) != XLENGTH(now))
    return Rf_ScalarInteger(-1);
  R_xlen_t n = XLENGTH(old);
  int found = 0;
  for (R_xlen_t i = 0; i < n; i++) {
    SEXP a = VECTOR_ELT(old, i), b = VECTOR_ELT(now, i);
    if (a == b || R_compute_identical(a, b, 16)) continue;  // identical()'s defaults
    if (found) return Rf_ScalarInteger(-1);
    found = (int)(i + 1);
  }
  return Rf_ScalarInteger(found);
}
