// The parse routine: parse, optionally select, build, optionally list
// positions, and pack the outcome into one list of three possible shapes
// (a parse fault; a path that cannot be followed; a build, with its value or
// its fault). Nothing here raises an R error of its own.
//
// korvel_parse_marked is the same request for the R API, with one more
// argument of flags: the marker classes the builder puts on values whose
// TOML type an R value cannot show by itself (KVL_MARK_* in build.h), so
// that a value read and written back keeps that type, and KVL_BUILD_FRAMES,
// which builds arrays of tables as data frames. korvel_parse does neither.
#include <cstring>

#include "../build/build.h"
#include "../parse/parse.h"
#include "rapi.h"

static const char* const parse_result_names[] = {"value", "fault", "has_local",
                                                 "positions", "missing"};

enum { RES_VALUE = 0, RES_FAULT, RES_HAS_LOCAL, RES_POSITIONS, RES_MISSING };

static SEXP parse_request(SEXP doc, SEXP version, SEXP max_size,
                          SEXP max_depth, SEXP max_items, SEXP max_string,
                          SEXP simplify, SEXP bigint_mode, SEXP dates_as_text,
                          SEXP time_mode, SEXP want_positions, SEXP path,
                          int32_t flags) {
  kvl_opts opts;
  kvl_opts_from_r(&opts, version, max_size, max_depth, max_items, max_string);
  SEXP result = PROTECT(new_named_list(5, parse_result_names));

  kvl_doc parsed;
  kvl_fault fault;
  std::memset(&parsed, 0, sizeof parsed);
  std::memset(&fault, 0, sizeof fault);
  kvl_status st = kvl_parse(RAW(doc), (uint64_t)XLENGTH(doc), &opts, &parsed,
                            &fault);
  if (st) {
    SET_VECTOR_ELT(result, RES_FAULT, kvl_fault_to_r(&fault));
    UNPROTECT(1);
    return result;
  }

  kvl_build_opts bo;
  std::memset(&bo, 0, sizeof bo);
  bo.doc = &parsed;
  bo.simplify = Rf_asLogical(simplify) == 1 ? 1 : 0;
  bo.bigint_mode = Rf_asInteger(bigint_mode);
  bo.dates_as_text = Rf_asInteger(dates_as_text);
  bo.time_mode = Rf_asInteger(time_mode);
  bo.marks = flags & (KVL_MARK_FLOATS | KVL_MARK_LOCAL);
  bo.frames = (flags & KVL_BUILD_FRAMES) != 0;
  bo.max_cells = opts.max_items;

  if (!Rf_isNull(path)) {
    int64_t missing = 0;
    uint32_t node = kvl_select(&parsed, path, &missing);
    if (node == KVL_NO_NODE) {
      SET_VECTOR_ELT(result, RES_MISSING, Rf_ScalarInteger((int)(missing + 1)));
      UNPROTECT(1);
      return result;
    }
    bo.root = node;
  }

  SET_VECTOR_ELT(result, RES_VALUE, kvl_build(&bo));
  if (bo.fault.status)
    SET_VECTOR_ELT(result, RES_FAULT, kvl_fault_to_r(&bo.fault));
  SET_VECTOR_ELT(result, RES_HAS_LOCAL, Rf_ScalarLogical(bo.has_local ? 1 : 0));
  if (!bo.fault.status && Rf_asLogical(want_positions) == 1)
    SET_VECTOR_ELT(result, RES_POSITIONS, kvl_positions(&parsed, bo.root));
  UNPROTECT(1);
  return result;
}

extern "C" SEXP korvel_parse(SEXP doc, SEXP version, SEXP max_size,
                             SEXP max_depth, SEXP max_items, SEXP max_string,
                             SEXP simplify, SEXP bigint_mode,
                             SEXP dates_as_text, SEXP time_mode,
                             SEXP want_positions, SEXP path) {
  return parse_request(doc, version, max_size, max_depth, max_items,
                       max_string, simplify, bigint_mode, dates_as_text,
                       time_mode, want_positions, path, 0);
}

extern "C" SEXP korvel_parse_marked(SEXP doc, SEXP version, SEXP max_size,
                                    SEXP max_depth, SEXP max_items,
                                    SEXP max_string, SEXP simplify,
                                    SEXP bigint_mode, SEXP dates_as_text,
                                    SEXP time_mode, SEXP want_positions,
                                    SEXP path, SEXP flags) {
  int32_t f = Rf_asInteger(flags);
  if (f == NA_INTEGER) f = 0;
  return parse_request(doc, version, max_size, max_depth, max_items,
                       max_string, simplify, bigint_mode, dates_as_text,
                       time_mode, want_positions, path, f);
}
