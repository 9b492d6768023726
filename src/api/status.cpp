// Names of status codes and token kinds, and faults as R lists.
#include "rapi.h"

static const char* const status_names[KVL_STATUS_LAST + 1] = {
    "ok",                  "invalid_utf8",         "control_character",
    "bad_escape",          "bad_unicode_escape",   "unterminated_string",
    "multiline_key",       "unexpected_character", "invalid_value",
    "invalid_integer",     "integer_range",        "invalid_float",
    "invalid_datetime",    "unexpected_token",     "duplicate_key",
    "table_redefined",     "inline_table_extended", "size_limit",
    "string_limit",        "depth_limit",          "item_limit",
    "nul_in_string",       "string_too_long",      "big_integer",
    "float_overflow"};

static const char* const tok_names[KVL_TOK_LAST + 1] = {
    "eof",          "newline",        "equals",          "dot",
    "comma",        "lbracket",       "rbracket",        "lbracket2",
    "rbracket2",    "lbrace",         "rbrace",          "bare_key",
    "basic_string", "literal_string", "ml_basic_string", "ml_literal_string",
    "integer",      "float",          "bool",            "datetime",
    "local_datetime", "local_date",   "local_time"};


const char* kvl_status_name(uint32_t code) {
  return code <= KVL_STATUS_LAST ? status_names[code] : "unknown";
}

const char* kvl_tok_name(uint32_t kind) {
  return kind <= KVL_TOK_LAST ? tok_names[kind] : "unknown";
}

// A position of 0 means "none" and becomes NA.
static SEXP position_to_r(uint64_t value, bool present) {
  return Rf_ScalarReal(present ? (double)value : R_NaReal);
}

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
    SET_VECTOR_ELT(list, 4, Rf_ScalarString(NA_STRING));
    SET_VECTOR_ELT(list, 5, Rf_ScalarReal(R_NaReal));
  }
  UNPROTECT(1);
  return list;
}

extern "C" SEXP korvel_status_names(void) {
  SEXP names = PROTECT(Rf_allocVector(STRSXP, KVL_STATUS_LAST));
  for (uint32_t code = 1; code <= KVL_STATUS_LAST; code++)
    SET_STRING_ELT(names, code - 1, Rf_mkChar(status_names[code]));
  UNPROTECT(1);
  return names;
}
