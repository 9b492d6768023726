// R arguments into the parse options. Every limit can be switched off: R
// NULL, NA, NaN, either infinity and anything from 2^64 up mean "no limit".
#include <cstring>

#include "api/read_opts.h"

static const double two_63 = 9223372036854775808.0;
static const double two_64 = 18446744073709551616.0;

// Whether x names no limit at all; otherwise *d holds its numeric value.
static bool is_unlimited(SEXP x, double* d) {
  if (Rf_isNull(x)) return true;
  *d = Rf_asReal(x);
  return !R_finite(*d) || *d >= two_64;
}

// A finite d below 2^64, truncated toward zero. Negative values keep the
// bit pattern of their signed truncation (so -1 is all ones, "no limit").
static uint64_t truncate_to_u64(double d) {
  if (d >= two_63) return (uint64_t)(int64_t)(d - two_63) + (UINT64_C(1) << 63);
  if (d <= -two_63) return UINT64_C(1) << 63;
  return (uint64_t)(int64_t)d;
}

static uint64_t limit64_from_r(SEXP x) {
  double d = 0;
  if (is_unlimited(x, &d)) return KVL_NO_LIMIT;
  return truncate_to_u64(d);
}

static uint32_t limit32_from_r(SEXP x) {
  double d = 0;
  if (is_unlimited(x, &d)) return KVL_NO_DEPTH_LIMIT;
  uint64_t v = truncate_to_u64(d);
  return v >= KVL_NO_DEPTH_LIMIT ? KVL_NO_DEPTH_LIMIT : (uint32_t)v;
}

void kvl_opts_from_r(kvl_opts* opts, SEXP version, SEXP max_size,
                     SEXP max_depth, SEXP max_items, SEXP max_string) {
  opts->version = Rf_asInteger(version) == 10 ? 10 : 11;
  opts->max_size = limit64_from_r(max_size);
  opts->max_items = limit64_from_r(max_items);
  opts->max_string = limit64_from_r(max_string);
  opts->max_depth = limit32_from_r(max_depth);
}

// ---------------------------------------------------------------------------
// The reading request
//
// One pass over the list's names; each name is found in a small table and
// its value converted once. Modes come as the words R users write, so the
// R side passes its checked choices through as they are.
// ---------------------------------------------------------------------------

enum read_field {
  F_VERSION, F_MAX_SIZE, F_MAX_DEPTH, F_MAX_ITEMS, F_MAX_STRING, F_SIMPLIFY,
  F_FRAMES, F_POSITIONS, F_BIGINT, F_DATES, F_TIMES, F_FLOATS, F_SELECT,
  F_COUNT
};

static const char* const read_field_names[F_COUNT] = {
    "version",  "max_size", "max_depth", "max_items", "max_string",
    "simplify", "frames",   "positions", "bigint",    "dates",
    "times",    "floats",   "select"};

static const char* const bigint_words[] = {"string", "double", "error",
                                           "integer64", nullptr};
static const char* const dates_words[] = {"classes", "text", nullptr};
static const char* const times_words[] = {"text", "difftime", nullptr};
static const char* const floats_words[] = {"plain", "mark", nullptr};

// The position of the value's word among `words`: the words are listed in
// the order of their enum values.
static int32_t mode_from_r(SEXP x, const char* const* words, const char* name) {
  if (TYPEOF(x) == STRSXP && XLENGTH(x) == 1 && STRING_ELT(x, 0) != NA_STRING) {
    const char* w = CHAR(STRING_ELT(x, 0));
    for (int32_t i = 0; words[i]; i++)
      if (std::strcmp(w, words[i]) == 0) return i;
  }
  Rf_error("reading option '%s' has no such mode", name);
  return 0;
}

static int32_t flag_from_r(SEXP x) { return Rf_asLogical(x) == 1 ? 1 : 0; }

void kvl_read_opts_from_r(kvl_read_opts* opts, SEXP options) {
  std::memset(opts, 0, sizeof *opts);
  opts->parse.version = 11;
  opts->parse.max_size = KVL_NO_LIMIT;
  opts->parse.max_items = KVL_NO_LIMIT;
  opts->parse.max_string = KVL_NO_LIMIT;
  opts->parse.max_depth = KVL_MAX_DEPTH_CAP;
  opts->build.simplify = 1;
  opts->build.marks = KVL_MARK_LOCAL;
  opts->build.max_cells = KVL_NO_LIMIT;
  opts->path = R_NilValue;
  if (Rf_isNull(options) || (TYPEOF(options) == VECSXP && XLENGTH(options) == 0))
    return;

  SEXP names = Rf_getAttrib(options, R_NamesSymbol);
  if (TYPEOF(options) != VECSXP || TYPEOF(names) != STRSXP)
    Rf_error("the reading options must be a named list");
  for (R_xlen_t i = 0; i < XLENGTH(options); i++) {
    const char* name = CHAR(STRING_ELT(names, i));
    SEXP x = VECTOR_ELT(options, i);
    int f = 0;
    while (f < F_COUNT && std::strcmp(name, read_field_names[f]) != 0) f++;
    switch (f) {
      case F_VERSION:
        opts->parse.version = Rf_asInteger(x) == 10 ? 10 : 11;
        break;
      case F_MAX_SIZE: opts->parse.max_size = limit64_from_r(x); break;
      case F_MAX_DEPTH: opts->parse.max_depth = limit32_from_r(x); break;
      case F_MAX_ITEMS: opts->parse.max_items = limit64_from_r(x); break;
      case F_MAX_STRING: opts->parse.max_string = limit64_from_r(x); break;
      case F_SIMPLIFY: opts->build.simplify = flag_from_r(x); break;
      case F_FRAMES: opts->build.frames = flag_from_r(x); break;
      case F_POSITIONS: opts->positions = flag_from_r(x); break;
      case F_BIGINT:
        opts->build.bigint_mode = (kvl_bigint_mode)mode_from_r(x, bigint_words, name);
        break;
      case F_DATES:
        opts->build.dates_as_text = mode_from_r(x, dates_words, name);
        break;
      case F_TIMES:
        opts->build.time_mode = (kvl_time_mode)mode_from_r(x, times_words, name);
        break;
      case F_FLOATS:
        if (mode_from_r(x, floats_words, name)) opts->build.marks |= KVL_MARK_FLOATS;
        break;
      case F_SELECT: opts->path = x; break;
      default: Rf_error("unknown reading option '%s'", name);
    }
  }
  opts->build.max_cells = opts->parse.max_items;
}
