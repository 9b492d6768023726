# read_toml() on files and connections, and validate_toml().

write_doc <- function(bytes) {
  path <- tempfile(fileext = ".toml")
  writeBin(bytes, path)
  path
}

crlf_doc <- as.raw(c(0xEF, 0xBB, 0xBF, charToRaw("a = 1\r\nb = \"x\"\r\n")))

test_that("read_toml reads a file's bytes unchanged", {
  path <- write_doc(crlf_doc)
  on.exit(unlink(path))
  got <- read_toml(path, positions = TRUE)
  expect_identical(got[c("a", "b")], list(a = 1L, b = "x"))
  expect_identical(attr(got, "positions")$offset, c(3, 10))
  expect_identical(read_toml(path, select = "b"), "x")
})

test_that("read_toml reads connections of every kind", {
  path <- write_doc(crlf_doc)
  gz <- tempfile(fileext = ".toml.gz")
  on.exit(unlink(c(path, gz)))
  con <- gzfile(gz, "wb")
  writeBin(crlf_doc, con)
  close(con)
  want <- list(a = 1L, b = "x")
  open_before <- nrow(showConnections())
  expect_identical(read_toml(file(path)), want)
  expect_identical(read_toml(gzfile(gz)), want)
  expect_identical(nrow(showConnections()), open_before) # opened here, closed here
  # Connections the caller opened stay open.
  cons <- list(file(path, "r"), file(path, "rb"), rawConnection(crlf_doc),
               textConnection(c("a = 1", "b = \"x\"")))
  for (con in cons) {
    expect_identical(read_toml(con), want)
    expect_true(isOpen(con))
    close(con)
  }
})

test_that("faults in files carry the path", {
  path <- write_doc(charToRaw("a = 1\na = 2\n"))
  on.exit(unlink(path))
  e <- expect_error(read_toml(path), class = "korvel_parse_error")
  expect_identical(e$file, path)
  expect_identical(conditionMessage(e),
                   paste0(path, ":2:1: duplicate key (duplicate_key). The key `a` was first ",
                          "defined at line 1.\n 2 | a = 2\n   | ^"))
  e <- expect_error(read_toml(file(path)), class = "korvel_parse_error")
  expect_identical(e$file, path)
  con <- rawConnection(charToRaw("a ="))
  e <- expect_error(read_toml(con), class = "korvel_parse_error")
  close(con)
  expect_match(conditionMessage(e), "^<connection>:1:4: ")
})

test_that("unreadable files are R errors naming the path", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  missing <- file.path(dir, "nope.toml")
  expect_error(read_toml(missing), paste0("\"", missing, "\" does not exist"), fixed = TRUE)
  expect_error(read_toml(dir), "is a directory", fixed = TRUE)
  expect_error(read_toml("a = 1\nb = 2"), "use parse_toml()", fixed = TRUE)
  expect_error(read_toml(c("a", "b")), "`file` must be a path")
  expect_error(read_toml(NA_character_), "`file` must be a path")
  path <- write_doc(charToRaw("a = 1"))
  on.exit(unlink(path), add = TRUE)
  expect_error(read_toml(path, "1.0"), "unknown argument to read_toml\\(\\)")
  expect_error(read_toml(path, bigint = "no"), "`bigint` must be one of")
})

test_that("validate_toml answers TRUE, or FALSE with the condition", {
  expect_identical(validate_toml("a = 1"), TRUE)
  res <- validate_toml("a = 1\na = 2")
  expect_false(res)
  e <- attr(res, "error")
  expect_s3_class(e, "korvel_parse_error")
  expect_identical(conditionMessage(e), paste0(
    "<input>:2:1: duplicate key (duplicate_key). The key `a` was first defined at line 1.\n",
    " 2 | a = 2\n   | ^"))
  expect_identical(attributes(res), list(error = e))

  path <- write_doc(charToRaw("a =\n"))
  on.exit(unlink(path))
  res <- validate_toml(file = path)
  expect_identical(attr(res, "error")$file, path)
  con <- textConnection("a = 1")
  expect_true(validate_toml(file = con))
  close(con)
  expect_error(validate_toml("a = 1", file = path), "give either `x`")
  expect_identical(attr(validate_toml("a = 1", max_size = 2), "error")$status, "size_limit")
})

test_that("validation does not build values, so R's own limits are not seen", {
  for (doc in c("s = \"\\u0000\"", "f = 1e400")) {
    expect_true(validate_toml(doc))
    expect_error(parse_toml(doc), class = "korvel_parse_error")
  }
})

test_that("a one-line text that names a file hints at reading the file", {
  path <- write_doc(charToRaw("a = 1"))
  on.exit(unlink(path))
  hint <- "`x` names a file: to read it, use read_toml()"
  expect_error(parse_toml(path), hint, fixed = TRUE, class = "korvel_parse_error")
  expect_match(conditionMessage(attr(validate_toml(path), "error")), hint, fixed = TRUE)
  expect_match(conditionMessage(attr(validate_toml(path, version = "1.0"), "error")), hint, fixed = TRUE)
  # no hint for text that names nothing, nor for the file's own faults
  for (e in list(tryCatch(parse_toml("nope.toml"), error = identity),
                 tryCatch(parse_toml(paste0(path, "\n")), error = identity),
                 tryCatch(read_toml(write_doc(charToRaw(path))), error = identity))) {
    expect_s3_class(e, "korvel_parse_error")
    expect_no_match(conditionMessage(e), "hint")
  }
})

test_that("files are read whole, also those that report no size", {
  big <- paste0("k", 1:5000, " = ", 1:5000, collapse = "\n")
  path <- write_doc(charToRaw(big))
  empty <- write_doc(raw())
  on.exit(unlink(c(path, empty)))
  expect_identical(read_toml(path), parse_toml(big))
  expect_identical(read_toml(empty), structure(list(), names = character()))
  skip_on_os("windows")
  fifo <- tempfile()
  skip_if_not(system2("mkfifo", fifo) == 0, "no mkfifo")
  on.exit(unlink(fifo), add = TRUE)
  # a writer in the background; the reader sees a stream of no known size
  system2("sh", c("-c", shQuote(paste0("printf 'a = 1\\nb = 2' > ", fifo))), wait = FALSE)
  expect_identical(read_toml(fifo), list(a = 1L, b = 2L))
})

test_that("validate_toml and toml_tokens take their options by name; by position still works, with a warning", {
  path <- write_doc(charToRaw("e = \"\\e\""))
  on.exit(unlink(path))
  doc <- "e = \"\\e\""
  expect_warning(res <- validate_toml(doc, NULL, "1.0"), class = "deprecatedWarning")
  expect_false(res)
  expect_identical(attr(res, "error")$status, "bad_escape")
  expect_warning(expect_true(validate_toml(doc, NULL)), "`file` by position is deprecated")
  expect_warning(tok <- toml_tokens(doc, NULL, "1.1", Inf, Inf), "name them")
  expect_identical(tok, toml_tokens(file = path))
  expect_error(suppressWarnings(toml_tokens(doc, NULL, "1.0")), class = "korvel_parse_error")
  expect_error(suppressWarnings(validate_toml(doc, path)), "give either `x`")
  expect_error(validate_toml("a = 1", 1, 2, 3), "too many unnamed arguments")
  expect_silent(validate_toml(file = path, version = "1.1"))
})
