// The builder's working state, shared by the files of this folder only:
// the class of each value, the build's record, the attribute values it
// shares, and the functions that build.cpp (values, arrays, tables),
// names.cpp (shared names) and frames.cpp (data frames) call across files.
#ifndef KORVEL_BUILD_BUILDER_H
#define KORVEL_BUILD_BUILDER_H

#include "build/build.h"

// Value classes: what each node becomes in R.
enum kvl_class : int {
  CLASS_STRING = 0,
  CLASS_BOOL = 1,
  CLASS_INT = 2,
  CLASS_INT_DOUBLE = 3,
  CLASS_BIGINT = 4,
  CLASS_FLOAT = 5,
  CLASS_DATETIME = 6,
  CLASS_DATETIME_LOCAL = 7,
  CLASS_DATE_LOCAL = 8,
  CLASS_TIME_LOCAL = 9,
  CLASS_COMPOUND = 10
};

// Names shared by tables with the same keys (names.cpp).
struct names_slot {
  uint64_t hash;
  uint32_t table;  // KVL_NO_NODE: empty
  uint32_t pooled;  // index of its names in the pool
};

struct kvl_names_cache {
  names_slot* slots;
  uint32_t pooled;
  uint32_t pool_size;  // at most NAMES_POOL
  uint32_t slot_mask;  // slots - 1, a power of two less one
};

// The build's working record: the caller's request, what the build finds,
// and what it shares among the vectors it makes.
struct builder : kvl_build_opts, kvl_build_out {
  SEXP attrs;              // shared attribute values (attr_value)
  kvl_names_cache* names;
  uint8_t* consumed;       // a bit per node whose data is read for good, or
                           // null when no page is given back
  uint32_t below;          // every node before it consumed
  uint64_t released;       // bytes of node data given back
};

// Node `index`'s data will not be read again (build.cpp).
void consume_node(builder* opts, uint32_t index);

// The largest byte count an R string can hold.
constexpr uint64_t max_r_string = 2147483647u;

// The class and unit attributes are the same few values on every scalar,
// so each is made once per build and shared by all the vectors that carry
// it (R counts the references, so a later change by the user copies it).
// This halves the R objects a date-heavy document creates. Each is made on
// first use, so a small document pays only for the few it needs.
enum {
  ATTR_POSIXCT = 0, ATTR_UTC, ATTR_LOCAL, ATTR_DATE, ATTR_DIFFTIME, ATTR_SECS,
  ATTR_BIGINT, ATTR_TZONE_SYM, ATTR_UNITS_SYM, ATTR_LOCAL_POSIXCT,
  ATTR_LOCAL_TIME, ATTR_FLOAT, ATTR_DATA_FRAME, ATTR_NA_CELL, ATTR_NAMES_POOL,
  ATTR_INTEGER64, ATTR_COUNT
};

// The class of node `index` (CLASS_COMPOUND for tables and arrays), the R
// vector type of a class, and the class two classes have in common.
int class_of(const kvl_doc* doc, uint32_t index);
SEXPTYPE vector_type(const builder* opts, int cls);
int combine_class(const builder* opts, int running, int c);

// Whether a vector of the common class `common` is bit64's "integer64",
// which keeps each integer's 64 bits in the place of a double.
inline bool holds_int64(const builder* opts, int common) {
  return common == CLASS_BIGINT && opts->bigint_mode == KVL_BIGINT_INTEGER64;
}

// Writes node `node` of class `cls` at `pos` of `vec`, a vector of the
// common class `common`; 0 after a build fault.
int set_element(builder* opts, SEXP vec, R_xlen_t pos, uint32_t node, int cls,
                int common);

// The shared value `which` (made on first use); a class set from it; the
// classes and attributes of a vector of class `cls`.
SEXP attr_value(const builder* opts, int which);
void set_class(const builder* opts, SEXP vec, int cls);
void apply_class(builder* opts, SEXP vec, int cls);

// Element `pos` of `names` becomes the key of node `i`; 0 after a fault.
int set_key(builder* opts, SEXP names, R_xlen_t pos, uint32_t i);

// Records a fault at node `index`, its line and column counted here.
void node_fault(builder* opts, uint32_t index, kvl_status status,
                const char* limit = nullptr, uint64_t limit_value = 0);

// The names of an earlier table with the same keys (R_NilValue for none,
// with the keys' hash in *hash), and a table's own names offered for
// sharing once its children are built (names.cpp).
SEXP shared_names(builder* opts, uint32_t index, uint64_t* hash);
void share_names(builder* opts, uint32_t index, uint64_t hash, SEXP names);

// The R value of node `index`; an array of tables as a data frame, and
// whether an array holds tables only (frames.cpp).
SEXP build_node(builder* opts, uint32_t index);
SEXP build_frame(builder* opts, uint32_t index);
bool is_record_array(const kvl_doc* doc, const kvl_node* array);

#endif
