// The R API's reading request: every option of parse_toml() in one record,
// filled from one named R list by one function.
#ifndef KORVEL_READ_OPTS_H
#define KORVEL_READ_OPTS_H

#include "api/rapi.h"
#include "build/build.h"

struct kvl_read_opts {
  kvl_opts parse;        // version and limits
  kvl_build_opts build;  // what to build; doc and root are set per request
  int32_t positions;     // 1: list the position of every built node
  SEXP path;             // R NULL, or the keys and indices to select
};

// Fills `opts` from a named list (or R NULL, for every default) whose
// elements are all optional and default as in parse_toml(): version
// (10 or 11), max_size, max_depth, max_items, max_string (NULL for no
// limit), simplify, frames, positions (logical), bigint ("string",
// "double", "error", "integer64"), dates ("classes", "text"), times
// ("text", "difftime"), floats ("plain", "mark") and select (a path list).
// Local date-times and times are always marked. A name or mode it does not
// know is an R error, raised before anything is allocated.
void kvl_read_opts_from_r(kvl_read_opts* opts, SEXP options);

// korvel_read of `doc` with the request `req` (parse_call.cpp): the result
// list, node count included. Unprotected.
SEXP kvl_read_counted(SEXP doc, kvl_read_opts* req);

// The read that checks an edit which replaced the token of one single value
// by text[0, len), in a document now of `size` bytes with `count` nodes, when
// the text alone shows it: the text must be one value token, read as the
// value at req->path would be. Either korvel_read's result, or R NULL where
// the whole text must be read (the text is no single token, or the size
// passes max_size). Unprotected.
SEXP kvl_read_token(const uint8_t* text, uint64_t len, uint64_t size, uint64_t count,
                    kvl_read_opts* req);

// The value of an old value token text[0, len) read alone (parse_call.cpp),
// or R NULL. Unprotected.
SEXP kvl_token_value(const uint8_t* text, uint64_t len, kvl_read_opts* req);

// `doc` parsed into `parsed` under `req` (parse_call.cpp); false, with the
// fault list put in element `slot` of `result`, where it is not valid.
// With `layout`, the nodes' places alone (kvl_parse_layout()): no build.
bool kvl_parse_into(SEXP doc, const kvl_read_opts* req, kvl_doc* parsed, SEXP result,
                    int slot, bool layout = false);

#endif
