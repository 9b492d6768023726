# The check routine: options conversion and where each limit trips.

test_that("a valid document checks to NULL and a broken one to its fault", {
  expect_null(check_doc("a = 1\n[t]\nb = [1, {c = 'x'}]\n"))
  expect_identical(check_doc("a ="), fault_list("unexpected_token", 1, 4, 3))
})

test_that("a float literal that overflows passes the check", {
  expect_null(check_doc("f = 1e400\n"))
})

test_that("every spelling of 'no limit' switches each limit off", {
  doc <- "a.b.c = [1, 'long string', {d = 2}]\n"
  for (off in list(NULL, NA, NA_real_, NaN, Inf, -Inf, -1, 2^64, 2^70)) {
    expect_null(check_doc(doc, max_size = off), label = deparse(off))
    expect_null(check_doc(doc, max_depth = off), label = deparse(off))
    expect_null(check_doc(doc, max_items = off), label = deparse(off))
    expect_null(check_doc(doc, max_string = off), label = deparse(off))
  }
  expect_null(check_doc(doc, max_depth = 5e9))
  expect_null(check_doc(doc, max_depth = 4294967294))
})

test_that("limits truncate toward zero", {
  expect_null(check_doc("\n\n", max_size = 2.9))
  expect_identical(check_doc("\n\n\n", max_size = 2.9),
                   fault_list("size_limit", limit = "max_size", limit_value = 2))
  expect_identical(check_doc("a = 1", max_items = -0.5),
                   fault_list("item_limit", 1, 3, 2, "max_items", 0))
  expect_identical(check_doc("a = 1", max_depth = 0.99),
                   fault_list("depth_limit", 1, 3, 2, "max_depth", 0))
})

test_that("version 10 selects TOML 1.0 and anything else TOML 1.1", {
  doc <- "x = {a = 1,}"
  expect_identical(check_doc(doc, version = 10),
                   fault_list("unexpected_token", 1, 12, 11))
  expect_identical(check_doc(doc, version = 10L),
                   fault_list("unexpected_token", 1, 12, 11))
  for (v in list(11, 12, 1, NA, NA_integer_)) {
    expect_null(check_doc(doc, version = v), label = deparse(v))
  }
})

test_that("max_size trips one byte above the limit, without a position", {
  doc <- "a = 1"
  expect_null(check_doc(doc, max_size = 5))
  expect_identical(check_doc(doc, max_size = 4),
                   fault_list("size_limit", limit = "max_size", limit_value = 4))
  expect_null(check_doc("", max_size = 0))
  expect_identical(check_doc("\n", max_size = 0),
                   fault_list("size_limit", limit = "max_size", limit_value = 0))
})

test_that("max_string trips on a key or string one byte too long", {
  expect_null(check_doc("abc = 'xyz'", max_string = 3))
  expect_identical(check_doc("abc = 1", max_string = 2),
                   fault_list("string_limit", 1, 1, 0, "max_string", 2))
  expect_identical(check_doc("k = \"xyz\"", max_string = 2),
                   fault_list("string_limit", 1, 5, 4, "max_string", 2))
  # decoded length, not source length: \u00e9 is two bytes
  expect_null(check_doc("k = \"\\u00e9\"", max_string = 2))
})

test_that("max_items counts every node besides the root", {
  doc <- "a = [1, 2]"
  expect_null(check_doc(doc, max_items = 3))
  expect_identical(check_doc(doc, max_items = 2),
                   fault_list("item_limit", 1, 9, 8, "max_items", 2))
  # t, k, the array of tables s, its element, j
  doc <- "[t]\nk = 1\n[[s]]\nj = 2\n"
  expect_null(check_doc(doc, max_items = 5))
  expect_identical(check_doc(doc, max_items = 4),
                   fault_list("item_limit", 4, 3, 18, "max_items", 4))
  expect_identical(check_doc(doc, max_items = 3),
                   fault_list("item_limit", 3, 4, 13, "max_items", 3))
  expect_null(check_doc("# only a comment\n\n", max_items = 0))
})

test_that("max_depth bounds the depth of the deepest node", {
  expect_null(check_doc("a.b.c = 1", max_depth = 3))
  expect_identical(check_doc("a.b.c = 1", max_depth = 2),
                   fault_list("depth_limit", 1, 7, 6, "max_depth", 2))
  expect_null(check_doc("a = 1", max_depth = 1))
  expect_identical(check_doc("a.b = 1", max_depth = 1),
                   fault_list("depth_limit", 1, 5, 4, "max_depth", 1))
  expect_identical(check_doc("a = 1", max_depth = 0),
                   fault_list("depth_limit", 1, 3, 2, "max_depth", 0))
  expect_null(check_doc("", max_depth = 0))
})

test_that("the item limit wins when both limits trip on one node", {
  expect_identical(check_doc("a = 1", max_items = 0, max_depth = 0),
                   fault_list("item_limit", 1, 3, 2, "max_items", 0))
})
