# Document faults as R conditions: class, fields and the compiler-like
# message with the source line and a caret under the fault.

parse_error <- function(...) tryCatch(parse_toml(...), korvel_error = identity)

test_that("a fault is a classed condition with its position", {
  e <- parse_error("a = 1\nb = 2\na = 3")
  expect_identical(class(e), c("korvel_parse_error", "korvel_error", "error", "condition"))
  expect_identical(unclass(e)[-(1:2)],
                   list(status = "duplicate_key", line = 3, column = 1, offset = 12,
                        limit = NA_character_, limit_value = NA_real_, file = NULL,
                        hint = "The key `a` was first defined at line 1."))
  expect_identical(conditionMessage(e),
                   paste0("<input>:3:1: duplicate key (duplicate_key). ",
                          "The key `a` was first defined at line 1.\n 3 | a = 3\n   | ^"))
})

test_that("the caret lines up under tabs, wide and multi-byte characters", {
  cases <- list(
    list("a = 1 x", " 1 | a = 1 x\n   |       ^"),
    list("\t\tk = = 1", " 1 | \t\tk = = 1\n   | \t\t    ^"),
    list("\"\u00e9t\u00e9\" = 1 x", " 1 | \"\u00e9t\u00e9\" = 1 x\n   |           ^"),
    list("\"\u65e5\u672c\" = 1 x", " 1 | \"\u65e5\u672c\" = 1 x\n   |            ^"),
    list("a = 1\r\nb = ", " 2 | b = \n   |     ^"),
    list(paste0("x = 1\n", strrep("\n", 9), "k ="), " 11 | k =\n    |    ^")
  )
  for (case in cases) {
    msg <- conditionMessage(parse_error(case[[1]]))
    expect_identical(sub("^[^\n]*\n", "", msg), case[[2]])
  }
})

test_that("the column counts characters, the offset bytes", {
  e <- parse_error("\"\u00e9\" = 1 x")
  expect_identical(c(e$line, e$column, e$offset), c(1, 9, 9))
  expect_match(conditionMessage(e), "^<input>:1:9: ")
})

test_that("unprintable source bytes are shown as replacement characters", {
  doc <- as.raw(c(0xEF, 0xBB, 0xBF, charToRaw("a = \"x"), 0xFF, charToRaw("\"")))
  e <- parse_error(doc)
  # The caret follows the byte offset; the byte-order mark is not shown.
  expect_identical(c(e$status, e$offset), c("invalid_utf8", "9"))
  expect_identical(sub("^[^\n]*\n", "", conditionMessage(e)),
                   " 1 | a = \"x?\"\n   |       ^")
  e <- parse_error("a = \"x\001y\"")
  expect_identical(sub("^[^\n]*\n", "", conditionMessage(e)),
                   " 1 | a = \"x\ufffdy\"\n   |       ^")
})

test_that("long lines are cut around the fault", {
  doc <- paste0("k = [", strrep("1, ", 200), "x]")
  lines <- strsplit(conditionMessage(parse_error(doc)), "\n")[[1]]
  expect_identical(nchar(lines[2:3]), c(5L + 3L + 50L + 2L, 5L + 3L + 50L + 1L))
  expect_match(lines[2], "^ 1 \\| \\.\\.\\..*, x\\]$")
  expect_identical(regexpr("^", lines[3], fixed = TRUE), regexpr("x", lines[2], fixed = TRUE),
                   ignore_attr = TRUE)
})

test_that("a fault without a position names its limit and value", {
  e <- parse_error("a = 1", max_size = 3)
  expect_identical(conditionMessage(e), "<input>: document too large (size_limit: max_size = 3)")
  expect_identical(c(e$line, e$column, e$offset), c(NA_real_, NA_real_, NA_real_))
  e <- parse_error("a = [[1]]", max_depth = 2)
  expect_match(conditionMessage(e), "^<input>:1:7: nesting too deep \\(depth_limit: max_depth = 2\\)\n")
})

test_that("faults found while building R values point at their value", {
  e <- parse_error("ok = 1\nbad = \"x\\u0000\"")
  expect_identical(c(e$status, e$line), c("nul_in_string", "2"))
  expect_match(conditionMessage(e), "^<input>:2:1: NUL character in a string")
  expect_identical(parse_error("f = 1e400")$status, "float_overflow")
})

test_that("every status has a description", {
  descriptions <- korvel:::status_descriptions()
  expect_identical(names(descriptions), .Call(korvel:::korvel_status_names))
  expect_false(anyDuplicated(descriptions) > 0)
})
