# A document as an R object: it prints as its text, and answers names(),
# length(), `$`, `[[` and str() as the value it reads as; it is changed only
# by the editing verbs.

cargo <- edit_text(
  "# the crate",
  "[package]",
  "name = \"demo\"",
  "version = \"0.1.0\"",
  "",
  "[dependencies]",
  "rand = \"0.8\"")

test_that("print() ends the last line, with or without a final line break", {
  cases <- list(
    list("a = 1", "a = 1\nNEXT\n"),
    list("a = 1\n", "a = 1\nNEXT\n"),
    list("a = 1\r\nb = 2", "a = 1\r\nb = 2\nNEXT\n"),
    list("", "NEXT\n"))
  for (case in cases) {
    out <- capture.output({ print(toml_document(case[[1]])); cat("NEXT\n") })
    expect_identical(paste0(out, "\n", collapse = ""), case[[2]], info = case[[1]])
  }
})

test_that("print() shows the first n lines of a long document and says how many more", {
  long <- toml_document(paste0("k", 1:100, " = ", 1:100, "\n", collapse = ""))
  out <- capture.output(print(long))
  expect_identical(out, c(paste0("k", 1:40, " = ", 1:40),
                          "# ... 60 more lines (print(x, n = Inf) shows all)"))
  expect_identical(capture.output(print(long, n = Inf)), paste0("k", 1:100, " = ", 1:100))
  expect_identical(capture.output(print(long, n = 0)),
                   "# ... 100 more lines (print(x, n = Inf) shows all)")
  # A last line without a line feed is counted; exactly n lines need no footer.
  two <- toml_document("a = 1\r\nb = 2")
  expect_identical(capture.output(print(two, n = 1)),
                   c("a = 1\r", "# ... 1 more line (print(x, n = Inf) shows all)"))
  expect_identical(capture.output(print(two, n = 2)), c("a = 1\r", "b = 2"))
  expect_identical(withVisible(print(two))$visible, FALSE)
  for (bad in list(-1, 1.5, NA, "3", c(1, 2))) {
    e <- tryCatch(print(two, n = bad), error = identity)
    expect_s3_class(e, "korvel_argument_error")
    expect_identical(e$argument, "n")
  }
})

test_that("format() and as.character() give the whole text", {
  bytes <- as.raw(c(0xEF, 0xBB, 0xBF, charToRaw("k = \"\u00e9t\u00e9\"\r\n")))
  doc <- toml_document(bytes)
  text <- rawToChar(bytes)
  Encoding(text) <- "UTF-8"
  expect_identical(format(doc), text)
  expect_identical(as.character(doc), text)
  long <- paste0("k", 1:100, " = 1\n", collapse = "")
  expect_identical(format(toml_document(long)), long)
})

test_that("names(), length(), `$` and `[[` answer with the top-level entries", {
  doc <- toml_document(cargo)
  expect_identical(names(doc), c("package", "dependencies"))
  expect_identical(length(doc), 2L)
  expect_identical(doc$package, list(name = "demo", version = "0.1.0"))
  expect_identical(doc[["dependencies"]], list(rand = "0.8"))
  expect_identical(doc[[2]], list(rand = "0.8"))
  expect_identical(doc["dependencies"], list(dependencies = list(rand = "0.8")))
  expect_identical(doc[2:1], rev(as.list(doc)))
  expect_identical(doc$package$version, "0.1.0")
  # As in a list, an absent key is NULL; no partial match stands in for it.
  expect_null(doc$nothing)
  expect_null(doc$pack)
  expect_null(doc[["dep"]])
  # The reading options hold: a local date-time stays marked, frames stay frames.
  dated <- toml_document("[[bin]]\nname = \"a\"\n[[bin]]\nname = \"b\"\n", frames = TRUE)
  expect_identical(dated$bin, data.frame(name = c("a", "b")))
  # An edited document answers with its edited value.
  edited <- toml_set(doc, "package.version", "0.2.0")
  expect_identical(edited$package$version, "0.2.0")
  expect_identical(names(toml_set(doc, "workspace.members", list("a"))),
                   c("package", "dependencies", "workspace"))
  expect_identical(length(toml_document("")), 0L)
  expect_identical(names(toml_document("")), character())
})

test_that("a document is read-only: assignment points to the editing verbs", {
  doc <- toml_document(cargo)
  for (assign in list(function(d) { d$package <- 1; d },
                      function(d) { d[["package"]] <- 1; d },
                      function(d) { d[[1]] <- 1; d },
                      function(d) { d["package"] <- list(1); d },
                      function(d) { names(d) <- c("a", "b"); d })) {
    e <- tryCatch(assign(doc), error = identity)
    expect_s3_class(e, "korvel_edit_error")
    expect_match(conditionMessage(e), "read-only; change it with toml_set()", fixed = TRUE)
  }
  e <- tryCatch({ doc$package <- 1 }, error = identity)
  expect_identical(e$path, "package")
  expect_identical(as.character(doc), cargo)
})

test_that("str() shows the value and summary() one line about the document", {
  doc <- toml_document(cargo)
  expect_identical(capture.output(str(doc)),
                   c("toml_document: List of 2",
                     " $ package     :List of 2",
                     "  ..$ name   : chr \"demo\"",
                     "  ..$ version: chr \"0.1.0\"",
                     " $ dependencies:List of 1",
                     "  ..$ rand: chr \"0.8\""))
  expect_identical(capture.output(summary(doc)),
                   "TOML document (text): 83 bytes, TOML 1.1, 2 top-level entries")
  path <- tempfile(fileext = ".toml")
  on.exit(unlink(path))
  writeLines("a = 1", path)
  s <- summary(read_toml_document(path, version = "1.0"))
  expect_identical(s[c("file", "bytes", "version", "entries")],
                   list(file = path, bytes = 6L, version = "1.0", entries = 1L))
  expect_identical(capture.output(s), paste0("TOML document \"", path, "\": 6 bytes, TOML 1.0, ",
                                             "1 top-level entry"))
  # A page's front matter: the block and the page it stands in.
  writeLines(c("+++", "a = 1", "+++", "The page's own text."), path)
  s <- summary(read_toml_document(path, front_matter = TRUE))
  expect_identical(s[c("bytes", "page_bytes")], list(bytes = 6L, page_bytes = 35L))
  expect_identical(capture.output(s), paste0("TOML front matter \"", path, "\": 6 bytes of a ",
                                             "35-byte page, TOML 1.1, 1 top-level entry"))
})

test_that("the editing verbs read the document's fields, not its values", {
  # Keys named as the object's fields are values like any other.
  doc <- toml_document("bytes = 1\nopts = 2\ncache = 3\nlabel = 4\n")
  expect_identical(doc$bytes, 1L)
  expect_identical(doc$cache, 3L)
  edited <- toml_set(doc, "bytes", 10L)
  expect_identical(as.character(edited), "bytes = 10\nopts = 2\ncache = 3\nlabel = 4\n")
  expect_identical(toml_get(edited, "label"), 4L)
  path <- tempfile(fileext = ".toml")
  on.exit(unlink(path))
  write_toml(edited, path)
  expect_identical(readLines(path), c("bytes = 10", "opts = 2", "cache = 3", "label = 4"))
  edit_toml(path, function(x) { x$opts <- 20L; x })
  expect_identical(readLines(path), c("bytes = 10", "opts = 20", "cache = 3", "label = 4"))
})

test_that("a document is checked whole when opened and its value built when asked for", {
  # What a read could refuse is refused when the document is opened, as
  # parse_toml() refuses it: a fault, a NUL in a string or key, a float past
  # the double range.
  for (text in c("a = ", "a = \"x\\u0000y\"", "\"k\\U00000000\" = 1", "a = 1e400",
                 "a = 1\na = 2")) {
    want <- tryCatch(parse_toml(text), error = conditionMessage)
    expect_identical(tryCatch(toml_document(text), error = conditionMessage), want, label = text)
  }
  # A NUL that is no escape's, and an escaped backslash, open as usual.
  doc <- toml_document("a = '\\u0000' # \\u0000\nb = \"\\\\u0000\"\n")
  expect_identical(as.list(doc), list(a = "\\u0000", b = "\\u0000"))
  # An edit of single values builds no value; asking for it does, once.
  doc <- toml_document("[[p]]\nname = \"a\"\nv = 1\n[[p]]\nname = \"b\"\nv = 2\n")
  cache <- function(d) sort(ls(.subset2(d, "cache")))
  expect_identical(cache(doc), "count")
  edited <- toml_set(toml_set(doc, "p[2].v", 3L), "p[1].name", "c")
  expect_identical(cache(edited), "count")
  expect_identical(edited$p[[2]]$v, 3L)
  expect_identical(cache(edited), c("count", "value"))
  expect_identical(as.list(edited), parse_toml(as.character(edited)))
})
