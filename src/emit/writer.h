// The emitter's working state, shared by the files of this folder only: the
// context of one call with its output buffer and path stack, what a value
// is (read once from its type and attributes), and the writers that call
// each other across files. Writers return 1 on success and 0 after a
// failure has been recorded in the context; every caller returns 0 at once.
#ifndef KORVEL_EMIT_WRITER_H
#define KORVEL_EMIT_WRITER_H

#include <cstring>

#include "core/alloc.h"
#include "core/digits.h"
#include "core/utf8.h"
#include "emit/emit.h"
#include "float/float.h"

// One level of the path from the root to the value being written: a name
// (the bytes R holds, not re-encoded) or, with a null key, a 0-based index.
struct kvl_path_item {
  const char* key;
  int64_t index;
};

// Section names of the headers being written, outermost first. Sibling
// sections share all but their last name, so the names are rendered as
// header text once, when a header first needs them, and kept: `text`
// holds the first `rendered` names joined by dots, name i ending at
// ends[i].
struct kvl_header_path {
  SEXP* keys;
  int32_t key_count;
  int32_t key_cap;
  int32_t rendered;
  uint64_t* ends;
  char* text;
  uint64_t text_cap;
};

// A key met before, by its R string, and its bytes; see write_key().
struct kvl_key_seen {
  SEXP name;
  const char* bytes;
  uint64_t len;
};
static const uint32_t kvl_keys_seen = 128;  // a power of two

struct kvl_emitter {
  char* text;           // output, not NUL-terminated; null until first growth
  kvl_emit_text* out;   // the caller's record of the block, kept current
  uint64_t text_len;
  uint64_t text_cap;
  uint64_t line_start;  // text_len just after the last recorded line break
  kvl_emit_opts opts;
  kvl_path_item* path;
  int32_t path_count;
  int32_t path_cap;
  int32_t status;       // first failure; 0 while none
  const char* detail;
  int32_t dropped;
  int32_t tick;         // paces the interrupt check
  // A table entry whose one-line array may be rewritten one element per
  // line: once its line passes wrap_at the one-line form is certain to be
  // dropped, so it is abandoned there (wrapped set, every writer returning
  // 0 without a failure) instead of being finished. 0: no such entry.
  uint64_t wrap_at;
  int32_t wrapped;
  int32_t native_utf8;  // the session's own encoding is UTF-8
  kvl_key_seen keys_seen[kvl_keys_seen];
};

// ---------------------------------------------------------------------------
// Output buffer
//
// Writers reserve room for the longest text a piece can take and then store
// bytes without a bounds test each. The buffer only grows, by doubling from
// 256 bytes. It lives in the C heap, not R's: a document of many megabytes
// grown in R's heap sets off collections that walk the value being written,
// and the old blocks would stay until the call ends. The caller releases
// the block on every exit (kvl_emit_text).
// ---------------------------------------------------------------------------

void emit_grow(kvl_emitter* em, uint64_t need);

// Room for n more bytes at the end of the text; the caller stores up to n
// bytes there and then advances text_len.
inline char* emit_room(kvl_emitter* em, uint64_t n) {
  if (em->text_cap - em->text_len < n) emit_grow(em, em->text_len + n);
  return em->text + em->text_len;
}

inline void emit_append(kvl_emitter* em, const char* bytes, uint64_t n) {
  char* p = emit_room(em, n);
  std::memcpy(p, bytes, n);
  em->text_len += n;
}

inline void emit_byte(kvl_emitter* em, char c) {
  *emit_room(em, 1) = c;
  em->text_len++;
}

// A line break that the layout depends on (header spacing, line width).
inline void emit_newline(kvl_emitter* em) {
  emit_byte(em, '\n');
  em->line_start = em->text_len;
}

// Records the first failure of the call; later ones change nothing.
// Returns 0 so that a writer can `return emit_fail(...)`.
inline int emit_fail(kvl_emitter* em, int32_t status, const char* detail) {
  if (em->status == 0) {
    em->status = status;
    em->detail = detail;
  }
  return 0;
}

// One value written; every 65536th asks R whether the user interrupted.
inline void emit_tick(kvl_emitter* em) {
  em->tick++;
  if ((em->tick & 0xFFFF) == 0) R_CheckUserInterrupt();
}

// ---------------------------------------------------------------------------
// Path stack
// ---------------------------------------------------------------------------

void path_grow(kvl_emitter* em);

inline void path_push_key(kvl_emitter* em, SEXP name) {
  if (em->path_count == em->path_cap) path_grow(em);
  em->path[em->path_count].key = R_CHAR(name);
  em->path[em->path_count].index = 0;
  em->path_count++;
}

inline void path_push_index(kvl_emitter* em, int64_t i) {
  if (em->path_count == em->path_cap) path_grow(em);
  em->path[em->path_count].key = nullptr;
  em->path[em->path_count].index = i;
  em->path_count++;
}

inline void path_pop(kvl_emitter* em) { em->path_count--; }

// The text of a string element as validated UTF-8 and its length in bytes,
// or null after a failure.
const char* utf8_of(kvl_emitter* em, SEXP x, uint64_t* len);

// Fills `result`, and the length of em->out on success.
void emit_finish(kvl_emitter* em, kvl_emit_result* result);

// 1 when the session's own encoding is UTF-8 (or ASCII).
int native_encoding_is_utf8(void);

// ---------------------------------------------------------------------------
// What a value is
//
// The walk reads a value's attributes once, through R's API, and keeps the
// answer in a word of bits (its classes, and whether it has names and dim),
// so that deciding its form and writing each of its elements never asks R
// for an attribute again.
// ---------------------------------------------------------------------------

enum : uint32_t {
  KC_ASIS = 1u << 0,
  KC_FACTOR = 1u << 1,
  KC_DATE = 1u << 2,
  KC_POSIXCT = 1u << 3,
  KC_POSIXT = 1u << 4,
  KC_DIFFTIME = 1u << 5,
  KC_BIGINT = 1u << 6,
  KC_WALLCLOCK = 1u << 7,
  KC_LITERAL = 1u << 8,
  KC_MULTILINE = 1u << 9,
  KC_FLOAT = 1u << 10,       // toml_float: always written as a float
  KC_LOCAL_TIME = 1u << 11,  // toml_local_time: a time of day held as text
  KC_INLINE = 1u << 12,
  KC_DATA_FRAME = 1u << 13,
  KC_OTHER = 1u << 14,       // any class string outside the ones above
  KC_INT64 = 1u << 15,       // bit64's integer64: a double holding int64 bits
  KC_LOCAL_DATETIME = 1u << 16,  // toml_local_datetime shown in UTC
  KC_CLASSES = (1u << 17) - 1,
  KC_NAMES = 1u << 17,       // has a names attribute
  KC_DIM = 1u << 18,         // has a dim attribute
  KC_TIME_CLASSES = KC_DATE | KC_POSIXCT | KC_DIFFTIME,
  KC_ATOMIC_CLASSES = KC_ASIS | KC_FACTOR | KC_DATE | KC_POSIXCT | KC_POSIXT |
                      KC_DIFFTIME | KC_BIGINT | KC_WALLCLOCK | KC_LITERAL |
                      KC_MULTILINE | KC_FLOAT | KC_LOCAL_TIME | KC_INT64 |
                      KC_LOCAL_DATETIME,
  KC_LIST_CLASSES = KC_ASIS | KC_INLINE
};

// Class and attribute bits of x; 0 for a value without attributes.
uint32_t class_bits(SEXP x);

inline bool is_atomic_type(SEXP x) {
  switch (TYPEOF(x)) {
    case LGLSXP: case INTSXP: case REALSXP: case CPLXSXP: case STRSXP:
    case RAWSXP:
      return true;
    default:
      return false;
  }
}

int is_plain_list(SEXP x, uint32_t bits);

// The int64 held in element i of an integer64 vector; its NA is the
// smallest value.
inline int64_t int64_at(SEXP x, R_xlen_t i) {
  int64_t v;
  std::memcpy(&v, REAL(x) + i, sizeof v);
  return v;
}
int is_na_at(SEXP x, uint32_t bits, R_xlen_t i);
int is_missing(SEXP x, uint32_t bits);
int is_array_of_tables(SEXP x, uint32_t bits);
int is_section(kvl_emitter* em, SEXP x, uint32_t bits);
R_xlen_t data_frame_rows(SEXP x);

int check_names(kvl_emitter* em, SEXP x);
int check_atomic(kvl_emitter* em, SEXP x, uint32_t bits);
int check_data_frame(kvl_emitter* em, SEXP x);

// ---------------------------------------------------------------------------
// Writers of strings, keys and scalars
// ---------------------------------------------------------------------------

void write_escaped(kvl_emitter* em, uint8_t c);
void write_ml_basic(kvl_emitter* em, const char* s, uint64_t n);
int write_key(kvl_emitter* em, SEXP name);
int write_string(kvl_emitter* em, SEXP x, int allow_multiline, int style);

int write_scalar(kvl_emitter* em, SEXP x, uint32_t bits, R_xlen_t i,
                 int allow_multiline);
void emit_int64(kvl_emitter* em, int64_t v);
void write_float(kvl_emitter* em, double v, int always_float);
int write_bigint(kvl_emitter* em, const char* s);
int write_wallclock(kvl_emitter* em, const char* s);
int write_local_time(kvl_emitter* em, const char* s);
int write_datetime(kvl_emitter* em, SEXP x, uint32_t bits, double v);

// Digits of v (|v| < 10^20) into dst from the right; returns the count.

#endif
