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
#include <climits>
#include <cstring>

#include <R_ext/Utils.h>

#include "api/read_opts.h"
#include "core/alloc.h"
#include "lex/lex.h"
#include "parse/parse.h"

static const char* const parse_result_names[] = {"value", "fault", "has_local", "positions",
                                                 "missing", "count", "source"};
// korvel_read_paths() and korvel_read_texts().
static const char* const paths_result_names[] = {"value", "fault", "has_local", "missing",
                                                 "count"};

enum { RES_VALUE = 0, RES_FAULT, RES_HAS_LOCAL, RES_POSITIONS, RES_MISSING, RES_COUNT, RES_SOURCE };

// What the R API's reads add to the parse result: the node count, or the
// bytes of a document that R has not got (a file read here) when R needs
// them.
enum read_extras { EXTRA_NONE = 5, EXTRA_COUNT = 6, EXTRA_SOURCE = 7 };

// The document's bytes as an R vector, for a result that R reads them
// back for: a fault's source line, the level where a path stopped, the
// positions table.
static void keep_source(SEXP result, const uint8_t* data, uint64_t len) {
  SEXP bytes = Rf_allocVector(RAWSXP, (R_xlen_t)len);
  SET_VECTOR_ELT(result, RES_SOURCE, bytes);
  if (len) std::memcpy(RAW(bytes), data, (size_t)len);
}

static SEXP parse_request(const uint8_t* data, uint64_t len, kvl_read_opts* req,
                          read_extras extras = EXTRA_NONE) {
  SEXP result = PROTECT(new_named_list(extras, parse_result_names));

  kvl_doc parsed;
  kvl_fault fault;
  std::memset(&parsed, 0, sizeof parsed);
  std::memset(&fault, 0, sizeof fault);
  kvl_status st = kvl_parse(data, len, &req->parse, &parsed, &fault);
  if (st) {
    SET_VECTOR_ELT(result, RES_FAULT, kvl_fault_to_r(&fault));
    if (extras == EXTRA_SOURCE) keep_source(result, data, len);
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
  // The positions read the node data after the build; a selected part's
  // build never consumes the nodes before it, so nothing could be given back.
  bo->release = !req->positions && Rf_isNull(req->path);
  if (!Rf_isNull(req->path)) {
    int64_t missing = 0;
    uint32_t node = kvl_select(&parsed, req->path, &missing);
    if (node == KVL_NO_NODE) {
      SET_VECTOR_ELT(result, RES_MISSING, Rf_ScalarInteger((int)(missing + 1)));
      if (extras == EXTRA_SOURCE) keep_source(result, data, len);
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
  if (extras == EXTRA_SOURCE && (out.fault.status || req->positions))
    keep_source(result, data, len);
  UNPROTECT(1);
  return result;
}

static SEXP parse_vector(SEXP doc, kvl_read_opts* req, read_extras extras = EXTRA_NONE) {
  return parse_request(RAW(doc), (uint64_t)XLENGTH(doc), req, extras);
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
  return parse_vector(doc, &req);
}

extern "C" SEXP korvel_read(SEXP doc, SEXP options) {
  kvl_read_opts req;
  kvl_read_opts_from_r(&req, options);
  return parse_vector(doc, &req, EXTRA_COUNT);
}

// An edit of one value's token, and the read that checks it, in one call:
// the bytes [start, end) of `doc` replaced by `text` (korvel_splice), and the
// result of korvel_read of the new bytes that selects `steps` (a character
// vector of keys or a list of steps). Returns list(bytes, read).
static const char* const splice_read_names[] = {"bytes", "read"};

bool kvl_parse_into(SEXP doc, const kvl_read_opts* req, kvl_doc* parsed, SEXP result,
                    int slot, bool layout) {
  kvl_fault fault;
  std::memset(parsed, 0, sizeof *parsed);
  std::memset(&fault, 0, sizeof fault);
  const uint8_t* data = RAW(doc);
  const uint64_t len = (uint64_t)XLENGTH(doc);
  if (!(layout ? kvl_parse_layout(data, len, &req->parse, parsed, &fault)
               : kvl_parse(data, len, &req->parse, parsed, &fault)))
    return true;
  SET_VECTOR_ELT(result, slot, kvl_fault_to_r(&fault));
  return false;
}

SEXP kvl_read_counted(SEXP doc, kvl_read_opts* req) {
  return parse_vector(doc, req, EXTRA_COUNT);
}

// The rest of the document is its own bytes, which read as they did: in
// TOML a value token is cut the same wherever a value may stand, and what
// followed the old token (a blank, a comment, a line ending, a comma, a
// closer, the end) ends any value token. So where the new text is one value
// token, the document keeps its shape and every other value, and the new
// value reads as the text does alone, after a key: parsed so, with the
// document's version and limits, and built with its options.
static bool read_token_value(const uint8_t* text, uint64_t len, kvl_read_opts* req,
                             SEXP* value, bool* local) {
  static const char lead[] = "v = ";
  const uint64_t at = sizeof lead - 1;
  uint8_t* mini = (uint8_t*)kvl_alloc((size_t)(at + len), 1);
  std::memcpy(mini, lead, (size_t)at);
  std::memcpy(mini + at, text, (size_t)len);
  kvl_opts po = req->parse;
  po.max_size = KVL_NO_LIMIT;
  kvl_doc parsed;
  kvl_fault fault;
  std::memset(&parsed, 0, sizeof parsed);
  std::memset(&fault, 0, sizeof fault);
  if (kvl_parse(mini, at + len, &po, &parsed, &fault) || parsed.count != 2 ||
      parsed.nodes[1].kind != KVL_NODE_VALUE)
    return false;
  // One token, from the value's first byte to the text's end.
  kvl_lex lex;
  kvl_token token;
  if (kvl_lex_init(&lex, mini, at + len, &po, &fault)) return false;
  lex.pos = at;
  lex.line_start = lex.col_pos = at;
  if (kvl_lex_next(&lex, 1, &token, &fault) || token.offset != at || token.len != len)
    return false;
  kvl_build_opts bo = req->build;
  bo.doc = &parsed;
  bo.root = 1;
  bo.release = 0;
  kvl_build_out out;
  *value = kvl_build(&bo, &out);
  *local = out.has_local;
  return !out.fault.status;
}

static bool within_size(uint64_t size, const kvl_read_opts* req) {
  return req->parse.max_size == KVL_NO_LIMIT || size <= req->parse.max_size;
}

SEXP kvl_read_token(const uint8_t* text, uint64_t len, uint64_t size, uint64_t count,
                    kvl_read_opts* req) {
  if (!within_size(size, req)) return R_NilValue;
  SEXP result = PROTECT(new_named_list(EXTRA_COUNT, parse_result_names));
  SEXP value = R_NilValue;
  bool local = false;
  if (!read_token_value(text, len, req, &value, &local)) {
    UNPROTECT(1);
    return R_NilValue;
  }
  SET_VECTOR_ELT(result, RES_VALUE, value);
  SET_VECTOR_ELT(result, RES_COUNT, Rf_ScalarReal((double)count));
  SET_VECTOR_ELT(result, RES_HAS_LOCAL, Rf_ScalarLogical(local ? 1 : 0));
  UNPROTECT(1);
  return result;
}

// The check of a patch whose every change replaced the token of a single
// value by one of `texts` (the edited text now of `size` bytes), read from
// the texts alone as kvl_read_token() reads one: the result of
// korvel_read_paths() with the node count `count` kept, or NULL where any
// text is no single value token or the size passes max_size.
extern "C" SEXP korvel_read_texts(SEXP texts, SEXP size, SEXP count, SEXP options) {
  kvl_read_opts req;
  kvl_read_opts_from_r(&req, options);
  if (!within_size((uint64_t)Rf_asReal(size), &req)) return R_NilValue;
  const R_xlen_t n = XLENGTH(texts);
  SEXP result = PROTECT(new_named_list(5, paths_result_names));
  SEXP values = Rf_allocVector(VECSXP, n);
  SET_VECTOR_ELT(result, 0, values);
  bool local = false;
  for (R_xlen_t k = 0; k < n; k++) {
    SEXP t = STRING_ELT(texts, k), value = R_NilValue;
    bool one = false;
    if (t == NA_STRING ||
        !read_token_value((const uint8_t*)R_CHAR(t), (uint64_t)XLENGTH(t), &req, &value, &one)) {
      UNPROTECT(1);
      return R_NilValue;
    }
    SET_VECTOR_ELT(values, k, value);
    local = local || one;
  }
  SET_VECTOR_ELT(result, 2, Rf_ScalarLogical(local ? 1 : 0));
  SET_VECTOR_ELT(result, 4, Rf_ScalarReal(Rf_asReal(count)));
  UNPROTECT(1);
  return result;
}

// The value of the old token text[0, len) read alone, as kvl_read_token()
// reads a new one: the value at that place in a document of every default
// (R NULL where it cannot be told so, or holds a local date-time).
SEXP kvl_token_value(const uint8_t* text, uint64_t len, kvl_read_opts* req) {
  SEXP value = R_NilValue;
  bool local = false;
  if (!read_token_value(text, len, req, &value, &local) || local) return R_NilValue;
  return value;
}

// Whether an escape that may write NUL stands anywhere in the text (in a
// comment or a literal string too, which costs only a read in full).
static bool has_nul_escape(const uint8_t* data, uint64_t len) {
  const uint8_t* end = data + len;
  for (const uint8_t* p = data; p < end;) {
    p = (const uint8_t*)std::memchr(p, '\\', (size_t)(end - p));
    if (!p) return false;
    const uint64_t left = (uint64_t)(end - p);
    if ((left >= 6 && std::memcmp(p, "\\u0000", 6) == 0) ||
        (left >= 10 && std::memcmp(p, "\\U00000000", 10) == 0))
      return true;
    p++;
  }
  return false;
}

// A document opened without building its value (what a script that only
// edits never needs): the layout parse finds every fault a parse finds,
// and the faults of a build with every default are ruled out beforehand (a
// string or key holding NUL, a float past the double range, a string
// longer than R's). Returns the node count, or NULL where the document
// must be read whole, which reports what is wrong.
extern "C" SEXP korvel_open_layout(SEXP doc, SEXP options) {
  kvl_read_opts req;
  kvl_read_opts_from_r(&req, options);
  const uint8_t* data = RAW(doc);
  const uint64_t len = (uint64_t)XLENGTH(doc);
  if (len > (uint64_t)INT_MAX) return R_NilValue;
  if (has_nul_escape(data, len)) return R_NilValue;
  // Most documents: the quick check, which counts the nodes too.
  uint64_t count = 0;
  if (kvl_quick_open(data, len, &req.parse, &count)) return Rf_ScalarReal((double)count);
  kvl_doc parsed;
  kvl_fault fault;
  std::memset(&parsed, 0, sizeof parsed);
  std::memset(&fault, 0, sizeof fault);
  // (A key holds NUL only by an escape, which the scan above ruled out.)
  if (kvl_parse_layout(data, len, &req.parse, &parsed, &fault) || parsed.overflow)
    return R_NilValue;
  return Rf_ScalarReal((double)parsed.count);
}

extern "C" SEXP korvel_splice_read(SEXP doc, SEXP start, SEXP end, SEXP text,
                                   SEXP options, SEXP steps, SEXP count) {
  kvl_read_opts req;
  kvl_read_opts_from_r(&req, options);
  SEXP result = PROTECT(new_named_list(2, splice_read_names));
  req.path = kvl_steps_list(steps);
  SET_VECTOR_ELT(result, 1, req.path);  // kept until the read's result replaces it
  SEXP bytes = korvel_splice(doc, start, end, text);
  SET_VECTOR_ELT(result, 0, bytes);
  SEXP read = R_NilValue;
  if (!Rf_isNull(count)) {
    SEXP t = STRING_ELT(text, 0);
    read = kvl_read_token((const uint8_t*)R_CHAR(t), (uint64_t)XLENGTH(t),
                          (uint64_t)XLENGTH(bytes), (uint64_t)Rf_asReal(count), &req);
  }
  SET_VECTOR_ELT(result, 1, Rf_isNull(read) ? kvl_read_counted(bytes, &req) : read);
  UNPROTECT(1);
  return result;
}

// The check of a patch that only replaced single values: `doc` parsed once,
// and the value at each of `paths` (a list of paths, each a list of steps)
// built alone. Returns list(value, fault, has_local, missing, count): value
// a list of the built values, missing the position (from 1) of the first
// path that leads nowhere; value NULL on a fault or a missing path.
extern "C" SEXP korvel_read_paths(SEXP doc, SEXP options, SEXP paths) {
  kvl_read_opts req;
  kvl_read_opts_from_r(&req, options);
  SEXP result = PROTECT(new_named_list(5, paths_result_names));
  kvl_doc parsed;
  if (!kvl_parse_into(doc, &req, &parsed, result, 1)) {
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

// ---------------------------------------------------------------------------
// The fixed cost of a small read
//
// On a file of a kilobyte, reading it into an R vector and handing that to
// the read routine cost as much as the parse itself, most of it in R. So a
// file is read into transient memory here and parsed in the same call, and
// its bytes become an R vector only when R reads them again. Text given as
// one string is parsed from the string's own bytes.
// ---------------------------------------------------------------------------

// The value of a read with every default, or NULL for a fault: the caller
// reads a faulty document again by the full path, so no result list is
// made for the common case.
static SEXP read_value(const uint8_t* data, uint64_t len, kvl_read_opts* req) {
  kvl_doc parsed;
  kvl_fault fault;
  std::memset(&parsed, 0, sizeof parsed);
  std::memset(&fault, 0, sizeof fault);
  if (kvl_parse(data, len, &req->parse, &parsed, &fault)) return R_NilValue;
  req->build.doc = &parsed;
  req->build.root = 0;
  req->build.release = 1;
  kvl_build_out out;
  SEXP value = kvl_build(&req->build, &out);
  return out.fault.status ? R_NilValue : value;
}

extern "C" SEXP korvel_read_file(SEXP path, SEXP options) {
  if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING)
    return R_NilValue;
  kvl_read_opts req;
  kvl_read_opts_from_r(&req, options);
  const char* name = R_ExpandFileName(Rf_translateChar(STRING_ELT(path, 0)));
  int64_t size = 0;
  int state = kvl_file_size(name, &size);
  if (state) return Rf_ScalarInteger(state);
  unsigned char* data = (unsigned char*)kvl_alloc((size_t)size + 1, 1);
  kvl_hint_huge_pages(data, (size_t)size);
  state = kvl_file_read(name, data, size, true);
  if (state) return Rf_ScalarInteger(state);
  if (Rf_isNull(options)) {
    SEXP value = read_value(data, (uint64_t)size, &req);
    return Rf_isNull(value) ? Rf_ScalarInteger(KVL_FILE_FAULT) : value;
  }
  return parse_request(data, (uint64_t)size, &req, EXTRA_SOURCE);
}

extern "C" SEXP korvel_read_text(SEXP x) {
  const uint8_t* data;
  uint64_t len;
  if (TYPEOF(x) == RAWSXP) {
    data = RAW(x);
    len = (uint64_t)XLENGTH(x);
  } else if (TYPEOF(x) == STRSXP && XLENGTH(x) == 1 && STRING_ELT(x, 0) != NA_STRING &&
             Rf_getCharCE(STRING_ELT(x, 0)) != CE_LATIN1) {
    // Bytes that are not UTF-8 fault here, and parse_toml() then converts
    // what R can convert before it reads the text again.
    SEXP text = STRING_ELT(x, 0);
    data = (const uint8_t*)CHAR(text);
    len = (uint64_t)LENGTH(text);
  } else {
    return R_NilValue;
  }
  kvl_read_opts req;
  kvl_read_opts_from_r(&req, R_NilValue);
  return read_value(data, len, &req);
}
