// A file's bytes for read_toml(): one stat, one block of the file's size,
// one read. Reading through an R connection in fixed chunks cost a small
// file several times its parse, and the chunks twice its size in memory.
// The block is an R vector for R, or transient memory for the read routine
// that parses the file in the same call (parse_call.cpp). Whatever this
// cannot read at a known size (a pipe, a file of /proc that reports no
// size, a file that grows meanwhile) it hands back to R to read as a
// stream; nothing here raises an R error while a file is open, so no
// descriptor can be left behind by one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "api/rapi.h"
#include "emit/emit.h"

#ifndef O_BINARY
#define O_BINARY 0
#endif

// Reads up to `size` bytes into `out`; the count read, or -1 on an error.
static int64_t read_fully(int fd, unsigned char* out, int64_t size) {
  int64_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, out + got, (size_t)(size - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += n;
  }
  return got;
}

int kvl_file_size(const char* name, int64_t* size) {
  struct stat st;
  if (stat(name, &st) != 0) return KVL_FILE_MISSING;
  if (S_ISDIR(st.st_mode)) return KVL_FILE_IS_DIRECTORY;
  *size = (int64_t)st.st_size;
  if (!S_ISREG(st.st_mode) || *size <= 0 || (uint64_t)*size > (uint64_t)R_XLEN_T_MAX)
    return access(name, R_OK) != 0 ? KVL_FILE_UNREADABLE : KVL_FILE_STREAM;
  return 0;
}

// From open to close, no call into R. With room for one byte more than
// `size`, a read that falls short at `size` is the end of a regular file,
// so no further read is needed to see that the file did not grow.
int kvl_file_read(const char* name, unsigned char* out, int64_t size, bool spare) {
  int fd = open(name, O_RDONLY | O_BINARY);
  if (fd < 0) return KVL_FILE_UNREADABLE;
  int64_t got = 0;
  if (spare) {
    while (got <= size) {
      int64_t want = size + 1 - got;
      ssize_t n = read(fd, out + got, (size_t)want);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
      if (got == size && n < want) break;
    }
    close(fd);
    return got == size ? 0 : KVL_FILE_STREAM;
  }
  got = read_fully(fd, out, size);
  unsigned char more;
  int64_t extra = got == size ? read_fully(fd, &more, 1) : 0;
  close(fd);
  return got != size || extra != 0 ? KVL_FILE_STREAM : 0;
}

extern "C" SEXP korvel_file_bytes(SEXP path) {
  const char* name = Rf_translateChar(STRING_ELT(path, 0));
  int64_t size = 0;
  int state = kvl_file_size(name, &size);
  if (state) return Rf_ScalarInteger(state);
  SEXP bytes = PROTECT(Rf_allocVector(RAWSXP, (R_xlen_t)size));
  state = kvl_file_read(name, RAW(bytes), size, false);
  UNPROTECT(1);
  return state ? Rf_ScalarInteger(state) : bytes;
}

// The element of list `x` named `name`, or R NULL.
static SEXP element_named(SEXP x, const char* name) {
  SEXP names = Rf_getAttrib(x, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP) return R_NilValue;
  for (R_xlen_t i = 0; i < XLENGTH(names); i++) {
    if (std::strcmp(R_CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(x, i);
  }
  return R_NilValue;
}

// A document's bytes to a path, by the writer's own rules (a regular file
// replaced whole, a device written in place): NA, or the cause of a failed
// write. For documents kept as their text, which need no emit. `unchanged`,
// NULL or list(id, bytes) for a write that may replace only the file read
// as `bytes` when korvel_file_identity() gave `id` (NULL: no file was
// there): FALSE when the path no longer leads to that file with those
// bytes, which is then left as it is.
extern "C" SEXP korvel_write_bytes(SEXP bytes, SEXP path, SEXP unchanged) {
  if (TYPEOF(bytes) != RAWSXP || TYPEOF(path) != STRSXP || XLENGTH(path) != 1)
    Rf_error("korvel_write_bytes: bytes must be raw and path one string");
  kvl_write_expect expect = {nullptr, nullptr, 0};
  if (unchanged != R_NilValue) {
    SEXP id = TYPEOF(unchanged) == VECSXP ? element_named(unchanged, "id") : R_NilValue;
    SEXP old = TYPEOF(unchanged) == VECSXP ? element_named(unchanged, "bytes") : R_NilValue;
    if ((id != R_NilValue &&
         (TYPEOF(id) != RAWSXP || XLENGTH(id) != (R_xlen_t)sizeof(kvl_file_id))) ||
        TYPEOF(old) != RAWSXP)
      Rf_error("korvel_write_bytes: unchanged must be list(id, bytes)");
    expect.id = id == R_NilValue ? nullptr : (const kvl_file_id*)(const void*)RAW(id);
    expect.bytes = (const char*)RAW(old);
    expect.n = (uint64_t)XLENGTH(old);
  }
  const char* name = Rf_translateChar(STRING_ELT(path, 0));
  const int err = kvl_write_file(name, (const char*)RAW(bytes), (uint64_t)XLENGTH(bytes),
                                 unchanged == R_NilValue ? nullptr : &expect);
  if (err == KVL_WRITE_CHANGED) return Rf_ScalarLogical(FALSE);
  return Rf_ScalarString(err ? Rf_mkChar(std::strerror(err)) : R_NaString);
}

// The size of the regular file a path names (links followed), or NULL for
// anything else: for write_bytes() to see how much of a document reached a
// file through a connection whose failed writes R does not report.
extern "C" SEXP korvel_regular_size(SEXP path) {
  const char* name = Rf_translateChar(STRING_ELT(path, 0));
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return R_NilValue;
  return Rf_ScalarReal((double)st.st_size);
}

// What the file a path names is now, for edit_toml() and tidy_toml() to
// hand to korvel_write_bytes(): the kvl_file_id record as a raw vector
// (R's file.info() reports neither device nor inode, nor whether a path
// is a link without a second call); NULL when the path cannot be stat()ed.
extern "C" SEXP korvel_file_identity(SEXP path) {
  const char* name = Rf_translateChar(STRING_ELT(path, 0));
  kvl_file_id id;
  if (kvl_file_id_of(name, &id) != 0) return R_NilValue;
  SEXP out = PROTECT(Rf_allocVector(RAWSXP, (R_xlen_t)sizeof id));
  std::memcpy(RAW(out), &id, sizeof id);
  UNPROTECT(1);
  return out;
}
