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
#include <cstring>

#include "../decode/decode.h"
#include "build.h"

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

// The largest byte count an R string can hold.
constexpr uint64_t max_r_string = 2147483647u;

static SEXP build_node(kvl_build_opts* opts, uint32_t index);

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

static SEXPTYPE vector_type(const kvl_build_opts* opts, int cls) {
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
      return opts->bigint_mode != 0 ? REALSXP : STRSXP;
    case CLASS_DATETIME:
    case CLASS_DATETIME_LOCAL:
    case CLASS_DATE_LOCAL:
      return opts->dates_as_text != 0 ? STRSXP : REALSXP;
    case CLASS_TIME_LOCAL:
      return opts->dates_as_text == 0 && opts->time_mode == 1 ? REALSXP
                                                              : STRSXP;
    default:
      return VECSXP;
  }
}

// ---------------------------------------------------------------------------
// Scalars
//
// Dates count days in the proleptic Gregorian calendar by shifting the year
// to start in March (so the leap day is the last day of a year) and
// counting whole 400-year eras, which is exact for negative years too.
// Date-times are whole seconds in 64-bit integers plus the microseconds as
// a separate double, so the integer part is never rounded.
// ---------------------------------------------------------------------------

static int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

static double datetime_seconds(const kvl_datetime* dt) {
  int64_t s = days_from_civil(dt->year, dt->month, dt->day) * 86400 +
              dt->hour * 3600 + dt->minute * 60 + dt->second;
  if (dt->has_offset) s -= dt->offset_seconds;
  return (double)(dt->nanosecond / 1000) / 1000000.0 + (double)s;
}

static double time_seconds(const kvl_datetime* dt) {
  return dt->hour * 3600.0 + dt->minute * 60.0 + dt->second +
         (double)(dt->nanosecond / 1000) / 1000000.0;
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
  char* end = text + sizeof text;
  char* p = end;
  uint64_t mag = v < 0 ? 0u - (uint64_t)v : (uint64_t)v;
  do {
    *--p = (char)('0' + mag % 10);
    mag /= 10;
  } while (mag);
  if (v < 0) *--p = '-';
  return Rf_mkCharLen(p, (int)(end - p));
}

static int build_fault(kvl_build_opts* opts, uint32_t index,
                       kvl_status status) {
  const kvl_node_data* d = &opts->doc->data[index];
  kvl_record_fault(&opts->fault, status, d->line, d->column, d->offset);
  return 0;
}

// Writes the node's value at `pos` of `vec`, whose type is that of the
// array's common class; the node's own class says how to convert.
static int set_element(kvl_build_opts* opts, SEXP vec, R_xlen_t pos,
                       uint32_t node, int cls) {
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
      if (opts->bigint_mode == 2)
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
          REAL(vec)[pos] = (double)v->int_value;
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
        (double)days_from_civil(v->dt.year, v->dt.month, v->dt.day);
  } else if (cls == CLASS_TIME_LOCAL) {
    REAL(vec)[pos] = time_seconds(&v->dt);
  } else {
    REAL(vec)[pos] = datetime_seconds(&v->dt);
  }
  return 1;
}

// The class and unit attributes are the same few values on every scalar,
// so each is made once per build and shared by all the vectors that carry
// it (R counts the references, so a later change by the user copies it).
// This halves the R objects a date-heavy document creates.
enum {
  ATTR_POSIXCT = 0, ATTR_UTC, ATTR_LOCAL, ATTR_DATE, ATTR_DIFFTIME, ATTR_SECS,
  ATTR_BIGINT, ATTR_TZONE_SYM, ATTR_UNITS_SYM, ATTR_LOCAL_POSIXCT,
  ATTR_LOCAL_TIME, ATTR_FLOAT, ATTR_COUNT
};

static SEXP make_attrs() {
  SEXP attrs = PROTECT(Rf_allocVector(VECSXP, ATTR_COUNT));
  SEXP cls = Rf_allocVector(STRSXP, 2);
  SET_VECTOR_ELT(attrs, ATTR_POSIXCT, cls);
  SET_STRING_ELT(cls, 0, Rf_mkChar("POSIXct"));
  SET_STRING_ELT(cls, 1, Rf_mkChar("POSIXt"));
  SET_VECTOR_ELT(attrs, ATTR_UTC, Rf_mkString("UTC"));
  SET_VECTOR_ELT(attrs, ATTR_LOCAL, Rf_mkString("<local>"));
  SET_VECTOR_ELT(attrs, ATTR_DATE, Rf_mkString("Date"));
  SET_VECTOR_ELT(attrs, ATTR_DIFFTIME, Rf_mkString("difftime"));
  SET_VECTOR_ELT(attrs, ATTR_SECS, Rf_mkString("secs"));
  SET_VECTOR_ELT(attrs, ATTR_BIGINT, Rf_mkString("toml_bigint"));
  SET_VECTOR_ELT(attrs, ATTR_TZONE_SYM, Rf_install("tzone"));
  SET_VECTOR_ELT(attrs, ATTR_UNITS_SYM, Rf_install("units"));
  cls = Rf_allocVector(STRSXP, 3);
  SET_VECTOR_ELT(attrs, ATTR_LOCAL_POSIXCT, cls);
  SET_STRING_ELT(cls, 0, Rf_mkChar("toml_local_datetime"));
  SET_STRING_ELT(cls, 1, Rf_mkChar("POSIXct"));
  SET_STRING_ELT(cls, 2, Rf_mkChar("POSIXt"));
  SET_VECTOR_ELT(attrs, ATTR_LOCAL_TIME, Rf_mkString("toml_local_time"));
  SET_VECTOR_ELT(attrs, ATTR_FLOAT, Rf_mkString("toml_float"));
  UNPROTECT(1);
  return attrs;
}

static inline SEXP attr_value(const kvl_build_opts* opts, int which) {
  return VECTOR_ELT(opts->attrs, which);
}

static void set_posixct(const kvl_build_opts* opts, SEXP vec, int cls,
                        int tzone) {
  Rf_setAttrib(vec, R_ClassSymbol, attr_value(opts, cls));
  Rf_setAttrib(vec, attr_value(opts, ATTR_TZONE_SYM), attr_value(opts, tzone));
}

static void set_class(const kvl_build_opts* opts, SEXP vec, int cls) {
  Rf_setAttrib(vec, R_ClassSymbol, attr_value(opts, cls));
}

static void apply_class(kvl_build_opts* opts, SEXP vec, int cls) {
  switch (cls) {
    case CLASS_BIGINT:
      if (opts->bigint_mode == 0) set_class(opts, vec, ATTR_BIGINT);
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
      if (opts->dates_as_text == 0) {
        set_posixct(opts, vec,
                    opts->marks & KVL_MARK_LOCAL ? ATTR_LOCAL_POSIXCT
                                                 : ATTR_POSIXCT,
                    ATTR_LOCAL);
        opts->has_local = 1;
      }
      break;
    case CLASS_DATE_LOCAL:
      if (opts->dates_as_text == 0) set_class(opts, vec, ATTR_DATE);
      break;
    case CLASS_TIME_LOCAL:
      if (opts->dates_as_text != 0) break;
      if (opts->time_mode == 1) {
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

// The common class of an array's elements, or CLASS_COMPOUND for none.
static int common_class(const kvl_build_opts* opts, const kvl_node* array) {
  const kvl_doc* doc = opts->doc;
  int running = -1;
  for (uint32_t i = array->first_child; i != KVL_NO_NODE;
       i = doc->nodes[i].next_sibling) {
    int c = class_of(doc, i);
    if (c == CLASS_COMPOUND) return CLASS_COMPOUND;
    if (c == CLASS_BIGINT && opts->bigint_mode == 1) c = CLASS_INT_DOUBLE;
    if (running < 0 || running == c) {
      running = c;
    } else if (is_integer_class(running) && is_integer_class(c)) {
      running = running == CLASS_BIGINT || c == CLASS_BIGINT
                    ? CLASS_BIGINT
                    : CLASS_INT_DOUBLE;
    } else if (is_numeric_class(running) && is_numeric_class(c)) {
      running = CLASS_FLOAT;
    } else {
      return CLASS_COMPOUND;
    }
  }
  return running < 0 ? CLASS_COMPOUND : running;
}

static SEXP build_list(kvl_build_opts* opts, uint32_t index) {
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

static SEXP build_array(kvl_build_opts* opts, uint32_t index) {
  const kvl_node* nodes = opts->doc->nodes;
  const kvl_node* array = &nodes[index];
  if (array->child_count == 0)
    return Rf_allocVector(opts->simplify == 1 ? LGLSXP : VECSXP, 0);
  if (opts->simplify != 1) return build_list(opts, index);
  int common = common_class(opts, array);
  if (common == CLASS_COMPOUND) return build_list(opts, index);

  SEXP vec = PROTECT(Rf_allocVector(vector_type(opts, common),
                                    array->child_count));
  R_xlen_t pos = 0;
  for (uint32_t i = array->first_child; i != KVL_NO_NODE;
       i = nodes[i].next_sibling) {
    if (!set_element(opts, vec, pos++, i, class_of(opts->doc, i))) {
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

static SEXP build_table(kvl_build_opts* opts, uint32_t index) {
  const kvl_node* table = &opts->doc->nodes[index];
  SEXP list = PROTECT(Rf_allocVector(VECSXP, table->child_count));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, table->child_count));
  R_xlen_t pos = 0;
  for (uint32_t i = table->first_child; i != KVL_NO_NODE;
       i = opts->doc->nodes[i].next_sibling) {
    const kvl_node* child = &opts->doc->nodes[i];
    if (child->key_has_nul) {
      build_fault(opts, i, KVL_NUL_IN_STRING);
    } else if (child->key_len > max_r_string) {
      build_fault(opts, i, KVL_STRING_TOO_LONG);
    } else {
      SET_STRING_ELT(names, pos, Rf_mkCharLenCE(child->key ? child->key : "",
                                                (int)child->key_len, CE_UTF8));
      SEXP value = build_node(opts, i);
      if (!opts->fault.status) SET_VECTOR_ELT(list, pos, value);
    }
    if (opts->fault.status) {
      UNPROTECT(2);
      return R_NilValue;
    }
    pos++;
  }
  Rf_setAttrib(list, R_NamesSymbol, names);
  UNPROTECT(2);
  return list;
}

static SEXP build_value(kvl_build_opts* opts, uint32_t node) {
  int cls = class_of(opts->doc, node);
  SEXP vec = PROTECT(Rf_allocVector(vector_type(opts, cls), 1));
  if (!set_element(opts, vec, 0, node, cls)) {
    UNPROTECT(1);
    return R_NilValue;
  }
  apply_class(opts, vec, cls);
  UNPROTECT(1);
  return vec;
}

static SEXP build_node(kvl_build_opts* opts, uint32_t index) {
  R_CheckStack();
  const kvl_node* node = &opts->doc->nodes[index];
  switch (node->kind) {
    case KVL_NODE_ARRAY_OF_TABLES:
      return build_list(opts, index);
    case KVL_NODE_ARRAY:
      return build_array(opts, index);
    case KVL_NODE_VALUE:
      return build_value(opts, index);
    default:
      return build_table(opts, index);
  }
}

SEXP kvl_build(kvl_build_opts* opts) {
  std::memset(&opts->fault, 0, sizeof opts->fault);
  opts->has_local = 0;
  opts->attrs = PROTECT(make_attrs());
  SEXP value = build_node(opts, opts->root);
  UNPROTECT(1);
  opts->attrs = R_NilValue;
  return value;
}
