# Shared helpers for the tests.

# ---------------------------------------------------------------------------
# The conformance suite (KORVEL_TOML_TEST): every test that reads it does so
# through these.

# The suite's folder, or NULL when it is not available here.
toml_test_dir <- function() {
  dir <- Sys.getenv("KORVEL_TOML_TEST")
  if (!nzchar(dir) || !dir.exists(dir)) return(NULL)
  dir
}

skip_without_toml_test <- function() {
  if (is.null(toml_test_dir())) skip("conformance suite not available (KORVEL_TOML_TEST)")
}

# The documents the suite lists for TOML `version` (10 or 11) of the given
# kinds ("valid", "invalid"), as paths within the suite.
suite_files <- function(version = 11, kind = c("valid", "invalid")) {
  list_name <- if (version == 10) "files-toml-1.0.0" else "files-toml-1.1.0"
  files <- readLines(file.path(toml_test_dir(), list_name))
  files[endsWith(files, ".toml") & sub("/.*", "", files) %in% kind]
}

suite_bytes <- function(file) {
  path <- file.path(toml_test_dir(), file)
  readBin(path, "raw", file.size(path))
}

# Those documents as raw vectors, named by file.
suite_documents <- function(version = 11, kind = "valid") {
  files <- suite_files(version, kind)
  docs <- lapply(files, suite_bytes)
  names(docs) <- files
  docs
}

# What `judge(bytes, file)` finds wrong with each document, by file: an
# empty list when every document passes. One expectation for the whole
# suite, since testthat spends milliseconds on each, and the list still
# names every failing file.
suite_faults <- function(docs, judge) {
  bad <- list()
  for (f in names(docs)) {
    faults <- judge(docs[[f]], f)
    if (length(faults)) bad[[f]] <- faults
  }
  bad
}

# The difference between two values in a few lines, or nothing when they
# are identical, for a judge of suite_faults().
value_diff <- function(got, want) {
  if (identical(got, want)) return(character())
  d <- all.equal(got, want, tolerance = 0)
  if (isTRUE(d)) "not identical" else utils::head(d, 3)
}

# The value of a document R can hold, or NULL for one whose strings hold a
# NUL character, which no R string can.
read_or_null <- function(doc, ...) {
  tryCatch(parse_toml(doc, ...), korvel_parse_error = function(e) {
    if (e$status != "nul_in_string") stop(e)
    NULL
  })
}

# Runs `code` with the session's time zone set to `tz`.
with_tz <- function(tz, code) {
  old <- Sys.getenv("TZ", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("TZ") else Sys.setenv(TZ = old))
  Sys.setenv(TZ = tz)
  code
}

# Under valgrind (`make valgrind` sets KORVEL_VALGRIND), which slows R down
# some fifty times, the tests whose time goes to sheer size or to R's own
# work skip: the native code they reach, smaller tests reach too.
skip_under_valgrind <- function(why = "slow under valgrind") {
  if (identical(Sys.getenv("KORVEL_VALGRIND"), "true")) skip(why)
}

# The exhaustive tests (every day of ten thousand years, documents of a
# hundred megabytes, a million keys) take minutes and gigabytes between
# them: they run when KORVEL_FULL_TESTS is true (`make test-full`, which CI
# runs), and never on CRAN (testthat's NOT_CRAN must be true too).
skip_unless_full <- function() {
  if (!identical(Sys.getenv("KORVEL_FULL_TESTS"), "true")) {
    skip("exhaustive: runs under KORVEL_FULL_TESTS=true (make test-full)")
  }
  skip_on_cran()
}

# ---------------------------------------------------------------------------
# The argument an argument error's expected message names: the first one in
# backticks, or else the unknown argument at the end of the pattern.
argument_named <- function(pattern) {
  if (startsWith(pattern, "`")) return(sub("^`([A-Za-z_]+)`.*", "\\1", pattern))
  gsub("\\", "", sub(".*\\): ", "", pattern), fixed = TRUE)
}
