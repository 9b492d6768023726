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

#include "build/build.h"
#include "core/digits.h"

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

// The build's working record: the caller's request, what the build finds,
// and what it shares among the vectors it makes.
struct kvl_names_cache;  // names shared by tables with the same keys
struct builder : kvl_build_opts, kvl_build_out {
  SEXP attrs;              // shared attribute values (attr_value)
  kvl_names_cache* names;
};

// The largest byte count an R string can hold.
constexpr uint64_t max_r_string = 2147483647u;

static SEXP build_node(builder* opts, uint32_t index);
static SEXP build_frame(builder* opts, uint32_t index);
static bool is_record_array(const kvl_doc* doc, const kvl_node* array);

// ---------------------------------------------------------------------------
// Classes and their R vector types
//
// A scalar's class comes from its decoded kind and, for integers, from the
// width class the decoder computed; everything that is not a scalar is
// compound and becomes a list.
// ---------------------------------------------------------------------------

static int class_of(const kvl_doc* doc, uint32_t index) {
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

static SEXPTYPE vector_type(const builder* opts, int cls) {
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
static void node_fault(builder* opts, uint32_t index, kvl_status status,
                       const char* limit = nullptr, uint64_t limit_value = 0) {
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

// Whether a vector of the common class `common` is bit64's "integer64",
// which keeps each integer's 64 bits in the place of a double.
static bool holds_int64(const builder* opts, int common) {
  return common == CLASS_BIGINT && opts->bigint_mode == KVL_BIGINT_INTEGER64;
}

// Writes the node's value at `pos` of `vec`, whose type is that of the
// array's common class `common`; the node's own class says how to convert.
static int set_element(builder* opts, SEXP vec, R_xlen_t pos,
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

// The one-string values, by their index; null for the others.
static const char* const attr_words[ATTR_COUNT] = {
    nullptr,      "UTC",         "<local>",   "Date",
    "difftime",   "secs",        "toml_bigint", nullptr,
    nullptr,      nullptr,       "toml_local_time", "toml_float",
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
  switch (which) {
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
static SEXP attr_value(const builder* opts, int which) {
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

static void set_class(const builder* opts, SEXP vec, int cls) {
  Rf_setAttrib(vec, R_ClassSymbol, attr_value(opts, cls));
}

static void apply_class(builder* opts, SEXP vec, int cls) {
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
static int combine_class(const builder* opts, int running, int c) {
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
static int set_key(builder* opts, SEXP names, R_xlen_t pos, uint32_t i) {
  const kvl_node* n = &opts->doc->nodes[i];
  if (n->key_has_nul) return build_fault(opts, i, KVL_NUL_IN_STRING);
  if (n->key_len > max_r_string) return build_fault(opts, i, KVL_STRING_TOO_LONG);
  SET_STRING_ELT(names, pos,
                 Rf_mkCharLenCE(n->key ? n->key : "", (int)n->key_len, CE_UTF8));
  return 1;
}

// ---------------------------------------------------------------------------
// Shared names
//
// Tables with the same keys in the same order (the rows of an array of
// tables, sibling sections, the levels of a nested shape) share one names
// vector: each further table then costs R one list instead of a list, a
// character vector and a string lookup per key. The vector is marked not
// mutable, so R copies it before any change and no caller can tell.
//
// A per-call cache of NAMES_CACHE_SLOTS slots maps a hash of the key
// sequence to the first table that had it; a probe compares the keys
// themselves. Probes stop after NAMES_PROBES slots, so keys chosen to
// collide cost a few comparisons per table at most, never a walk. The
// names vectors live in a protected pool, NAMES_POOL of them; past that,
// tables get names of their own as before. A small document cannot have
// many tables, so its cache and pool are sized from its node count: a few
// hundred bytes, not the 40 KB the large document uses.
// ---------------------------------------------------------------------------

constexpr uint32_t NAMES_CACHE_SLOTS = 2048;  // a power of two
constexpr uint32_t NAMES_POOL = 1024;
constexpr uint32_t NAMES_PROBES = 8;
constexpr uint32_t NAMES_MAX_KEYS = 4096;  // longer tables are not shared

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

// Room for the tables of `doc`, counted when the document is small enough
// that the count could matter.
static void size_names_cache(kvl_names_cache* cache, const kvl_doc* doc) {
  uint32_t pool = NAMES_POOL;
  if (doc->count < 2 * NAMES_POOL) {
    pool = 0;
    for (uint32_t i = 0; i < doc->count; i++)
      pool += doc->nodes[i].kind == KVL_NODE_TABLE;
    if (pool > NAMES_POOL) pool = NAMES_POOL;
  }
  uint32_t slots = 8;
  while (slots < 2 * pool && slots < NAMES_CACHE_SLOTS) slots *= 2;
  cache->pool_size = pool;
  cache->slot_mask = slots - 1;
}

static uint64_t key_sequence_hash(const kvl_doc* doc, const kvl_node* table) {
  uint64_t h = UINT64_C(0x9e3779b97f4a7c15) ^ table->child_count;
  for (uint32_t i = table->first_child; i != KVL_NO_NODE;
       i = doc->nodes[i].next_sibling) {
    const kvl_node* child = &doc->nodes[i];
    const unsigned char* b = (const unsigned char*)child->key;
    uint64_t len = child->key_len;
    h = (h ^ len) * UINT64_C(0x100000001b3);
    for (uint64_t j = 0; j < len; j++) h = (h ^ b[j]) * UINT64_C(0x100000001b3);
  }
  return h ^ (h >> 29);
}

static bool same_key_sequence(const kvl_doc* doc, uint32_t a, uint32_t b) {
  const kvl_node* nodes = doc->nodes;
  if (nodes[a].child_count != nodes[b].child_count) return false;
  uint32_t i = nodes[a].first_child, j = nodes[b].first_child;
  for (; i != KVL_NO_NODE; i = nodes[i].next_sibling, j = nodes[j].next_sibling)
    if (!kvl_same_key(nodes[i].key, nodes[i].key_len, nodes[j].key,
                      nodes[j].key_len))
      return false;
  return true;
}

// The names of an earlier table with the same keys, or R_NilValue.
static SEXP shared_names(builder* opts, uint32_t index, uint64_t* hash) {
  const kvl_node* table = &opts->doc->nodes[index];
  if (table->child_count > NAMES_MAX_KEYS) return R_NilValue;
  kvl_names_cache* cache = opts->names;
  if (!cache->slots) {
    size_names_cache(cache, opts->doc);
    cache->slots = (names_slot*)kvl_alloc(cache->slot_mask + 1, sizeof(names_slot));
    for (uint32_t k = 0; k <= cache->slot_mask; k++)
      cache->slots[k].table = KVL_NO_NODE;
    SET_VECTOR_ELT(opts->attrs, ATTR_NAMES_POOL,
                   Rf_allocVector(VECSXP, cache->pool_size));
  }
  uint64_t h = key_sequence_hash(opts->doc, table);
  *hash = h;
  for (uint32_t probe = 0; probe < NAMES_PROBES; probe++) {
    const names_slot* slot = &cache->slots[(h + probe) & cache->slot_mask];
    if (slot->table == KVL_NO_NODE) break;
    if (slot->hash == h && same_key_sequence(opts->doc, slot->table, index))
      return VECTOR_ELT(attr_value(opts, ATTR_NAMES_POOL), slot->pooled);
  }
  return R_NilValue;
}

// Offers a table's own names for sharing, once its children are built
// (which may have filled slots meanwhile): taken while the pool has room
// and a free slot lies within the probe distance.
static void share_names(builder* opts, uint32_t index, uint64_t hash,
                        SEXP names) {
  kvl_names_cache* cache = opts->names;
  if (opts->doc->nodes[index].child_count > NAMES_MAX_KEYS ||
      cache->pooled == cache->pool_size)
    return;
  for (uint32_t probe = 0; probe < NAMES_PROBES; probe++) {
    names_slot* slot = &cache->slots[(hash + probe) & cache->slot_mask];
    if (slot->table != KVL_NO_NODE) continue;
    MARK_NOT_MUTABLE(names);
    SET_VECTOR_ELT(attr_value(opts, ATTR_NAMES_POOL), cache->pooled, names);
    slot->hash = hash;
    slot->table = index;
    slot->pooled = cache->pooled++;
    return;
  }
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
  if (cls == CLASS_BOOL)
    return Rf_ScalarLogical(opts->doc->data[node].value.bool_value ? 1 : 0);
  SEXP vec = PROTECT(Rf_allocVector(vector_type(opts, cls), 1));
  if (!set_element(opts, vec, 0, node, cls, cls)) {
    UNPROTECT(1);
    return R_NilValue;
  }
  apply_class(opts, vec, cls);
  UNPROTECT(1);
  return vec;
}

// ---------------------------------------------------------------------------
// Data frames
//
// Under the frames option an array of tables, or an array holding only
// inline tables, becomes a data frame: a row per table, a column per key in
// order of first appearance. A first pass over the rows maps every cell to
// its column and finds each column's common class; a second writes each
// cell straight into its column, so no list is made per row. Records mostly
// repeat their keys in one order, so a key is first compared with the
// column after the previous cell's, and looked up in a hash of the column
// keys only when that misses.
//
// A column of one common class is an atomic vector, NA where a row lacks
// the key; any other column is a list of the values as built without
// frames, with a logical NA for a missing cell. The second pass meets the
// cells in document order and checks each key at its first cell, so the
// first fault is the one a build without frames reports.
// ---------------------------------------------------------------------------

struct frame_column {
  const char* key;
  uint64_t key_len;
  uint32_t first;  // node of the key's first cell, which names the column
  uint32_t cells;  // rows that hold the key
  int cls;         // common class of the cells; CLASS_COMPOUND: a list
  SEXP vec;        // the column once made; the frame protects it
};

struct frame_plan {
  kvl_grow<frame_column> cols;
  uint32_t* slots;      // column indices by key hash; all ones is empty
  uint64_t slot_count;  // 0, or a power of two above twice the columns
  const uint64_t* hash_key;  // the parse's, for kvl_key_hash
};

static bool is_record_array(const kvl_doc* doc, const kvl_node* array) {
  if (array->child_count == 0) return false;
  for (uint32_t i = array->first_child; i != KVL_NO_NODE;
       i = doc->nodes[i].next_sibling)
    if (doc->nodes[i].kind != KVL_NODE_TABLE) return false;
  return true;
}

static uint64_t key_hash(const frame_plan* plan, const char* key, uint64_t len) {
  return kvl_key_hash(plan->hash_key, 0, key, len);
}

static void slot_insert(frame_plan* plan, uint32_t col) {
  const frame_column* c = &plan->cols.data[col];
  uint64_t mask = plan->slot_count - 1;
  uint64_t s = key_hash(plan, c->key, c->key_len) & mask;
  while (plan->slots[s] != KVL_NO_NODE) s = (s + 1) & mask;
  plan->slots[s] = col;
}

// Both arrays grow by doubling into fresh blocks, the hash being refilled.
static void plan_grow(frame_plan* plan) {
  kvl_grow_reserve(&plan->cols, plan->cols.len + 1);
  if (2 * (uint64_t)(plan->cols.len + 1) >= plan->slot_count) {
    plan->slot_count = plan->slot_count ? plan->slot_count * 2 : 32;
    plan->slots = (uint32_t*)kvl_alloc(plan->slot_count, sizeof(uint32_t));
    std::memset(plan->slots, 0xff, plan->slot_count * sizeof(uint32_t));
    for (uint32_t c = 0; c < plan->cols.len; c++) slot_insert(plan, c);
  }
}

// The column of the cell `node`, added when its key is new; `guess` is
// the column tried first.
static uint32_t column_of(frame_plan* plan, const kvl_doc* doc, uint32_t node,
                          uint32_t guess) {
  const kvl_node* n = &doc->nodes[node];
  const char* key = n->key ? n->key : "";
  if (guess < plan->cols.len &&
      kvl_same_key(plan->cols.data[guess].key, plan->cols.data[guess].key_len, key,
                   n->key_len))
    return guess;
  if (plan->slot_count) {
    uint64_t mask = plan->slot_count - 1;
    for (uint64_t s = key_hash(plan, key, n->key_len) & mask;
         plan->slots[s] != KVL_NO_NODE; s = (s + 1) & mask) {
      const frame_column* c = &plan->cols.data[plan->slots[s]];
      if (kvl_same_key(c->key, c->key_len, key, n->key_len))
        return plan->slots[s];
    }
  }
  plan_grow(plan);
  uint32_t col = (uint32_t)plan->cols.len++;
  frame_column* c = &plan->cols.data[col];
  c->key = key;
  c->key_len = n->key_len;
  c->first = node;
  c->cells = 0;
  c->cls = -1;
  c->vec = R_NilValue;
  slot_insert(plan, col);
  return col;
}

// First pass: the column of every cell, in document order, and the
// columns' classes. Returns the cells' column indices.
static uint32_t* plan_columns(const builder* opts,
                              const kvl_node* array, frame_plan* plan) {
  const kvl_doc* doc = opts->doc;
  uint64_t cells = 0;
  for (uint32_t r = array->first_child; r != KVL_NO_NODE;
       r = doc->nodes[r].next_sibling)
    cells += doc->nodes[r].child_count;
  uint32_t* cell_col = (uint32_t*)kvl_alloc(cells + 1, sizeof(uint32_t));
  uint64_t k = 0;
  for (uint32_t r = array->first_child; r != KVL_NO_NODE;
       r = doc->nodes[r].next_sibling) {
    uint32_t guess = 0;
    for (uint32_t i = doc->nodes[r].first_child; i != KVL_NO_NODE;
         i = doc->nodes[i].next_sibling) {
      uint32_t col = column_of(plan, doc, i, guess);
      frame_column* c = &plan->cols.data[col];
      c->cells++;
      c->cls = combine_class(opts, c->cls, class_of(doc, i));
      cell_col[k++] = col;
      guess = col + 1;
    }
  }
  return cell_col;
}

// A column of `rows` missing cells, to be overwritten where rows hold the
// key. Returned unprotected.
static SEXP missing_column(const builder* opts, int cls, SEXPTYPE type,
                           R_xlen_t rows) {
  SEXP vec = Rf_allocVector(type, rows);
  switch (type) {
    case LGLSXP:
      for (R_xlen_t i = 0; i < rows; i++) LOGICAL(vec)[i] = NA_LOGICAL;
      break;
    case INTSXP:
      for (R_xlen_t i = 0; i < rows; i++) INTEGER(vec)[i] = NA_INTEGER;
      break;
    case REALSXP:
      if (holds_int64(opts, cls)) {
        // bit64's NA is the smallest 64-bit integer.
        const int64_t na = INT64_MIN;
        for (R_xlen_t i = 0; i < rows; i++)
          std::memcpy(REAL(vec) + i, &na, sizeof(double));
      } else {
        for (R_xlen_t i = 0; i < rows; i++) REAL(vec)[i] = NA_REAL;
      }
      break;
    case STRSXP:
      for (R_xlen_t i = 0; i < rows; i++) SET_STRING_ELT(vec, i, NA_STRING);
      break;
    default: {
      SEXP na = attr_value(opts, ATTR_NA_CELL);
      for (R_xlen_t i = 0; i < rows; i++) SET_VECTOR_ELT(vec, i, na);
      break;
    }
  }
  return vec;
}

// The frame's size is checked before anything is made: rows times columns
// can grow as the square of the document (each row a key of its own), so
// the cells of one frame count against the document's item limit, and R
// counts rows in signed 32 bits.
static bool frame_too_large(builder* opts, uint32_t index,
                            uint32_t rows, uint32_t cols) {
  uint64_t cells = (uint64_t)rows * cols;
  if (cells <= opts->max_cells && rows <= (uint32_t)INT_MAX) return false;
  node_fault(opts, index, KVL_ITEM_LIMIT, "max_items", opts->max_cells);
  return true;
}

// Second pass: every cell into its column, the names at first cells.
static int fill_columns(builder* opts, const kvl_node* array,
                        frame_plan* plan, const uint32_t* cell_col,
                        SEXP names) {
  const kvl_doc* doc = opts->doc;
  uint64_t k = 0;
  R_xlen_t row = 0;
  for (uint32_t r = array->first_child; r != KVL_NO_NODE;
       r = doc->nodes[r].next_sibling, row++) {
    for (uint32_t i = doc->nodes[r].first_child; i != KVL_NO_NODE;
         i = doc->nodes[i].next_sibling) {
      uint32_t col = cell_col[k++];
      const frame_column* c = &plan->cols.data[col];
      if (i == c->first && !set_key(opts, names, col, i)) return 0;
      if (c->cls != CLASS_COMPOUND) {
        if (!set_element(opts, c->vec, row, i, class_of(doc, i), c->cls))
          return 0;
        continue;
      }
      SEXP value = build_node(opts, i);
      if (opts->fault.status) return 0;
      SET_VECTOR_ELT(c->vec, row, value);
    }
  }
  return 1;
}

static SEXP build_frame(builder* opts, uint32_t index) {
  const kvl_node* array = &opts->doc->nodes[index];
  const uint32_t rows = array->child_count;
  frame_plan plan;
  std::memset(&plan, 0, sizeof plan);
  plan.hash_key = opts->doc->hash_key;
  const uint32_t* cell_col = plan_columns(opts, array, &plan);
  if (frame_too_large(opts, index, rows, plan.cols.len)) return R_NilValue;

  SEXP frame = PROTECT(Rf_allocVector(VECSXP, plan.cols.len));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, plan.cols.len));
  for (uint32_t col = 0; col < plan.cols.len; col++) {
    frame_column* c = &plan.cols.data[col];
    SEXPTYPE type =
        c->cls == CLASS_COMPOUND ? VECSXP : vector_type(opts, c->cls);
    c->vec = c->cells < rows ? missing_column(opts, c->cls, type, rows)
                             : Rf_allocVector(type, rows);
    SET_VECTOR_ELT(frame, col, c->vec);
  }
  if (!fill_columns(opts, array, &plan, cell_col, names)) {
    UNPROTECT(2);
    return R_NilValue;
  }
  for (uint32_t col = 0; col < plan.cols.len; col++)
    if (plan.cols.data[col].cls != CLASS_COMPOUND)
      apply_class(opts, plan.cols.data[col].vec, plan.cols.data[col].cls);

  Rf_setAttrib(frame, R_NamesSymbol, names);
  // Row names in R's compact form c(NA, -rows): no names, only a count.
  SEXP row_names = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(row_names)[0] = NA_INTEGER;
  INTEGER(row_names)[1] = -(int)rows;
  Rf_setAttrib(frame, R_RowNamesSymbol, row_names);
  set_class(opts, frame, ATTR_DATA_FRAME);
  UNPROTECT(3);
  return frame;
}

static SEXP build_node(builder* opts, uint32_t index) {
  R_CheckStack();
  const kvl_node* node = &opts->doc->nodes[index];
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

SEXP kvl_build(const kvl_build_opts* opts, kvl_build_out* out) {
  builder b;
  std::memset(&b, 0, sizeof b);
  static_cast<kvl_build_opts&>(b) = *opts;
  b.attrs = PROTECT(Rf_allocVector(VECSXP, ATTR_COUNT));
  kvl_names_cache names = {nullptr, 0, 0, 0};
  b.names = &names;
  SEXP value = PROTECT(build_node(&b, b.root));
  *out = static_cast<const kvl_build_out&>(b);
  UNPROTECT(2);
  return value;
}
