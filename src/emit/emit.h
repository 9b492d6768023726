// The writer's data model: the emit options, status set and result that
// cross the emitter's boundary.
#ifndef KORVEL_EMIT_H
#define KORVEL_EMIT_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "core/datetime.h"
#include "core/records.h"

// Options of one emit call, in the order korvel_emit receives them.
struct kvl_emit_opts {
  int32_t indent;          // spaces before each element of a multi-line array
  int32_t inline_max;      // named lists of at most this many scalars go inline
  int32_t width;           // longer array lines are rewritten one per line
  int32_t drop_na;         // 1: leave missing values out instead of failing
  int32_t prefer_literal;  // 1: plain strings as 'literal' where they fit
  int32_t max_depth;       // deepest nesting written
};

// Outcome of an emit call; the writer's own set, apart from the reader's.
enum kvl_emit_status : int32_t {
  KVL_EMIT_OK = 0,
  KVL_EMIT_UNSUPPORTED_TYPE = 1,
  KVL_EMIT_NA = 2,
  KVL_EMIT_INVALID = 3,
  KVL_EMIT_DEPTH_LIMIT = 4
};
constexpr int32_t KVL_EMIT_STATUS_LAST = 4;

// What korvel_emit reports besides the text. `detail` is a static message,
// `path` transient text naming the offending value (null on success).
struct kvl_emit_result {
  int32_t status;
  const char* detail;
  char* path;
  int32_t dropped;  // an array element was left out as missing
};

// The document's bytes, in a block of the C heap that kvl_emit grows and
// keeps `bytes` pointing at; null until the first byte.
struct kvl_emit_text {
  char* bytes;
  uint64_t len;
  uint64_t cap;    // bytes reserved at `bytes`
  int32_t mapped;  // 1: pages mapped for it (release with kvl_emit_release)
};

// Frees the block of a kvl_emit_text, if any; safe to call twice.
void kvl_emit_release(kvl_emit_text* text);

// Writes the named list `value` as a TOML document into *out, or records
// the failure in *result (out->len is then 0). Never raises an R error of
// its own, but R may end the call (an interrupt, the stack guard), so the
// caller runs it under R_UnwindProtect and frees out->bytes on every exit.
void kvl_emit(SEXP value, const kvl_emit_opts* opts, kvl_emit_result* result,
              kvl_emit_text* out);

// Where kvl_emit_into puts a written document.
enum kvl_emit_dest : int32_t {
  KVL_EMIT_TO_STRING = 0,  // one string element marked UTF-8
  KVL_EMIT_TO_RAW = 1,     // a raw vector
  KVL_EMIT_TO_FILE = 2     // the file at a path (kvl_write_file)
};

// kvl_emit with its block released on every exit: returns the document as
// `dest` asks (R NULL for a file), or R NULL with the failure in *result.
// For a file, *file_error is 0 or the errno of the failed write, which
// leaves an existing file as it was. Returned unprotected.
SEXP kvl_emit_into(SEXP value, const kvl_emit_opts* opts,
                   kvl_emit_result* result, int32_t dest, const char* file,
                   int* file_error);

// What a file was when it was read: the identity of the file the path led
// to (links followed), what changes with its content, and whether the path
// itself was a symbolic link. Plain bytes, kept by R as a raw vector.
struct kvl_file_id {
  int64_t dev, ino, size;
  int64_t mtime_s, mtime_ns, ctime_s, ctime_ns;
  int64_t is_link;
};

// The identity of the file `path` names now: 0, or -1 where it cannot be
// stat()ed.
int kvl_file_id_of(const char* path, kvl_file_id* out);

// A write that may replace only the file that was read: the file's
// identity then (null: there was none) and the n bytes read from it.
struct kvl_write_expect {
  const kvl_file_id* id;
  const char* bytes;
  uint64_t n;
};

// kvl_write_file's refusal of a file that is no longer the one read.
constexpr int KVL_WRITE_CHANGED = -1;

// Writes the n bytes to `path` (in the session's encoding): a regular file
// or a new one is replaced atomically, a symbolic link followed, a device
// or pipe written in place. Returns 0 or an errno; a failure leaves no new
// file and an existing one as it was. With `expect`, only the regular file
// described there, holding the bytes described there, is replaced, as
// checked in the last steps before the rename or the overwrite; anything
// else is KVL_WRITE_CHANGED and leaves the path as it is. Calls no R
// function but R_alloc.
int kvl_write_file(const char* path, const char* bytes, uint64_t n,
                   const kvl_write_expect* expect);

// Static name of an emit status, "unknown" outside 0 to 4.
const char* kvl_emit_status_name(int32_t status);

#endif
