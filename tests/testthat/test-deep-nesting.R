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

test_that("a million nested inline tables and lists stop at R's stack guard when built or written", {
  skip_under_valgrind()
  n <- 1e6
  doc <- paste0("a = ", strrep("{b = ", n), "1", strrep("}", n), "\n")
  # R's own errors, of its C stack or of its protection stack; caught by an
  # exiting handler, as a calling handler would run on the nearly full stack.
  expect_match(tryCatch(parse_raw(doc), error = conditionMessage), "stack")
  deep <- list()
  for (i in seq_len(n)) deep <- list(b = deep)
  expect_match(tryCatch(emit_raw(list(a = deep), max_depth = .Machine$integer.max),
                        error = conditionMessage), "C stack")
  # The session goes on.
  expect_identical(parse_value("a = {b = {c = 1}}"), list(a = list(b = list(c = 1L))))
  expect_identical(emit_text(list(a = list(b = 1L))), "[a]\nb = 1\n")
})
