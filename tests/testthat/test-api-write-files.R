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
  skip_on_os("windows")
  skip_if(Sys.info()[["user"]] == "root", "root may write anywhere")
  path <- file.path(dir, "keep.toml")
  writeLines("old = true", path)
  Sys.chmod(dir, "0555")
  on.exit(Sys.chmod(dir, "0755"), add = TRUE)
  expect_error(write_toml(list(a = 1), path),
               paste0("cannot write `file`: \"", path, "\": Permission denied"), fixed = TRUE)
  expect_identical(readLines(path), "old = true")
  expect_identical(dir_names(dir), c("keep.toml", "plain"))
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
