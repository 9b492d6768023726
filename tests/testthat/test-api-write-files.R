# write_toml() to paths: a file is replaced whole or not at all.

# A new folder, removed when the calling test ends.
scratch_dir <- function(env = parent.frame()) {
  dir <- tempfile()
  dir.create(dir)
  do.call(on.exit, list(bquote(unlink(.(dir), recursive = TRUE)), add = TRUE), envir = env)
  dir
}

# The names in `dir`, hidden ones included: a new file left behind shows.
dir_names <- function(dir) sort(list.files(dir, all.files = TRUE, no.. = TRUE))

test_that("a file is replaced whole, keeping its mode, and no new file is left", {
  dir <- scratch_dir()
  path <- file.path(dir, "cfg.toml")
  writeLines(strrep("old = 1\n", 1000), path)
  Sys.chmod(path, "0640")
  write_toml(list(a = 1), path)
  expect_identical(readLines(path), "a = 1")
  expect_identical(format(file.mode(path)), "640")
  expect_identical(dir_names(dir), "cfg.toml")
  # a new file gets the mode any new file gets
  fresh <- file.path(dir, "new.toml")
  write_toml(list(b = 2), fresh)
  expect_identical(file.mode(fresh), as.octmode("666") & !Sys.umask(NA))
})

test_that("a symbolic link is followed: its file is replaced and the link stays", {
  skip_on_os("windows")
  dir <- scratch_dir()
  dir.create(file.path(dir, "real"))
  real <- file.path(dir, "real", "cfg.toml")
  writeLines("old = 1", real)
  link <- file.path(dir, "link.toml")
  file.symlink(file.path("real", "cfg.toml"), link)
  write_toml(list(a = 1), link)
  expect_identical(Sys.readlink(link), file.path("real", "cfg.toml"))
  expect_identical(readLines(real), "a = 1")
  expect_identical(dir_names(file.path(dir, "real")), "cfg.toml")
  # a link to a file not yet there makes that file
  dangling <- file.path(dir, "later.toml")
  file.symlink(file.path("real", "later.toml"), dangling)
  write_toml(list(b = 2), dangling)
  expect_identical(readLines(file.path(dir, "real", "later.toml")), "b = 2")
  expect_identical(Sys.readlink(dangling), file.path("real", "later.toml"))
  # a loop of links is an error naming the path
  loop <- file.path(dir, "loop.toml")
  file.symlink("loop.toml", loop)
  expect_error(write_toml(list(a = 1), loop), "cannot write `file`: .*loop.toml\": Too many levels of symbolic links")
})

test_that("a failed write is an error naming the path and cause, and changes nothing", {
  dir <- scratch_dir()
  not_dir <- file.path(dir, "plain")
  writeLines("x", not_dir)
  expect_error(write_toml(list(a = 1), file.path(not_dir, "x.toml")),
               paste0("\"", file.path(not_dir, "x.toml"), "\": Not a directory"), fixed = TRUE)
  expect_identical(dir_names(dir), "plain")
})

test_that("a file in a folder closed to new files is overwritten where it stands, or refused whole", {
  skip_on_os("windows")
  dir <- scratch_dir()
  path <- file.path(dir, "x.toml")
  writeLines(c("a = 1", strrep("#", 100)), path)
  locked <- file.path(dir, "locked.toml")
  writeLines("old = true", locked)
  Sys.chmod(locked, "0444")
  out <- run_closed(paste(write_code(list(a = 2L), path), write_code(list(a = 3L), locked),
                          sep = "; cat(' '); "), dir)
  # shorter than before: cut to the new length; a read-only file refused
  expect_identical(out, "ok Permission denied")
  expect_identical(readLines(path), "a = 2")
  expect_identical(readLines(locked), "old = true")
  expect_identical(dir_names(dir), c("locked.toml", "x.toml"))
})

test_that("on a full disk, a file that must be overwritten keeps every byte", {
  disk <- small_tmpfs(64)
  dir <- file.path(disk, "cfg")
  dir.create(dir)
  path <- file.path(dir, "cfg.toml")
  old <- list(keys = as.list(setNames(seq_len(1500), sprintf("key%04d", seq_len(1500)))))
  write_toml(old, path)
  before <- readBin(path, "raw", 1e6)
  expect_gt(length(before), 20000)
  # the disk filled to its last block by another file
  system2("dd", c("if=/dev/zero", paste0("of=", file.path(disk, "filler")), "bs=4096"),
          stdout = FALSE, stderr = FALSE)
  bigger <- list(keys = as.list(setNames(seq_len(3000), sprintf("key%04d", seq_len(3000)))))
  # refused before a byte changed; a shorter document then goes in place
  expect_identical(run_closed(write_code(bigger, path), dir), "No space left on device")
  expect_identical(readBin(path, "raw", 1e6), before)
  expect_identical(run_closed(write_code(list(a = 1L), path), dir), "ok")
  expect_identical(readLines(path), "a = 1")
  expect_identical(dir_names(dir), "cfg.toml")
  # room again: the longer document is written whole
  unlink(file.path(disk, "filler"))
  expect_identical(run_closed(write_code(bigger, path), dir), "ok")
  expect_identical(read_toml(path), bigger)
})

test_that("devices are written in place, and a full one is an error, not a warning", {
  skip_if_not(file.exists("/dev/full") && file.exists("/dev/null"))
  expect_silent(write_toml(list(a = 1), "/dev/null"))
  expect_error(write_toml(list(a = 1), "/dev/full"),
               "cannot write `file`: \"/dev/full\": No space left on device", fixed = TRUE)
  con <- suppressWarnings(file("/dev/full"))
  open_before <- nrow(showConnections())
  expect_error(write_toml(list(a = strrep("x", 100)), con), "\"/dev/full\": .*No space left on device")
  expect_identical(nrow(showConnections()), open_before)
})

test_that("a write to a connection that falls short is a classed error", {
  skip_if_not(file.exists("/dev/full"))
  big <- list(a = strrep("x", 100000))
  con <- suppressWarnings(file("/dev/full", "wb"))
  on.exit(close(con))
  err <- expect_error(write_toml(big, con), class = "korvel_file_error")
  expect_identical(err$path, "/dev/full")
  expect_match(conditionMessage(err), "cannot write `file`: \"/dev/full\": problem writing to connection", fixed = TRUE)
  # a document kept as its text, too, and a connection closed when done
  doc <- toml_document(format_toml(big))
  expect_error(write_toml(doc, con), class = "korvel_file_error")
  shut <- suppressWarnings(file("/dev/full"))
  expect_error(write_toml(list(a = 1), shut), "No space left on device", class = "korvel_file_error")
})

test_that("a file connection kept open falls short on a full disk with an error, in text mode too", {
  disk <- small_tmpfs(64)
  path <- file.path(disk, "cfg.toml")
  big <- list(a = strrep("x", 100000))
  for (mode in c("w", "wb")) {
    con <- file(path, mode)
    cat("# head\n", file = con)
    # the disk filled to its last block by another file
    system2("dd", c("if=/dev/zero", paste0("of=", file.path(disk, "filler")), "bs=4096"),
            stdout = FALSE, stderr = FALSE)
    err <- expect_error(write_toml(big, con), class = "korvel_file_error", info = mode)
    expect_identical(err$path, path, info = mode)
    # (in text mode R reports nothing: what reached the file is measured)
    if (mode == "w") expect_match(err$reason, "^the write fell short: the file grew by [0-9]+ bytes")
    close(con)
    unlink(c(path, file.path(disk, "filler")))
  }
})

test_that("a file connection kept open raises no false alarm for what it writes otherwise", {
  path <- tempfile(fileext = ".toml")
  on.exit(unlink(path))
  # appended to what the file holds; written over bytes already there
  writeLines("old = 0", path)
  con <- file(path, "a")
  write_toml(list(a = 1L), con)
  close(con)
  expect_identical(readLines(path), c("old = 0", "a = 1"))
  con <- file(path, "w")
  cat("0123456789\n", file = con)
  seek(con, 0, rw = "write")
  write_toml(list(a = 1L), con)
  close(con)
  expect_identical(readLines(path), c("a = 1", "6789"))
  # a device, which never grows
  if (file.exists("/dev/null")) {
    con <- file("/dev/null", "w")
    write_toml(list(a = 1L), con)
    close(con)
  }
  # re-encoded in fewer bytes than UTF-8's, or in more, after the caller's
  # own line
  skip_if_not(l10n_info()[["UTF-8"]], "the connection re-encodes from a UTF-8 session")
  x <- list(name = "\u00e9t\u00e9 \u00fcber", a = 1L)
  text <- c("name = \"\u00e9t\u00e9 \u00fcber\"", "a = 1")
  for (encoding in c("UTF-8", "latin1", "UTF-16LE")) {
    con <- file(path, "w", encoding = encoding)
    cat("# first\n", file = con)
    write_toml(x, con)
    write_toml(x, con)
    close(con)
    con <- file(path, encoding = encoding)
    expect_identical(readLines(con), c("# first", text, text), info = encoding)
    close(con)
  }
})

test_that("a stale new file of korvel's naming beside the target goes at the next write", {
  skip_on_os("windows")
  dir <- scratch_dir()
  long <- paste0(strrep("n", 70), ".toml")
  old <- Sys.time() - 3600
  make <- function(name, time = old) {
    path <- file.path(dir, name)
    writeLines("part", path)
    Sys.setFileTime(path, time)
  }
  # left by a write killed before it could rename or remove its file
  make(".cfg.toml.1a2b.tmp")
  make(paste0(".", substr(long, 1, 64), ".ff.tmp"))
  # a write in progress elsewhere, and names korvel does not make for these
  keep <- c(".cfg.toml.1a2c.tmp", ".cfg.toml.xyz.tmp", ".cfg.toml..tmp",
            ".cfg.toml.1A.tmp", ".cfg.toml.1a.tmp.bak", ".other.toml.1a.tmp", "cfg.toml.1a.tmp")
  make(keep[1], Sys.time())
  for (name in keep[-1]) make(name)
  dir.create(file.path(dir, ".cfg.toml.ab.tmp"))
  Sys.setFileTime(file.path(dir, ".cfg.toml.ab.tmp"), old)
  write_toml(list(a = 1), file.path(dir, "cfg.toml"))
  write_toml(list(a = 1), file.path(dir, long))
  expect_identical(dir_names(dir), sort(c(keep, ".cfg.toml.ab.tmp", "cfg.toml", long)))
  # beside the file a link points to, where the new file is made
  dir.create(file.path(dir, "real"))
  make(file.path("real", ".cfg.toml.9.tmp"))
  file.symlink(file.path("real", "cfg.toml"), file.path(dir, "link.toml"))
  write_toml(list(a = 1), file.path(dir, "link.toml"))
  expect_identical(dir_names(file.path(dir, "real")), "cfg.toml")
})

test_that("edit_toml() refuses to write over a file changed while it was edited", {
  skip_on_os("windows")
  dir <- scratch_dir()
  path <- file.path(dir, "cfg.toml")
  other <- file.path(dir, "other.toml")
  # each change another process could make while `fun` runs; what the
  # path then reads, which the refused edit must leave
  changes <- list(
    rewritten = list(function() writeLines("a = 2", path), "a = 2"),
    longer = list(function() cat("a = 1\nb = 2\n", file = path), c("a = 1", "b = 2")),
    replaced = list(function() {
      writeLines("a = 1", other)
      file.rename(other, path)
    }, "a = 1"),
    linked = list(function() {
      writeLines("a = 1", other)
      unlink(path)
      file.symlink("other.toml", path)
    }, "a = 1"),
    # the very file read, moved aside with a link to it in its place
    moved = list(function() {
      file.rename(path, other)
      file.symlink("other.toml", path)
    }, "a = 1"),
    # made read-only: no longer the file read, whoever may still write it
    read_only = list(function() Sys.chmod(path, "0444"), "a = 1"),
    removed = list(function() unlink(path), NULL))
  for (name in names(changes)) {
    unlink(c(path, other))
    writeLines("a = 1", path)
    change <- changes[[name]][[1]]
    err <- expect_error(edit_toml(path, function(cfg) {
      change()
      cfg$a <- 3L
      cfg
    }), class = "korvel_file_error", info = name)
    expect_identical(err$path, path, info = name)
    expect_identical(err$reason, "the file changed while it was edited", info = name)
    expect_identical(if (file.exists(path)) readLines(path), changes[[name]][[2]], info = name)
    if (name %in% c("linked", "moved")) {
      expect_identical(Sys.readlink(path), "other.toml", info = name)
      expect_identical(readLines(other), "a = 1", info = name)
    }
    # and the new file made for the edit is gone
    expect_identical(setdiff(dir_names(dir), c("cfg.toml", "other.toml")), character(), info = name)
  }
  # left alone, the edit is made; an empty file is edited too
  unlink(path)
  writeLines("a = 1", path)
  edit_toml(path, function(cfg) list(a = 3L))
  expect_identical(readLines(path), "a = 3")
  file.create(path)
  edit_toml(path, function(cfg) list(a = 4L))
  expect_identical(readLines(path), "a = 4")
  # a connection cannot be written back once read: refused, not a silent no-op
  con <- file(path)
  on.exit(close(con))
  err <- expect_error(edit_toml(con, function(cfg) list(a = 5L)),
                      class = "korvel_argument_error")
  expect_identical(err$argument, "file")
  expect_identical(readLines(path), "a = 4")
  # a path that was a link when read is edited through it, and stays a link
  unlink(c(path, other))
  writeLines("a = 1", other)
  file.symlink("other.toml", path)
  edit_toml(path, function(cfg) list(a = 5L))
  expect_identical(Sys.readlink(path), "other.toml")
  expect_identical(readLines(other), "a = 5")
})

test_that("the replace itself refuses a file whose bytes are not those read, in place too", {
  skip_on_os("windows")
  dir <- scratch_dir()
  path <- file.path(dir, "cfg.toml")
  writeLines("a = 1", path)
  # what an edit notes and reads, and the write it makes; a change that
  # leaves the file's record as it was (one the clock's grain hides) shows
  # only in the bytes
  code <- sprintf(paste(
    "p <- %s; id <- korvel:::file_state(p); read <- readBin(p, 'raw', 100)",
    "w <- function(u) .Call(korvel:::korvel_write_bytes, charToRaw('a = 2\\n'), p, u)",
    "other <- read; other[5] <- as.raw(0x39)",
    "cat(w(list(id = id, bytes = other)), w(list(id = NULL, bytes = read)),",
    "    w(list(id = id, bytes = read)))", sep = "\n"), deparse(path))
  expect_identical(paste(capture.output(eval(parse(text = code))), collapse = ""),
                   "FALSE FALSE NA")
  expect_identical(readLines(path), "a = 2")
  expect_identical(dir_names(dir), "cfg.toml")
  # where the folder takes no new file, the file is checked through the
  # descriptor it is then overwritten through
  writeLines("a = 1", path)
  expect_identical(run_closed(code, dir), "FALSE FALSE NA")
  expect_identical(readLines(path), "a = 2")
  expect_identical(dir_names(dir), "cfg.toml")
})
