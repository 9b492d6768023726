// libFuzzer targets for korvel, built by `make fuzz`. Each binary embeds R
// (Rf_initEmbeddedR) and calls the library's .Call routines directly, with
// the package sources compiled into it under ASan, UBSan and coverage
// instrumentation. Not part of the package: this file may use ordinary C++.
//
// One source, ten targets, chosen by KORVEL_FUZZ_TARGET at compile time:
//   check      korvel_check against korvel_parse, under both TOML versions,
//              with and without tight limits;
//   parse      korvel_parse and korvel_read under several build options,
//              the positions table and path selection;
//   tokens     korvel_tokens against korvel_check;
//   roundtrip  korvel_read, korvel_emit, korvel_read again;
//   form       the editor's form, splice, layout and matching routines
//              (form.h);
//   write      korvel_emit on R values built from the input's bytes
//              (write.h);
//   faults     korvel_check on the parts validate_toml(all = TRUE) checks
//              (faults.h);
//   files      the file routines on a folder of their own, a small tmpfs
//              where one can be mounted (files.h);
//   tidy       korvel_tidy against korvel_check, read back, and again;
//   quick      the check's quick path against its parse, at every block
//              width, under both versions, with and without tight limits.
// The editing layer is R code, which these binaries cannot host: its
// random driver is tools/fuzz-edit.R.
// Every property below is checked on every input; a violation prints what
// differs and aborts, so libFuzzer keeps the input as a crash. An R error
// inside a routine (which the library never raises on its own) is a
// violation too. Every 50000 inputs R's heap is collected and its size
// compared with the first measurement: a routine that left memory held
// would show as growth. The library's transient memory comes from malloc
// at exact sizes (KORVEL_EXACT_ALLOC in src/core/alloc.h), so that ASan
// sees past every buffer.
#include <Rembedded.h>
#include <Rinterface.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "api/rapi.h"
#include "core/utf8.h"
#include "parse/parse.h"

#ifndef KORVEL_FUZZ_TARGET
#error "define KORVEL_FUZZ_TARGET as one of the targets listed above"
#endif
#define FUZZ_STR2(x) #x
#define FUZZ_STR(x) FUZZ_STR2(x)
static const char* const target_name = FUZZ_STR(KORVEL_FUZZ_TARGET);

// ---------------------------------------------------------------------------
// Transient memory: R_alloc in the library, here the allocator that
// src/core/alloc.h calls in the fuzz build

static std::vector<void*> transient;

extern "C" char* korvel_fuzz_alloc(size_t nelem, int eltsize) {
  size_t size = nelem * (size_t)eltsize;
  if (size == 0) return nullptr;  // as R_alloc
  void* p = std::malloc(size);
  if (!p) Rf_error("cannot allocate %zu bytes", size);
  transient.push_back(p);
  return (char*)p;
}

static void free_transient() {
  for (void* p : transient) std::free(p);
  transient.clear();
}

// ---------------------------------------------------------------------------
// Reporting

static const uint8_t* current_data;
static size_t current_size;

[[noreturn]] static void violated(const char* what, const std::string& detail) {
  std::fprintf(stderr, "\n== korvel property violated (%s): %s\n%s\n",
               target_name, what, detail.c_str());
  std::fprintf(stderr, "== input (%zu bytes): ", current_size);
  for (size_t i = 0; i < current_size && i < 400; i++) {
    uint8_t c = current_data[i];
    if (c >= 0x20 && c < 0x7f && c != '\\')
      std::fputc(c, stderr);
    else
      std::fprintf(stderr, "\\x%02x", c);
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

#define REQUIRE(cond, detail) \
  do {                        \
    if (!(cond)) violated(#cond, detail); \
  } while (0)

static std::string num(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

// Inputs that went the whole way (a valid document, a listing, a value
// written and read back), printed at exit beside libFuzzer's count.
static uint64_t deep_inputs;

// ---------------------------------------------------------------------------
// R values

static SEXP elt(SEXP list, const char* name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t i = 0; i < Rf_xlength(list); i++)
    if (std::strcmp(R_CHAR(STRING_ELT(names, i)), name) == 0)
      return VECTOR_ELT(list, i);
  return R_NilValue;
}

static double real_at(SEXP x, R_xlen_t i) { return REAL(x)[i]; }

static std::string str_of(SEXP x) {
  if (TYPEOF(x) != STRSXP || Rf_xlength(x) < 1) return "<not a string>";
  if (STRING_ELT(x, 0) == NA_STRING) return "NA";
  return R_CHAR(STRING_ELT(x, 0));
}

// A fault list as one line, for reports.
static std::string fault_text(SEXP f) {
  if (f == R_NilValue) return "NULL";
  return str_of(elt(f, "status")) + " line " + num(REAL(elt(f, "line"))[0]) +
         " column " + num(REAL(elt(f, "column"))[0]) + " offset " +
         num(REAL(elt(f, "offset"))[0]) + " limit " + str_of(elt(f, "limit")) +
         " " + num(REAL(elt(f, "limit_value"))[0]);
}

static bool same_fault(SEXP a, SEXP b) {
  if (a == R_NilValue || b == R_NilValue) return a == b;
  return R_compute_identical(a, b, 16);
}

// The statuses only a build raises: check never sees them.
static bool is_build_status(const std::string& s) {
  return s == "nul_in_string" || s == "string_too_long" || s == "big_integer" ||
         s == "float_overflow";
}

static bool is_grammar_status(const std::string& s) {
  return s == "unexpected_token" || s == "duplicate_key" ||
         s == "table_redefined" || s == "inline_table_extended";
}

// ---------------------------------------------------------------------------
// Positions: line from 1 at line feeds, column from 1 in UTF-8 lead bytes
// (a leading byte-order mark not counted, except by an invalid_utf8 fault,
// which is found before the mark is skipped), offset from 0 in bytes.

static bool has_bom(const uint8_t* d, size_t n) {
  return n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF;
}

static void position_of(const uint8_t* d, size_t n, size_t offset,
                        bool bom_counts, double* line, double* column) {
  size_t ln = 1, start = 0;
  for (size_t i = 0; i < offset && i < n; i++)
    if (d[i] == '\n') ln++, start = i + 1;
  if (ln == 1 && has_bom(d, n) && offset >= 3 && !bom_counts) start = 3;
  size_t col = 1;
  for (size_t i = start; i < offset && i < n; i++)
    if ((d[i] & 0xC0) != 0x80) col++;
  *line = (double)ln;
  *column = (double)col;
}

static void require_position(const uint8_t* d, size_t n, double line,
                             double column, double offset,
                             const std::string& what, bool bom_counts = false) {
  REQUIRE(offset >= 0 && offset <= (double)n && offset == std::floor(offset),
          what + ": offset " + num(offset) + " outside the input");
  double l, c;
  position_of(d, n, (size_t)offset, bom_counts, &l, &c);
  REQUIRE(l == line && c == column,
          what + ": line " + num(line) + " column " + num(column) +
              " at offset " + num(offset) + ", expected line " + num(l) +
              " column " + num(c));
}

// A fault's position against its offset; its limit against the status.
static void require_fault_shape(SEXP f, const uint8_t* d, size_t n,
                                const std::string& what) {
  std::string status = str_of(elt(f, "status"));
  double line = REAL(elt(f, "line"))[0];
  double column = REAL(elt(f, "column"))[0];
  double offset = REAL(elt(f, "offset"))[0];
  std::string limit = str_of(elt(f, "limit"));
  static const char* const limits[][2] = {{"size_limit", "max_size"},
                                          {"string_limit", "max_string"},
                                          {"depth_limit", "max_depth"},
                                          {"item_limit", "max_items"}};
  std::string want = "NA";
  for (auto& l : limits)
    if (status == l[0]) want = l[1];
  REQUIRE(limit == want, what + ": " + fault_text(f));
  if (status == "size_limit") {
    REQUIRE(ISNA(line) && ISNA(column) && ISNA(offset), what + ": " + fault_text(f));
    return;
  }
  REQUIRE(!ISNA(line) && !ISNA(column) && !ISNA(offset),
          what + ": " + fault_text(f));
  require_position(d, n, line, column, offset, what + " " + status,
                   status == "invalid_utf8");
}

// ---------------------------------------------------------------------------
// Calls into the library. Options that are R NULL mean "no limit".

struct limits {
  SEXP max_size, max_depth, max_items, max_string;  // protected by caller
};

static SEXP raw_of(const uint8_t* d, size_t n) {
  SEXP r = Rf_allocVector(RAWSXP, (R_xlen_t)n);
  if (n) std::memcpy(RAW(r), d, n);
  return r;
}

static SEXP scalar_int(int v) { return Rf_ScalarInteger(v); }

static SEXP call_check(SEXP doc, int version, const limits& lim) {
  SEXP v = PROTECT(scalar_int(version));
  SEXP out = korvel_check(doc, v, lim.max_size, lim.max_depth, lim.max_items,
                          lim.max_string);
  UNPROTECT(1);
  return out;
}

struct build_opts {
  int simplify, bigint, dates_text, time_mode, positions, marks;
};

// Unmarked requests go to korvel_parse by position; marked ones to the R
// API's korvel_read, as one named options list (local date-times and times
// are always marked there; floats when marks has bit 1).
static SEXP call_parse(SEXP doc, int version, const limits& lim,
                       const build_opts& b, SEXP path) {
  if (b.marks) {
    static const char* const names[] = {"version",  "max_size", "max_depth",
                                        "max_items", "max_string", "simplify",
                                        "bigint",    "dates",    "times",
                                        "floats",    "positions", "select"};
    static const char* const bigints[] = {"string", "double", "error"};
    SEXP o = PROTECT(Rf_allocVector(VECSXP, 12));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, 12));
    for (int i = 0; i < 12; i++) SET_STRING_ELT(nm, i, Rf_mkChar(names[i]));
    Rf_setAttrib(o, R_NamesSymbol, nm);
    SET_VECTOR_ELT(o, 0, scalar_int(version));
    SET_VECTOR_ELT(o, 1, lim.max_size);
    SET_VECTOR_ELT(o, 2, lim.max_depth);
    SET_VECTOR_ELT(o, 3, lim.max_items);
    SET_VECTOR_ELT(o, 4, lim.max_string);
    SET_VECTOR_ELT(o, 5, Rf_ScalarLogical(b.simplify));
    SET_VECTOR_ELT(o, 6, Rf_mkString(bigints[b.bigint]));
    SET_VECTOR_ELT(o, 7, Rf_mkString(b.dates_text ? "text" : "classes"));
    SET_VECTOR_ELT(o, 8, Rf_mkString(b.time_mode == 1 ? "difftime" : "text"));
    SET_VECTOR_ELT(o, 9, Rf_mkString(b.marks & 1 ? "mark" : "plain"));
    SET_VECTOR_ELT(o, 10, Rf_ScalarLogical(b.positions));
    SET_VECTOR_ELT(o, 11, path);
    SEXP out = korvel_read(doc, o);
    UNPROTECT(2);
    return out;
  }
  SEXP a[6];
  a[0] = PROTECT(scalar_int(version));
  a[1] = PROTECT(Rf_ScalarLogical(b.simplify));
  a[2] = PROTECT(scalar_int(b.bigint));
  a[3] = PROTECT(scalar_int(b.dates_text));
  a[4] = PROTECT(scalar_int(b.time_mode));
  a[5] = PROTECT(Rf_ScalarLogical(b.positions));
  SEXP out = korvel_parse(doc, a[0], lim.max_size, lim.max_depth,
                          lim.max_items, lim.max_string, a[1], a[2], a[3],
                          a[4], a[5], path);
  UNPROTECT(6);
  return out;
}

static SEXP call_tokens(SEXP doc, int version, SEXP max_size, SEXP max_string) {
  SEXP v = PROTECT(scalar_int(version));
  SEXP out = korvel_tokens(doc, v, max_size, max_string);
  UNPROTECT(1);
  return out;
}

// A small per-input choice, so that option sets vary across inputs while
// an input always runs the same way.
static uint32_t input_hash(const uint8_t* d, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ d[i]) * 16777619u;
  return h ^ (uint32_t)n;
}

// ---------------------------------------------------------------------------
// check: check and parse agree on accept or reject, and on the fault's
// status and position, except that only parse has the build faults; every
// fault's line and column match its offset, and its limit its status.

static void agree_check_parse(SEXP doc, const uint8_t* d, size_t n,
                              int version, const limits& lim) {
  SEXP checked = PROTECT(call_check(doc, version, lim));
  build_opts b = {1, 0, 0, 0, 0, 0};
  SEXP parsed = PROTECT(call_parse(doc, version, lim, b, R_NilValue));
  SEXP pf = elt(parsed, "fault");
  std::string where = "version " + std::to_string(version);
  if (checked != R_NilValue) {
    require_fault_shape(checked, d, n, "check fault, " + where);
    REQUIRE(same_fault(checked, pf),
            where + ": check " + fault_text(checked) + ", parse " + fault_text(pf));
    REQUIRE(elt(parsed, "value") == R_NilValue, where);
  } else if (pf != R_NilValue) {
    REQUIRE(is_build_status(str_of(elt(pf, "status"))),
            where + ": check accepts, parse " + fault_text(pf));
    require_fault_shape(pf, d, n, "build fault, " + where);
  }
  UNPROTECT(2);
}

static void run_check(const uint8_t* d, size_t n) {
  SEXP doc = PROTECT(raw_of(d, n));
  limits none = {R_NilValue, R_NilValue, R_NilValue, R_NilValue};
  uint32_t h = input_hash(d, n);
  // Tight limits that documents of this size reach: each at 0, 1 or a
  // few, and the size limit just below the input's length.
  SEXP tight_size = PROTECT(Rf_ScalarReal(n ? (double)(n - 1 - h % (n < 4 ? 1 : 4)) : 0));
  SEXP tight_depth = PROTECT(Rf_ScalarReal((double)(h >> 4 & 3)));
  SEXP tight_items = PROTECT(Rf_ScalarReal((double)(h >> 6 & 15)));
  SEXP tight_string = PROTECT(Rf_ScalarReal((double)(h >> 10 & 7)));
  limits tight = {(h & 1) ? tight_size : R_NilValue, tight_depth, tight_items,
                  tight_string};
  for (int version : {10, 11}) {
    agree_check_parse(doc, d, n, version, none);
    agree_check_parse(doc, d, n, version, tight);
  }
  SEXP c = call_check(doc, 11, none);
  if (c == R_NilValue) deep_inputs++;
  UNPROTECT(5);
}

// ---------------------------------------------------------------------------
// parse: besides agreeing with check, every build option set gives the same
// verdict up to build faults; the positions table places every value where
// its line and column say; selecting a path of the value yields the part of
// the value at that path.

static bool walk_path(SEXP value, uint32_t h, SEXP path_out, int* len,
                      SEXP* part) {
  SEXP at = value;
  int k = 0;
  while (TYPEOF(at) == VECSXP && Rf_xlength(at) > 0 && k < Rf_xlength(path_out)) {
    R_xlen_t i = (R_xlen_t)(h % (uint32_t)Rf_xlength(at));
    h = h / 7 + 0x9e3779b9u * (uint32_t)(k + 1);
    SEXP names = Rf_getAttrib(at, R_NamesSymbol);
    if (names != R_NilValue)
      SET_VECTOR_ELT(path_out, k, Rf_ScalarString(STRING_ELT(names, i)));
    else
      SET_VECTOR_ELT(path_out, k, Rf_ScalarReal((double)(i + 1)));
    at = VECTOR_ELT(at, i);
    k++;
    if ((h & 3) == 0) break;
  }
  *len = k;
  *part = at;
  return k > 0;
}

static void run_parse(const uint8_t* d, size_t n) {
  SEXP doc = PROTECT(raw_of(d, n));
  limits none = {R_NilValue, R_NilValue, R_NilValue, R_NilValue};
  uint32_t h = input_hash(d, n);
  int version = (h & 1) ? 11 : 10;
  agree_check_parse(doc, d, n, version, none);

  build_opts plain = {1, 0, 0, 0, 1, 0};
  SEXP first = PROTECT(call_parse(doc, version, none, plain, R_NilValue));
  SEXP ff = elt(first, "fault");
  const build_opts variants[] = {{0, 1, 1, 1, 1, 3}, {1, 2, 0, 1, 0, 1},
                                 {0, 0, 1, 0, 0, 2}};
  for (const build_opts& b : variants) {
    SEXP other = PROTECT(call_parse(doc, version, none, b, R_NilValue));
    SEXP of = elt(other, "fault");
    if (ff != R_NilValue && !is_build_status(str_of(elt(ff, "status")))) {
      REQUIRE(same_fault(ff, of), "parse fault " + fault_text(ff) +
                                      " but with other build options " +
                                      fault_text(of));
    } else if (of != R_NilValue) {
      std::string s = str_of(elt(of, "status"));
      // Refusing big integers (bigint 2) is the one option that adds a fault.
      REQUIRE(is_build_status(s) && (ff != R_NilValue || (b.bigint == 2 && s == "big_integer")),
              "build options change the verdict: " + fault_text(ff) + " vs " +
                  fault_text(of));
    }
    UNPROTECT(1);
  }

  if (ff == R_NilValue) {
    deep_inputs++;
    SEXP pos = elt(first, "positions");
    SEXP line = elt(pos, "line"), column = elt(pos, "column"),
         offset = elt(pos, "offset"), path = elt(pos, "path");
    R_xlen_t rows = Rf_xlength(line);
    REQUIRE(Rf_xlength(column) == rows && Rf_xlength(offset) == rows &&
                Rf_xlength(path) == rows,
            "positions columns of different lengths");
    for (R_xlen_t i = 0; i < rows; i++)
      require_position(d, n, real_at(line, i), real_at(column, i),
                       real_at(offset, i),
                       "position of " + std::string(R_CHAR(STRING_ELT(path, i))));

    SEXP value = elt(first, "value");
    SEXP steps = PROTECT(Rf_allocVector(VECSXP, 8));
    int len;
    SEXP part;
    if (walk_path(value, h >> 1, steps, &len, &part)) {
      SEXP p = PROTECT(Rf_lengthgets(steps, len));
      SEXP sel = PROTECT(call_parse(doc, version, none, plain, p));
      REQUIRE(elt(sel, "missing") == R_NilValue && elt(sel, "fault") == R_NilValue,
              "a path taken from the value cannot be selected");
      REQUIRE(R_compute_identical(elt(sel, "value"), part, 16),
              "the selected value differs from the part at its path");
      UNPROTECT(2);
    }
    UNPROTECT(1);
  }
  UNPROTECT(2);
}

// ---------------------------------------------------------------------------
// tokens: the tokens tile the input (between them only blanks, comments and
// a leading byte-order mark), each at the line and column of its offset,
// ending with "eof" at the end; the listing's fault is the check's first
// fault, unless the check stops first at a grammar fault.

static void require_gap(const uint8_t* d, size_t from, size_t to) {
  size_t i = from;
  if (i == 0 && has_bom(d, to)) i = 3;
  while (i < to && (d[i] == ' ' || d[i] == '\t')) i++;
  if (i < to && d[i] == '#') {
    while (i < to && d[i] != '\n' && d[i] != '\r') i++;
  }
  REQUIRE(i == to, "bytes " + std::to_string(from) + " to " +
                       std::to_string(to) + " lie between tokens but are no "
                       "blank or comment");
}

static void require_tiling(SEXP t, const uint8_t* d, size_t n) {
  SEXP type = elt(t, "type"), offset = elt(t, "offset"), len = elt(t, "len"),
       line = elt(t, "line"), column = elt(t, "column");
  R_xlen_t rows = Rf_xlength(type);
  REQUIRE(rows >= 1, "no tokens");
  size_t at = 0;
  for (R_xlen_t i = 0; i < rows; i++) {
    double o = real_at(offset, i), l = real_at(len, i);
    std::string kind = R_CHAR(STRING_ELT(type, i));
    REQUIRE(o >= (double)at && o + l <= (double)n,
            "token " + std::to_string(i + 1) + " (" + kind + ") at " + num(o) +
                " length " + num(l) + " overlaps or leaves the input");
    require_gap(d, at, (size_t)o);
    require_position(d, n, real_at(line, i), real_at(column, i), o,
                     "token " + std::to_string(i + 1) + " (" + kind + ")");
    REQUIRE((kind == "eof") == (i == rows - 1), "eof is not the last token");
    at = (size_t)(o + l);
  }
  // Each value text, made from the bytes when read.
  SEXP value = elt(t, "value");
  for (R_xlen_t i = 0; i < rows; i++) {
    SEXP text = STRING_ELT(value, i);
    REQUIRE(text == NA_STRING || kvl_utf8_valid((const uint8_t*)R_CHAR(text),
                                                (uint64_t)LENGTH(text)),
            "value text " + std::to_string(i + 1) + " is not UTF-8");
  }
  REQUIRE(at == n, "the tokens end before the input does");
}

static void run_tokens(const uint8_t* d, size_t n) {
  SEXP doc = PROTECT(raw_of(d, n));
  uint32_t h = input_hash(d, n);
  SEXP tight_string = PROTECT(Rf_ScalarReal((double)(h & 7)));
  limits none = {R_NilValue, R_NilValue, R_NilValue, R_NilValue};
  for (int version : {10, 11}) {
    for (int tight = 0; tight < 2; tight++) {
      SEXP max_string = tight ? tight_string : R_NilValue;
      limits lim = none;
      lim.max_string = max_string;
      SEXP listed = PROTECT(call_tokens(doc, version, R_NilValue, max_string));
      SEXP checked = PROTECT(call_check(doc, version, lim));
      SEXP lf = elt(listed, "fault");
      std::string where = "version " + std::to_string(version) +
                          (tight ? ", max_string " + num(REAL(tight_string)[0]) : "");
      if (lf == R_NilValue) require_tiling(listed, d, n);
      else require_fault_shape(lf, d, n, "token fault, " + where);
      if (lf == R_NilValue && version == 11 && !tight) deep_inputs++;
      if (checked == R_NilValue) {
        REQUIRE(lf == R_NilValue, where + ": check accepts, listing " + fault_text(lf));
      } else if (is_grammar_status(str_of(elt(checked, "status")))) {
        REQUIRE(lf == R_NilValue ||
                    REAL(elt(lf, "offset"))[0] >= REAL(elt(checked, "offset"))[0],
                where + ": listing " + fault_text(lf) + " before check's " +
                    fault_text(checked));
      } else {
        REQUIRE(same_fault(lf, checked),
                where + ": listing " + fault_text(lf) + ", check " + fault_text(checked));
      }
      UNPROTECT(2);
    }
  }
  UNPROTECT(2);
}

// ---------------------------------------------------------------------------
// roundtrip: what parse builds, emit writes (always: a read value can be
// written), both TOML versions accept the text, and parse reads it back as
// the same value. Read with the R API's marks (floats and local date-times
// keep their TOML types); compared with what a round trip changes by
// design: key order, and date-times to the microsecond.

// Local date-times are written from wall-clock text, which R makes in the
// R API; here the marked values carry their wall-clock fields as if in UTC
// ("<local>"), so the text is computed from the seconds directly.
static std::string wallclock_text(double secs) {
  if (!std::isfinite(secs)) return "Inf";
  double whole = std::floor(secs);
  double micro = std::floor((secs - whole) * 1e6 + 0.5);
  if (micro >= 1e6) whole += 1, micro = 0;
  int64_t s = (int64_t)whole;
  int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  int64_t rem = s - days * 86400;
  // Civil date from days since 1970-01-01 (Hinnant's algorithm).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld",
                (long long)year, (long long)month, (long long)day,
                (long long)(rem / 3600), (long long)(rem / 60 % 60),
                (long long)(rem % 60));
  std::string out = buf;
  int64_t m = (int64_t)micro;
  if (m % 1000 == 0 && m) {
    std::snprintf(buf, sizeof buf, ".%03lld", (long long)(m / 1000));
    out += buf;
  } else if (m) {
    std::snprintf(buf, sizeof buf, ".%06lld", (long long)m);
    out += buf;
  }
  return out;
}

static SEXP with_wallclock(SEXP value) {
  SEXP found = PROTECT(korvel_find_local_datetimes(value));
  SEXP vectors = VECTOR_ELT(found, 0);
  R_xlen_t count = 0;
  for (R_xlen_t i = 0; i < Rf_xlength(vectors); i++)
    count += Rf_xlength(VECTOR_ELT(vectors, i));
  if (Rf_xlength(vectors) == 0) {
    UNPROTECT(1);
    return value;
  }
  SEXP texts = PROTECT(Rf_allocVector(STRSXP, count));
  R_xlen_t k = 0;
  for (R_xlen_t i = 0; i < Rf_xlength(vectors); i++) {
    SEXP v = VECTOR_ELT(vectors, i);
    for (R_xlen_t j = 0; j < Rf_xlength(v); j++) {
      double secs = TYPEOF(v) == REALSXP ? REAL(v)[j] : (double)INTEGER(v)[j];
      SET_STRING_ELT(texts, k++, Rf_mkChar(wallclock_text(secs).c_str()));
    }
  }
  SEXP out = korvel_put_wallclock(value, texts);
  UNPROTECT(2);
  return out;
}

// Whether a date-time in `x` falls outside the years 0000 to 9999 once in
// UTC and rounded to the microsecond, as the writer puts it: an offset
// date-time near either end of the range (0000-01-01T00:00:00+01:00), or a
// leap second or nanoseconds that carry 9999-12-31 into the year 10000.
// Such values read, but TOML cannot hold them as R has them, and the
// writer refuses them as "invalid".
static bool time_out_of_range(SEXP x) {
  if (TYPEOF(x) == VECSXP) {
    for (R_xlen_t i = 0; i < Rf_xlength(x); i++)
      if (time_out_of_range(VECTOR_ELT(x, i))) return true;
    return false;
  }
  if (TYPEOF(x) != REALSXP || !Rf_inherits(x, "POSIXct")) return false;
  for (R_xlen_t i = 0; i < Rf_xlength(x); i++) {
    double secs = REAL(x)[i], whole = std::floor(secs);
    if (std::floor((secs - whole) * 1e6 + 0.5) >= 1e6) whole += 1;
    if (whole < -62167219200.0 || whole > 253402300799.0) return true;
  }
  return false;
}

static bool same_time(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  double ulp = std::fabs(a) * 2.3e-16;
  return std::fabs(a - b) <= 1e-6 + 4 * ulp;
}

static bool same_value(SEXP a, SEXP b, std::string* where);

// Attributes other than names, compared as sets.
static bool same_attributes(SEXP a, SEXP b, std::string* where) {
  int na = 0, nb = 0;
  for (SEXP x = ATTRIB(a); x != R_NilValue; x = CDR(x))
    if (TAG(x) != R_NamesSymbol) na++;
  for (SEXP x = ATTRIB(b); x != R_NilValue; x = CDR(x))
    if (TAG(x) != R_NamesSymbol) nb++;
  if (na != nb) {
    *where += ": attributes differ";
    return false;
  }
  for (SEXP x = ATTRIB(a); x != R_NilValue; x = CDR(x)) {
    if (TAG(x) == R_NamesSymbol) continue;
    if (!R_compute_identical(CAR(x), Rf_getAttrib(b, TAG(x)), 16)) {
      *where += std::string(": attribute ") + R_CHAR(PRINTNAME(TAG(x))) + " differs";
      return false;
    }
  }
  return true;
}

static std::vector<R_xlen_t> name_order(SEXP names) {
  std::vector<R_xlen_t> order((size_t)Rf_xlength(names));
  for (size_t i = 0; i < order.size(); i++) order[i] = (R_xlen_t)i;
  std::sort(order.begin(), order.end(), [names](R_xlen_t i, R_xlen_t j) {
    return std::strcmp(R_CHAR(STRING_ELT(names, i)), R_CHAR(STRING_ELT(names, j))) < 0;
  });
  return order;
}

static bool same_value(SEXP a, SEXP b, std::string* where) {
  if (TYPEOF(a) != TYPEOF(b) || Rf_xlength(a) != Rf_xlength(b)) {
    *where += ": type or length differs";
    return false;
  }
  if (!same_attributes(a, b, where)) return false;
  SEXP an = Rf_getAttrib(a, R_NamesSymbol), bn = Rf_getAttrib(b, R_NamesSymbol);
  if ((an == R_NilValue) != (bn == R_NilValue)) {
    *where += ": names on one side only";
    return false;
  }
  R_xlen_t n = Rf_xlength(a);
  std::vector<R_xlen_t> ao, bo;
  if (an != R_NilValue) {
    ao = name_order(an);
    bo = name_order(bn);
    for (R_xlen_t i = 0; i < n; i++)
      if (std::strcmp(R_CHAR(STRING_ELT(an, ao[i])), R_CHAR(STRING_ELT(bn, bo[i])))) {
        *where += std::string(": keys differ, ") + R_CHAR(STRING_ELT(an, ao[i]));
        return false;
      }
  }
  if (TYPEOF(a) == VECSXP) {
    for (R_xlen_t i = 0; i < n; i++) {
      R_xlen_t ia = an != R_NilValue ? ao[i] : i, ib = an != R_NilValue ? bo[i] : i;
      std::string w = *where + "/" + (an != R_NilValue ? R_CHAR(STRING_ELT(an, ia))
                                                     : std::to_string(i + 1));
      if (!same_value(VECTOR_ELT(a, ia), VECTOR_ELT(b, ib), &w)) {
        *where = w;
        return false;
      }
    }
    return true;
  }
  if (TYPEOF(a) == REALSXP && Rf_inherits(a, "POSIXct")) {
    for (R_xlen_t i = 0; i < n; i++)
      if (!same_time(REAL(a)[i], REAL(b)[i])) {
        *where += ": date-time " + num(REAL(a)[i]) + " read back as " + num(REAL(b)[i]);
        return false;
      }
    return true;
  }
  if (!R_compute_identical(a, b, 16)) {
    *where += ": values differ";
    return false;
  }
  return true;
}

static void run_roundtrip(const uint8_t* d, size_t n) {
  SEXP doc = PROTECT(raw_of(d, n));
  limits none = {R_NilValue, R_NilValue, R_NilValue, R_NilValue};
  SEXP depth = PROTECT(Rf_ScalarReal(1023));
  limits lim = none;
  lim.max_depth = depth;
  uint32_t h = input_hash(d, n);
  int version = (h & 1) ? 11 : 10;
  build_opts marked = {1, 0, 0, 0, 0, 3};
  SEXP first = PROTECT(call_parse(doc, version, lim, marked, R_NilValue));
  if (elt(first, "fault") != R_NilValue) {
    UNPROTECT(3);
    return;
  }
  SEXP value = PROTECT(with_wallclock(elt(first, "value")));

  // Layout options vary with the input; none may change what reads back.
  static const int indents[] = {0, 2, 4};
  static const int inline_maxes[] = {0, 3, INT32_MAX};
  static const int widths[] = {0, 20, 80};
  SEXP o[6];
  o[0] = PROTECT(scalar_int(indents[(h >> 1) % 3]));
  o[1] = PROTECT(scalar_int(inline_maxes[(h >> 3) % 3]));
  o[2] = PROTECT(scalar_int(widths[(h >> 5) % 3]));
  o[3] = PROTECT(Rf_ScalarLogical(0));
  o[4] = PROTECT(Rf_ScalarLogical((h >> 7) & 1));
  o[5] = PROTECT(scalar_int(INT32_MAX));
  SEXP emitted = PROTECT(korvel_emit(value, o[0], o[1], o[2], o[3], o[4], o[5]));
  if (time_out_of_range(elt(first, "value"))) {
    REQUIRE(str_of(elt(emitted, "status")) == "invalid",
            "a date-time beyond the year 9999 or before 0000 was written");
    UNPROTECT(11);
    return;
  }
  REQUIRE(str_of(elt(emitted, "status")) == "ok",
          "a read value cannot be written: " + str_of(elt(emitted, "status")) +
              " (" + str_of(elt(emitted, "detail")) + ") at " +
              str_of(elt(emitted, "path")));
  SEXP text = STRING_ELT(elt(emitted, "text"), 0);
  const uint8_t* td = (const uint8_t*)R_CHAR(text);
  size_t tn = (size_t)LENGTH(text);
  SEXP tdoc = PROTECT(raw_of(td, tn));
  std::string shown = "written as:\n" + std::string((const char*)td, tn);
  for (int v : {10, 11}) {
    SEXP c = PROTECT(call_check(tdoc, v, none));
    REQUIRE(c == R_NilValue, "TOML " + std::string(v == 10 ? "1.0" : "1.1") +
                                 " refuses the written text: " + fault_text(c) +
                                 "\n" + shown);
    UNPROTECT(1);
  }
  SEXP back = PROTECT(call_parse(tdoc, version, lim, marked, R_NilValue));
  REQUIRE(elt(back, "fault") == R_NilValue,
          "the written text reads back with " + fault_text(elt(back, "fault")) + "\n" + shown);
  std::string where = "value";
  REQUIRE(same_value(elt(first, "value"), elt(back, "value"), &where),
          "read back differently at " + where + "\n" + shown);
  deep_inputs++;
  UNPROTECT(13);
}

#include "form.h"
#include "write.h"
#include "faults.h"
#include "files.h"

// tidy: the formatter refuses what the check refuses, with the same fault;
// on a valid document, under options that vary with the input, its text
// reads back (the routine's own check) and a second tidying changes
// nothing.
static SEXP tidy_options_of(uint32_t h) {
  static const char* const flags[] = {
      "align_entries",  "align_comments", "array_trailing_comma", "array_auto_expand",
      "array_auto_collapse", "compact_arrays", "compact_inline_tables", "indent_tables",
      "indent_entries", "trailing_newline", "crlf", "inline_breaks"};
  const int nflags = (int)(sizeof flags / sizeof flags[0]);
  SEXP o = PROTECT(Rf_allocVector(VECSXP, nflags + 3));
  SEXP names = Rf_allocVector(STRSXP, nflags + 3);
  Rf_setAttrib(o, R_NamesSymbol, names);
  for (int k = 0; k < nflags; k++) {
    SET_STRING_ELT(names, k, Rf_mkChar(flags[k]));
    SET_VECTOR_ELT(o, k, Rf_ScalarLogical((h >> k) & 1));
  }
  static const double widths[] = {1, 20, 80};
  SET_STRING_ELT(names, nflags, Rf_mkChar("column_width"));
  SET_VECTOR_ELT(o, nflags, Rf_ScalarReal(widths[(h >> 12) % 3]));
  SET_STRING_ELT(names, nflags + 1, Rf_mkChar("allowed_blank_lines"));
  SET_VECTOR_ELT(o, nflags + 1, Rf_ScalarReal((double)((h >> 14) % 3)));
  SET_STRING_ELT(names, nflags + 2, Rf_mkChar("indent_string"));
  SET_VECTOR_ELT(o, nflags + 2, Rf_mkString((h >> 16) & 1 ? "\t" : "  "));
  UNPROTECT(1);
  return o;
}

static void run_tidy(const uint8_t* d, size_t n) {
  SEXP doc = PROTECT(raw_of(d, n));
  limits none = {R_NilValue, R_NilValue, R_NilValue, R_NilValue};
  uint32_t h = input_hash(d, n);
  int version = (h >> 20) & 1 ? 11 : 10;
  SEXP v = PROTECT(scalar_int(version));
  SEXP opts = PROTECT(tidy_options_of(h));
  SEXP first = PROTECT(korvel_tidy(doc, v, R_NilValue, R_NilValue, R_NilValue,
                                   R_NilValue, opts));
  SEXP fault = PROTECT(call_check(doc, version, none));
  if (fault != R_NilValue) {
    REQUIRE(elt(first, "fault") != R_NilValue && same_fault(elt(first, "fault"), fault),
            "the formatter and the check disagree: " + fault_text(fault));
    UNPROTECT(5);
    return;
  }
  REQUIRE(elt(first, "fault") == R_NilValue,
          "the formatter refuses a valid document: " + fault_text(elt(first, "fault")));
  SEXP text = elt(first, "text");
  std::string shown = "tidied as:\n" + std::string((const char*)RAW(text), XLENGTH(text));
  REQUIRE(Rf_asLogical(elt(first, "faithful")) == 1,
          "the layout does not read back\n" + shown);
  SEXP again = PROTECT(korvel_tidy(text, v, R_NilValue, R_NilValue, R_NilValue,
                                   R_NilValue, opts));
  SEXP t2 = elt(again, "text");
  REQUIRE(t2 != R_NilValue && XLENGTH(t2) == XLENGTH(text) &&
              std::memcmp(RAW(t2), RAW(text), XLENGTH(text)) == 0,
          "a second tidying changes the text\n" + shown);
  deep_inputs++;
  UNPROTECT(6);
}

// ---------------------------------------------------------------------------
// quick: the quick check gives the same answer at every block width, and
// accepts only documents the parse accepts (so the check, which asks the
// parse whenever the quick check does not accept, reports every fault as
// the parse does). Each input runs as it is and with one byte replaced by
// a byte that matters to the grammar, so that near misses of valid
// documents, which the quick check sees most of, come up often.

static void quick_agrees(const uint8_t* d, size_t n, const kvl_opts* o,
                         const std::string& where) {
  bool fast = kvl_quick_check_with(d, n, o, KVL_SIMD_NONE);
  if (kvl_simd_detect() >= KVL_SIMD_SSE2)
    REQUIRE(kvl_quick_check_with(d, n, o, KVL_SIMD_SSE2) == fast, where + ": SSE2");
  if (kvl_simd_detect() >= KVL_SIMD_AVX2)
    REQUIRE(kvl_quick_check_with(d, n, o, KVL_SIMD_AVX2) == fast, where + ": AVX2");
  if (!fast) return;
  kvl_doc doc;
  kvl_fault fault;
  kvl_status st = kvl_parse_check_only(d, n, o, &doc, &fault);
  REQUIRE(st == KVL_OK, where + ": quick accepts, the parse faults with status " +
                            std::to_string(st) + " at offset " + std::to_string(fault.offset));
  deep_inputs++;
}

static void quick_all_options(const uint8_t* d, size_t n) {
  uint32_t h = input_hash(d, n);
  kvl_opts none = {KVL_NO_LIMIT, KVL_NO_LIMIT, 11, 1023, KVL_NO_LIMIT};
  kvl_opts tight = {(h & 1) && n ? (uint64_t)(n - 1) : KVL_NO_LIMIT,
                    (uint64_t)(h >> 10 & 15), 11, (uint32_t)(h >> 4 & 3),
                    (uint64_t)(h >> 6 & 15)};
  for (uint32_t version : {10u, 11u}) {
    none.version = tight.version = version;
    quick_agrees(d, n, &none, "version " + std::to_string(version));
    quick_agrees(d, n, &tight, "tight limits, version " + std::to_string(version));
  }
}

static void run_quick(const uint8_t* d, size_t n) {
  quick_all_options(d, n);
  if (!n) return;
  static const char grammar[] = "\"'#[]{}=,.\n\\ \t\rxue0+-:_";
  uint32_t h = input_hash(d, n) * 2654435761u;
  std::vector<uint8_t> near(d, d + n);
  near[h % n] = (uint8_t)grammar[(h >> 16) % (sizeof grammar - 1)];
  current_data = near.data();
  quick_all_options(near.data(), n);
  current_data = d;
}

// ---------------------------------------------------------------------------
// Driver

struct one_input {
  const uint8_t* data;
  size_t size;
};

// Transient memory (R_alloc) is released as .Call would release it.
static void run_input(void* p) {
  const one_input* in = (const one_input*)p;
  const std::string t = target_name;
  const void* vmax = vmaxget();
  if (t == "check") run_check(in->data, in->size);
  else if (t == "parse") run_parse(in->data, in->size);
  else if (t == "tokens") run_tokens(in->data, in->size);
  else if (t == "form") run_form(in->data, in->size);
  else if (t == "write") run_write(in->data, in->size);
  else if (t == "faults") run_faults(in->data, in->size);
  else if (t == "files") run_files(in->data, in->size);
  else if (t == "tidy") run_tidy(in->data, in->size);
  else if (t == "quick") run_quick(in->data, in->size);
  else run_roundtrip(in->data, in->size);
  vmaxset(vmax);
}

static double heap_cells() {
  int status = 0;
  SEXP call = PROTECT(Rf_lang2(Rf_install("gc"), Rf_ScalarLogical(0)));
  SEXP g = PROTECT(R_tryEval(call, R_GlobalEnv, &status));
  double cells = status ? 0 : REAL(g)[0] + REAL(g)[1];  // Ncells and Vcells used
  UNPROTECT(2);
  return cells;
}

static void report_deep_inputs() {
  static const char* const what[][2] = {
      {"check", "valid documents"}, {"parse", "documents built"},
      {"tokens", "documents listed"}, {"roundtrip", "values written and read back"},
      {"form", "documents laid out"}, {"write", "values written and read back"},
      {"faults", "documents with faults"}, {"files", "step sequences"},
      {"tidy", "documents tidied and read back"},
      {"quick", "quick acceptances confirmed"}};
  for (auto& w : what)
    if (std::strcmp(w[0], target_name) == 0)
      std::fprintf(stderr, "korvel::%s: %llu\n", w[1], (unsigned long long)deep_inputs);
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  (void)argv;
  setenv("R_HOME", KORVEL_R_HOME, 0);
  // libFuzzer and the sanitizers handle crashes; R must not catch them.
  R_SignalHandlers = 0;
  char* rargv[] = {(char*)"R", (char*)"--vanilla", (char*)"--silent",
                   (char*)"--no-echo"};
  Rf_initEmbeddedR(4, rargv);
  // What loading the package does: the class of the listing's text columns.
  korvel_init_token_columns(R_getEmbeddingDllInfo());
  if (std::strcmp(target_name, "files") == 0) files_init();
  std::atexit(report_deep_inputs);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint64_t runs = 0;
  static double baseline = 0;
  current_data = data;
  current_size = size;
  one_input in = {data, size};
  Rboolean ok = R_ToplevelExec(run_input, &in);
  free_transient();
  if (!ok) violated("no R error", "a routine raised an R error");
  runs++;
  if (runs % 50000 == 0) {
    double cells = heap_cells();
    if (baseline == 0) baseline = cells;
    // Cells still used after a collection; interned strings (keys) and
    // R's own caches grow a little, a leak per input would grow without end.
    if (cells > baseline + 2e6)
      violated("no memory held", "R heap grew from " + num(baseline) + " to " +
                                     num(cells) + " cells after " +
                                     std::to_string(runs) + " inputs");
  }
  return 0;
}
