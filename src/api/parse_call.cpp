// The parse routines: parse, optionally select, build, optionally list
// positions, and pack the outcome into one list of three possible shapes
// (a parse fault; a path that cannot be followed; a build, with its value or
// its fault). Nothing here raises an R error of its own.
//
// korvel_parse takes its options by position and builds unmarked values.
// korvel_read is the same request for the R API, its options in one named
// list (read_opts.h); it also puts marker classes on the values whose TOML
// type an R value cannot show by itself (KVL_MARK_* in build.h), so that a
// value read and written back keeps that type, and can build arrays of
// tables as data frames.
#include <cstring>

#include "api/read_opts.h"
#include "parse/parse.h"

static const char* const parse_result_names[] = {"value", "fault", "has_local", "positions",
                                                 "missing", "count"};

enum { RES_VALUE = 0, RES_FAULT, RES_HAS_LOCAL, RES_POSITIONS, RES_MISSING, RES_COUNT };

// What the R API's reads add to the parse result: the node count.
enum read_extras { EXTRA_NONE = 5, EXTRA_COUNT = 6 };

static SEXP parse_request(SEXP doc, kvl_read_opts* req, read_extras extras = EXTRA_NONE) {
  SEXP result = PROTECT(new_named_list(extras, parse_result_names));

  kvl_doc parsed;
  kvl_fault fault;
  std::memset(&parsed, 0, sizeof parsed);
  std::memset(&fault, 0, sizeof fault);
  kvl_status st = kvl_parse(RAW(doc), (uint64_t)XLENGTH(doc), &req->parse,
                            &parsed, &fault);
  if (st) {
    SET_VECTOR_ELT(result, RES_FAULT, kvl_fault_to_r(&fault));
    UNPROTECT(1);
    return result;
  }

  // The number of nodes: an edit that replaces one value's token and keeps
  // it tells the editor the rest of the document kept its shape.
  if (extras >= EXTRA_COUNT)
    SET_VECTOR_ELT(result, RES_COUNT, Rf_ScalarReal((double)parsed.count));
  kvl_build_opts* bo = &req->build;
  bo->doc = &parsed;
  bo->root = 0;
  if (!Rf_isNull(req->path)) {
    int64_t missing = 0;
    uint32_t node = kvl_select(&parsed, req->path, &missing);
    if (node == KVL_NO_NODE) {
      SET_VECTOR_ELT(result, RES_MISSING, Rf_ScalarInteger((int)(missing + 1)));
      UNPROTECT(1);
      return result;
    }
    bo->root = node;
  }

  kvl_build_out out;
  SET_VECTOR_ELT(result, RES_VALUE, kvl_build(bo, &out));
  if (out.fault.status)
    SET_VECTOR_ELT(result, RES_FAULT, kvl_fault_to_r(&out.fault));
  SET_VECTOR_ELT(result, RES_HAS_LOCAL, Rf_ScalarLogical(out.has_local ? 1 : 0));
  if (!out.fault.status && req->positions)
    SET_VECTOR_ELT(result, RES_POSITIONS, kvl_positions(&parsed, bo->root));
  UNPROTECT(1);
  return result;
}

extern "C" SEXP korvel_parse(SEXP doc, SEXP version, SEXP max_size,
                             SEXP max_depth, SEXP max_items, SEXP max_string,
                             SEXP simplify, SEXP bigint_mode,
                             SEXP dates_as_text, SEXP time_mode,
                             SEXP want_positions, SEXP path) {
  kvl_read_opts req;
  std::memset(&req, 0, sizeof req);
  kvl_opts_from_r(&req.parse, version, max_size, max_depth, max_items,
                  max_string);
  kvl_build_opts* bo = &req.build;
  bo->simplify = Rf_asLogical(simplify) == 1 ? 1 : 0;
  // 0 text, 2 refused, any other value (NA included) a double; only under
  // 1 does such a double meet the other numbers in a common class.
  int bigint = Rf_asInteger(bigint_mode);
  bo->bigint_mode = bigint == 0   ? KVL_BIGINT_STRING
                    : bigint == 1 ? KVL_BIGINT_DOUBLE
                    : bigint == 2 ? KVL_BIGINT_ERROR
                                  : KVL_BIGINT_DOUBLE_APART;
  bo->dates_as_text = Rf_asInteger(dates_as_text);
  bo->time_mode = Rf_asInteger(time_mode) == 1 ? KVL_TIMES_DIFFTIME
                                               : KVL_TIMES_TEXT;
  bo->max_cells = req.parse.max_items;
  req.positions = Rf_asLogical(want_positions) == 1;
  req.path = path;
  return parse_request(doc, &req);
}

extern "C" SEXP korvel_read(SEXP doc, SEXP options) {
  kvl_read_opts req;
  kvl_read_opts_from_r(&req, options);
  return parse_request(doc, &req, EXTRA_COUNT);
}

// An edit of one value's token, and the read that checks it, in one call:
// the bytes [start, end) of `doc` replaced by `text` (korvel_splice), and the
// result of korvel_read of the new bytes that selects `steps` (a character
// vector of keys or a list of steps). Returns list(bytes, read).
static const char* const splice_read_names[] = {"bytes", "read"};

SEXP kvl_read_counted(SEXP doc, kvl_read_opts* req) {
  return parse_request(doc, req, EXTRA_COUNT);
}

extern "C" SEXP korvel_splice_read(SEXP doc, SEXP start, SEXP end, SEXP text,
                                   SEXP options, SEXP steps) {
  kvl_read_opts req;
  kvl_read_opts_from_r(&req, options);
  SEXP result = PROTECT(new_named_list(2, splice_read_names));
  req.path = kvl_steps_list(steps);
  SET_VECTOR_ELT(result, 1, req.path);  // kept until the read's result replaces it
  SEXP bytes = korvel_splice(doc, start, end, text);
  SET_VECTOR_ELT(result, 0, bytes);
  SET_VECTOR_ELT(result, 1, kvl_read_counted(bytes, &req));
  UNPROTECT(1);
  return result;
}

// The check of a patch that only replaced single values: `doc` parsed once,
// and the value at each of `paths` (a list of paths, each a list of steps)
// built alone. Returns list(value, fault, has_local, missing, count): value
// a list of the built values, missing the position (from 1) of the first
// path that leads nowhere; value NULL on a fault or a missing path.
static const char* const paths_result_names[] = {"value", "fault", "has_local", "missing",
                                                 "count"};

extern "C" SEXP korvel_read_paths(SEXP doc, SEXP options, SEXP paths) {
  kvl_read_opts req;
  kvl_read_opts_from_r(&req, options);
  SEXP result = PROTECT(new_named_list(5, paths_result_names));
  kvl_doc parsed;
  kvl_fault fault;
  std::memset(&parsed, 0, sizeof parsed);
  std::memset(&fault, 0, sizeof fault);
  if (kvl_parse(RAW(doc), (uint64_t)XLENGTH(doc), &req.parse, &parsed, &fault)) {
    SET_VECTOR_ELT(result, 1, kvl_fault_to_r(&fault));
    UNPROTECT(1);
    return result;
  }
  SET_VECTOR_ELT(result, 4, Rf_ScalarReal((double)parsed.count));
  const R_xlen_t n = XLENGTH(paths);
  SEXP values = PROTECT(Rf_allocVector(VECSXP, n));
  kvl_build_opts* bo = &req.build;
  bo->doc = &parsed;
  bool local = false;
  kvl_select_memo memo = {KVL_NO_NODE, 0, KVL_NO_NODE};
  for (R_xlen_t k = 0; k < n; k++) {
    int64_t missing = 0;
    bo->root = kvl_select_from(&parsed, VECTOR_ELT(paths, k), &missing, &memo);
    if (bo->root == KVL_NO_NODE) {
      SET_VECTOR_ELT(result, 3, Rf_ScalarInteger((int)(k + 1)));
      UNPROTECT(2);
      return result;
    }
    kvl_build_out out;
    std::memset(&out, 0, sizeof out);
    SET_VECTOR_ELT(values, k, kvl_build(bo, &out));
    if (out.fault.status) {
      SET_VECTOR_ELT(result, 1, kvl_fault_to_r(&out.fault));
      UNPROTECT(2);
      return result;
    }
    local = local || out.has_local;
  }
  SET_VECTOR_ELT(result, 0, values);
  SET_VECTOR_ELT(result, 2, Rf_ScalarLogical(local ? 1 : 0));
  UNPROTECT(2);
  return result;
}

// A document's bytes as one string marked UTF-8, made once (rawToChar()
// and Encoding<- make two, and a large document pays for each).
extern "C" SEXP korvel_bytes_text(SEXP bytes) {
  return Rf_ScalarString(Rf_mkCharLenCE((const char*)RAW(bytes), (int)XLENGTH(bytes), CE_UTF8));
}
