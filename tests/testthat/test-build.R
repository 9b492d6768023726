# R values built from documents: shapes, classes, the four build options
# and the faults that only R's limits cause.

posixct <- function(text, tzone = "UTC") {
  secs <- as.numeric(as.POSIXct(text, tz = "UTC", format = "%Y-%m-%d %H:%M:%OS"))
  structure(secs, class = c("POSIXct", "POSIXt"), tzone = tzone)
}

test_that("tables, arrays and scalars take their R shapes", {
  cases <- list(
    list("", empty_table()),
    list("a = {}", list(a = empty_table())),
    list("a = []", list(a = logical(0))),
    list("a = [1, 2]", list(a = c(1L, 2L))),
    list("a = [1]", list(a = I(1L))),
    list("a = [1, 2.5]", list(a = c(1, 2.5))),
    list("a = [1, \"x\"]", list(a = list(1L, "x"))),
    list("a = [3000000000, 1]", list(a = c(3e9, 1))),
    list("a = [1, 9007199254740993]",
         list(a = structure(c("1", "9007199254740993"), class = c("toml_bigint", "character")))),
    list("a = [9007199254740993, 1.5]",
         list(a = list(structure("9007199254740993", class = c("toml_bigint", "character")), 1.5))),
    list("a = -9223372036854775808",
         list(a = structure("-9223372036854775808", class = c("toml_bigint", "character")))),
    list("a = [true, false]\nb = false", list(a = c(TRUE, FALSE), b = FALSE)),
    list("a = -2147483648\nb = 2147483647\nc = 0", list(a = -2147483648, b = 2147483647L, c = 0L)),
    list("a = [[1, 2], [3], []]", list(a = list(c(1L, 2L), I(3L), logical(0)))),
    list("a = [{x = 1}, {y = \"z\"}]", list(a = list(list(x = 1L), list(y = "z")))),
    list("[[a]]\nx = 1\n[[a]]\nx = 2", list(a = list(list(x = 1L), list(x = 2L)))),
    list("a.b.c = 1\n[d]\n[e.f]", list(a = list(b = list(c = 1L)), d = empty_table(),
                                      e = list(f = empty_table()))),
    list("a = [\"x\", 'y', \"\"\"z\"\"\"]", list(a = c("x", "y", "z"))),
    list("a = [inf, -inf, nan, 1]", list(a = c(Inf, -Inf, NaN, 1)))
  )
  for (case in cases) expect_identical(parse_value(case[[1]]), case[[2]], info = case[[1]])
})

test_that("without simplification every array is a list", {
  expect_identical(parse_value("a = []\nb = [1, 2]\nc = [[true]]", simplify = FALSE),
                   list(a = list(), b = list(1L, 2L), c = list(list(TRUE))))
  expect_identical(parse_value("a = [1]", simplify = NA), list(a = list(1L)))
})

test_that("floats keep their sign, infinities and NaN", {
  skip_under_valgrind("R reads its own number literals in long double, which valgrind computes as double")
  v <- parse_value("a = -0.0\nb = 0.0\nc = -inf\nd = nan\ne = 1e308")
  expect_identical(1 / c(v$a, v$b), c(-Inf, Inf))
  expect_identical(v[c("c", "d", "e")], list(c = -Inf, d = NaN, e = 1e308))
})

test_that("strings and keys come back as UTF-8", {
  v <- parse_value("\"cl\u00e9\" = \"caf\u00e9 \\u00e8\"\n'' = 'x'")
  expect_identical(names(v), c("cl\u00e9", ""))
  expect_identical(v[[1]], "caf\u00e9 \u00e8")
  expect_identical(Encoding(c(names(v)[1], v[[1]])), c("UTF-8", "UTF-8"))
})

test_that("big integers follow bigint_mode", {
  doc <- "a = 9007199254740993"
  expect_identical(parse_value(doc, bigint_mode = 0L)$a,
                   structure("9007199254740993", class = c("toml_bigint", "character")))
  expect_identical(parse_value(doc, bigint_mode = 1L)$a, 9007199254740992)
  expect_identical(parse_value(doc, bigint_mode = 3L)$a, 9007199254740992)
  expect_identical(parse_value(doc, bigint_mode = NA)$a, 9007199254740992)
  mixed <- "a = [9007199254740993, 1.5]"
  expect_identical(parse_value(mixed, bigint_mode = 1L)$a, c(9007199254740992, 1.5))
  expect_identical(parse_value(mixed, bigint_mode = 3L)$a, list(9007199254740992, 1.5))
  expect_identical(parse_value("a = [1, 9007199254740993]", bigint_mode = 3L)$a,
                   c(1, 9007199254740992))
})

test_that("date-times become R date and time classes", {
  doc <- paste("a = 1979-05-27T07:32:00Z",
               "b = 1979-05-27 00:32:00.999999-07:00",
               "c = 1979-05-27T07:32:00.5",
               "d = 1979-05-27",
               "e = 07:32:00.5",
               "f = 0000-01-01",
               "g = 9999-12-31",
               "h = 1969-12-31T23:59:59.123456789+00:00", sep = "\n")
  res <- parse_raw(doc)
  expect_identical(res$value, list(
    a = posixct("1979-05-27 07:32:00"),
    b = posixct("1979-05-27 07:32:00.999999"),
    c = posixct("1979-05-27 07:32:00.5", tzone = "<local>"),
    d = as.Date("1979-05-27"),
    e = "07:32:00.500",
    f = structure(-719528, class = "Date"),
    g = structure(2932896, class = "Date"),
    h = structure(-1 + 0.123456, class = c("POSIXct", "POSIXt"), tzone = "UTC")))
  expect_true(res$has_local)
  expect_identical(as.numeric(res$value$b), 296638320 + 0.999999)

  time <- parse_raw("e = 07:32:00.5\nz = 00:00:00", time_mode = 1L)
  expect_identical(time$value, list(e = structure(27120.5, class = "difftime", units = "secs"),
                                    z = structure(0, class = "difftime", units = "secs")))
  expect_false(time$has_local)
  expect_identical(parse_value("e = 07:32:00", time_mode = 2L)$e, "07:32:00")
})

test_that("dates_as_text gives canonical text for all four kinds", {
  doc <- paste("a = 1979-05-27t07:32:00z",
               "b = 1979-05-27 07:32:00.5-07:00",
               "c = 1979-05-27T07:32:00.123456",
               "d = 1979-05-27",
               "e = 00:32:00.000999",
               "f = 1979-05-27T07:32:00.123456789+05:30",
               "g = 1979-05-27T07:32:00-00:00",
               "h = 1979-05-27T07:32:00.100000",
               "i = 07:32",
               sep = "\n")
  res <- parse_raw(doc, dates_as_text = 1L, time_mode = 1L)
  expect_identical(res$value, list(
    a = "1979-05-27T07:32:00Z", b = "1979-05-27T07:32:00.500-07:00",
    c = "1979-05-27T07:32:00.123456", d = "1979-05-27", e = "00:32:00.000999",
    f = "1979-05-27T07:32:00.123456789+05:30", g = "1979-05-27T07:32:00Z",
    h = "1979-05-27T07:32:00.100", i = "07:32:00"))
  expect_false(res$has_local)
})

test_that("arrays of date-times simplify only with their own kind", {
  v <- parse_value(paste("a = [1979-05-27, 1979-05-28]",
                         "b = [1979-05-27, 07:32:00]",
                         "c = [1979-05-27T07:32:00Z]",
                         "d = [07:32:00, 08:00:00]", sep = "\n"), time_mode = 1L)
  expect_identical(v$a, as.Date(c("1979-05-27", "1979-05-28")))
  expect_identical(v$b, list(as.Date("1979-05-27"), structure(27120, class = "difftime", units = "secs")))
  expect_identical(class(v$c), c("AsIs", "POSIXct", "POSIXt"))
  expect_identical(attr(v$c, "tzone"), "UTC")
  expect_identical(v$d, structure(c(27120, 28800), class = "difftime", units = "secs"))
})

test_that("builder faults carry the position of the offending node", {
  cases <- list(
    list("a = \"x\\u0000y\"", "nul_in_string", 1, 1, 0),
    list("t = 1\n\"k\\u0000\" = 1", "nul_in_string", 2, 1, 6),
    list("x = 1\n[t]\nb = [1, 1e400]", "float_overflow", 3, 9, 18),
    list("b = [1, 2, \"\"\"a\\u0000\"\"\"]", "nul_in_string", 1, 12, 11),
    list("[[t]]\n[[t]]\nn = 9007199254740993", "big_integer", 3, 1, 12),
    list("n = [1, -9223372036854775808]", "big_integer", 1, 9, 8)
  )
  for (case in cases) {
    res <- parse_raw(case[[1]], bigint_mode = 2L, positions = TRUE)
    expect_identical(res$fault[1:4], list(status = case[[2]], line = case[[3]],
                                          column = case[[4]], offset = case[[5]]),
                     info = case[[1]])
    expect_identical(res$fault[5:6], list(limit = NA_character_, limit_value = NA_real_))
    expect_null(res$value)
    expect_null(res$positions)
    expect_null(res$missing)
  }
})

test_that("the parse result has three shapes", {
  bad <- parse_raw("a = ")
  expect_identical(names(bad), c("value", "fault", "has_local", "positions", "missing"))
  expect_identical(bad$fault$status, "unexpected_token")
  expect_identical(bad[-2], list(value = NULL, has_local = NULL, positions = NULL, missing = NULL))

  # A build fault after a local date-time still reports has_local.
  fault <- parse_raw("a = 1979-05-27T07:32:00\nb = 1e400", positions = TRUE)
  expect_identical(fault$fault$status, "float_overflow")
  expect_identical(fault[-2], list(value = NULL, has_local = TRUE, positions = NULL, missing = NULL))

  ok <- parse_raw("a = 1", positions = NA)
  expect_identical(ok, list(value = list(a = 1L), fault = NULL, has_local = FALSE,
                            positions = NULL, missing = NULL))
  expect_identical(parse_raw("a = 1", path = list("b"))$missing, 1L)
})

test_that("a document nested deeper than the C stack ends in R's stack error", {
  skip_under_valgrind()
  n <- 1e6
  doc <- paste0("a = ", strrep("[", n), strrep("]", n))
  # With R's default protection stack that one overflows first (in a build
  # with larger frames, as under the sanitizers, the C stack may); both are
  # R's own errors, and the session goes on. Caught by an exiting handler:
  # a calling handler would run on the nearly full stack.
  expect_match(tryCatch(parse_raw(doc, max_depth = NULL), error = conditionMessage),
               "stack")
  # With a protection stack deep enough, the C stack guard is what stops it.
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "n <- 1e6",
    "doc <- charToRaw(paste0('a = ', strrep('[', n), strrep(']', n)))",
    "for (simplify in c(TRUE, FALSE)) {",
    "  r <- tryCatch(.Call(korvel:::korvel_parse, doc, 11L, NULL, NULL, NULL, NULL,",
    "                      simplify, 0L, 0L, 0L, FALSE, NULL),",
    "                error = function(e) conditionMessage(e))",
    "  cat(r, sep = '\\n')",
    "}"), script)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                  c("--max-ppsize=500000", script), stdout = TRUE, stderr = TRUE))
  expect_identical(grepl("^C stack usage .* is too close to the limit$", out), c(TRUE, TRUE))
  # A document that fits builds as usual afterwards.
  expect_identical(parse_value("a = [[[1]]]"), list(a = list(list(I(1L)))))
})

test_that("the read routine takes its options by name and marks what the plain parse does not", {
  doc <- "f = 30.0\nm = [1, 2.5]\ni = [1, 2]\nl = 1979-05-27T07:32:00\nt = [07:32:00]"
  read <- function(...) .Call(korvel:::korvel_read, charToRaw(doc), list(...))
  plain <- parse_raw(doc)
  # local date-times and times are always marked; floats on request
  local <- read()
  expect_identical(local$value$l, structure(296638320, class = c("toml_local_datetime", "POSIXct", "POSIXt"),
                                            tzone = "UTC"))
  expect_identical(local$value$t, structure("07:32:00", class = c("AsIs", "toml_local_time", "character")))
  expect_true(local$has_local)
  expect_identical(local$value[c("f", "m", "i")], plain$value[c("f", "m", "i")])
  expect_identical(.Call(korvel:::korvel_read, charToRaw(doc), NULL), local)
  expect_identical(read(floats = "plain", frames = TRUE), local)
  floats <- read(floats = "mark")$value
  expect_identical(floats[c("f", "m", "i")], list(f = structure(30, class = c("toml_float", "numeric")),
                                                m = structure(c(1, 2.5), class = c("toml_float", "numeric")),
                                                i = 1:2))
  expect_identical(floats[c("l", "t")], local$value[c("l", "t")])
  # a local time read as seconds is a difftime, which needs no marker
  expect_identical(read(times = "difftime")$value$t,
                   structure(27120, class = c("AsIs", "difftime"), units = "secs"))
  # every option maps onto the plain routine's positional one; the read
  # routine also counts the document's nodes, for the editor
  got <- read(version = 10L, simplify = FALSE, bigint = "double", dates = "text",
              positions = TRUE, select = list("m"), max_depth = NULL)
  expect_identical(got[names(got) != "count"],
                   parse_raw(doc, version = 10L, simplify = FALSE, bigint_mode = 1L,
                             dates_as_text = 1L, positions = TRUE, path = list("m")))
  expect_identical(got$count, 11)
  expect_identical(read(max_items = 3)$fault$status, "item_limit")
  expect_identical(read(max_depth = 0)$fault$status, "depth_limit")
  expect_error(read(bigint = "int64"), "reading option 'bigint' has no such mode")
  expect_error(read(dates = NA), "reading option 'dates' has no such mode")
  expect_error(read(simplfy = TRUE), "unknown reading option 'simplfy'")
  expect_error(.Call(korvel:::korvel_read, charToRaw(doc), list(TRUE)), "named list")
})

test_that("tables with the same keys share names that R copies before a change", {
  doc <- paste0("s = {x = 10, y = 11}\n[[a]]\nx = 1\ny = 2\n[[a]]\nx = 3\ny = 4\n",
                "[t.u]\nx = 5\ny = 6\n[t.v]\ny = 7\nx = 8\n[w]\nx = 9\n")
  v <- parse_value(doc)
  expect_identical(v, list(s = list(x = 10L, y = 11L), a = list(list(x = 1L, y = 2L), list(x = 3L, y = 4L)),
                           t = list(u = list(x = 5L, y = 6L), v = list(y = 7L, x = 8L)),
                           w = list(x = 9L)))
  # Changing one table's names, by name or in place through a function,
  # leaves every other table as it was read.
  names(v$a[[1]])[1] <- "z"
  rename <- function(x) { names(x)[2] <- "q"; x }
  u <- rename(v$t$u)
  expect_identical(names(u), c("x", "q"))
  expect_identical(lapply(v$a, names), list(c("z", "y"), c("x", "y")))
  expect_identical(names(v$t$u), c("x", "y"))
  expect_identical(names(v$s), c("x", "y"))
  expect_identical(parse_value(doc)$s, list(x = 10L, y = 11L))
  # So do booleans, which are R's own TRUE and FALSE.
  b <- parse_value("t = true\nf = false")
  b$t[1] <- FALSE
  b$f[2] <- NA
  expect_identical(parse_value("t = true\nf = false"), list(t = TRUE, f = FALSE))
  expect_identical(b, list(t = FALSE, f = c(FALSE, NA)))
})

test_that("names stay right once the shared ones run out", {
  # More key sets than are shared, each seen twice, and one key set repeated
  # after all of them.
  n <- 1500
  doc <- paste0(sprintf("[[r]]\nk%d = 1\nc = 2\n[[r]]\nk%d = 3\nc = 4\n", 1:n, 1:n), collapse = "")
  doc <- paste0(doc, "[[r]]\nk1 = 5\nc = 6\n")
  v <- parse_value(doc)
  expect_identical(lapply(v$r, names), c(rep(lapply(1:n, function(i) c(paste0("k", i), "c")),
                                            each = 2), list(c("k1", "c"))))
  expect_identical(vapply(v$r, function(x) x[[1]], 1L), c(rep(c(1L, 3L), n), 5L))
})

# A build of a large document gives back the pages of node data behind it;
# a build that keeps positions gives none back, so the two must agree. The
# document is built out of order on purpose: a table reopened by a later
# header, dotted keys into an earlier table, arrays of scalars, of tables
# and of inline tables, every scalar kind, and a fault in the last value.
test_that("a large build that gives node data back makes the same value", {
  n <- 6000L
  block <- function(i) sprintf(paste0(
    "[t%d]\ns = \"a\\tb %d\"\ni = %d\nf = %d.5\nb = true\n",
    "d = 2024-01-%02dT08:00:00Z\nl = 2024-01-02\nlt = 07:00:00\n",
    "v = [1, 2, %d]\nm = [\"x\", 1.5]\nin = { k = %d, arr = [{ q = 1 }] }\n",
    "[[t%d.rows]]\nr = %d\n[[t%d.rows]]\nr = \"%d\"\n"),
    i, i, i, i, i %% 28L + 1L, i, i, i, i, i, i)
  later <- sprintf("[t%d.late]\nz = %d\n", seq(1L, n, by = 7L), seq(1L, n, by = 7L))
  text <- paste0(c(vapply(seq_len(n), block, ""), later), collapse = "")
  doc <- charToRaw(text)
  plain <- parse_toml(doc)
  kept <- parse_toml(doc, positions = TRUE)
  attr(kept, "positions") <- NULL
  expect_identical(plain, kept)
  path <- tempfile(fileext = ".toml")
  on.exit(unlink(path))
  writeBin(doc, path)
  expect_identical(read_toml(path), kept)
  expect_identical(plain$t8$late$z, 8L)
  expect_identical(plain$t6000$rows[[2]]$r, "6000")

  bad <- c(doc, charToRaw("[tail]\nx = \"\\u0000\"\n"))
  e <- expect_error(parse_toml(bad), class = "korvel_parse_error")
  e_kept <- expect_error(parse_toml(bad, positions = TRUE), class = "korvel_parse_error")
  expect_identical(c(e$status, e$line, e$column), c(e_kept$status, e_kept$line, e_kept$column))
  expect_identical(e$status, "nul_in_string")
})
