// Turning the node table into R values.
//
// The builder recurses over the tree of nodes, one C frame per level, and
// asks R's stack guard at every level, so a document nested deeper than the
// machine stack ends in R's own stack error instead of a crash. Every
// vector is protected from its allocation until it is stored into its
// parent (or handed back), and every return path unprotects exactly what its
// frame protected; the first fault empties the whole result.
//
// R strings are made straight from the decoded bytes (keys, string values),
// so the only copies are the ones R itself makes into its string cache.
#include <climits>
#include <cstring>

#include "build/builder.h"
#include "core/alloc.h"
#include "core/digits.h"

// ---------------------------------------------------------------------------
// Classes and their R vector types
//
// A scalar's class comes from its decoded kind and, for integers, from the
// width class the decoder computed; everything that is not a scalar is
// compound and becomes a list.
// ---------------------------------------------------------------------------

int class_of(const kvl_doc* doc, uint32_t index) {
  if (doc->nodes[index].kind != KVL_NODE_VALUE) return CLASS_COMPOUND;
  const kvl_value* value = &doc->data[index].value;
  switch (value->kind) {
    case KVL_TOK_BASIC_STRING:
    case KVL_TOK_LITERAL_STRING:
    case KVL_TOK_ML_BASIC_STRING:
    case KVL_TOK_ML_LITERAL_STRING:
      return CLASS_STRING;
    case KVL_TOK_BOOL:
      return CLASS_BOOL;
    case KVL_TOK_INTEGER:
      return value->int_class == 0   ? CLASS_INT
             : value->int_class == 1 ? CLASS_INT_DOUBLE
                                     : CLASS_BIGINT;
    case KVL_TOK_FLOAT:
      return CLASS_FLOAT;
    case KVL_TOK_DATETIME:
      return CLASS_DATETIME;
    case KVL_TOK_LOCAL_DATETIME:
      return CLASS_DATETIME_LOCAL;
    case KVL_TOK_LOCAL_DATE:
      return CLASS_DATE_LOCAL;
    case KVL_TOK_LOCAL_TIME:
      return CLASS_TIME_LOCAL;
    default:
      return CLASS_COMPOUND;
  }
}

SEXPTYPE vector_type(const builder* opts, int cls) {
  switch (cls) {
    case CLASS_STRING:
      return STRSXP;
    case CLASS_BOOL:
      return LGLSXP;
    case CLASS_INT:
      return INTSXP;
    case CLASS_INT_DOUBLE:
    case CLASS_FLOAT:
      return REALSXP;
    case CLASS_BIGINT:
      return opts->bigint_mode != KVL_BIGINT_STRING ? REALSXP : STRSXP;
    case CLASS_DATETIME:
    case CLASS_DATETIME_LOCAL:
    case CLASS_DATE_LOCAL:
      return opts->dates_as_text != 0 ? STRSXP : REALSXP;
    case CLASS_TIME_LOCAL:
      return opts->dates_as_text == 0 && opts->time_mode == KVL_TIMES_DIFFTIME ? REALSXP
                                                              : STRSXP;
    default:
      return VECSXP;
  }
}

// ---------------------------------------------------------------------------
// Scalars
//
// Dates and date-times count from 1970-01-01 by the calendar arithmetic of
// the decoders (clock.cpp), which also keeps a date-time's microseconds
// within its second.
// ---------------------------------------------------------------------------

static double time_seconds(const kvl_datetime* dt) {
  return kvl_seconds_of(dt->hour * 3600 + dt->minute * 60 + dt->second,
                        dt->nanosecond / 1000);
}

// Canonical text of a date-time value; a local time drops the placeholder
// date and its "T".
static SEXP datetime_text(const kvl_value* value) {
  char text[64];
  int len = format_datetime(&value->dt, text);
  int skip = value->kind == KVL_TOK_LOCAL_TIME ? 11 : 0;
  if (skip > len) skip = len;
  return Rf_mkCharLenCE(text + skip, len - skip, CE_UTF8);
}

static SEXP integer_text(int64_t v) {
  char text[24];
  return Rf_mkCharLen(text, kvl_int64_text(v, text));
}

// A fault at node `index`; its line and column are counted from the input
// here, the one place a build needs them.
void node_fault(builder* opts, uint32_t index, kvl_status status,
                       const char* limit, uint64_t limit_value) {
  const kvl_doc* doc = opts->doc;
  uint64_t offset = doc->data[index].offset, line, column;
  kvl_line_cursor cursor;
  kvl_line_cursor_init(&cursor, doc->input, doc->size);
  kvl_line_cursor_seek(&cursor, offset, &line, &column);
  kvl_record_fault(&opts->fault, status, line, column, offset, limit,
                   limit_value);
}

static int build_fault(builder* opts, uint32_t index,
                       kvl_status status) {
  node_fault(opts, index, status);
  return 0;
}

// Writes the node's value at `pos` of `vec`, whose type is that of the
// array's common class `common`; the node's own class says how to convert.
int set_element(builder* opts, SEXP vec, R_xlen_t pos,
                       uint32_t node, int cls, int common) {
  const kvl_value* v = &opts->doc->data[node].value;
  switch (cls) {
    case CLASS_STRING:
      if (v->has_nul) return build_fault(opts, node, KVL_NUL_IN_STRING);
      if (v->str.len > max_r_string)
        return build_fault(opts, node, KVL_STRING_TOO_LONG);
      SET_STRING_ELT(vec, pos,
                     Rf_mkCharLenCE(v->str.bytes, (int)v->str.len, CE_UTF8));
      return 1;
    case CLASS_BOOL:
      LOGICAL(vec)[pos] = v->bool_value ? 1 : 0;
      return 1;
    case CLASS_BIGINT:
      if (opts->bigint_mode == KVL_BIGINT_ERROR)
        return build_fault(opts, node, KVL_BIG_INTEGER);
      [[fallthrough]];
    case CLASS_INT:
    case CLASS_INT_DOUBLE:
      switch (TYPEOF(vec)) {
        case STRSXP:
          SET_STRING_ELT(vec, pos, integer_text(v->int_value));
          break;
        case INTSXP:
          INTEGER(vec)[pos] = (int)v->int_value;
          break;
        default:
          if (holds_int64(opts, common)) {
            // The smallest 64-bit integer is bit64's NA: refused, not lost.
            if (v->int_value == INT64_MIN)
              return build_fault(opts, node, KVL_BIG_INTEGER);
            std::memcpy(REAL(vec) + pos, &v->int_value, sizeof(double));
          } else {
            REAL(vec)[pos] = (double)v->int_value;
          }
          break;
      }
      return 1;
    case CLASS_FLOAT:
      if (v->overflow) return build_fault(opts, node, KVL_FLOAT_OVERFLOW);
      REAL(vec)[pos] = v->float_value;
      return 1;
    default:
      break;
  }
  // The four date-time classes.
  if (TYPEOF(vec) == STRSXP) {
    SET_STRING_ELT(vec, pos, datetime_text(v));
  } else if (cls == CLASS_DATE_LOCAL) {
    REAL(vec)[pos] =
        (double)kvl_days_from_civil(v->dt.year, v->dt.month, v->dt.day);
  } else if (cls == CLASS_TIME_LOCAL) {
    REAL(vec)[pos] = time_seconds(&v->dt);
  } else {
    REAL(vec)[pos] = kvl_datetime_seconds(&v->dt);
  }
  return 1;
}

// The one-string values, by their index; null for the others.
static const char* const attr_words[ATTR_COUNT] = {
    nullptr,      "UTC",         "<local>",   "Date",
    "difftime",   "secs",        nullptr,     nullptr,
    nullptr,      nullptr,       nullptr,     nullptr,
    "data.frame", nullptr,       nullptr,     "integer64"};

static SEXP class_vector(const char* const* words, int n) {
  SEXP cls = PROTECT(Rf_allocVector(STRSXP, n));
  for (int i = 0; i < n; i++) SET_STRING_ELT(cls, i, Rf_mkChar(words[i]));
  UNPROTECT(1);
  return cls;
}

static SEXP make_attr(int which) {
  static const char* const posixct[] = {"POSIXct", "POSIXt"};
  static const char* const local_posixct[] = {"toml_local_datetime", "POSIXct",
                                              "POSIXt"};
  // Markers keep their base class behind them, for tools that dispatch on
  // it (R/markers.R's marker_base).
  static const char* const bigint[] = {"toml_bigint", "character"};
  static const char* const local_time[] = {"toml_local_time", "character"};
  static const char* const marked_float[] = {"toml_float", "numeric"};
  switch (which) {
    case ATTR_BIGINT: return class_vector(bigint, 2);
    case ATTR_LOCAL_TIME: return class_vector(local_time, 2);
    case ATTR_FLOAT: return class_vector(marked_float, 2);
    case ATTR_POSIXCT: return class_vector(posixct, 2);
    case ATTR_LOCAL_POSIXCT: return class_vector(local_posixct, 3);
    case ATTR_TZONE_SYM: return Rf_install("tzone");
    case ATTR_UNITS_SYM: return Rf_install("units");
    // Not an attribute: the missing cell of a list column, shared like them.
    case ATTR_NA_CELL: return Rf_ScalarLogical(NA_LOGICAL);
    default: return attr_words[which] ? Rf_mkString(attr_words[which]) : R_NilValue;
  }
}

// The shared value `which`, made and kept in the protected list on first use.
SEXP attr_value(const builder* opts, int which) {
  SEXP value = VECTOR_ELT(opts->attrs, which);
  if (value == R_NilValue) {
    value = make_attr(which);
    SET_VECTOR_ELT(opts->attrs, which, value);
  }
  return value;
}

static void set_posixct(const builder* opts, SEXP vec, int cls,
                        int tzone) {
  Rf_setAttrib(vec, R_ClassSymbol, attr_value(opts, cls));
  Rf_setAttrib(vec, attr_value(opts, ATTR_TZONE_SYM), attr_value(opts, tzone));
}

void set_class(const builder* opts, SEXP vec, int cls) {
  Rf_setAttrib(vec, R_ClassSymbol, attr_value(opts, cls));
}

void apply_class(builder* opts, SEXP vec, int cls) {
  switch (cls) {
    case CLASS_BIGINT:
      if (opts->bigint_mode == KVL_BIGINT_STRING)
        set_class(opts, vec, ATTR_BIGINT);
      else if (opts->bigint_mode == KVL_BIGINT_INTEGER64)
        set_class(opts, vec, ATTR_INTEGER64);
      break;
    case CLASS_FLOAT:
      // The common class of integers mixed with floats is float too, so
      // such an array is marked whole and written back as floats.
      if (opts->marks & KVL_MARK_FLOATS) set_class(opts, vec, ATTR_FLOAT);
      break;
    case CLASS_DATETIME:
      if (opts->dates_as_text == 0)
        set_posixct(opts, vec, ATTR_POSIXCT, ATTR_UTC);
      break;
    case CLASS_DATETIME_LOCAL:
      // The R API holds a local date-time as its wall-clock time in UTC, a
      // zone without daylight saving, where every wall-clock time exists
      // exactly once; the bare routine leaves the zone to its caller.
      if (opts->dates_as_text == 0) {
        if (opts->marks & KVL_MARK_LOCAL)
          set_posixct(opts, vec, ATTR_LOCAL_POSIXCT, ATTR_UTC);
        else
          set_posixct(opts, vec, ATTR_POSIXCT, ATTR_LOCAL);
        opts->has_local = 1;
      }
      break;
    case CLASS_DATE_LOCAL:
      if (opts->dates_as_text == 0) set_class(opts, vec, ATTR_DATE);
      break;
    case CLASS_TIME_LOCAL:
      if (opts->dates_as_text != 0) break;
      if (opts->time_mode == KVL_TIMES_DIFFTIME) {
        set_class(opts, vec, ATTR_DIFFTIME);
        Rf_setAttrib(vec, attr_value(opts, ATTR_UNITS_SYM),
                     attr_value(opts, ATTR_SECS));
      } else if (opts->marks & KVL_MARK_LOCAL) {
        set_class(opts, vec, ATTR_LOCAL_TIME);
      }
      break;
    default:
      break;
  }
}

// "AsIs" in front of whatever class the vector already has, so a
// one-element array stays distinguishable from a scalar.
static void prepend_asis(SEXP vec) {
  SEXP old = Rf_getAttrib(vec, R_ClassSymbol);
  R_xlen_t n = Rf_isNull(old) ? 0 : XLENGTH(old);
  SEXP cls = PROTECT(Rf_allocVector(STRSXP, n + 1));
  SET_STRING_ELT(cls, 0, Rf_mkChar("AsIs"));
  for (R_xlen_t i = 0; i < n; i++) SET_STRING_ELT(cls, i + 1, STRING_ELT(old, i));
  Rf_setAttrib(vec, R_ClassSymbol, cls);
  UNPROTECT(1);
}

// ---------------------------------------------------------------------------
// Arrays
//
// A simplified array needs one class that every element converts to
// without loss of meaning: integers widen among themselves, integers and
// floats meet in float, and everything else only combines with itself.
// ---------------------------------------------------------------------------

static bool is_integer_class(int c) {
  return c == CLASS_INT || c == CLASS_INT_DOUBLE || c == CLASS_BIGINT;
}

static bool is_numeric_class(int c) {
  return c == CLASS_INT || c == CLASS_INT_DOUBLE || c == CLASS_FLOAT;
}

// The class that values of the classes `running` and `c` have in common;
// `running` is -1 before the first value, and CLASS_COMPOUND (none) stays.
int combine_class(const builder* opts, int running, int c) {
  if (c == CLASS_BIGINT && opts->bigint_mode == KVL_BIGINT_DOUBLE)
    c = CLASS_INT_DOUBLE;
  if (running < 0 || running == c) return c;
  if (is_integer_class(running) && is_integer_class(c))
    return running == CLASS_BIGINT || c == CLASS_BIGINT ? CLASS_BIGINT
                                                        : CLASS_INT_DOUBLE;
  if (is_numeric_class(running) && is_numeric_class(c)) return CLASS_FLOAT;
  return CLASS_COMPOUND;
}

// The common class of an array's elements, or CLASS_COMPOUND for none.
static int common_class(const builder* opts, const kvl_node* array) {
  const kvl_doc* doc = opts->doc;
  int running = -1;
  for (uint32_t i = array->first_child; i != KVL_NO_NODE;
       i = doc->nodes[i].next_sibling) {
    running = combine_class(opts, running, class_of(doc, i));
    if (running == CLASS_COMPOUND) return CLASS_COMPOUND;
  }
  return running < 0 ? CLASS_COMPOUND : running;
}

static SEXP build_list(builder* opts, uint32_t index) {
  const kvl_node* node = &opts->doc->nodes[index];
  SEXP list = PROTECT(Rf_allocVector(VECSXP, node->child_count));
  R_xlen_t pos = 0;
  for (uint32_t i = node->first_child; i != KVL_NO_NODE;
       i = opts->doc->nodes[i].next_sibling) {
    SEXP child = build_node(opts, i);
    if (opts->fault.status) {
      UNPROTECT(1);
      return R_NilValue;
    }
    SET_VECTOR_ELT(list, pos++, child);
  }
  UNPROTECT(1);
  return list;
}

static SEXP build_array(builder* opts, uint32_t index) {
  const kvl_node* nodes = opts->doc->nodes;
  const kvl_node* array = &nodes[index];
  if (array->child_count == 0)
    return Rf_allocVector(opts->simplify == 1 ? LGLSXP : VECSXP, 0);
  if (opts->frames && is_record_array(opts->doc, array))
    return build_frame(opts, index);
  if (opts->simplify != 1) return build_list(opts, index);
  int common = common_class(opts, array);
  if (common == CLASS_COMPOUND) return build_list(opts, index);

  SEXP vec = PROTECT(Rf_allocVector(vector_type(opts, common),
                                    array->child_count));
  R_xlen_t pos = 0;
  for (uint32_t i = array->first_child; i != KVL_NO_NODE;
       i = nodes[i].next_sibling) {
    if (!set_element(opts, vec, pos++, i, class_of(opts->doc, i), common)) {
      UNPROTECT(1);
      return R_NilValue;
    }
    consume_node(opts, i);
  }
  apply_class(opts, vec, common);
  if (array->child_count == 1) prepend_asis(vec);
  UNPROTECT(1);
  return vec;
}

// ---------------------------------------------------------------------------
// Tables and values
// ---------------------------------------------------------------------------

// Element `pos` of `names` becomes the key of node `i`, or the build
// faults where no R string can hold it. Returns 0 on a fault.
int set_key(builder* opts, SEXP names, R_xlen_t pos, uint32_t i) {
  const kvl_node* n = &opts->doc->nodes[i];
  if (n->key_has_nul) return build_fault(opts, i, KVL_NUL_IN_STRING);
  if (n->key_len > max_r_string) return build_fault(opts, i, KVL_STRING_TOO_LONG);
  SET_STRING_ELT(names, pos,
                 Rf_mkCharLenCE(n->key ? n->key : "", (int)n->key_len, CE_UTF8));
  return 1;
}

static SEXP build_table(builder* opts, uint32_t index) {
  const kvl_node* table = &opts->doc->nodes[index];
  uint64_t hash = 0;
  SEXP names = shared_names(opts, index, &hash);
  bool own = names == R_NilValue;
  SEXP list = PROTECT(Rf_allocVector(VECSXP, table->child_count));
  if (own) names = Rf_allocVector(STRSXP, table->child_count);
  PROTECT(names);
  R_xlen_t pos = 0;
  for (uint32_t i = table->first_child; i != KVL_NO_NODE;
       i = opts->doc->nodes[i].next_sibling) {
    // Shared names were checked when they were made, from the same bytes.
    if (!own || set_key(opts, names, pos, i)) {
      SEXP value = build_node(opts, i);
      if (!opts->fault.status) SET_VECTOR_ELT(list, pos, value);
    }
    if (opts->fault.status) {
      UNPROTECT(2);
      return R_NilValue;
    }
    pos++;
  }
  if (own) share_names(opts, index, hash, names);
  Rf_setAttrib(list, R_NamesSymbol, names);
  UNPROTECT(2);
  return list;
}

static SEXP build_value(builder* opts, uint32_t node) {
  int cls = class_of(opts->doc, node);
  // R's own shared TRUE and FALSE, which it copies before any change.
  if (cls == CLASS_BOOL) {
    const int b = opts->doc->data[node].value.bool_value ? 1 : 0;
    consume_node(opts, node);
    return Rf_ScalarLogical(b);
  }
  SEXP vec = PROTECT(Rf_allocVector(vector_type(opts, cls), 1));
  if (!set_element(opts, vec, 0, node, cls, cls)) {
    UNPROTECT(1);
    return R_NilValue;
  }
  consume_node(opts, node);
  apply_class(opts, vec, cls);
  UNPROTECT(1);
  return vec;
}

SEXP build_node(builder* opts, uint32_t index) {
  R_CheckStack();
  const kvl_node* node = &opts->doc->nodes[index];
  // A table's or an array's own data (its position) is read only for a
  // fault of a data frame, and no page is given back under frames.
  if (node->kind != KVL_NODE_VALUE) consume_node(opts, index);
  switch (node->kind) {
    case KVL_NODE_ARRAY_OF_TABLES:
      if (opts->frames && node->child_count) return build_frame(opts, index);
      return build_list(opts, index);
    case KVL_NODE_ARRAY:
      return build_array(opts, index);
    case KVL_NODE_VALUE:
      return build_value(opts, index);
    default:
      return build_table(opts, index);
  }
}

// ---------------------------------------------------------------------------
// Pages given back behind the build
//
// At the end of a build the node table and the R values it made are both
// alive, and on a large document the table's data (a value and a position
// per node) is a good part of the peak. The build reads each node's data
// for the last time when it makes that node's value, and it visits nodes
// roughly in the order they were made, so the data of every node before
// the first one not yet consumed can go, a megabyte at a time. Only where
// nothing reads the data after the build (no positions, no form table) and
// no data frame is built (whose faults point at the array's own position).
// ---------------------------------------------------------------------------

static const uint64_t release_step = (uint64_t)1 << 20;

void consume_node(builder* opts, uint32_t index) {
  uint8_t* bits = opts->consumed;
  if (!bits) return;
  bits[index >> 3] |= (uint8_t)(1u << (index & 7));
  const uint32_t count = opts->doc->count;
  uint32_t below = opts->below;
  while (below < count && (bits[below >> 3] >> (below & 7)) & 1) below++;
  opts->below = below;
  const uint64_t done = (uint64_t)below * sizeof(kvl_node_data);
  if (done - opts->released < release_step) return;
  char* base = (char*)opts->doc->data;
  // Only whole pages went, so the next start is the page this one ended in.
  opts->released += kvl_release_pages(base + opts->released, (size_t)(done - opts->released));
}

static void plan_release(builder* b) {
  const kvl_doc* doc = b->doc;
  if (!b->release || b->frames || !doc->data ||
      (uint64_t)doc->count * sizeof(kvl_node_data) < 4 * release_step)
    return;
  size_t n = ((size_t)doc->count + 7) / 8;
  b->consumed = (uint8_t*)kvl_alloc(n, 1);
  std::memset(b->consumed, 0, n);
  b->released = 0;
  b->below = 0;
}

SEXP kvl_build(const kvl_build_opts* opts, kvl_build_out* out) {
  builder b;
  std::memset(&b, 0, sizeof b);
  static_cast<kvl_build_opts&>(b) = *opts;
  plan_release(&b);
  b.attrs = PROTECT(Rf_allocVector(VECSXP, ATTR_COUNT));
  kvl_names_cache names = {nullptr, 0, 0, 0};
  b.names = &names;
  SEXP value = PROTECT(build_node(&b, b.root));
  *out = static_cast<const kvl_build_out&>(b);
  UNPROTECT(2);
  return value;
}

SEXP new_named_list(R_xlen_t n, const char* const* names) {
  SEXP list = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP nms = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; i++) SET_STRING_ELT(nms, i, Rf_mkChar(names[i]));
  Rf_setAttrib(list, R_NamesSymbol, nms);
  UNPROTECT(2);
  return list;
}
