# format_toml() and write_toml(): options, markers, conditions and files.

config <- function() {
  list(title = "demo",
       server = list(host = "10.0.0.1", ports = c(8080L, 8081L)),
       pool = list(min = 2, max = 20),
       jobs = list(list(name = "backup"), list(name = "reindex")))
}

test_that("the defaults write every table as a section, as TOML is written by hand", {
  text <- format_toml(config())
  expect_s3_class(text, "toml_text")
  expect_identical(unclass(text), lines(
    'title = "demo"', "", "[server]", 'host = "10.0.0.1"', "ports = [8080, 8081]",
    "", "[pool]", "min = 2", "max = 20",
    "", "[[jobs]]", 'name = "backup"', "", "[[jobs]]", 'name = "reindex"'))
  expect_identical(Encoding(format_toml(list(k = "caf\u00e9"))), "UTF-8")
  expect_identical(capture.output(print(text)), strsplit(unclass(text), "\n")[[1]])
  expect_identical(unclass(format_toml(list())), "")
  expect_identical(unclass(format_toml(structure(list(), names = character()))), "")
})

test_that("each option reaches the writer", {
  x <- list(pool = list(min = 2, max = 20), path = "C:\\d", v = 1:30, n = c(1, NA))
  one_line <- paste0("v = [", paste(1:30, collapse = ", "), "]")
  cases <- list(
    list(list(na = "drop"), c('path = "C:\\\\d"', "v = [", paste0("  ", 1:30, ","), "]",
                              "n = [1]", "", "[pool]", "min = 2", "max = 20")),
    list(list(na = "drop", inline_max = 2), c("pool = { min = 2, max = 20 }", 'path = "C:\\\\d"',
                                              "v = [", paste0("  ", 1:30, ","), "]", "n = [1]")),
    list(list(na = "d", inline_max = Inf, width = 0, literal = TRUE),
         c("pool = { min = 2, max = 20 }", "path = 'C:\\d'", one_line, "n = [1]")),
    list(list(na = "drop", inline_max = 1, width = Inf, indent = 0),
         c('path = "C:\\\\d"', one_line, "n = [1]", "", "[pool]", "min = 2", "max = 20")),
    list(list(na = "drop", inline_max = 2, width = 20, indent = 4),
         c("pool = { min = 2, max = 20 }", 'path = "C:\\\\d"', "v = [", paste0("    ", 1:30, ","), "]",
           "n = [1]"))
  )
  for (case in cases) {
    got <- suppressWarnings(do.call(format_toml, c(list(x), case[[1]])))
    expect_identical(unclass(got), lines(case[[2]]), info = deparse(case[[1]]))
  }
  deep <- list(a = list(b = list(c = 1)))
  expect_identical(unclass(format_toml(deep, max_depth = 3)), lines("[a.b]", "c = 1"))
  expect_error(format_toml(deep, max_depth = 2), class = "korvel_emit_error")
  expect_identical(format_toml(deep, max_depth = Inf), format_toml(deep))
})

test_that("na = \"drop\" warns when an array lost elements, and only then", {
  w <- expect_warning(format_toml(list(v = c(1, NA, 3)), na = "drop"), class = "korvel_emit_warning")
  expect_match(conditionMessage(w), "left out of arrays")
  expect_identical(unclass(suppressWarnings(format_toml(list(v = c(1, NA, 3)), na = "drop"))),
                   "v = [1, 3]\n")
  expect_silent(out <- format_toml(list(a = NA, b = NULL, c = 1), na = "drop"))
  expect_identical(unclass(out), "c = 1\n")
  expect_silent(format_toml(list(d = data.frame(x = c(1, NA)))))
})

test_that("markers are written as the TOML types they stand for", {
  x <- list(
    f = toml_float(c(30, 1e21, 2.5)), g = toml_float(I(1)),
    t = toml_local_time("07:32:00.5"), b = toml_bigint("-9223372036854775808"),
    s = toml_literal("C:\\x"), m = toml_multiline("a\nb"),
    it = toml_inline(list(a = 1, b = 2, c = 3, d = 4)),
    rows = toml_inline(data.frame(n = 1:2)),
    ldt = toml_local_datetime(.POSIXct(296638320.25, tz = "UTC")),
    one = I(toml_local_datetime(.POSIXct(0, tz = "Asia/Tokyo"))),
    na_ldt = toml_local_datetime(.POSIXct(c(0, NA), tz = "UTC")),
    frame = data.frame(at = toml_local_datetime(.POSIXct(c(0, 1e-3), tz = "UTC")))
  )
  expect_identical(unclass(suppressWarnings(format_toml(x, na = "drop"))), lines(
    "f = [30.0, 1e+21, 2.5]", "g = [1.0]", "t = 07:32:00.500", "b = -9223372036854775808",
    "s = 'C:\\x'", 'm = """', "a", 'b"""', "it = { a = 1, b = 2, c = 3, d = 4 }",
    "rows = [{ n = 1 }, { n = 2 }]", "ldt = 1979-05-27T07:32:00.250",
    "one = [1970-01-01T09:00:00]", "na_ldt = [1970-01-01T00:00:00]",
    "", "[[frame]]", "at = 1970-01-01T00:00:00", "", "[[frame]]", "at = 1970-01-01T00:00:00.001"))
})

test_that("a local date-time is written as its wall-clock time in its own zone", {
  value <- .POSIXct(1721030400.000001, tz = "UTC") # 2024-07-15 08:00 UTC
  for (tz in c("UTC", "America/New_York", "Asia/Kolkata")) {
    local <- with_tz(tz, toml_local_datetime(value))
    attr(local, "tzone") <- NULL # shown in the session's zone
    want <- with_tz(tz, format(value, "%Y-%m-%dT%H:%M:%S", tz = ""))
    expect_identical(unclass(with_tz(tz, format_toml(list(t = local)))),
                     paste0("t = ", want, ".000001\n"), info = tz)
  }
  # a zone of its own wins over the session's
  tokyo <- toml_local_datetime(.POSIXct(0, tz = "Asia/Tokyo"))
  expect_identical(unclass(with_tz("America/New_York", format_toml(list(t = tokyo)))),
                   "t = 1970-01-01T09:00:00\n")
  # to the nearest microsecond, as instants are, but never into the next second
  expect_identical(unclass(format_toml(list(t = toml_local_datetime(.POSIXct(59.9999996, tz = "UTC"))))),
                   "t = 1970-01-01T00:00:59.999999\n")
})

test_that("the value handed in is left as it was", {
  x <- list(a = list(t = toml_local_datetime(.POSIXct(0, tz = "UTC")), u = 1), b = list(c = 1))
  before <- unserialize(serialize(x, NULL)) # a copy that shares no memory with x
  format_toml(x)
  expect_identical(x, before)
})

test_that("bad arguments are R errors that name the argument", {
  cases <- list(
    list(list(1), "`x` must be a named list"),
    list(list(list(1, 2)), "`x` must be a named list"),
    list(list(data.frame(a = 1)), "`x` must be a named list"),
    list(list(list(a = 1), indent = -1), "`indent` must be a non-negative whole number\\.$"),
    list(list(list(a = 1), indent = Inf), "`indent` must be a non-negative whole number\\.$"),
    list(list(list(a = 1), inline_max = 1.5), "`inline_max` must be a non-negative whole number, or Inf"),
    list(list(list(a = 1), width = "80"), "`width` must be"),
    list(list(list(a = 1), width = 3e9), "`width` must be"),
    list(list(list(a = 1), max_depth = NA), "`max_depth` must be"),
    list(list(list(a = 1), na = "omit"), "`na` must be one of \"error\", \"drop\""),
    list(list(list(a = 1), literal = NA), "`literal` must be TRUE or FALSE"),
    list(list(list(a = 1), 2), "unknown argument to format_toml\\(\\): \\(unnamed\\)"),
    list(list(list(a = 1), widht = 2), "unknown argument to format_toml\\(\\): widht")
  )
  for (case in cases) {
    e <- expect_error(do.call(format_toml, case[[1]]), case[[2]])
    expect_s3_class(e, "korvel_argument_error")
    expect_identical(e$argument, argument_named(case[[2]]))
  }
  expect_error(write_toml(list(a = 1), tempfile(), widht = 2), "unknown argument to write_toml\\(\\): widht")
  for (file in list(NA_character_, "", c("a", "b"), 1)) {
    expect_error(write_toml(list(a = 1), file), "`file` must be a path \\(one non-empty string\\) or a connection")
  }
})

test_that("values that cannot be written are classed errors naming path and reason", {
  cases <- list(
    list(list(servers = list(list(ports = list(a = 1, a = 2)), list(ports = list(a = 1, a = 2)))),
         "invalid", "a list with duplicated names: TOML keys are unique", "servers[1].ports",
         "cannot write servers[1].ports: duplicated names: TOML keys are unique (invalid)"),
    list(list(a = 1, a = 2), "invalid", "a list with duplicated names: TOML keys are unique", "",
         "cannot write the document: duplicated names: TOML keys are unique (invalid)"),
    list(list(t = structure(list(1), names = NA_character_)), "invalid",
         "a list with NA names: every key must be a string", "t",
         "cannot write t: NA names: every key must be a string (invalid)"),
    list(list(d = .Date(3e6)), "invalid", "a date outside the years 0000 to 9999", "d",
         "cannot write d: a date outside the years 0000 to 9999 (invalid)"),
    list(list(t = toml_local_datetime(.POSIXct(Inf, tz = "UTC"))), "invalid",
         "a date-time that is not finite or outside the years 0000 to 9999", "t",
         "cannot write t: a date-time that is not finite or outside the years 0000 to 9999 (invalid)"),
    list(list(t = structure("7:32", class = c("toml_local_time", "character"))), "invalid",
         "a toml_local_time that is not a time of day HH:MM:SS[.fff]", "t",
         "cannot write t: a toml_local_time that is not a time of day HH:MM:SS[.fff] (invalid)"),
    list(list(m = matrix(1:4, 2)), "unsupported_type", "a matrix or array with dim: convert it to a list",
         "m", "cannot write m: a matrix or array with dim: convert it to a list (unsupported_type)"),
    list(list(a = list(u = structure(1, class = "units"))), "unsupported_type", NA_character_, "a.u",
         "cannot write a.u: no TOML form for an R value of class \"units\"; convert it with as.numeric(), as.character() or unclass() (unsupported_type)"),
    list(list(x.y = list(b = list(1, 2i))), "unsupported_type", NA_character_, "x.y.b[2]",
         "cannot write x.y.b[2]: no TOML form for an R value of type \"complex\"; convert it with as.character() (unsupported_type)"),
    list(list(d = data.frame(a = 1:2, f = I(list(1, sum)))), "unsupported_type", NA_character_, "d[2].f",
         "cannot write d[2].f: no TOML form for an R value of type \"builtin\" (unsupported_type)"),
    list(list(l = structure(list(), class = "foo")), "unsupported_type", NA_character_, "l",
         "cannot write l: no TOML form for an R value of class \"foo\"; convert it with unclass() to a plain list (unsupported_type)"),
    list(structure(list(a = 1), class = "foo"), "unsupported_type", NA_character_, "",
         "cannot write the document: no TOML form for an R value of class \"foo\"; convert it with unclass() to a plain list (unsupported_type)"),
    list(toml_document("a = 1"), "unsupported_type", NA_character_, "",
         "cannot write the document: no TOML form for an R value of class \"toml_document\"; format() gives a document's text and as.list() its value (unsupported_type)"),
    list(list(items = list(list(a = 1), list(a = NA))), "na", NA_character_, "items[2].a",
         "cannot write items[2].a: a missing value (NA or NULL); na = \"drop\" leaves missing values out (na)"),
    list(list(a = list(b = list(c = list(d = list(e = list(f = list())))))), "depth_limit",
         NA_character_, "a.b.c.d.e.f",
         "cannot write a.b.c.d.e.f: nested deeper than max_depth = 5 (depth_limit)")
  )
  for (case in cases) {
    e <- tryCatch(format_toml(case[[1]], max_depth = 5), error = identity)
    expect_identical(class(e), c("korvel_emit_error", "korvel_error", "error", "condition"))
    expect_identical(unclass(e)[c("status", "detail", "path")],
                     list(status = case[[2]], detail = case[[3]], path = case[[4]]))
    expect_identical(conditionMessage(e), case[[5]])
  }
})

test_that("write_toml writes the bytes as produced, to paths and connections", {
  x <- list(name = "caf\u00e9", notes = "a\r\nb", v = c(1.5, 2))
  want <- charToRaw(format_toml(x))
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  path <- file.path(dir, "out.toml")
  expect_invisible(res <- write_toml(x, path))
  expect_identical(res, x)
  expect_identical(readBin(path, "raw", 1000), want)
  expect_identical(read_toml(path), x)
  # connections: opened and closed here, or left open as the caller had them
  open_before <- nrow(showConnections())
  write_toml(x, file(path))
  expect_identical(readBin(path, "raw", 1000), want)
  gz <- file.path(dir, "out.toml.gz")
  write_toml(x, gzfile(gz), inline_max = 2)
  expect_identical(read_toml(gzfile(gz)), x)
  expect_identical(nrow(showConnections()), open_before)
  con <- file(path, "wb")
  write_toml(list(a = 1), con)
  write_toml(list(b = 2), con)
  expect_true(isOpen(con))
  close(con)
  expect_identical(readLines(path), c("a = 1", "b = 2"))
  raw_con <- rawConnection(raw(), "wb")
  write_toml(x, raw_con)
  expect_identical(rawConnectionValue(raw_con), want)
  close(raw_con)
  text_con <- textConnection("lines", "w", local = TRUE)
  write_toml(list(a = 1, b = "x"), text_con)
  close(text_con)
  expect_identical(lines, c("a = 1", "b = \"x\""))
})

test_that("a path is a path: names file() reads otherwise are written as files", {
  dir <- tempfile()
  dir.create(dir)
  old <- setwd(dir)
  on.exit({
    setwd(old)
    unlink(dir, recursive = TRUE)
  })
  for (name in c("stdin", "clipboard")) {
    write_toml(list(a = 1), name)
    expect_identical(readLines(file.path(dir, name)), "a = 1")
  }
  dir.create("sub")
  write_toml(list(a = 1), "sub/x.toml")
  expect_identical(readLines(file.path(dir, "sub", "x.toml")), "a = 1")
})

test_that("a failed write names the path, and a failed emit leaves the file as it was", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  path <- file.path(dir, "keep.toml")
  writeLines("old = true", path)
  before <- readBin(path, "raw", 100)
  expect_error(write_toml(list(a = NA), path), class = "korvel_emit_error")
  expect_error(write_toml(list(a = 1), path, na = "bad"), "`na` must be one of")
  expect_error(write_toml(list(1), path), "`x` must be a named list")
  expect_identical(readBin(path, "raw", 100), before)
  missing_dir <- file.path(dir, "nope", "x.toml")
  expect_error(write_toml(list(a = 1), missing_dir),
               paste0("cannot write `file`: \"", missing_dir, "\": No such file or directory"), fixed = TRUE)
  expect_false(dir.exists(file.path(dir, "nope")))
  expect_error(write_toml(list(a = 1), dir), paste0("cannot write `file`: \"", dir, "\" is a directory"),
               fixed = TRUE)
  skip_if(Sys.info()[["user"]] == "root", "root may write anywhere")
  Sys.chmod(path, "0444")
  expect_error(write_toml(list(a = 1), path),
               paste0("cannot write `file`: \"", path, "\": Permission denied"), fixed = TRUE)
  expect_identical(readBin(path, "raw", 100), before)
})

test_that("text whose bytes are not UTF-8 is refused, never written changed", {
  skip_if_not(l10n_info()[["UTF-8"]], "an unmarked string is UTF-8 only in a UTF-8 session")
  bad <- "caf\xe9"
  cases <- list(
    list(list(a = bad), "a"),
    list(list(a = c("ok", bad)), "a[2]"),
    list(list(t = list(f = factor(bad))), "t.f"),
    list(setNames(list(1), bad), bad),
    list(list(t = setNames(list(1), bad)), paste0("t.", bad))
  )
  for (case in cases) {
    err <- tryCatch(format_toml(case[[1]]), korvel_emit_error = identity)
    expect_s3_class(err, "korvel_emit_error")
    expect_identical(unclass(err)[c("status", "detail", "path")],
                     list(status = "invalid", detail = "a string is not valid UTF-8", path = case[[2]]))
  }
  # the same bytes marked latin1 are converted, in values and keys alike
  latin <- bad
  Encoding(latin) <- "latin1"
  expect_identical(unclass(format_toml(setNames(list(latin), latin))), "\"caf\u00e9\" = \"caf\u00e9\"\n")
  # unmarked valid UTF-8 (as readLines() gives in a UTF-8 session) as it stands
  expect_identical(unclass(format_toml(list(a = rawToChar(charToRaw("caf\u00e9"))))), "a = \"caf\u00e9\"\n")
})

test_that("bit64's integer64 is written as TOML integers, NA as missing", {
  skip_if_not_installed("bit64")
  i64 <- bit64::as.integer64
  x <- list(a = i64("9007199254740993"), b = i64(c("-9223372036854775807", "0", "42")),
            c = I(i64("7")))
  text <- "a = 9007199254740993\nb = [-9223372036854775807, 0, 42]\nc = [7]\n"
  expect_identical(unclass(format_toml(x)), text)
  expect_identical(parse_toml(text)$a, toml_bigint("9007199254740993"))
  expect_error(format_toml(list(n = i64(NA))), class = "korvel_emit_error")
  expect_identical(unclass(suppressWarnings(format_toml(list(n = i64(c(NA, "5"))), na = "drop"))), "n = [5]\n")
  expect_identical(unclass(format_toml(list(d = data.frame(k = i64(c("1", "2")))))),
                   "[[d]]\nk = 1\n\n[[d]]\nk = 2\n")
})

test_that("a POSIXlt is written as its POSIXct, wherever it sits", {
  lt <- as.POSIXlt(c("2024-05-01 09:30:00", "2024-12-01 09:30:00.5"), tz = "America/New_York")
  x <- list(a = lt[1], t = list(b = lt, c = list(1, lt[2])))
  expect_identical(unclass(format_toml(x)), paste0(
    "a = 2024-05-01T13:30:00Z\n\n[t]\nb = [2024-05-01T13:30:00Z, 2024-12-01T14:30:00.500Z]\n",
    "c = [1, 2024-12-01T14:30:00.500Z]\n"))
  # beside local date-times, which are written as their wall-clock time
  y <- list(w = toml_local_datetime("2024-03-10T02:30:00"), a = lt[1],
            d = data.frame(w = toml_local_datetime(c("2024-01-01T00:00:00", "2024-01-02T00:00:00"))))
  expect_identical(unclass(format_toml(y)), paste0(
    "w = 2024-03-10T02:30:00\na = 2024-05-01T13:30:00Z\n\n[[d]]\nw = 2024-01-01T00:00:00\n\n",
    "[[d]]\nw = 2024-01-02T00:00:00\n"))
})
