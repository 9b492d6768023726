// Turning a parsed document into R values, selecting one node by a path, and
// listing the source position of every built node.
#ifndef KORVEL_BUILD_H
#define KORVEL_BUILD_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "parse/parse.h"

// How integers beyond a double's exact range are returned.
enum kvl_bigint_mode : int32_t {
  KVL_BIGINT_STRING = 0,     // decimal text of class "toml_bigint"
  KVL_BIGINT_DOUBLE = 1,     // the nearest double
  KVL_BIGINT_ERROR = 2,      // refused with a build fault
  KVL_BIGINT_INTEGER64 = 3,  // bit64's "integer64": the 64 bits in a double
  // Doubles that, unlike KVL_BIGINT_DOUBLE, keep a class of their own when
  // an array's common class is found: korvel_parse's modes other than 0-2.
  KVL_BIGINT_DOUBLE_APART = 4
};

// How local times are returned when date-times are not text.
enum kvl_time_mode : int32_t {
  KVL_TIMES_TEXT = 0,     // "07:32:00"
  KVL_TIMES_DIFFTIME = 1  // seconds since midnight, a "difftime"
};

// What to build and how: the caller's request, read and never changed by
// the build.
struct kvl_build_opts {
  const kvl_doc* doc;
  uint32_t root;
  int32_t simplify;       // 1: compatible scalar arrays become atomic vectors
  kvl_bigint_mode bigint_mode;
  int32_t dates_as_text;  // nonzero: date-times as text
  kvl_time_mode time_mode;
  int32_t marks;          // KVL_MARK_* bits: classes that keep TOML types
  int32_t frames;         // arrays of tables as data frames
  uint64_t max_cells;     // most cells of one data frame; all ones: no limit
  int32_t release;        // 1: nothing reads the node data once built, so
                          // the build may give its pages back behind it
};

// What a build found besides its value.
struct kvl_build_out {
  kvl_fault fault;
  int32_t has_local;  // a local date-time was built as a date-time class
};

// Marker classes for the R API, so that a value read and written back keeps
// its TOML type. Off for korvel_parse, whose values stay unmarked.
enum : int32_t {
  KVL_MARK_FLOATS = 1,  // floats (and arrays that hold one) as "toml_float"
  KVL_MARK_LOCAL = 2    // "toml_local_datetime" and "toml_local_time"
};

// The R API's other request beyond korvel_parse, passed in the same flags
// as the marks: arrays of tables (and arrays of inline tables only) as data
// frames, one row per table and one column per key.
constexpr int32_t KVL_BUILD_FRAMES = 4;

// A list of n R NULLs named by `names`; returned unprotected.
SEXP new_named_list(R_xlen_t n, const char* const* names);

// R value of node opts->root; R NULL with out->fault filled on failure.
// Returned unprotected.
SEXP kvl_build(const kvl_build_opts* opts, kvl_build_out* out);

// Node named by an R list of keys and 1-based indices, or KVL_NO_NODE with
// the failing element's 0-based position in *missing.
uint32_t kvl_select(const kvl_doc* doc, SEXP path, int64_t* missing);

// The element a position step reached last, from which a later step into
// the same array at a later position goes on: the many paths of a patch
// come in order, and each would otherwise walk the siblings from the first.
struct kvl_select_memo {
  uint32_t parent;
  uint32_t pos;
  uint32_t node;
};

// kvl_select() going on from `memo`, which starts as {KVL_NO_NODE, 0,
// KVL_NO_NODE} and is updated.
uint32_t kvl_select_from(const kvl_doc* doc, SEXP path, int64_t* missing,
                         kvl_select_memo* memo);

// Positions table (path, type, line, column, offset) of the nodes below
// `root`, and of `root` itself unless it is the document. Unprotected.
SEXP kvl_positions(const kvl_doc* doc, uint32_t root);

#endif
