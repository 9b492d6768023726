// The formatter's routine: the layout pass (form/tidy.cpp) over a document
// with the options record the R side has checked, giving the new bytes and
// whether they read back as the old tokens and comments, or the fault of
// the document.
#include <cstring>

#include "api/rapi.h"
#include "core/alloc.h"
#include "form/form.h"

static const char* const tidy_result_names[] = {"text", "fault", "faithful"};

// The element of the named list `x` called `name`; R_NilValue if none.
static SEXP element(SEXP x, const char* name) {
  SEXP names = Rf_getAttrib(x, R_NamesSymbol);
  for (R_xlen_t i = 0; i < XLENGTH(x); i++)
    if (std::strcmp(R_CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(x, i);
  return R_NilValue;
}

static bool flag(SEXP x, const char* name) {
  return Rf_asLogical(element(x, name)) == 1;
}

static uint32_t count(SEXP x, const char* name) {
  double v = Rf_asReal(element(x, name));
  return v >= 0 && v < 4e9 ? (uint32_t)v : UINT32_MAX;
}

// The one reader of the options record; R's tidy_options() made it.
static void tidy_opts_from_r(SEXP x, kvl_tidy_opts* o) {
  o->align_entries = flag(x, "align_entries");
  o->align_comments = flag(x, "align_comments");
  o->trailing_comma = flag(x, "array_trailing_comma");
  o->auto_expand = flag(x, "array_auto_expand");
  o->auto_collapse = flag(x, "array_auto_collapse");
  o->compact_arrays = flag(x, "compact_arrays");
  o->compact_inline = flag(x, "compact_inline_tables");
  o->indent_tables = flag(x, "indent_tables");
  o->indent_entries = flag(x, "indent_entries");
  o->trailing_newline = flag(x, "trailing_newline");
  // NA keeps the document's own line ending.
  int eol = Rf_asLogical(element(x, "crlf"));
  o->eol = eol == NA_LOGICAL ? -1 : (int8_t)eol;
  o->inline_breaks = flag(x, "inline_breaks");
  o->column_width = count(x, "column_width");
  o->blank_lines = count(x, "allowed_blank_lines");
  SEXP indent = element(x, "indent_string");
  o->indent = Rf_translateCharUTF8(STRING_ELT(indent, 0));
  o->indent_len = (uint32_t)std::strlen(o->indent);
}

extern "C" SEXP korvel_tidy(SEXP doc, SEXP version, SEXP max_size, SEXP max_depth,
                            SEXP max_items, SEXP max_string, SEXP options) {
  kvl_opts opts;
  kvl_opts_from_r(&opts, version, max_size, max_depth, max_items, max_string);
  kvl_tidy_opts tidy;
  tidy_opts_from_r(options, &tidy);
  kvl_grow<uint8_t> out = {nullptr, 0, 0};
  kvl_fault fault;
  std::memset(&fault, 0, sizeof fault);
  bool faithful = false;
  SEXP result = PROTECT(new_named_list(3, tidy_result_names));
  if (kvl_tidy(RAW(doc), (uint64_t)XLENGTH(doc), &opts, &tidy, &out, &faithful, &fault)) {
    SET_VECTOR_ELT(result, 1, kvl_fault_to_r(&fault));
  } else {
    SEXP text = Rf_allocVector(RAWSXP, (R_xlen_t)out.len);
    SET_VECTOR_ELT(result, 0, text);
    if (out.len) std::memcpy(RAW(text), out.data, (size_t)out.len);
    SET_VECTOR_ELT(result, 2, Rf_ScalarLogical(faithful));
  }
  UNPROTECT(1);
  return result;
}
