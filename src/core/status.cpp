// Names and descriptions of status codes, and names of token kinds.
#include "core/records.h"

// Rows land in the arrays by position, not by their code column, so the table must list codes from
// 0 upward without gaps, or a lookup returns another status's text.
#define KVL_STATUS_NAME(id, code, name, description) name,
static const char* const status_names[KVL_STATUS_LAST + 1] = {
    KVL_STATUS_TABLE(KVL_STATUS_NAME)};
#undef KVL_STATUS_NAME

#define KVL_STATUS_DESCRIPTION(id, code, name, description) description,
static const char* const status_descriptions[KVL_STATUS_LAST + 1] = {
    KVL_STATUS_TABLE(KVL_STATUS_DESCRIPTION)};
#undef KVL_STATUS_DESCRIPTION

// Indexed by kvl_tok_kind, so the order must match that enum; a name left out would shift those
// after it and leave a null pointer at the end.
static const char* const tok_names[KVL_TOK_LAST + 1] = {
    "eof",          "newline",        "equals",          "dot",
    "comma",        "lbracket",       "rbracket",        "lbracket2",
    "rbracket2",    "lbrace",         "rbrace",          "bare_key",
    "basic_string", "literal_string", "ml_basic_string", "ml_literal_string",
    "integer",      "float",          "bool",            "datetime",
    "local_datetime", "local_date",   "local_time"};

// The parameter is unsigned, so a negative status becomes a large number and gets the fallback
// too.
const char* kvl_status_name(uint32_t code) {
  return code <= KVL_STATUS_LAST ? status_names[code] : "unknown";
}

const char* kvl_status_description(uint32_t code) {
  return code <= KVL_STATUS_LAST ? status_descriptions[code] : "fault";
}

const char* kvl_tok_name(uint32_t kind) {
  return kind <= KVL_TOK_LAST ? tok_names[kind] : "unknown";
}
