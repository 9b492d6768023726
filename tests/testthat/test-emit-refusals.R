# Values TOML cannot hold: each refused with its status, detail and path,
# never an R error and never a partial text.

test_that("each refusal names its status, detail and path", {
  dup <- "a list with duplicated names: TOML keys are unique"
  na_names <- "a list with NA names: every key must be a string"
  matrix_msg <- "a matrix or array with dim: convert it to a list"
  df_names <- "a data frame without a name for every column"
  df_cols <- "a data frame whose columns are not vectors of one cell per row"
  e <- new.env()
  cases <- list(
    list(list(a = 1, a = 2), "invalid", dup, ""),
    list(structure(list(1, 2, 3, 4), names = c("a", NA, "b", "b")), "invalid", na_names, ""),
    list(list(t = structure(list(1, 2), names = c("x", NA))), "invalid", na_names, "t"),
    list(list(m = matrix(1:4, 2)), "unsupported_type", matrix_msg, "m"),
    list(list(a = array(1:8, c(2, 2, 2))), "unsupported_type", matrix_msg, "a"),
    list(list(u = structure(1, class = "units")), "unsupported_type", NA, "u"),
    list(list(z = 1i), "unsupported_type", NA, "z"),
    list(list(r = as.raw(1)), "unsupported_type", NA, "r"),
    list(list(f = function() 1), "unsupported_type", NA, "f"),
    list(list(e = e), "unsupported_type", NA, "e"),
    list(list(p = quote(x)), "unsupported_type", NA, "p"),
    list(list(s4 = methods::getClass("numeric")), "unsupported_type", NA, "s4"),
    list(list(l = structure(list(a = 1), class = "foo")), "unsupported_type", NA, "l"),
    list(list(a = list(b = list(1, e))), "unsupported_type", NA, "a.b[2]"),
    list(list(n = NA), "na", NA, "n"),
    list(list(n = NULL), "na", NA, "n"),
    list(list(v = c(1, NA)), "na", NA, "v[2]"),
    list(list(items = list(list(a = 1), list(a = NA))), "na", NA, "items[2].a"),
    list(list(x.y = list(z = NA)), "na", NA, "x.y.z"),
    list(list(a = list(b = list(1, 2, NULL))), "na", NA, "a.b[3]"),
    list(list(d = structure(list(1), names = "a", row.names = 1L, class = "data.frame")), "ok", NA, NA),
    list(list(d = structure(list(1:2, 3L), names = c("a", "b"), row.names = 1:2, class = "data.frame")),
         "invalid", df_cols, "d"),
    list(list(d = structure(list(1L), row.names = 1L, class = "data.frame")), "invalid", df_names, "d"),
    list(list(d = structure(list(a = 1L, a = 2L), row.names = 1L, class = "data.frame")), "invalid", dup, "d"),
    list(list(d = data.frame(m = I(matrix(1:4, 2)))), "invalid", df_cols, "d"),
    list(list(d = data.frame(a = 1, u = I(list(e)))), "unsupported_type", NA, "d[1].u"),
    list(list(d = data.frame(a = 1:2, c = I(c(1i, 2i)))), "unsupported_type", NA, "d[1].c")
  )
  for (case in cases) {
    got <- emit_raw(case[[1]])
    expect_identical(got$status, case[[2]], info = deparse(case[[1]])[1])
    expect_identical(got$detail, as.character(case[[3]]), info = deparse(case[[1]])[1])
    expect_identical(got$path, as.character(case[[4]]), info = deparse(case[[1]])[1])
    if (case[[2]] != "ok") expect_null(got$text)
  }
})

test_that("the first problem met wins", {
  # the NA name is found before the duplicates, the first bad element before the second
  x <- list(a = structure(list(1, 2, 3), names = c("b", "b", NA)), c = 1i)
  expect_identical(emit_failure(x), c(status = "unsupported_type", detail = NA, path = "c"))
  expect_identical(emit_failure(list(t = x)), c(status = "unsupported_type", detail = NA, path = "t.c"))
  expect_identical(emit_failure(x["a"]), c(status = "invalid",
                   detail = "a list with NA names: every key must be a string", path = "a"))
  y <- list(v = c(NA, 1), w = structure("x", class = c("toml_bigint", "character")))
  expect_identical(emit_failure(y), c(status = "na", detail = NA, path = "v[1]"))
})

test_that("names are compared as R compares strings", {
  utf8 <- enc2utf8("caf\u00e9")
  latin1 <- iconv(utf8, "UTF-8", "latin1")
  expect_identical(Encoding(latin1), "latin1")
  x <- structure(list(1, 2), names = c(utf8, latin1))
  expect_identical(emit_failure(x)[["detail"]], "a list with duplicated names: TOML keys are unique")
  many <- structure(as.list(1:40), names = c(paste0("k", 1:39), utf8))
  expect_identical(emit_raw(many)$status, "ok")
  names(many)[40] <- "k7"
  expect_identical(emit_failure(many)[["detail"]], "a list with duplicated names: TOML keys are unique")
  # past the small-table path, R's own hashing
  more <- structure(as.list(1:100), names = c(paste0("k", 1:99), latin1))
  expect_identical(emit_raw(more)$status, "ok")
  names(more)[100] <- "k1"
  expect_identical(emit_failure(more)[["detail"]], "a list with duplicated names: TOML keys are unique")
  expect_identical(emit_text(structure(list(1, 2), names = c("", "a"))), '"" = 1\na = 2\n')
})

test_that("lists nested a million deep end in depth_limit or R's own stack error, never a crash", {
  deep <- 1L
  for (i in seq_len(1e6)) deep <- list(a = deep)
  expect_identical(emit_raw(deep)$status, "depth_limit")
  res <- tryCatch(emit_raw(deep, max_depth = .Machine$integer.max), error = function(e) "R error")
  expect_true(identical(res, "R error") || identical(res$status, "depth_limit") ||
                identical(res$status, "ok"))
  arrays <- 1L
  for (i in seq_len(1e6)) arrays <- list(arrays)
  expect_identical(emit_raw(list(x = arrays))$status, "depth_limit")
  res <- tryCatch(emit_raw(list(x = arrays), max_depth = .Machine$integer.max),
                  error = function(e) "R error")
  expect_true(identical(res, "R error") || identical(res$status, "ok"))
  # R is still usable afterwards
  expect_identical(emit_text(list(a = 1L)), "a = 1\n")
})

test_that("options arrive through R's coercions", {
  x <- list(v = 1:8, s = "x")
  expect_identical(.Call(korvel:::korvel_emit, x, "2", 3, 20.9, NA, "yes", 1023)$text,
                   emit_text(x, width = 20L))
  expect_identical(.Call(korvel:::korvel_emit, x, NA, NA, NA, TRUE, TRUE, NA)$status,
                   "depth_limit")
})
