// What each R value becomes in TOML, and the checks that refuse values TOML
// cannot hold. Everything here reads attributes only; nothing is written.
#include <Rversion.h>

#include "emit/writer.h"

// ---------------------------------------------------------------------------
// Classes
//
// Most values have no class, which R's object bit tells at once; a value
// asks R for one attribute besides (names of a list, dim of a vector).
// Class strings are matched once into bits.
// ---------------------------------------------------------------------------

static uint32_t class_bit(const char* s) {
  switch (s[0]) {
    case 'A': return std::strcmp(s, "AsIs") == 0 ? KC_ASIS : KC_OTHER;
    case 'D': return std::strcmp(s, "Date") == 0 ? KC_DATE : KC_OTHER;
    case 'P':
      if (std::strcmp(s, "POSIXct") == 0) return KC_POSIXCT;
      return std::strcmp(s, "POSIXt") == 0 ? KC_POSIXT : KC_OTHER;
    // The base classes markers keep behind them say nothing new.
    case 'c':
      if (std::strcmp(s, "character") == 0) return 0;
      return KC_OTHER;
    case 'n':
      if (std::strcmp(s, "numeric") == 0) return 0;
      return KC_OTHER;
    case 'd':
      if (std::strcmp(s, "difftime") == 0) return KC_DIFFTIME;
      return std::strcmp(s, "data.frame") == 0 ? KC_DATA_FRAME : KC_OTHER;
    case 'f': return std::strcmp(s, "factor") == 0 ? KC_FACTOR : KC_OTHER;
    case 'i': return std::strcmp(s, "integer64") == 0 ? KC_INT64 : KC_OTHER;
    case 'k':
      return std::strcmp(s, "kvl_wallclock") == 0 ? KC_WALLCLOCK : KC_OTHER;
    case 't':
      if (std::strncmp(s, "toml_", 5) != 0) return KC_OTHER;
      s += 5;
      if (std::strcmp(s, "bigint") == 0) return KC_BIGINT;
      if (std::strcmp(s, "literal") == 0) return KC_LITERAL;
      if (std::strcmp(s, "multiline") == 0) return KC_MULTILINE;
      if (std::strcmp(s, "inline") == 0) return KC_INLINE;
      if (std::strcmp(s, "float") == 0) return KC_FLOAT;
      if (std::strcmp(s, "local_time") == 0) return KC_LOCAL_TIME;
      if (std::strcmp(s, "local_datetime") == 0) return KC_LOCAL_DATETIME;
      return KC_OTHER;
    default:
      return KC_OTHER;
  }
}

static bool in_utc(SEXP x) {
  SEXP tz = Rf_getAttrib(x, Rf_install("tzone"));
  if (TYPEOF(tz) != STRSXP || XLENGTH(tz) < 1) return false;
  SEXP z = STRING_ELT(tz, 0);
  return z != R_NaString && (std::strcmp(R_CHAR(z), "UTC") == 0 ||
                             std::strcmp(R_CHAR(z), "GMT") == 0);
}

static inline bool has_attributes(SEXP x) {
#if defined(R_VERSION) && R_VERSION >= R_Version(4, 5, 0)
  return ANY_ATTRIB(x);
#else
  return ATTRIB(x) != R_NilValue;
#endif
}

uint32_t class_bits(SEXP x) {
  // Most values a reader makes carry no attribute at all: no names, no dim,
  // no class, told by one look instead of three.
  if (!has_attributes(x) || TYPEOF(x) == CHARSXP) return 0;
  uint32_t bits = 0;
  // Names matter only to lists (tables), dim only to atomic vectors
  // (refused as matrices); each is looked up only where it matters.
  if (TYPEOF(x) == VECSXP) {
    if (Rf_getAttrib(x, R_NamesSymbol) != R_NilValue) bits |= KC_NAMES;
  } else {
    // A one-dimensional array() is a vector that says it is an array, as
    // I() does; only more dimensions are refused.
    SEXP dim = Rf_getAttrib(x, R_DimSymbol);
    if (dim != R_NilValue) bits |= XLENGTH(dim) == 1 ? KC_ASIS : KC_DIM;
  }
  // R sets the object bit exactly when a class attribute is present.
  if (!Rf_isObject(x)) return bits;
  SEXP klass = Rf_getAttrib(x, R_ClassSymbol);
  if (TYPEOF(klass) != STRSXP) return bits;
  R_xlen_t n = XLENGTH(klass);
  for (R_xlen_t i = 0; i < n; i++) {
    SEXP s = STRING_ELT(klass, i);
    bits |= s == R_NaString ? KC_OTHER : class_bit(R_CHAR(s));
  }
  // A local date-time is its wall-clock time in its zone. In UTC those are
  // its seconds as they stand, written here; any other zone (none is the
  // session's) needs R's zone rules, and R turns it into text first.
  if ((bits & KC_LOCAL_DATETIME) && !((bits & KC_POSIXCT) && in_utc(x)))
    bits |= KC_OTHER;
  return bits;
}

// ---------------------------------------------------------------------------
// Predicates
// ---------------------------------------------------------------------------

int is_plain_list(SEXP x, uint32_t bits) {
  return TYPEOF(x) == VECSXP &&
         (bits & KC_CLASSES & ~(uint32_t)KC_LIST_CLASSES) == 0;
}

int is_na_at(SEXP x, uint32_t bits, R_xlen_t i) {
  switch (TYPEOF(x)) {
    case LGLSXP:
      return LOGICAL(x)[i] == NA_LOGICAL;
    case INTSXP: {
      int c = INTEGER(x)[i];
      if (c == NA_INTEGER) return 1;
      if (!(bits & KC_FACTOR)) return 0;
      SEXP levels = Rf_getAttrib(x, R_LevelsSymbol);
      return TYPEOF(levels) == STRSXP && c >= 1 && c <= XLENGTH(levels) &&
             STRING_ELT(levels, c - 1) == R_NaString;
    }
    case REALSXP: {
      if (bits & KC_INT64) return int64_at(x, i) == INT64_MIN;
      double v = REAL(x)[i];
      if (!ISNAN(v)) return 0;
      return R_IsNA(v) || (bits & KC_TIME_CLASSES) != 0;
    }
    case STRSXP:
      return STRING_ELT(x, i) == R_NaString;
    default:
      return 0;
  }
}

int is_missing(SEXP x, uint32_t bits) {
  if (x == R_NilValue) return 1;
  if (!is_atomic_type(x) || XLENGTH(x) != 1 || (bits & KC_ASIS)) return 0;
  return is_na_at(x, bits, 0);
}

// Rows of a data frame: the length of its row names as R expands them.
R_xlen_t data_frame_rows(SEXP x) {
  return Rf_xlength(Rf_getAttrib(x, R_RowNamesSymbol));
}

int is_array_of_tables(SEXP x, uint32_t bits) {
  if (TYPEOF(x) != VECSXP) return 0;
  if (bits & KC_DATA_FRAME) return data_frame_rows(x) > 0;
  // names, or any class: AsIs, toml_inline or another
  if (bits & (KC_CLASSES | KC_NAMES)) return 0;
  R_xlen_t n = XLENGTH(x);
  if (n == 0) return 0;
  for (R_xlen_t i = 0; i < n; i++) {
    SEXP e = VECTOR_ELT(x, i);
    uint32_t e_bits = class_bits(e);
    if (!is_plain_list(e, e_bits) || !(e_bits & KC_NAMES)) return 0;
  }
  return 1;
}

int is_section(kvl_emitter* em, SEXP x, uint32_t bits) {
  if (bits & KC_INLINE) return 0;
  if (is_array_of_tables(x, bits)) return 1;
  if (!is_plain_list(x, bits) || !(bits & KC_NAMES)) return 0;
  const int32_t limit = em->opts.inline_max;
  if (limit <= 0) return 1;
  R_xlen_t n = XLENGTH(x);
  if (n > limit) return 1;
  for (R_xlen_t i = 0; i < n; i++)
    if (TYPEOF(VECTOR_ELT(x, i)) == VECSXP) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Checks
// ---------------------------------------------------------------------------

// Two names that R counts as the same string. Strings are cached by R, so
// two with the same bytes and the same encoding marks are one object; only
// strings of different marks need their text compared, and a "bytes"
// string never equals one of another mark. (An ASCII string reads as
// native whatever it was made as, and is one object all the same.)
static bool same_name(SEXP a, cetype_t ea, SEXP b, cetype_t eb) {
  if (a == b) return true;
  if (ea == eb || ea == CE_BYTES || eb == CE_BYTES) return false;
  return std::strcmp(Rf_translateCharUTF8(a), Rf_translateCharUTF8(b)) == 0;
}

// Names of one encoding mark repeat only as the same cached object, so
// when all names carry the same mark a duplicate is a repeated pointer,
// found in an open-addressing table (on the stack for small tables). Names
// of mixed marks are compared pairwise when few, else by R's own hashing.
static const R_xlen_t small_names = 64;

static bool repeated_pointer(const SEXP* s, R_xlen_t n) {
  SEXP small[2 * small_names];
  uint64_t slots = 2 * small_names;
  while (slots < 2 * (uint64_t)n) slots *= 2;
  SEXP* seen = slots == 2 * small_names
                   ? small
                   : (SEXP*)kvl_alloc((size_t)slots, sizeof(SEXP));
  std::memset(seen, 0, (size_t)slots * sizeof(SEXP));
  const int shift = 64 - __builtin_ctzll(slots);
  for (R_xlen_t i = 0; i < n; i++) {
    uint64_t h = ((uint64_t)(uintptr_t)s[i] >> 4) * UINT64_C(0x9E3779B97F4A7C15);
    for (uint64_t j = h >> shift;; j = (j + 1) & (slots - 1)) {
      if (seen[j] == s[i]) return true;
      if (!seen[j]) {
        seen[j] = s[i];
        break;
      }
    }
  }
  return false;
}

static bool duplicated_names(SEXP names, const SEXP* s, R_xlen_t n) {
  if (n < 2) return false;
  const cetype_t first = Rf_getCharCE(s[0]);
  bool mixed = false;
  for (R_xlen_t i = 1; i < n && !mixed; i++) mixed = Rf_getCharCE(s[i]) != first;
  if (!mixed) return repeated_pointer(s, n);
  if (n > small_names) return Rf_any_duplicated(names, FALSE) != 0;
  for (R_xlen_t i = 1; i < n; i++)
    for (R_xlen_t j = 0; j < i; j++)
      if (same_name(s[i], Rf_getCharCE(s[i]), s[j], Rf_getCharCE(s[j])))
        return true;
  return false;
}

int check_names(kvl_emitter* em, SEXP x) {
  SEXP names = Rf_getAttrib(x, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP) return 1;
  R_xlen_t n = XLENGTH(names);
  const SEXP* s = STRING_PTR_RO(names);
  for (R_xlen_t i = 0; i < n; i++) {
    if (s[i] == R_NaString)
      return emit_fail(em, KVL_EMIT_INVALID,
                       "a list with NA names: every key must be a string");
  }
  if (duplicated_names(names, s, n))
    return emit_fail(em, KVL_EMIT_INVALID,
                     "a list with duplicated names: TOML keys are unique");
  return 1;
}

int check_atomic(kvl_emitter* em, SEXP x, uint32_t bits) {
  switch (TYPEOF(x)) {
    case LGLSXP: case INTSXP: case REALSXP: case STRSXP:
      break;
    default:
      return emit_fail(em, KVL_EMIT_UNSUPPORTED_TYPE, nullptr);
  }
  if (bits & KC_DIM)
    return emit_fail(em, KVL_EMIT_UNSUPPORTED_TYPE,
                     "a matrix or array with dim: convert it to a list");
  if (bits & KC_CLASSES & ~(uint32_t)KC_ATOMIC_CLASSES)
    return emit_fail(em, KVL_EMIT_UNSUPPORTED_TYPE, nullptr);
  return 1;
}

int check_data_frame(kvl_emitter* em, SEXP x) {
  R_xlen_t rows = data_frame_rows(x);
  R_xlen_t cols = XLENGTH(x);
  SEXP names = Rf_getAttrib(x, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP || XLENGTH(names) != cols)
    return emit_fail(em, KVL_EMIT_INVALID,
                     "a data frame without a name for every column");
  if (!check_names(em, x)) return 0;
  for (R_xlen_t c = 0; c < cols; c++) {
    SEXP col = VECTOR_ELT(x, c);
    if ((!is_atomic_type(col) && TYPEOF(col) != VECSXP) ||
        XLENGTH(col) != rows)
      return emit_fail(em, KVL_EMIT_INVALID,
                       "a data frame whose columns are not vectors of one "
                       "cell per row");
  }
  return 1;
}
