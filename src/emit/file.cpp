// Writing a finished document to a path, so that a reader of the path sees
// the old file or the new one, never a part of either.
//
// A regular file (or a path where none is yet) is replaced atomically: the
// bytes go to a new file beside it, which is flushed to the disk and given
// the old file's permissions and owner, and then renamed over the path; on
// any failure the new file is removed and the old one is as it was. A
// symbolic link is followed to the file it names, so that file is replaced
// and the link stays a link. Anything else (a device such as /dev/null or
// /dev/full, a pipe) cannot be renamed over and is written in place, and
// so is a writable file in a folder where no new file may be made, once
// its new length is reserved (overwrite_reserved()).
//
// A write that replaces a file it read first (an edit) may replace only
// that file with those bytes: the check comes in the last steps, after the
// new file is written and before the rename (or before the overwrite where
// no new file may be made), so that another process's change in all the
// time before is seen, and a link put in the path's place is refused, not
// written through.
//
// Nothing here calls R between making the new file and renaming or
// removing it, so no R error can leave it behind.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <dirent.h>
#endif

#ifdef _WIN32
#include <io.h>
extern "C" __declspec(dllimport) int __stdcall MoveFileExA(const char*,
                                                           const char*,
                                                           unsigned long);
#endif

#include "emit/writer.h"

#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

// Every byte of b[0, n) to fd; 0 or an errno.
static int write_all(int fd, const char* b, uint64_t n) {
  while (n) {
    const size_t step = n < ((uint64_t)1 << 30) ? (size_t)n : (size_t)1 << 30;
    const ssize_t w = write(fd, b, step);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return EIO;
    b += w;
    n -= (uint64_t)w;
  }
  return 0;
}

// A device or pipe: opened for writing as it is, written, closed; a failed
// close counts, since it may be where the write is found to have failed.
static int write_in_place(const char* path, const char* b, uint64_t n) {
  const int fd = open(path, O_WRONLY | O_TRUNC);
  if (fd < 0) return errno;
  int err = write_all(fd, b, n);
  if (close(fd) != 0 && !err) err = errno;
  return err;
}

// ---------------------------------------------------------------------------
// The file as it was read
//
// Device and inode tell the file; size and the two change times (content,
// and the file's own record, which a rename or a new link touches and no
// process can set back) tell a change to it; the bytes, compared in full,
// tell a change that the clock's grain hides. The path's own kind is noted
// too: a path that was a file and is now a link must not be followed.
// ---------------------------------------------------------------------------

#if defined(__APPLE__)
#define KVL_MTIME_NS(st) ((st).st_mtimespec.tv_nsec)
#define KVL_CTIME_NS(st) ((st).st_ctimespec.tv_nsec)
#elif defined(_WIN32)
#define KVL_MTIME_NS(st) 0
#define KVL_CTIME_NS(st) 0
#else
#define KVL_MTIME_NS(st) ((st).st_mtim.tv_nsec)
#define KVL_CTIME_NS(st) ((st).st_ctim.tv_nsec)
#endif

static void id_of_stat(const struct stat* st, bool link, kvl_file_id* out) {
  std::memset(out, 0, sizeof *out);
  out->dev = (int64_t)st->st_dev;
  out->ino = (int64_t)st->st_ino;
  out->size = (int64_t)st->st_size;
  out->mtime_s = (int64_t)st->st_mtime;
  out->mtime_ns = (int64_t)KVL_MTIME_NS(*st);
  out->ctime_s = (int64_t)st->st_ctime;
  out->ctime_ns = (int64_t)KVL_CTIME_NS(*st);
  out->is_link = link;
}

static bool path_is_link(const char* path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  struct stat st;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
#endif
}

int kvl_file_id_of(const char* path, kvl_file_id* out) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  id_of_stat(&st, path_is_link(path), out);
  return 0;
}

// Whether `st`, of the file that `path` leads to, is the regular file `e`
// describes, as far as its record tells.
static bool same_record(const struct stat* st, const char* path, const kvl_write_expect* e) {
  if (!e->id || !S_ISREG(st->st_mode)) return false;
  kvl_file_id now;
  id_of_stat(st, path_is_link(path), &now);
  const kvl_file_id* was = e->id;
  return now.dev == was->dev && now.ino == was->ino && now.size == was->size &&
         now.mtime_s == was->mtime_s && now.mtime_ns == was->mtime_ns &&
         now.ctime_s == was->ctime_s && now.ctime_ns == was->ctime_ns &&
         now.is_link == was->is_link && (uint64_t)now.size == e->n;
}

// Whether `fd`, opened on the file that `path` leads to, is the regular
// file `e` describes with every byte as read (read through `buf` of
// `room` bytes, and no byte more). Leaves `fd` at some offset.
static bool same_as_read(int fd, const char* path, const kvl_write_expect* e,
                         char* buf, size_t room) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !same_record(&st, path, e)) return false;
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  uint64_t at = 0;
  for (;;) {
    const ssize_t k = read(fd, buf, room);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return false;
    if (k == 0) return at == e->n;
    if ((uint64_t)k > e->n - at || std::memcmp(buf, e->bytes + at, (size_t)k) != 0)
      return false;
    at += (uint64_t)k;
  }
}

// The check of an atomic replacement, with the target opened without
// following a link in its place (O_NONBLOCK: a pipe put there must not
// hold the open up; it fails the check as not a regular file).
static bool still_as_read(const char* path, const char* target,
                          const kvl_write_expect* e, char* buf, size_t room) {
  const int fd = open(target, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_BINARY);
  if (fd < 0) return false;
  const bool same = same_as_read(fd, path, e, buf, room);
  close(fd);
  return same;
}

// The block same_as_read() compares through: taken before any file is
// opened, since R_alloc may raise an R error.
static const size_t compare_room = (size_t)1 << 16;

#ifndef _WIN32
// Blocks for every byte of the file's new length n (old bytes in holes of
// a sparse file too): 0 or an errno. Where the system has no
// posix_fallocate (macOS), a zero byte is written into each block past the
// old end, as glibc does for a filesystem without fallocate, so that no
// block there is left a hole for the write to find full.
static int reserve(int fd, off_t old, off_t n) {
#ifdef __APPLE__
  const off_t block = 4096;
  for (off_t at = old; at < n; at = (at / block + 1) * block) {
    if (pwrite(fd, "", 1, at) != 1) return errno ? errno : EIO;
  }
  if (pwrite(fd, "", 1, n - 1) != 1) return errno ? errno : EIO;
  return 0;
#else
  (void)old;
  return posix_fallocate(fd, 0, n);
#endif
}

// A regular file that cannot be replaced (its folder takes no new file) is
// overwritten where it stands, and a full disk must not cut it in half: the
// new length is reserved first, and only once the blocks are the file's are
// the bytes written over the old ones and the file cut to the new length.
// Where the space cannot be had the file keeps its bytes and its length.
// (glibc stands in for a filesystem without fallocate by writing a zero
// into each block past the old end, which changes no byte of the file.)
// With `expect`, the file is checked through the descriptor it is written
// through, opened without following a link at `target`.
static int overwrite_reserved(const char* path, const char* target, const char* b,
                              uint64_t n, const kvl_write_expect* expect, char* buf) {
  const int fd = expect ? open(target, O_RDWR | O_NOFOLLOW | O_CLOEXEC)
                        : open(target, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return expect ? KVL_WRITE_CHANGED : errno;
  if (expect && !same_as_read(fd, path, expect, buf, compare_room)) {
    close(fd);
    return KVL_WRITE_CHANGED;
  }
  struct stat st;
  int err = fstat(fd, &st) != 0 ? errno : 0;
  const off_t old = err ? 0 : st.st_size;
  if (!err && (off_t)n > old) {
    err = reserve(fd, old, (off_t)n);
    // A failed reservation may have grown the file part way.
    if (err && fstat(fd, &st) == 0 && st.st_size != old && ftruncate(fd, old) != 0) {
      // nothing more can be done: the old bytes are there, the length not
    }
  }
  if (!err && lseek(fd, 0, SEEK_SET) != 0) err = errno;
  if (!err) err = write_all(fd, b, n);
  if (!err && (off_t)n < old && ftruncate(fd, (off_t)n) != 0) err = errno;
  if (!err && fsync(fd) != 0 && errno != EINVAL) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  return err;
}
#endif

#ifndef _WIN32
// The path a chain of symbolic links ends at, whether or not a file is
// there yet; relative links count from their own folder. Null with *err
// set after too many links. In R's transient memory.
static char* follow_links(const char* path, int* err) {
  size_t len = std::strlen(path);
  char* cur = kvl_alloc(len + 1, 1);
  std::memcpy(cur, path, len + 1);
  for (int hops = 0;; hops++) {
    struct stat st;
    if (lstat(cur, &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
    if (hops == 40) {
      *err = ELOOP;
      return nullptr;
    }
    const size_t room = (size_t)st.st_size > 0 ? (size_t)st.st_size + 1 : 4097;
    char* link = kvl_alloc(room, 1);
    const ssize_t k = readlink(cur, link, room);
    if (k < 0 || (size_t)k >= room) {
      *err = k < 0 ? errno : ENAMETOOLONG;
      return nullptr;
    }
    link[k] = '\0';
    if (link[0] == '/') {
      cur = link;
      continue;
    }
    const char* slash = std::strrchr(cur, '/');
    const size_t dir = slash ? (size_t)(slash - cur) + 1 : 0;
    char* next = kvl_alloc(dir + (size_t)k + 1, 1);
    std::memcpy(next, cur, dir);
    std::memcpy(next + dir, link, (size_t)k + 1);
    cur = next;
  }
}
#endif

// The name of the new file: the target's folder, a dot, at most 64 bytes of
// its name and a number that differs between tries and processes.
static void temp_name(char* out, size_t room, const char* target, int attempt) {
  const char* slash = std::strrchr(target, '/');
#ifdef _WIN32
  const char* bslash = std::strrchr(target, '\\');
  if (bslash && (!slash || bslash > slash)) slash = bslash;
#endif
  const int dir = slash ? (int)(slash - target) + 1 : 0;
  const char* base = target + dir;
  timespec ts;
  timespec_get(&ts, TIME_UTC);
  const unsigned long tag =
      (unsigned long)ts.tv_nsec ^ ((unsigned long)getpid() << 12) ^
      ((unsigned long)attempt * 2654435761u);
  std::snprintf(out, room, "%.*s.%.64s.%lx.tmp", dir, target, base, tag);
}

#ifndef _WIN32
// ---------------------------------------------------------------------------
// Stale new files
//
// A process killed between making its new file and renaming it leaves the
// file behind, and no later exit handler of that process will run. The next
// write to the same target removes such leftovers: only names temp_name()
// could have made for this target (the dot, the same at most 64 bytes of
// its name, a dot, lowercase hex digits, ".tmp"), only regular files, and
// only those untouched for over a minute, so another process's write in
// progress is never taken from under it.
// ---------------------------------------------------------------------------

static const long stale_after_seconds = 60;

// Whether `name` is "." base(at most 64 bytes) "." hex ".tmp".
static bool is_temp_name_of(const char* name, const char* base) {
  size_t blen = std::strlen(base);
  if (blen > 64) blen = 64;
  if (name[0] != '.' || std::strncmp(name + 1, base, blen) != 0) return false;
  const char* p = name + 1 + blen;
  if (*p++ != '.') return false;
  const char* hex = p;
  while ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')) p++;
  return p > hex && std::strcmp(p, ".tmp") == 0;
}

static void remove_stale_temps(const char* target) {
  const char* slash = std::strrchr(target, '/');
  const size_t dir = slash ? (size_t)(slash - target) + 1 : 0;
  const char* base = target + dir;
  char* folder = kvl_alloc(dir + 2, 1);
  if (dir) {
    std::memcpy(folder, target, dir);
    folder[dir] = '\0';
  } else {
    std::memcpy(folder, "./", 3);
  }
  // (Memory first: R_alloc may raise an R error, which must not find the
  // folder open.)
  const size_t room = std::strlen(folder) + 256 + 1;
  char* full = kvl_alloc(room, 1);
  DIR* d = opendir(folder);
  if (!d) return;
  const time_t now = std::time(nullptr);
  for (struct dirent* e; (e = readdir(d)) != nullptr;) {
    if (!is_temp_name_of(e->d_name, base)) continue;
    std::snprintf(full, room, "%s%s", folder, e->d_name);
    struct stat st;
    if (lstat(full, &st) == 0 && S_ISREG(st.st_mode) &&
        now - st.st_mtime > stale_after_seconds)
      unlink(full);
  }
  closedir(d);
}
#endif

int kvl_write_file(const char* path, const char* bytes, uint64_t n,
                   const kvl_write_expect* expect) {
  int err = 0;
#ifdef _WIN32
  const char* target = path;
#else
  const char* target = follow_links(path, &err);
  if (!target) return expect ? KVL_WRITE_CHANGED : err;
#endif
  char* buf = expect ? kvl_alloc(compare_room, 1) : nullptr;
  struct stat st;
  const bool exists = stat(target, &st) == 0;
  // What was read was a regular file: gone, or now a folder or a device,
  // it is no longer that file.
  if (expect && (!exists || !S_ISREG(st.st_mode))) return KVL_WRITE_CHANGED;
  if (!exists && errno != ENOENT) return errno;
  if (exists && S_ISDIR(st.st_mode)) return EISDIR;
  if (exists && !S_ISREG(st.st_mode)) return write_in_place(target, bytes, n);
  // A file made read-only stays so: it is not replaced behind its mode.
  // (Made so since it was read, it is no longer the file read.)
  if (exists && access(target, W_OK) != 0) {
    const int why = errno;
    return expect && !same_record(&st, path, expect) ? KVL_WRITE_CHANGED : why;
  }

#ifndef _WIN32
  remove_stale_temps(target);
#endif
  const size_t room = std::strlen(target) + 96;
  char* temp = kvl_alloc(room, 1);
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
    temp_name(temp, room, target, attempt);
#ifdef _WIN32
    fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
#else
    fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
    if (fd < 0 && errno != EEXIST) {
      // A folder this process may not add to, holding a file it may write:
      // the file cannot be replaced, so it is overwritten where it stands,
      // its new length reserved first.
      if (exists && (errno == EACCES || errno == EPERM)) {
#ifdef _WIN32
        if (expect && !still_as_read(path, target, expect, buf, compare_room))
          return KVL_WRITE_CHANGED;
        return write_in_place(target, bytes, n);
#else
        return overwrite_reserved(path, target, bytes, n, expect, buf);
#endif
      }
      return errno;
    }
  }
  if (fd < 0) return EEXIST;

  err = write_all(fd, bytes, n);
#ifdef _WIN32
  if (!err && _commit(fd) != 0) err = errno;
#else
  if (!err && fsync(fd) != 0 && errno != EINVAL) err = errno;
  if (!err && exists) {
    if (fchmod(fd, st.st_mode & 07777) != 0) err = errno;
    // The owner where this process may give it (root may); the group
    // where the owner belongs to it; else the file stays this user's.
    if (!err && fchown(fd, st.st_uid, st.st_gid) != 0) {
      if (fchown(fd, (uid_t)-1, st.st_gid) != 0) {
        // neither: the new file keeps this process's owner and group
      }
    }
  }
#endif
  if (close(fd) != 0 && !err) err = errno;
  if (!err && expect && !still_as_read(path, target, expect, buf, compare_room))
    err = KVL_WRITE_CHANGED;
#ifdef _WIN32
  if (!err && !MoveFileExA(temp, target, 0x1 | 0x8)) err = EACCES;
#else
  if (!err && rename(temp, target) != 0) err = errno;
#endif
  if (err) unlink(temp);
  return err;
}
