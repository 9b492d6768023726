# The positions table (paths, types, source positions) and selection of a
# sub-document by a path of keys and indices.

positions <- function(text, path = NULL) {
  res <- parse_raw(text, positions = TRUE, path = path)
  if (!is.null(res$fault)) stop("unexpected fault: ", res$fault$status)
  res$positions
}

rows <- function(path, type, line, column, offset) {
  list(path = path, type = type, line = as.numeric(line),
       column = as.numeric(column), offset = as.numeric(offset))
}

test_that("rows list every node in document pre-order", {
  doc <- "a = 1\nb = [1, {c = 2}]"
  expect_identical(positions(doc), rows(
    c("a", "b", "b[1]", "b[2]", "b[2].c"),
    c("integer", "array", "integer", "inline_table", "integer"),
    c(1, 2, 2, 2, 2), c(1, 1, 6, 9, 10), c(0, 6, 11, 14, 15)))

  doc <- "[[t]]\nx = 1\n[[t]]\nx = 2\n"
  expect_identical(positions(doc), rows(
    c("t", "t[1]", "t[1].x", "t[2]", "t[2].x"),
    c("array_of_tables", "table", "integer", "table", "integer"),
    c(1, 1, 2, 3, 4), c(3, 3, 1, 3, 1), c(2, 2, 6, 14, 18)))

  expect_identical(positions(""), rows(character(0), character(0), numeric(0),
                                       numeric(0), numeric(0)))
})

test_that("every value kind has its type name", {
  doc <- paste("s = 's'", "i = 1", "f = 1.5", "b = true", "o = 1979-05-27T07:32:00Z",
               "l = 1979-05-27T07:32:00", "d = 1979-05-27", "t = 07:32:00",
               "[x.y]", "z = [[1], []]", sep = "\n")
  p <- positions(doc)
  expect_identical(p$type, c("string", "integer", "float", "bool", "datetime",
                             "datetime-local", "date-local", "time-local",
                             "table", "table", "array", "array", "integer", "array"))
  expect_identical(p$path[9:14], c("x", "x.y", "x.y.z", "x.y.z[1]", "x.y.z[1][1]", "x.y.z[2]"))
})

test_that("keys that are not bare are quoted in paths", {
  cases <- list(
    c("\"x y\".z = 1", "\"x y\".z"),
    c("\"a.b\" = 1", "\"a.b\""),
    c("\"tab\\t\" = 1", "\"tab\\u0009\""),
    c("\"nl\\n\" = 1", "\"nl\\u000A\""),
    c("\"del\\u007f\" = 1", "\"del\\u007F\""),
    c("'q\"b\\' = 1", "\"q\\\"b\\\\\""),
    c("\"\" = 1", "\"\""),
    c("\"caf\u00e9\" = 1", "\"caf\u00e9\""),
    c("A-z_09 = 1", "A-z_09"),
    c("1979 = 1", "1979")
  )
  for (case in cases) {
    p <- positions(case[[1]])
    expect_identical(p$path[length(p$path)], case[[2]], info = case[[1]])
  }
  expect_identical(Encoding(positions("\"caf\u00e9\" = 1")$path), "UTF-8")
})

test_that("a path selects one node to build", {
  doc <- "a = 1\nb = [1, {c = 2}]\n\"x y\" = 5\n[[t]]\nx = 1\n[[t]]\nx = 2\n\"\u00e9\" = 3"
  cases <- list(
    list(list(), NULL),
    list(list("b", 2), list(c = 2L)),
    list(list("b", 1.9), 1L),
    list(list("b", 2L, "c"), 2L),
    list(list("x y"), 5L),
    list(list("t", 2, "x"), 2L),
    list(list("t", 2, "\u00e9"), 3L),
    list(list("t", 2, iconv("\u00e9", "UTF-8", "latin1")), 3L)
  )
  for (case in cases) {
    res <- parse_raw(doc, path = case[[1]])
    expect_null(res$missing)
    if (is.null(case[[2]])) {
      expect_identical(names(res$value), c("a", "b", "x y", "t"))
    } else {
      expect_identical(res$value, case[[2]], info = deparse(case[[1]]))
    }
  }
})

test_that("a path that cannot be followed reports its failing element", {
  doc <- "a = 1\nb = [1, {c = 2}]\n[[t]]\nx = 1"
  cases <- list(
    list(list("a", "x"), 2L),
    list(list("z"), 1L),
    list(list(1), 1L),
    list(list("b", 0), 2L),
    list(list("b", 3), 2L),
    list(list("b", NA), 2L),
    list(list("b", NaN), 2L),
    list(list("b", 2, 1), 3L),
    list(list("t", 1, "x", "y"), 4L),
    list(list(NA_character_), 1L),
    list(list(character(0)), 1L),
    list(list(NULL), 1L),
    list(list("b", list(1)), 2L),
    list(list("b", as.raw(1)), 2L),
    list(list("b", integer(0)), 2L)
  )
  for (case in cases) {
    res <- parse_raw(doc, path = case[[1]], positions = TRUE)
    expect_identical(res, list(value = NULL, fault = NULL, has_local = NULL,
                               positions = NULL, missing = case[[2]]),
                     info = deparse(case[[1]]))
  }
})

test_that("positions of a selected node start with the node itself", {
  doc <- "a = 1\nb = [1, {c = 2}]\n[[t]]\nx = 1\n[[t]]\n\"y z\" = [3]"
  expect_identical(positions(doc, list("b", 2)), rows(
    c("b[2]", "b[2].c"), c("inline_table", "integer"), c(2, 2), c(9, 10), c(14, 15)))
  expect_identical(positions(doc, list("t", 2, "y z"))$path,
                   c("t[2].\"y z\"", "t[2].\"y z\"[1]"))
  expect_identical(positions(doc, list("a"))$path, "a")
})

test_that("lines and columns agree with the offsets in any row order", {
  # A byte-order mark, CRLF line ends, characters of two to four bytes, a
  # table defined by a header after its implicit creation, and an inline
  # table whose dotted keys interleave: rows out of offset order.
  doc <- c(as.raw(c(0xEF, 0xBB, 0xBF)),
           charToRaw(enc2utf8("[a.b]\r\n\"\u00e9\" = \"\u20ac\U0001F600\"\r\nx = {p.q = 1, r = 2, p.s = \"\u00e9\", t = 4}\n[a]\nz = 5\n")))
  got <- positions(doc)
  # Expected from the offsets alone: lines at line feeds, columns in
  # characters, the mark not counted.
  expected_at <- function(offset, bytes = doc) {
    before <- bytes[seq_len(offset)]
    nl <- which(before == as.raw(0x0A))
    start <- if (length(nl)) max(nl) + 1 else 4
    part <- before[seq_len(offset)[seq_len(offset) >= start]]
    c(length(nl) + 1, sum((as.integer(part) %/% 64) != 2) + 1)
  }
  want <- vapply(got$offset, expected_at, numeric(2))
  expect_identical(got$line, want[1, ])
  expect_identical(got$column, want[2, ])
  expect_true(is.unsorted(got$offset))
  expect_identical(got$path[got$line >= 4], c("a", "a.z"))
  # A fault the build finds points at its line and column the same way.
  bad <- c(doc, charToRaw(enc2utf8("w = [\"\u00e9\", 1e999]\n")))
  fault <- parse_raw(bad)$fault
  expect_identical(fault$status, "float_overflow")
  expect_identical(c(fault$line, fault$column), expected_at(fault$offset, bad))
  expect_identical(c(fault$line, fault$column), c(6, 11))
})
