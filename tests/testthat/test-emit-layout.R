# How the document writer lays a value out, byte for byte.

example_config <- function() {
  list(
    title = "TOML Example",
    owner = list(name = "Tom", dob = .POSIXct(296638320, tz = "UTC")),
    database = list(ports = c(8000L, 8001L, 8002L), enabled = TRUE),
    servers = list(alpha = list(ip = "10.0.0.1"), beta = list(ip = "10.0.0.2"))
  )
}

test_that("named lists become sections, with blank lines only before headers", {
  expect_identical(emit_text(example_config()), lines(
    'title = "TOML Example"',
    "",
    "[owner]",
    'name = "Tom"',
    "dob = 1979-05-27T07:32:00Z",
    "",
    "[database]",
    "ports = [8000, 8001, 8002]",
    "enabled = true",
    "",
    "[servers.alpha]",
    'ip = "10.0.0.1"',
    "",
    "[servers.beta]",
    'ip = "10.0.0.2"'))
})

test_that("small named lists of scalars go inline under inline_max", {
  expect_identical(emit_text(example_config(), inline_max = 3L), lines(
    'title = "TOML Example"',
    'owner = { name = "Tom", dob = 1979-05-27T07:32:00Z }',
    "database = { ports = [8000, 8001, 8002], enabled = true }",
    "",
    "[servers]",
    'alpha = { ip = "10.0.0.1" }',
    'beta = { ip = "10.0.0.2" }'))
  # four scalars, or one element that is a list, make a section
  expect_identical(emit_text(list(t = list(a = 1, b = 2, c = 3, d = 4)), inline_max = 3L),
                   lines("[t]", "a = 1", "b = 2", "c = 3", "d = 4"))
  expect_identical(emit_text(list(t = list(a = 1, b = list(c = 2))), inline_max = 3L),
                   lines("[t]", "a = 1", "b = { c = 2 }"))
})

test_that("plain keys come before sections, and sections nest in element order", {
  x <- list(a = list(x = 1, b = list(y = 2)), z = 3, c = list(w = 4))
  expect_identical(emit_text(x), lines(
    "z = 3", "", "[a]", "x = 1", "", "[a.b]", "y = 2", "", "[c]", "w = 4"))
  # an empty table still gets its header
  expect_identical(emit_text(list(e = empty_table(), f = list(g = 1))),
                   lines("[e]", "", "[f]", "g = 1"))
  # the first header at the very start has no blank line before it
  expect_identical(emit_text(list(s = list(k = "v"))), lines("[s]", 'k = "v"'))
  # a table holding only sections has no header of its own
  expect_identical(emit_text(list(a = list(b = list(c = 1)))), lines("[a.b]", "c = 1"))
})

test_that("arrays of tables come from unnamed lists of named lists and from data frames", {
  items <- list(items = list(list(a = 1L), list(a = 2L, b = list(c = "x"))))
  expect_identical(emit_text(items), lines(
    "[[items]]", "a = 1", "", "[[items]]", "a = 2", "", "[items.b]", 'c = "x"'))
  fruit <- data.frame(name = c("apple", "banana"), n = c(1, NA))
  expect_identical(emit_text(list(fruit = fruit)), lines(
    "[[fruit]]", 'name = "apple"', "n = 1", "", "[[fruit]]", 'name = "banana"'))
  # nested arrays of tables name only the sections in their headers
  nested <- list(a = list(list(b = list(list(c = 1L)))))
  expect_identical(emit_text(nested), lines("[[a]]", "", "[[a.b]]", "c = 1"))
})

test_that("inline forms: AsIs, toml_inline, empty containers and data frames", {
  two <- list(list(a = 1L), list(a = 2L))
  expect_identical(emit_value(I(two)), "[{ a = 1 }, { a = 2 }]")
  expect_identical(emit_value(structure(two, class = "toml_inline")),
                   "[{ a = 1 }, { a = 2 }]")
  # one element without names makes the whole list an inline array
  expect_identical(emit_value(list(list(a = 1L), list(2L))), "[{ a = 1 }, [2]]")
  expect_identical(emit_value(list()), "[]")
  expect_identical(emit_value(I(1L)), "[1]")
  expect_identical(emit_value(I(NA), drop_na = TRUE), "[]")
  expect_identical(emit_value(structure(list(a = 1L, b = list(c = TRUE)), class = "toml_inline")),
                   "{ a = 1, b = { c = true } }")
  expect_identical(emit_value(structure(empty_table(), class = "toml_inline")), "{}")
  expect_identical(emit_value(data.frame(a = integer())), "[]")
  df <- structure(data.frame(a = 1:2, b = c("x", NA)), class = c("toml_inline", "data.frame"))
  expect_identical(emit_value(df), '[{ a = 1, b = "x" }, { a = 2 }]')
  expect_identical(emit_value(structure(list(df = df), class = "toml_inline")), '{ df = [{ a = 1, b = "x" }, { a = 2 }] }')
})

test_that("an array line longer than width is written one element per line", {
  expect_identical(emit_text(list(values = 1:8), width = 20L), lines(
    "values = [", "  1,", "  2,", "  3,", "  4,", "  5,", "  6,", "  7,", "  8,", "]"))
  # nested arrays stay on one line; indent 0 means none
  expect_identical(emit_text(list(v = list(1:3, 4:6)), width = 10L, indent = 0L),
                   lines("v = [", "[1, 2, 3],", "[4, 5, 6],", "]"))
  df <- structure(data.frame(a = 1:2), class = c("toml_inline", "data.frame"))
  expect_identical(emit_text(list(d = df), width = 10L), lines(
    "d = [", "  { a = 1 },", "  { a = 2 },", "]"))
  # scalars, strings and inline tables are never rewritten; width 0 never
  long <- strrep("x", 50)
  expect_identical(emit_text(list(s = long), width = 10L), lines(paste0('s = "', long, '"')))
  expect_identical(emit_text(list(t = list(a = long)), width = 10L, inline_max = 3L),
                   lines(paste0('t = { a = "', long, '" }')))
  expect_identical(emit_text(list(values = 1:8), width = 0L), lines("values = [1, 2, 3, 4, 5, 6, 7, 8]"))
  # an array whose elements were all dropped stays []
  expect_identical(emit_text(list(aaaaaaaaaaaa = c(NA, NA)), width = 5L, drop_na = TRUE),
                   lines("aaaaaaaaaaaa = []"))
})

test_that("missing values are dropped or refused, and dropped says whether an array lost one", {
  x <- list(a = NA, b = list(c = NULL, d = 1L), e = c(1L, NA))
  res <- emit_raw(x, drop_na = TRUE)
  expect_identical(res$text, lines("e = [1]", "", "[b]", "d = 1"))
  expect_true(res$dropped)
  res <- emit_raw(list(a = NA, t = structure(list(b = NULL), class = "toml_inline")), drop_na = TRUE)
  expect_identical(res$text, lines("t = {}"))
  expect_false(res$dropped)
  # a data frame's missing cell is left out without drop_na and without dropped
  res <- emit_raw(list(df = data.frame(a = c(1L, NA))))
  expect_identical(res$text, lines("[[df]]", "a = 1", "", "[[df]]"))
  expect_false(res$dropped)
  # with drop_na, a table whose only entry is missing and the rest sections has no header
  y <- list(t = list(a = NA, s = list(b = 1L)))
  expect_identical(emit_text(y, drop_na = TRUE), lines("[t.s]", "b = 1"))
  expect_identical(emit_failure(y), c(status = "na", detail = NA, path = "t.a"))
})

test_that("the depth rule counts tables, arrays, array-of-tables levels and rows", {
  expect_identical(emit_text(empty_table(), max_depth = 0L), "")
  expect_identical(emit_failure(list(a = 1L), max_depth = 0L),
                   c(status = "depth_limit", detail = NA, path = "a"))
  expect_identical(emit_text(list(a = 1L, b = list(), c = empty_table()), max_depth = 1L),
                   lines("a = 1", "b = []", "", "[c]"))
  expect_identical(emit_failure(list(b = list(1L)), max_depth = 1L),
                   c(status = "depth_limit", detail = NA, path = "b[1]"))
  # [[a]]: the array at 1, each table at 2, their values at 3
  aot <- list(a = list(list(x = 1L)))
  expect_identical(emit_text(aot, max_depth = 3L), lines("[[a]]", "x = 1"))
  expect_identical(emit_failure(aot, max_depth = 2L),
                   c(status = "depth_limit", detail = NA, path = "a[1].x"))
  df <- list(a = data.frame(x = 1L))
  expect_identical(emit_text(df, max_depth = 3L), lines("[[a]]", "x = 1"))
  expect_identical(emit_failure(df, max_depth = 2L)[["path"]], "a[1].x")
})

test_that("an empty root gives the empty text, and the root must be a table", {
  expect_identical(emit_text(empty_table()), "")
  expect_identical(emit_text(list()), "")
  expect_identical(emit_failure(list(1, 2))[["status"]], "unsupported_type")
  expect_identical(emit_failure(data.frame(a = 1))[["status"]], "unsupported_type")
  expect_identical(emit_failure(1)[["status"]], "unsupported_type")
})

test_that("R's own shapes are written as users mean them: empty named lists as tables, array() as an array", {
  empty <- setNames(list(), character())
  cases <- list(
    # value, options, text
    list(list(a = 1, t = empty), list(), lines("a = 1", "", "[t]")),
    list(list(s = list(u = 2, t = empty)), list(), lines("[s]", "u = 2", "", "[s.t]")),
    list(list(s = list(u = 2, t = empty)), list(inline_max = 4), lines("[s]", "u = 2", "t = {}")),
    list(list(x = list(1, empty)), list(), lines("x = [1, {}]")),
    list(list(p = toml_inline(list(t = empty))), list(), lines("p = { t = {} }")),
    list(list(t = empty, u = list(empty)), list(), lines("[t]", "", "[[u]]")),
    list(list(v = array(1:3)), list(), lines("v = [1, 2, 3]")),
    list(list(v = array(5)), list(), lines("v = [5]")),
    list(list(v = array(character())), list(), lines("v = []")),
    list(list(v = array(c(1.5, 2), dimnames = list(c("a", "b")))), list(), lines("v = [1.5, 2]"))
  )
  for (case in cases) {
    text <- as.character(do.call(format_toml, c(list(case[[1]]), case[[2]])))
    expect_identical(text, case[[3]])
    # Read back, each is the table or array it was written as.
    back <- parse_toml(text)
    expect_identical(lengths(back), lengths(case[[1]]))
  }
  expect_identical(parse_toml(format_toml(list(t = empty)))$t, empty)
})
