// The check routine: parse only, build nothing. Answers whether a document
// is valid under the chosen version and limits, and if not, its first fault.
#include "api/rapi.h"
#include "parse/parse.h"

extern "C" SEXP korvel_check(SEXP doc, SEXP version, SEXP max_size,
                             SEXP max_depth, SEXP max_items, SEXP max_string) {
  kvl_opts opts;
  kvl_opts_from_r(&opts, version, max_size, max_depth, max_items, max_string);
  const uint8_t* bytes = RAW(doc);
  uint64_t len = (uint64_t)XLENGTH(doc);
  kvl_doc parsed = {};
  kvl_fault fault = {0, 0, 0, 0, nullptr, 0};
  if (kvl_parse_check(bytes, len, &opts, &parsed, &fault) == KVL_OK)
    return R_NilValue;
  return kvl_fault_to_r(&fault);
}
