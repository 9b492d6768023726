// The layout routine, an addition for the editor: parses a document and
// returns the layout table of its nodes (build/layout.cpp), or the fault
// list of the first fault, as the parse routine reports one.
#include <cstring>

#include "../build/build.h"
#include "../lex/lex.h"
#include "../parse/parse.h"
#include "rapi.h"

static const char* const layout_result_names[] = {"layout", "fault"};

extern "C" SEXP korvel_layout(SEXP doc, SEXP version, SEXP max_size,
                              SEXP max_depth, SEXP max_items,
                              SEXP max_string) {
  kvl_opts opts;
  kvl_opts_from_r(&opts, version, max_size, max_depth, max_items, max_string);
  SEXP result = PROTECT(new_named_list(2, layout_result_names));
  const uint8_t* bytes = RAW(doc);
  uint64_t len = (uint64_t)XLENGTH(doc);
  kvl_doc parsed;
  kvl_fault fault;
  std::memset(&parsed, 0, sizeof parsed);
  std::memset(&fault, 0, sizeof fault);
  kvl_token* tokens = nullptr;
  uint64_t count = 0;
  kvl_status st = kvl_parse(bytes, len, &opts, &parsed, &fault);
  if (!st) st = kvl_tokenize(bytes, len, &opts, &tokens, nullptr, &count,
                             &fault);
  if (st) {
    SET_VECTOR_ELT(result, 1, kvl_fault_to_r(&fault));
  } else {
    SET_VECTOR_ELT(result, 0, kvl_layout(&parsed, tokens, count));
  }
  UNPROTECT(1);
  return result;
}
