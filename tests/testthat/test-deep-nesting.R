# Nesting depth is bounded by max_depth and memory only, never by the
# machine stack: the parser keeps open containers on a heap stack.

test_that("a million nested arrays check without a depth limit", {
  skip_under_valgrind()
  n <- 1e6
  doc <- paste0("a = ", strrep("[", n), strrep("]", n), "\n")
  expect_null(check_doc(doc, max_depth = NULL))
  unclosed <- paste0("a = ", strrep("[", n), strrep("]", n - 1))
  expect_identical(check_doc(unclosed),
                   fault_list("unexpected_token", 1, 2 * n + 4, 2 * n + 3))
})

test_that("a million nested inline tables check under TOML 1.1", {
  skip_under_valgrind()
  n <- 1e6
  doc <- paste0("a = ", strrep("{b = ", n), "1", strrep("}", n), "\n")
  expect_null(check_doc(doc, version = 11, max_depth = NULL))
  doc <- paste0("a = ", strrep("{\nb = ", n), "1", strrep("\n}", n), "\n")
  expect_null(check_doc(doc, version = 11, max_depth = NULL))
})

test_that("the depth limit trips at the node one level too deep", {
  # a is depth 1; the k-th bracket opens the element of depth k
  ok <- paste0("a = ", strrep("[", 1023), strrep("]", 1023))
  expect_null(check_doc(ok, max_depth = 1023))
  deep <- paste0("a = ", strrep("[", 2000), strrep("]", 2000))
  expect_identical(check_doc(deep, max_depth = 1023),
                   fault_list("depth_limit", 1, 1028, 1027, "max_depth", 1023))
  # the k-th b is depth k + 1 and asks for its node at its equals sign
  tables <- paste0("a = ", strrep("{b = ", 2000), "1", strrep("}", 2000))
  expect_identical(check_doc(tables, max_depth = 1023),
                   fault_list("depth_limit", 1, 5118, 5117, "max_depth", 1023))
})
