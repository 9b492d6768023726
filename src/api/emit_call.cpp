// The emit routines: options in, one call to the document writer, and the
// text (or, for write_toml(), the bytes or the file) or the reason why none
// was written out, as one list. Nothing here raises an R error of its own.
#include <cstring>

#include "api/rapi.h"
#include "emit/emit.h"

static const char* const emit_result_names[] = {"text", "status", "detail",
                                                "path", "dropped", "file_error"};

enum { RES_TEXT = 0, RES_STATUS, RES_DETAIL, RES_PATH, RES_DROPPED, RES_FILE };

static SEXP text_or_na(const char* s) {
  return s ? Rf_mkString(s) : Rf_ScalarString(R_NaString);
}

static void emit_opts_from_r(kvl_emit_opts* opts, SEXP indent, SEXP inline_max,
                             SEXP width, SEXP drop_na, SEXP prefer_literal,
                             SEXP max_depth) {
  opts->indent = Rf_asInteger(indent);
  opts->inline_max = Rf_asInteger(inline_max);
  opts->width = Rf_asInteger(width);
  opts->drop_na = Rf_asLogical(drop_na) == 1 ? 1 : 0;
  opts->prefer_literal = Rf_asLogical(prefer_literal) == 1 ? 1 : 0;
  opts->max_depth = Rf_asInteger(max_depth);
}

// The result list; `out` is the document as R got it (a string element, a
// raw vector or R NULL), `fields` how many of the names to use.
static SEXP emit_result(const kvl_emit_result* res, SEXP out, int fields,
                        int file_error) {
  SEXP result = PROTECT(new_named_list(fields, emit_result_names));
  if (res->status == KVL_EMIT_OK && out != R_NilValue)
    SET_VECTOR_ELT(result, RES_TEXT,
                   TYPEOF(out) == CHARSXP ? Rf_ScalarString(out) : out);
  SET_VECTOR_ELT(result, RES_STATUS, Rf_mkString(kvl_emit_status_name(res->status)));
  SET_VECTOR_ELT(result, RES_DETAIL, text_or_na(res->detail));
  SET_VECTOR_ELT(result, RES_PATH, text_or_na(res->path));
  SET_VECTOR_ELT(result, RES_DROPPED, Rf_ScalarLogical(res->dropped ? 1 : 0));
  if (fields > RES_FILE)
    SET_VECTOR_ELT(result, RES_FILE,
                   text_or_na(file_error ? std::strerror(file_error) : nullptr));
  UNPROTECT(1);
  return result;
}

extern "C" SEXP korvel_emit(SEXP x, SEXP indent, SEXP inline_max, SEXP width,
                            SEXP drop_na, SEXP prefer_literal,
                            SEXP max_depth) {
  kvl_emit_opts opts;
  emit_opts_from_r(&opts, indent, inline_max, width, drop_na, prefer_literal,
                   max_depth);
  kvl_emit_result res;
  std::memset(&res, 0, sizeof res);
  SEXP text = PROTECT(
      kvl_emit_into(x, &opts, &res, KVL_EMIT_TO_STRING, nullptr, nullptr));
  SEXP result = emit_result(&res, text, 5, 0);
  UNPROTECT(1);
  return result;
}

// write_toml()'s routine: with `file` R NULL, the document as a raw vector
// in "text"; with a path, the document written there and "text" R NULL.
// "file_error" is the cause of a failed write, else NA.
extern "C" SEXP korvel_emit_file(SEXP x, SEXP indent, SEXP inline_max,
                                 SEXP width, SEXP drop_na,
                                 SEXP prefer_literal, SEXP max_depth,
                                 SEXP file) {
  kvl_emit_opts opts;
  emit_opts_from_r(&opts, indent, inline_max, width, drop_na, prefer_literal,
                   max_depth);
  const bool to_file = TYPEOF(file) == STRSXP && XLENGTH(file) == 1 &&
                       STRING_ELT(file, 0) != R_NaString;
  const char* path = to_file ? Rf_translateChar(STRING_ELT(file, 0)) : nullptr;
  kvl_emit_result res;
  std::memset(&res, 0, sizeof res);
  int file_error = 0;
  SEXP out = PROTECT(kvl_emit_into(x, &opts, &res,
                                   to_file ? KVL_EMIT_TO_FILE : KVL_EMIT_TO_RAW,
                                   path, &file_error));
  SEXP result = emit_result(&res, out, 6, file_error);
  UNPROTECT(1);
  return result;
}
