// The emit routine: options in, one call to the document writer, and the
// text or the reason why none was written out, as one list. Nothing here
// raises an R error of its own.
#include <cstring>

#include "../emit/emit.h"
#include "rapi.h"

static const char* const emit_result_names[] = {"text", "status", "detail",
                                                "path", "dropped"};

enum { RES_TEXT = 0, RES_STATUS, RES_DETAIL, RES_PATH, RES_DROPPED };

static SEXP text_or_na(const char* s) {
  return s ? Rf_mkString(s) : Rf_ScalarString(R_NaString);
}

extern "C" SEXP korvel_emit(SEXP x, SEXP indent, SEXP inline_max, SEXP width,
                            SEXP drop_na, SEXP prefer_literal,
                            SEXP max_depth) {
  kvl_emit_opts opts;
  opts.indent = Rf_asInteger(indent);
  opts.inline_max = Rf_asInteger(inline_max);
  opts.width = Rf_asInteger(width);
  opts.drop_na = Rf_asLogical(drop_na) == 1 ? 1 : 0;
  opts.prefer_literal = Rf_asLogical(prefer_literal) == 1 ? 1 : 0;
  opts.max_depth = Rf_asInteger(max_depth);

  SEXP result = PROTECT(new_named_list(5, emit_result_names));
  kvl_emit_result res;
  std::memset(&res, 0, sizeof res);
  SEXP text = PROTECT(kvl_emit(x, &opts, &res));
  if (res.status == KVL_EMIT_OK)
    SET_VECTOR_ELT(result, RES_TEXT, Rf_ScalarString(text));
  SET_VECTOR_ELT(result, RES_STATUS, Rf_mkString(kvl_emit_status_name(res.status)));
  SET_VECTOR_ELT(result, RES_DETAIL, text_or_na(res.detail));
  SET_VECTOR_ELT(result, RES_PATH, text_or_na(res.path));
  SET_VECTOR_ELT(result, RES_DROPPED, Rf_ScalarLogical(res.dropped ? 1 : 0));
  UNPROTECT(2);
  return result;
}
