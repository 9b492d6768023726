# Shared helpers for the tests.

# The conformance suite's folder, or NULL when it is not available here.
toml_test_dir <- function() {
  dir <- Sys.getenv("KORVEL_TOML_TEST")
  if (!nzchar(dir) || !dir.exists(dir)) return(NULL)
  dir
}

skip_without_toml_test <- function() {
  if (is.null(toml_test_dir())) skip("conformance suite not available (KORVEL_TOML_TEST)")
}

# The valid TOML 1.1 documents of the suite as raw vectors, named by file.
suite_documents <- function() {
  dir <- toml_test_dir()
  files <- readLines(file.path(dir, "files-toml-1.1.0"))
  files <- files[startsWith(files, "valid/") & endsWith(files, ".toml")]
  docs <- lapply(files, function(f) readBin(file.path(dir, f), "raw", file.size(file.path(dir, f))))
  names(docs) <- files
  docs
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
