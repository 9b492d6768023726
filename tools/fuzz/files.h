// files: the file routines on a folder of their own. Included into
// fuzz.cpp, whose helpers it uses.
//
// At start a folder is made under /tmp and, where the process may, a tmpfs
// of 96 KB mounted on it, so that the disk fills; a process run as root
// then gives up the capabilities that let root write into any folder, so
// that a folder of mode 0555 takes no new file and the routine must
// overwrite a file where it stands. Each input is a sequence of steps in
// that folder: writing bytes to one of a few names (korvel_write_bytes),
// making links between the names, folders, read-only files, stale and
// fresh files of the routine's temporary naming, filling the disk and
// emptying it, closing and opening the folder, and reading a name
// (korvel_file_bytes). After a write the path reads as the bytes written,
// or as it read before when the write failed; a link stays a link; no file
// of the routine's naming made in this second is left beside the target,
// nor, after a write that succeeded in an open folder, any stale one; a read
// gives the bytes any reader sees.

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

static std::string files_root;

static void drop_file_capabilities() {
  __user_cap_header_struct head = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2];
  if (syscall(SYS_capget, &head, data) != 0) return;
  const int drop[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
  for (int c : drop) {
    data[c / 32].effective &= ~(1u << (c % 32));
    data[c / 32].permitted &= ~(1u << (c % 32));
    data[c / 32].inheritable &= ~(1u << (c % 32));
  }
  syscall(SYS_capset, &head, data);
}

static bool files_mounted;

static void remove_tree(const std::string& path);

// At exit (libFuzzer's, at the end of its time): the folder and its tmpfs
// go. (A crash leaves them, with the input that made it.)
static void files_done() {
  remove_tree(files_root);
  if (files_mounted) umount2(files_root.c_str(), MNT_DETACH);
  rmdir(files_root.c_str());
}

static void files_init() {
  char tmpl[] = "/tmp/korvel-fuzz-files-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  files_root = tmpl;
  bool mounted = files_mounted = mount("tmpfs", tmpl, "tmpfs", 0, "size=96k,mode=0755") == 0;
  std::atexit(files_done);
  std::fprintf(stderr, "korvel files: %s%s\n", tmpl, mounted ? " (a 96 KB tmpfs)" : "");
  if (geteuid() == 0) drop_file_capabilities();
}

static void remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0755);
    if (DIR* dir = opendir(path.c_str())) {
      std::vector<std::string> names;
      for (dirent* e; (e = readdir(dir)) != nullptr;)
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
          names.push_back(e->d_name);
      closedir(dir);
      for (auto& name : names) remove_tree(path + "/" + name);
    }
    if (path != files_root) rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// The bytes a path reads as; false when it cannot be read as a file.
static bool read_path(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  out->clear();
  char buf[4096];
  for (ssize_t k; (k = read(fd, buf, sizeof buf)) > 0;) out->append(buf, (size_t)k);
  close(fd);
  return true;
}

static bool is_link(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The names of the routine's temporary files for `base` in `folder`, and
// whether each is older than a minute.
static std::vector<std::pair<std::string, bool>> temp_files(const std::string& folder,
                                                            const std::string& base) {
  std::vector<std::pair<std::string, bool>> out;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return out;
  std::string prefix = "." + base + ".";
  for (dirent* e; (e = readdir(dir)) != nullptr;) {
    std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + 5 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
      continue;
    bool hex = true;
    for (size_t i = prefix.size(); i < name.size() - 4; i++)
      hex = hex && std::isxdigit((unsigned char)name[i]) && !std::isupper((unsigned char)name[i]);
    struct stat st;
    if (!hex || lstat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back({name, std::time(nullptr) - st.st_mtime > 60});
  }
  closedir(dir);
  return out;
}

static void make_file(const std::string& path, const std::string& bytes, time_t age) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (write(fd, bytes.data(), bytes.size()) < 0) {
    // a full disk: the file is shorter, which is all a step needs
  }
  close(fd);
  if (age) {
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - age;
    times[0].tv_usec = times[1].tv_usec = 0;
    utimes(path.c_str(), times);
  }
}

// The names steps use: in the open folder "o" and the folder "c", which
// steps close and open.
static const char* const file_names[] = {"o/a.toml", "o/b.toml", "c/x.toml",
                                         "c/y.toml", "o/l.toml", "o/sub/z.toml"};

// Fresh files of the temporary naming that steps made themselves.
static std::vector<std::string> made_temps;

static void write_step(byte_source* s, const std::string& path, bool c_closed) {
  size_t len = (size_t)next_byte(s) * (next_byte(s) & 1 ? 97 : 1);
  std::string bytes(len, '\0');
  uint8_t fill = next_byte(s);
  for (size_t i = 0; i < len; i++) bytes[i] = (char)(fill + i * 31);
  std::string before;
  bool existed = read_path(path, &before);
  bool linked = is_link(path);
  SEXP raw = PROTECT(raw_of((const uint8_t*)bytes.data(), len));
  SEXP where = PROTECT(Rf_mkString(path.c_str()));
  SEXP res = korvel_write_bytes(raw, where, R_NilValue);
  bool ok = STRING_ELT(res, 0) == NA_STRING;
  std::string reason = ok ? "" : R_CHAR(STRING_ELT(res, 0));
  UNPROTECT(2);
  std::string after;
  bool now = read_path(path, &after);
  if (ok) {
    REQUIRE(now && after == bytes, path + " was written but reads otherwise (" +
                                       std::to_string(after.size()) + " bytes of " +
                                       std::to_string(len) + ")");
  } else {
    REQUIRE(now == existed && (!now || after == before),
            path + ": a failed write (" + reason + ") changed the file: " +
                std::to_string(before.size()) + " bytes before, " +
                std::to_string(after.size()) + " after");
  }
  REQUIRE(is_link(path) == linked, path + ": a link became a file, or a file a link");
  // Beside the file the chain of links ends at.
  char real[4096];
  std::string target = path;
  for (int hops = 0; hops < 40 && is_link(target); hops++) {
    ssize_t k = readlink(target.c_str(), real, sizeof real - 1);
    if (k <= 0) break;
    real[k] = '\0';
    target = real[0] == '/' ? std::string(real) : target.substr(0, target.rfind('/') + 1) + real;
  }
  size_t slash = target.rfind('/');
  std::string folder = target.substr(0, slash), base = target.substr(slash + 1);
  if (realpath(folder.c_str(), real)) folder = real;
  bool closed = c_closed && folder == files_root + "/c";
  for (auto& t : temp_files(folder, base)) {
    bool ours = std::find(made_temps.begin(), made_temps.end(), folder + "/" + t.first) !=
                made_temps.end();
    REQUIRE(t.second || ours, path + ": the new file " + t.first + " was left behind");
    REQUIRE(!ok || closed || !t.second,
            path + ": the stale file " + folder + "/" + t.first + " outlived a write" +
                (c_closed ? " (c closed)" : ""));
  }
}

static void run_files(const uint8_t* d, size_t n) {
  byte_source src = {d, n, 0};
  const std::string root = files_root + "/";
  remove_tree(files_root);
  made_temps.clear();
  mkdir((root + "o").c_str(), 0755);
  mkdir((root + "c").c_str(), 0755);
  bool closed = false;
  for (int step = 0; step < 24 && src.at < src.n; step++) {
    uint8_t op = next_byte(&src);
    std::string path = root + file_names[next_byte(&src) % 6];
    std::string other = file_names[next_byte(&src) % 6];
    switch (op % 10) {
      case 0: case 1: case 2:
        write_step(&src, path, closed);
        break;
      case 3:  // a link, relative or absolute, to another name
        unlink(path.c_str());
        symlink((op & 0x10 ? root + other : "../" + other).c_str(), path.c_str());
        break;
      case 4:
        mkdir((root + "o/sub").c_str(), 0755);
        if (op & 0x10) mkdir(path.c_str(), 0755);
        break;
      case 5:
        chmod(path.c_str(), op & 0x10 ? 0444 : 0644);
        break;
      case 6: {  // a file of the temporary naming, stale or fresh
        size_t slash = path.rfind('/');
        char tag[16];
        std::snprintf(tag, sizeof tag, "%x", (unsigned)next_byte(&src));
        std::string name = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + "." +
                           tag + ".tmp";
        make_file(name, "part", op & 0x10 ? 3600 : 0);
        char real[4096];
        std::string folder = path.substr(0, slash);
        if (!(op & 0x10) && realpath(folder.c_str(), real))
          made_temps.push_back(std::string(real) + name.substr(slash));
        break;
      }
      case 7:  // the disk filled, or emptied
        if (op & 0x10) make_file(root + "o/filler", std::string(200000, 'f'), 0);
        else unlink((root + "o/filler").c_str());
        break;
      case 8:
        closed = op & 0x10;
        chmod((root + "c").c_str(), closed ? 0555 : 0755);
        break;
      case 9: {
        SEXP where = PROTECT(Rf_mkString(path.c_str()));
        SEXP got = korvel_file_bytes(where);
        std::string bytes;
        if (TYPEOF(got) == RAWSXP) {
          REQUIRE(read_path(path, &bytes) && bytes.size() == (size_t)Rf_xlength(got) &&
                      std::memcmp(bytes.data(), RAW(got), bytes.size()) == 0,
                  path + " reads otherwise through file_bytes");
        } else {
          REQUIRE(!read_path(path, &bytes) || bytes.empty(),
                  path + " holds bytes that file_bytes does not give");
        }
        UNPROTECT(1);
        break;
      }
    }
  }
  deep_inputs++;
}
