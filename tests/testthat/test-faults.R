# Every fault of a document in one pass: one row per mistake, none for the
# lines a mistake spoils, the first row the check's own fault.

test_that("a document's faults are listed one per mistake", {
  faults <- function(...) validate_toml(c(...), all = TRUE)
  one <- faults("title = \"x\"", "host = 10.0.0.1", "port = 8080")
  expect_identical(one$line, 2L)
  expect_identical(one$hint, "Strings need quotes: `host = \"10.0.0.1\"`.")
  three <- faults("host = 10.0.0.1", "port = 8080", "debug = True", "[server",
                  "name = \"a\"", "n = 1,000")
  expect_identical(three$status, c("invalid_float", "invalid_value", "unexpected_token",
                                   "unexpected_token"))
  expect_identical(three$line, c(1L, 3L, 4L, 6L))
  expect_identical(names(three), c("status", "message", "hint", "line", "column", "offset"))
  # Twenty independent mistakes, twenty rows, each where it stands.
  lines <- unlist(lapply(1:20, function(i) c(sprintf("ok%d = %d", i, i), sprintf("bad%d = True", i))))
  twenty <- validate_toml(lines, all = TRUE)
  expect_identical(twenty$line, seq(2L, 40L, by = 2L))
  expect_identical(unique(twenty$hint), "Booleans are lower case: `true`.")
  # An array left open spoils the lines after it: one row, not a flood.
  open <- faults("a = [", "  1,", "  2", "  3,", "]", "b = 1")
  expect_identical(nrow(open), 1L)
  # A table defined again names its first definition, in the document's lines.
  again <- faults("x = ?", "[t]", "a = 1", "[t]")
  expect_identical(again$hint[2], "The table `t` was first defined at line 2.")
  # Valid text: no rows; a limit ends the list.
  expect_identical(nrow(validate_toml("a = 1", all = TRUE)), 0L)
  limit <- validate_toml(c("a = [[[1]]]", "b = True"), max_depth = 2, all = TRUE)
  expect_identical(limit$status, "depth_limit")
})

test_that("the first fault listed is the check's own, for every faulty document of the suite", {
  skip_without_toml_test()
  docs <- suite_documents(kind = "invalid")
  mismatch <- character()
  for (f in names(docs)) {
    first <- attr(validate_toml(docs[[f]]), "error")
    all <- validate_toml(docs[[f]], all = TRUE)
    if (is.null(first)) {
      if (nrow(all)) mismatch <- c(mismatch, f)
      next
    }
    if (!nrow(all) || !identical(all$status[1], first$status) ||
        !identical(all$line[1], as.integer(first$line)) || !identical(all$offset[1], first$offset)) {
      mismatch <- c(mismatch, f)
    }
  }
  expect_identical(mismatch, character())
})
