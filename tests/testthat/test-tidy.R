# The formatter: its layout by default, each option, the shapes people
# tidy (fixtures with their expected output), and its guarantees over the
# conformance suite and Debian's Cargo manifests.

test_that("the default layout spaces, breaks and bounds as it should", {
  cases <- list(
    # spacing of entries, dotted keys and headers; trailing blanks go
    list("a=1   \n b . c =\"x\"\t\n[ t . u ]  \n[[ v ]]\n",
         "a = 1\nb.c = \"x\"\n\n[t.u]\n\n[[v]]\n"),
    # inline tables and arrays: one space after commas, inside braces only
    list("a = {x=1,y=[1,2 ,3]}\nb = [ ]\nc = { }\n",
         "a = { x = 1, y = [1, 2, 3] }\nb = []\nc = {}\n"),
    # no blank line at the top, one before each header and its comments,
    # at most two in a row, none at the end; a final line ending
    list("\n\na = 1\n\n\n\n\nb = 2\n# about t\n[t]\nc = 3\n\n\n",
         "a = 1\n\n\nb = 2\n\n# about t\n[t]\nc = 3\n"),
    # comments that end a block stay there, above the blank line
    list("a = 1\n# end of the root\n\n[t]\n", "a = 1\n# end of the root\n\n[t]\n"),
    # a multi-line array that fits is joined; one too long goes one per line
    list("a = [\n  1,\n  2\n]\n", "a = [1, 2]\n"),
    list(paste0("a = [", paste0('"', strrep("x", 60), '"', collapse = ", "), ", \"y\", \"z\", \"w\"]\n"),
         paste0("a = [\n", paste0('  "', c(strrep("x", 60), "y", "z", "w"), '",\n', collapse = ""), "]\n")),
    # a comment keeps an array over lines, each comment with its element;
    # a comment before a comma goes after it
    list("a = [ # open\n  1 # one\n  , 2, # two\n\n  # above three\n  3\n  # last\n]\n",
         "a = [ # open\n  1, # one\n  2, # two\n\n  # above three\n  3,\n  # last\n]\n"),
    # trailing comments of a run of lines aligned; a comment line ends the run
    list("a = 1 # x\nlong = 2 # y\n# own line\nb = 3 # z\n",
         "a = 1    # x\nlong = 2 # y\n# own line\nb = 3 # z\n"),
    # nested arrays decide each at its own column
    list("a = [[1, 2], [\n3]]\n", "a = [[1, 2], [3]]\n"),
    # an array in an inline table of TOML 1.0 breaks inside the braces
    list("t = { k = [ # c\n1] }\n", "t = { k = [ # c\n  1,\n] }\n"),
    # an inline table over lines (TOML 1.1) is laid out as an array is
    list("t = {\n  a = 1, # one\n  b = 2\n}\n", "t = {\n  a = 1, # one\n  b = 2,\n}\n"),
    # values and their spellings are never touched, multi-line strings
    # included; a byte-order mark stays
    list("\ufeffs = \"\"\"\nkeep   \n  this\"\"\"\nn = 1_000\nf = 1e3\n",
         "\ufeffs = \"\"\"\nkeep   \n  this\"\"\"\nn = 1_000\nf = 1e3\n"),
    # a line ending inside a multi-line string is the string's, not the
    # document's: the document's first one outside strings is LF
    list("\na = \"\"\"x\r\ny\"\"\"\n", "a = \"\"\"x\r\ny\"\"\"\n"),
    # the empty text stays empty
    list("", ""))
  for (case in cases) {
    expect_identical(tidy_text(case[[1]]), case[[2]], label = encodeString(case[[1]]))
    expect_identical(tidy_text(case[[2]]), case[[2]], label = encodeString(case[[2]]))
  }
})

test_that("each option changes what it names", {
  long <- "a = [1, 2, 3]\nbb = [1, 2, 3]\n"
  cases <- list(
    list("a = 1\nlong_key = 2\n\nb = 3\n", list(align_entries = TRUE),
         "a        = 1\nlong_key = 2\n\nb = 3\n"),
    list("a = 1 # one\nlong = 2 # two\n", list(align_comments = FALSE),
         "a = 1 # one\nlong = 2 # two\n"),
    list("a = [ # c\n1, 2]\n", list(array_trailing_comma = FALSE),
         "a = [ # c\n  1,\n  2\n]\n"),
    list("a = [1, 2, 3, 4]\n", list(column_width = 10, array_auto_expand = FALSE),
         "a = [1, 2, 3, 4]\n"),
    list("a = [1, 2, 3, 4]\n", list(column_width = 10),
         "a = [\n  1,\n  2,\n  3,\n  4,\n]\n"),
    list("a = [\n1,\n2]\n", list(array_auto_collapse = FALSE), "a = [\n  1,\n  2,\n]\n"),
    list("a = [1,2]\nb = []\n", list(compact_arrays = FALSE), "a = [ 1, 2 ]\nb = []\n"),
    list("a = { b = 1 }\n", list(compact_inline_tables = TRUE), "a = {b = 1}\n"),
    list(long, list(column_width = 13), "a = [1, 2, 3]\nbb = [\n  1,\n  2,\n  3,\n]\n"),
    list("[a]\nx = 1\n[a.b]\ny = [\n1, # c\n]\n", list(indent_tables = TRUE),
         "[a]\nx = 1\n\n  [a.b]\n  y = [\n    1, # c\n  ]\n"),
    list("# c\n[a]\nx = 1\n", list(indent_entries = TRUE), "# c\n[a]\n  x = 1\n"),
    list("[a]\nx = 1\n", list(indent_entries = TRUE, indent_string = "\t"), "[a]\n\tx = 1\n"),
    list("a = 1\n\n\n\nb = 2\n", list(allowed_blank_lines = 1), "a = 1\n\nb = 2\n"),
    list("a = 1\n", list(trailing_newline = FALSE), "a = 1"),
    list("a = 1\nb = 2\n", list(crlf = TRUE), "a = 1\r\nb = 2\r\n"),
    list("a = 1\r\nb=2\r\n", list(), "a = 1\r\nb = 2\r\n"),
    list("a = 1\r\nb = \"\"\"\r\nx\"\"\"\r\n", list(crlf = FALSE), "a = 1\nb = \"\"\"\r\nx\"\"\"\n"),
    list("a = { alpha = 1, beta = 2 }\n", list(column_width = 20),
         "a = { alpha = 1, beta = 2 }\n"),
    list("a = { alpha = 1, beta = 2 }\n", list(column_width = 20, version = "1.1"),
         "a = {\n  alpha = 1,\n  beta = 2,\n}\n"))
  for (case in cases) {
    label <- paste(names(case[[2]]), collapse = ", ")
    got <- do.call(tidy_text, c(list(case[[1]]), case[[2]]))
    expect_identical(got, case[[3]], label = label)
    again <- do.call(tidy_text, c(list(got), case[[2]]))
    expect_identical(again, got, label = paste(label, "(again)"))
  }
  # A list of options, and later ones winning over earlier ones.
  expect_identical(tidy_text("a=[1,2]\n", list(compact_arrays = FALSE), compact_arrays = TRUE),
                   "a = [1, 2]\n")
})

test_that("sorting keys moves each entry with its comments, within its group and table", {
  x <- paste("# about zeta", "zeta = 1", "# about beta", "beta = 2   # b", "alpha.y = 3",
             "gamma = [", "  1, # one", "]", "alpha.x = 4", "", "b2 = 1", "a2 = 2",
             "[t]", "d = { z = 1, a = 2 }", "c = 2", "[[aot]]", "z = 1", "y = 2", sep = "\n")
  want <- paste("alpha.y = 3", "alpha.x = 4", "# about beta", "beta = 2 # b", "gamma = [",
                "  1, # one", "]", "# about zeta", "zeta = 1", "", "a2 = 2", "b2 = 1", "",
                "[t]", "c = 2", "d = { z = 1, a = 2 }", "", "[[aot]]", "y = 2", "z = 1\n",
                sep = "\n")
  expect_identical(tidy_text(x, reorder_keys = TRUE), want)
  expect_identical(tidy_text(want, reorder_keys = TRUE), want)
  # the last line, without its line ending, moves as a whole line
  expect_identical(tidy_text("b = 1\na = 2", reorder_keys = TRUE, trailing_newline = FALSE),
                   "a = 2\nb = 1")
})

test_that("options are checked and unknown names refused, by name", {
  bad <- list(list(bogus = 1), list(list(align = TRUE)), list(column_width = 0),
              list(allowed_blank_lines = -1), list(indent_string = "--"),
              list(crlf = "yes"), list(version = "2"), list(list(1)))
  for (b in bad) {
    expect_error(do.call(tidy_toml, c(list("a = 1"), b)), class = "korvel_argument_error")
  }
  e <- tryCatch(tidy_toml("a = 1", bogus = 1), error = identity)
  expect_identical(e$argument, "bogus")
  expect_match(conditionMessage(e), "`bogus` is not a formatting option")
  expect_error(tidy_toml("a = = 1"), class = "korvel_parse_error")
})

test_that("the shapes people tidy come out as their expected files", {
  dir <- test_path("fixtures", "tidy")
  for (name in c("cargo", "pyproject", "hugo")) {
    input <- readBin(file.path(dir, paste0(name, ".toml")), "raw", 1e6)
    want <- readBin(file.path(dir, paste0(name, ".tidy.toml")), "raw", 1e6)
    expect_identical(doc_bytes(tidy_toml(input)), want, label = name)
    expect_identical(doc_bytes(tidy_toml(want)), want, label = paste(name, "(tidy)"))
    expect_identical(tidy_faults(input), character(), label = name)
  }
})

test_that("a document goes in and comes out, read with its own options", {
  doc <- toml_document("a=1\nb = 2020-01-01", dates = "text")
  out <- tidy_toml(doc)
  expect_s3_class(out, "toml_document")
  expect_identical(as.character(out), "a = 1\nb = 2020-01-01\n")
  expect_identical(as.list(out)$b, "2020-01-01")
  expect_identical(as.character(toml_set(out, "a", 2L)), "a = 2\nb = 2020-01-01\n")
})

# Property tests: the option sets take every choice the other way, and the
# narrow one breaks every array that can break.
tidy_option_sets <- list(
  default = list(),
  contrary = list(align_entries = TRUE, align_comments = FALSE, indent_tables = TRUE,
                  indent_entries = TRUE, compact_arrays = FALSE, compact_inline_tables = TRUE,
                  array_trailing_comma = FALSE, allowed_blank_lines = 0, crlf = TRUE,
                  indent_string = "\t", trailing_newline = FALSE),
  narrow = list(column_width = 1, version = "1.1"),
  kept = list(array_auto_expand = FALSE, array_auto_collapse = FALSE))

test_that("tidying keeps value, spellings and comments, and is idempotent, over the suite", {
  skip_without_toml_test()
  docs <- suite_documents()
  judge <- function(bytes, file) {
    if (inherits(tryCatch(parse_toml(bytes), error = identity), "error")) return(NULL)
    faults <- character()
    for (s in names(tidy_option_sets)) {
      f <- do.call(tidy_faults, c(list(bytes), tidy_option_sets[[s]]))
      if (length(f)) faults <- c(faults, paste0(s, ": ", f))
    }
    if (length(faults)) paste(faults, collapse = "; ")
  }
  expect_identical(suite_faults(docs, judge), list())
})

test_that("sorting keys keeps the value, every comment and its own result, over the suite", {
  skip_without_toml_test()
  docs <- suite_documents()
  sorted <- function(v) {
    if (is.list(v) && !is.data.frame(v)) {
      if (!is.null(names(v))) v <- v[order(names(v), method = "radix")]
      for (i in seq_along(v)) if (!is.null(v[[i]])) v[[i]] <- sorted(v[[i]])
    }
    v
  }
  judge <- function(bytes, file) {
    old <- tryCatch(parse_toml(bytes), error = identity)
    if (inherits(old, "error")) return(NULL)
    out <- doc_bytes(tidy_toml(bytes, reorder_keys = TRUE))
    faults <- character()
    if (!identical(sorted(parse_toml(out)), sorted(old))) faults <- "value differs"
    comments <- function(b) sort(sub(" [|] after .*", "", tidy_view(b)$comments), method = "radix")
    if (!identical(comments(out), comments(bytes))) faults <- c(faults, "comments differ")
    if (!identical(doc_bytes(tidy_toml(out, reorder_keys = TRUE)), out)) {
      faults <- c(faults, "not idempotent")
    }
    faults
  }
  expect_identical(suite_faults(docs, judge), list())
})

test_that("a TOML 1.0 document stays TOML 1.0", {
  skip_without_toml_test()
  docs <- suite_documents(version = 10)
  judge <- function(bytes, file) {
    if (inherits(tryCatch(parse_toml(bytes, version = "1.0"), error = identity), "error")) {
      return(NULL)
    }
    for (s in c("default", "narrow")) {
      opts <- tidy_option_sets[[s]]
      opts$version <- "1.0"
      out <- do.call(tidy_toml, c(list(bytes), opts))
      if (!identical(parse_toml(doc_bytes(out), version = "1.0"), parse_toml(bytes, version = "1.0")))
        return(paste(s, "reads differently"))
    }
    # without a version, the layout still keeps inline tables on one line
    out <- tidy_toml(bytes, column_width = 1)
    if (inherits(tryCatch(parse_toml(doc_bytes(out), version = "1.0"), error = identity), "error"))
      return("not TOML 1.0 when tidied without a version")
    NULL
  }
  expect_identical(suite_faults(docs, judge), list())
})

# Debian's Rust packages' TOML files, extracted into KORVEL_DEBIAN_TOML,
# e.g. `apt-get download librust-regex-dev && dpkg-deb -x *.deb x` (the
# packages tools/edit-debian.R edits).
test_that("tidying keeps the guarantees over Debian's Cargo manifests", {
  dir <- Sys.getenv("KORVEL_DEBIAN_TOML")
  files <- if (nzchar(dir)) {
    list.files(dir, "\\.toml$", recursive = TRUE, full.names = TRUE, all.files = TRUE)
  }
  if (!length(files)) skip("no Debian TOML files (KORVEL_DEBIAN_TOML)")
  docs <- lapply(files, function(f) readBin(f, "raw", file.size(f)))
  names(docs) <- files
  judge <- function(bytes, file) {
    faults <- character()
    for (s in names(tidy_option_sets)) {
      f <- do.call(tidy_faults, c(list(bytes), tidy_option_sets[[s]]))
      if (length(f)) faults <- c(faults, paste0(s, ": ", f))
    }
    if (length(faults)) paste(faults, collapse = "; ")
  }
  expect_identical(suite_faults(docs, judge), list())
})

test_that("files are tidied in place only where they change, with the config's options", {
  root <- tempfile("tidy-")
  proj <- file.path(root, "proj")
  sub <- file.path(proj, "sub")
  dir.create(sub, recursive = TRUE)
  on.exit(unlink(root, recursive = TRUE))
  # Above the project's .git: never read.
  writeLines(c("[formatting]", "compact_arrays = false"), file.path(root, "taplo.toml"))
  dir.create(file.path(proj, ".git"))
  writeLines(c("include = ['*.toml']", "[formatting]", "align_entries = true",
               "reorder_arrays = true  # another tool's option: ignored"),
             file.path(proj, ".taplo.toml"))
  messy <- file.path(sub, "messy.toml")
  tidy <- file.path(sub, "tidy.toml")
  writeBin(charToRaw("a=[1,2]\nlong_key  =  'x'\n"), messy)
  writeBin(charToRaw("a        = [1, 2]\nlong_key = 'x'\n"), tidy)
  Sys.setFileTime(tidy, as.POSIXct("2020-01-01", tz = "UTC"))
  before <- file.info(tidy)$mtime

  out <- capture.output(res <- withVisible(tidy_toml(file = c(messy, tidy), check = TRUE)))
  expect_false(res$visible)
  expect_identical(res$value, c(stats::setNames(FALSE, messy), stats::setNames(TRUE, tidy)))
  expect_identical(out, c(paste("---", messy), paste("+++", messy, "(tidy)"), "@@ -1,2 +1,2 @@",
                          "-a=[1,2]", "-long_key  =  'x'", "+a        = [1, 2]",
                          "+long_key = 'x'"))
  expect_identical(readBin(messy, "raw", 100), charToRaw("a=[1,2]\nlong_key  =  'x'\n"))

  tidy_toml(file = c(messy, tidy))
  expect_identical(readBin(messy, "raw", 100), charToRaw("a        = [1, 2]\nlong_key = 'x'\n"))
  expect_identical(file.info(tidy)$mtime, before)
  expect_identical(unname(tidy_toml(file = messy, check = TRUE)), TRUE)
  # Options given win over the config's.
  tidy_toml(file = messy, align_entries = FALSE)
  expect_identical(readBin(messy, "raw", 100), charToRaw("a = [1, 2]\nlong_key = 'x'\n"))
  expect_error(tidy_toml("a = 1", file = messy), class = "korvel_argument_error")
  expect_error(tidy_toml(file = file.path(sub, "none.toml")), class = "korvel_file_error")
})

test_that("the check diff shows hunks with their context, and text can be checked", {
  old <- paste0(paste0("k", 1:12, " = ", 1:12, collapse = "\n"), "\n")
  new <- sub("k2 = 2", "k2 = 22", sub("k11 = 11", "k11 = 111", old))
  expect_identical(korvel:::unified_diff(charToRaw(old), charToRaw(new), "f"),
                   c("--- f", "+++ f (tidy)",
                     "@@ -1,5 +1,5 @@", " k1 = 1", "-k2 = 2", "+k2 = 22", " k3 = 3", " k4 = 4", " k5 = 5",
                     "@@ -8,5 +8,5 @@", " k8 = 8", " k9 = 9", " k10 = 10", "-k11 = 11", "+k11 = 111",
                     " k12 = 12"))
  expect_identical(korvel:::unified_diff(charToRaw("a\nb\n"), charToRaw("a\nx\ny\nb\n"), "f"),
                   c("--- f", "+++ f (tidy)", "@@ -1,2 +1,4 @@", " a", "+x", "+y", " b"))
  expect_output(res <- tidy_toml("a=1\n", check = TRUE), "^--- x")
  expect_identical(res, c(x = FALSE))
})
