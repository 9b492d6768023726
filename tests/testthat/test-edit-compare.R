# Values compared as the TOML they stand for: an edit whose value differs
# from the document's changes the text, one that reads the same leaves it.

doc_text <- function(doc) as.character(doc)

test_that("a value that differs only where identical() cannot see it is written", {
  src <- "z = 0.0\nx = 1\narr = [0.0, 1.0]\nt = {p = 0.0}\n"
  d <- toml_document(src)
  v <- as.list(d)
  in_array <- v
  in_array$arr[[1]] <- -0
  in_table <- v
  in_table$t$p <- -0
  one <- v
  one$x <- list(1L)
  cases <- list(
    list(toml_set(d, "z", -0), "z = -0.0\nx = 1\narr = [0.0, 1.0]\nt = {p = 0.0}\n"),
    list(toml_set(d, "x", list(1L)), "z = 0.0\nx = [1]\narr = [0.0, 1.0]\nt = {p = 0.0}\n"),
    list(toml_set(d, "x", I(1L)), "z = 0.0\nx = [1]\narr = [0.0, 1.0]\nt = {p = 0.0}\n"),
    list(toml_patch(d, in_array), "z = 0.0\nx = 1\narr = [-0.0, 1.0]\nt = {p = 0.0}\n"),
    list(toml_patch(d, in_table), "z = 0.0\nx = 1\narr = [0.0, 1.0]\nt = {p = -0.0}\n"),
    list(toml_patch(d, one), "z = 0.0\nx = [1]\narr = [0.0, 1.0]\nt = {p = 0.0}\n"))
  for (i in seq_along(cases)) {
    expect_identical(doc_text(cases[[i]][[1]]), cases[[i]][[2]], label = paste("case", i))
  }
  # And back: 0 over -0.0, a single value over a one-element array.
  back <- toml_document("z = -0.0\nx = [1]\n")
  expect_identical(doc_text(toml_set(back, "z", 0)), "z = 0.0\nx = [1]\n")
  expect_identical(doc_text(toml_set(back, "x", 1L)), "z = -0.0\nx = 1\n")
})

test_that("integer64 values are compared by value, NaN bit patterns included", {
  skip_if_not_installed("bit64")
  big <- bit64::as.integer64
  d <- toml_document("a = 9223372036854775807\nb = [9218868437227405313, 1]\n",
                     bigint = "integer64")
  expect_identical(doc_text(toml_set(d, "a", big("9223372036854775806"))),
                   "a = 9223372036854775806\nb = [9218868437227405313, 1]\n")
  v <- as.list(d)
  v$b[1] <- big("9218868437227405314")
  expect_identical(doc_text(toml_patch(d, v)),
                   "a = 9223372036854775807\nb = [9218868437227405314, 1]\n")
  # The same value stays as it is written, whatever R type holds it.
  expect_identical(doc_text(toml_set(d, "b[2]", 1L)), doc_text(d))
  expect_identical(doc_text(toml_set(d, "a", toml_bigint("9223372036854775807"))), doc_text(d))
})

test_that("values that are written the same leave the text alone", {
  src <- "i = 30\nf = 1.5\nw = 2.0\nn = nan\ns = \"a\"\narr = [1, 2]\none = [3]\n"
  d <- toml_document(src)
  same <- list(
    list("i", 30), list("f", toml_float(1.5)), list("w", 2), list("w", toml_float(2)),
    list("n", 0 / 0), list("n", -NaN), list("s", toml_literal("a")), list("arr", c(1, 2)),
    list("arr", list(1L, 2)), list("one", I(3)), list("one", list(3L)))
  for (case in same) {
    expect_identical(doc_text(toml_set(d, case[[1]], case[[2]])), src,
                     label = paste(case[[1]], deparse(case[[2]])))
  }
  v <- as.list(d)
  v$n <- -NaN
  v$arr <- list(1, 2L)
  expect_identical(doc_text(toml_patch(d, v)), src)
  expect_true(korvel:::same_value(list(a = -NaN, b = 0), list(b = 0L, a = NaN)))
  expect_false(korvel:::same_value(list(a = 1, b = -0), list(b = 0L, a = 1)))
  expect_false(korvel:::same_value(-0, 0L))
  expect_false(korvel:::same_value(1L, list(1L)))
})

test_that("the native helpers pick and match elements exactly", {
  differing <- function(a, b) .Call(korvel:::korvel_differing, a, b)
  match <- function(a, b) .Call(korvel:::korvel_match_elements, a, b)
  expect_identical(differing(list(0, NaN, list(0)), list(-0, -NaN, list(-0))), c(1L, 3L))
  expect_identical(match(list(0, 1), list(-0, 1)), c(NA, 2L))
  # Elements that hash alike but differ (-0 and 0) cost the match no
  # element a common subsequence keeps; the same text in two encodings is
  # one string. (Found by the form fuzz target.)
  expect_identical(match(list(0, 0, -0, 0, 0, 0, -0), list(0, -0, 0, 0, 0, -0, -0, 0, 1L)),
                   c(1L, NA, 2L, 3L, 4L, 5L, 7L))
  latin <- "caf\xe9"
  Encoding(latin) <- "latin1"
  utf8 <- enc2utf8(latin)
  expect_identical(match(list(latin, "x", list(k = latin)), list(utf8, "x", list(k = utf8))), 1:3)
  expect_identical(.Call(korvel:::korvel_pair_equal, list(latin, "x"), list("x", utf8)), 2:1)
  src <- "a = [\n  0.0,  # 1\n  0.0,  # 2\n  -0.0, # 3\n  0.0,  # 4\n  0.0,  # 5\n  0.0,  # 6\n  -0.0, # 7\n]\n"
  expect_identical(doc_text(toml_set(toml_document(src), "a", list(0, -0, 0, 0, 0, -0, -0, 0, 1L))),
                   paste0("a = [\n  0.0,  # 1\n  -0.0, # 3\n  0.0,  # 4\n  0.0,  # 5\n  0.0,  # 6\n",
                          "  -0.0,\n  -0.0, # 7\n  0.0,  # 2\n  1,\n]\n"))
  skip_if_not_installed("bit64")
  big <- bit64::as.integer64(c("9223372036854775806", "9223372036854775807"))
  expect_identical(differing(list(big[1], big[1]), list(big[2], big[1])), 1L)
  expect_identical(match(list(big[1], 5), list(big[2], 5)), c(NA, 2L))
  expect_identical(korvel:::same_value(big[1], big[2]), FALSE)
})

test_that("a POSIXlt is written as its POSIXct, alone or inside a value", {
  d <- toml_document("t = 2020-01-01T00:00:00Z\nlog = [{at = 2020-01-01T00:00:00Z}]\n")
  lt <- as.POSIXlt("2021-06-01 10:30:00", tz = "UTC")
  v <- as.list(d)
  v$log[[1]]$at <- lt
  v$t <- lt
  expect_identical(doc_text(toml_set(d, "t", lt)),
                   "t = 2021-06-01T10:30:00Z\nlog = [{at = 2020-01-01T00:00:00Z}]\n")
  expect_identical(doc_text(toml_patch(d, v)),
                   "t = 2021-06-01T10:30:00Z\nlog = [{at = 2021-06-01T10:30:00Z}]\n")
  expect_identical(doc_text(toml_append(d, "log", list(at = lt))),
                   paste0("t = 2020-01-01T00:00:00Z\nlog = [{at = 2020-01-01T00:00:00Z}, ",
                          "{at = 2021-06-01T10:30:00Z}]\n"))
})

test_that("an index far past the end is refused as given, before any work", {
  d <- toml_document("a = [1, 2]\n[[b]]\nx = 1\n")
  cases <- list(
    list("a[100000000]", "a[100000000]", "100000000 (the array has 2)"),
    list(list("a", 1e8), "a[100000000]", "100000000 (the array has 2)"),
    list("b[100000000]", "b[100000000]", "100000000 (the array has 1)"),
    list("a[100000000000]", "a[100000000000]", "100000000000 (the array has 2)"))
  for (case in cases) {
    e <- expect_error(toml_set(d, case[[1]], 1L), class = "korvel_edit_error")
    expect_identical(e$message, paste0("cannot edit ", case[[2]], ": there is no element ",
                                       case[[3]], "; use toml_append() to add one"))
  }
  expect_no_warning(expect_error(toml_set(d, "a[100000000000]", 1L)))
})

test_that("a value nested past what the editor can follow is refused, naming the limit", {
  deep <- function(n, leaf = 1L) {
    x <- leaf
    for (i in seq_len(n)) x <- list(x)
    x
  }
  # 700 levels ran R's C stack out in the editor's walks.
  d <- toml_document(format_toml(list(b = deep(700))))
  for (edit in list(function() toml_patch(d, list(b = deep(700, 2L))),
                    function() toml_set(d, "c", deep(700)),
                    function() toml_append(d, "b", deep(700)))) {
    e <- expect_error(edit(), class = "korvel_edit_error")
    expect_match(e$why, "levels R's C stack leaves the editor \\(max_depth = 1023\\)$")
    expect_true(e$limit < 700)
  }
  # Within the stack, the document's own limit; a path is measured too.
  small <- toml_document("a = 1\n", max_depth = 20)
  e <- expect_error(toml_set(small, "b", deep(30)), class = "korvel_edit_error")
  expect_identical(e$message, "cannot edit b: the value is nested deeper than max_depth = 20")
  expect_identical(e$limit, 20)
  long <- paste(rep("k", 100), collapse = ".")
  e <- expect_error(toml_set(small, long, 1L), class = "korvel_edit_error")
  expect_identical(e$path, long)
  expect_error(toml_set(small, "b", deep(19, c(1L, 2L))), "max_depth = 20$",
               class = "korvel_edit_error")
  expect_identical(doc_text(toml_set(small, "b", deep(18, c(1L, 2L)))),
                   paste0("a = 1\nb = ", strrep("[", 19), "1, 2", strrep("]", 19), "\n"))
  # Without a limit, no stack overflows either.
  free <- toml_document("a = 1\n", max_depth = Inf)
  expect_error(toml_set(free, "b", deep(100000)), class = "korvel_edit_error")
})

test_that("an edit past the document's size, string or item limit names the limit", {
  small <- "a = 1\nb = 'xy'\n"
  # large enough that a single value's edit reads back that value alone
  large <- paste0(paste0("k", 1:8000, " = ", 1:8000, collapse = "\n"), "\ns = 'ab'\n")
  cases <- list(
    list(small, list(max_size = 20), function(d) toml_set(d, "a", 123456789L),
         "a", "the edited text would be 23 bytes, past the document's max_size = 20"),
    list(small, list(max_size = 20), function(d) toml_set(d, "c", "0123456789012"),
         "c", "the edited text would be 35 bytes, past the document's max_size = 20"),
    list(small, list(max_string = 3), function(d) toml_set(d, "b", "abcd"),
         "b", "the edited document would pass the document's max_string = 3"),
    list(small, list(max_string = 3), function(d) toml_set(d, "long", 1L),
         "long", "the edited document would pass the document's max_string = 3"),
    list(small, list(max_items = 2), function(d) toml_set(d, "a", 1:2),
         "a", "the edited document would pass the document's max_items = 2"),
    list(small, list(max_items = 2), function(d) toml_patch(d, list(a = 1L, b = "xy", c = 2L)),
         "the document", "the edited document would pass the document's max_items = 2"),
    list(large, list(max_string = 5), function(d) toml_set(d, "s", "abcdef"),
         "s", "the edited document would pass the document's max_string = 5"),
    list(large, list(max_items = 8001), function(d) toml_set(d, "k1", 1:2),
         "k1", "the edited document would pass the document's max_items = 8001"))
  for (case in cases) {
    d <- do.call(toml_document, c(list(case[[1]]), case[[2]]))
    e <- expect_error(case[[3]](d), class = "korvel_edit_error")
    expect_identical(unclass(e)[c("message", "path", "limit", "option")],
                     list(message = paste0("cannot edit ", case[[4]], ": ", case[[5]]),
                          path = case[[4]], limit = case[[2]][[1]], option = names(case[[2]])),
                     info = case[[5]])
    expect_identical(doc_text(d), case[[1]])
  }
  # within the limits, the same edits are made
  expect_identical(doc_text(toml_set(toml_document(small, max_string = 3), "b", "abc")),
                   "a = 1\nb = 'abc'\n")
})
