# Document faults as R conditions: class, fields and the compiler-like
# message with the source line and a caret under the fault.

parse_error <- function(...) tryCatch(parse_toml(...), korvel_error = identity)

test_that("a fault is a classed condition with its position", {
  e <- parse_error("a = 1\nb = 2\na = 3")
  expect_identical(class(e), c("korvel_parse_error", "korvel_error", "error", "condition"))
  expect_identical(unclass(e)[-(1:2)],
                   list(status = "duplicate_key", line = 3L, column = 1L, offset = 12,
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
  expect_identical(list(e$line, e$column, e$offset), list(NA_integer_, NA_integer_, NA_real_))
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

test_that("a fault's line and column are integers wherever it is found", {
  cases <- list(list(list("a = 1\nb = 2\na = 3"), 3L, 1L),
                list(list("ok = 1\nbad = \"x\\u0000\""), 2L, 1L),
                list(list("\"\u00e9\" = 1 x"), 1L, 9L),
                list(list("n = 9007199254740993", bigint = "error"), 1L, 1L))
  for (case in cases) {
    e <- do.call(parse_error, case[[1]])
    expect_identical(list(e$line, e$column), case[2:3], info = case[[1]][[1]])
  }
})

test_that("argument errors are classed and name the argument", {
  cases <- list(
    list(quote(parse_toml("a = 1", version = "2")), "version",
         "`version` must be \"1.0\" or \"1.1\"."),
    list(quote(read_toml(3)), "file", "`file` must be a path (one string) or a connection."),
    list(quote(write_toml(list(a = 1), NA)), "file",
         "`file` must be a path (one non-empty string) or a connection."),
    list(quote(toml_get(list(), "a")), "doc",
         "`doc` must be a toml_document(), as read_toml_document() gives."),
    list(quote(toml_float("1")), "x", "`x` must be a numeric vector."),
    list(quote(parse_toml("a = 1", select = "a..b")), "select",
         "`select` is not a valid path: expected a key after \".\" at character 3 of \"a..b\"."),
    list(quote(parse_toml("a = 1", verison = "1.0")), "verison",
         "unknown argument to parse_toml(): verison."),
    list(quote(validate_toml()), c("x", "file"),
         "give either `x` (TOML text) or `file` (a path or connection).")
  )
  for (case in cases) {
    e <- tryCatch(eval(case[[1]]), error = identity)
    info <- deparse(case[[1]])
    expect_identical(class(e), c("korvel_argument_error", "korvel_error", "error", "condition"),
                     info = info)
    expect_identical(e$argument, case[[2]], info = info)
    expect_identical(conditionMessage(e), case[[3]], info = info)
  }
})

test_that("every exported function refuses a missing or wrongly typed argument with a classed error", {
  file <- tempfile(fileext = ".toml")
  on.exit(unlink(file))
  writeLines("a = 1", file)
  doc <- toml_document("a = 1\narr = [1]\n")
  # a call that works, for each exported function
  calls <- list(
    edit_toml = list(file = file, fun = function(x) x),
    format_toml = list(x = list(a = 1)),
    parse_toml = list(x = "a = 1"),
    read_toml = list(file = file),
    read_toml_document = list(file = file),
    tidy_toml = list(x = "a = 1"),
    toml_append = list(doc = doc, path = "arr", value = 2L),
    toml_bigint = list(x = "1"),
    toml_comment = list(doc = doc, path = "a"),
    toml_document = list(x = "a = 1"),
    toml_float = list(x = 1),
    toml_get = list(doc = doc, path = "a"),
    toml_inline = list(x = list(a = 1)),
    toml_literal = list(x = "a"),
    toml_local_datetime = list(x = "1979-05-27T07:32:00"),
    toml_local_time = list(x = "07:32:00"),
    toml_multiline = list(x = "a"),
    toml_patch = list(doc = doc, value = list(a = 2L, arr = list(1L))),
    toml_remove = list(doc = doc, path = "a"),
    toml_set = list(doc = doc, path = "a", value = 2L),
    toml_set_comment = list(doc = doc, path = "a", above = "why"),
    toml_stop = list(x = doc, path = "a", message = "no"),
    toml_tokens = list(x = "a = 1"),
    toml_warn = list(x = doc, path = "a", message = "no"),
    validate_toml = list(x = "a = 1"),
    write_toml = list(x = list(a = 1), file = tempfile()))
  expect_identical(setdiff(getNamespaceExports("korvel"), names(calls)), character())
  # arguments without a default that another argument stands in for
  optional <- list(parse_toml = "default", toml_get = "default", tidy_toml = "x",
                   toml_tokens = "x", validate_toml = "x")
  run <- function(fn, args) {
    tryCatch(suppressWarnings(withCallingHandlers(do.call(fn, args),
                                                  korvel_value_warning = function(w) NULL)),
             error = identity)
  }
  # (the string, where a path is wanted, names a file that may be written)
  stray <- tempfile(fileext = ".toml")
  on.exit(unlink(stray), add = TRUE)
  wrong <- list(list(1), NULL, 1, stray, NA, function() 1)
  for (fn in names(calls)) {
    args <- calls[[fn]]
    works <- run(fn, args)  # (toml_stop() stops with its own message)
    expect_true(!inherits(works, "error") || inherits(works, "korvel_value_error"), info = fn)
    formal <- formals(get(fn, asNamespace("korvel")))
    needed <- setdiff(names(formal)[vapply(formal, identical, NA, quote(expr = ))],
                      c("...", optional[[fn]]))
    for (name in needed) {
      e <- run(fn, args[setdiff(names(args), name)])
      info <- paste(fn, "without", name)
      expect_identical(class(e), c("korvel_argument_error", "korvel_error", "error", "condition"),
                       info = info)
      expect_identical(e$argument, name, info = info)
      expect_identical(conditionMessage(e),
                       paste0("`", name, "` is missing, with no default: ", fn, "() needs it."),
                       info = info)
    }
    # every argument of the wrong type: taken, or refused with a classed
    # error, never one from R or from a native routine (a function is
    # `fun`'s right type, whose own errors are the caller's)
    for (name in setdiff(names(formal), c("...", "fun"))) {
      for (value in wrong) {
        given <- args
        given[name] <- list(value)
        e <- run(fn, given)
        if (inherits(e, "error")) expect_s3_class(e, "korvel_error")
      }
    }
  }
  # a missing argument passed on by the caller's own function; the one
  # argument given not the one a quick path takes
  bump <- function(path) toml_set(doc, path, 2L)
  cases <- list(list(quote(bump()), "path"), list(quote(parse_toml(version = "1.0")), "x"),
                list(quote(format_toml(indent = 4)), "x"))
  for (case in cases) {
    e <- expect_error(eval(case[[1]]), class = "korvel_argument_error")
    expect_identical(e$argument, case[[2]])
  }
})

test_that("file errors are classed with the path and the reason", {
  missing <- tempfile(fileext = ".toml")
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  cases <- list(
    list(quote(read_toml(missing)), missing, "does not exist",
         paste0("cannot read `file`: \"", missing, "\" does not exist.")),
    list(quote(read_toml_document(missing)), missing, "does not exist",
         paste0("cannot read `file`: \"", missing, "\" does not exist.")),
    list(quote(validate_toml(file = dir)), dir, "is a directory",
         paste0("cannot read `file`: \"", dir, "\" is a directory.")),
    list(quote(write_toml(list(a = 1), dir)), dir, "is a directory",
         paste0("cannot write `file`: \"", dir, "\" is a directory.")),
    list(quote(write_toml(toml_document("a = 1"), dir)), dir, "is a directory",
         paste0("cannot write `file`: \"", dir, "\" is a directory.")),
    list(quote(write_toml(list(a = 1), file.path(missing, "x.toml"))),
         file.path(missing, "x.toml"), NULL, NULL)
  )
  for (case in cases) {
    e <- tryCatch(eval(case[[1]]), error = identity)
    info <- deparse(case[[1]])
    expect_identical(class(e), c("korvel_file_error", "korvel_error", "error", "condition"),
                     info = info)
    expect_identical(e$path, case[[2]], info = info)
    if (is.null(case[[3]])) {
      # The system's reason, as the message gives it.
      expect_true(is.character(e$reason) && nzchar(e$reason), info = info)
      expect_identical(conditionMessage(e),
                       paste0("cannot write `file`: \"", case[[2]], "\": ", e$reason, "."))
    } else {
      expect_identical(e$reason, case[[3]], info = info)
      expect_identical(conditionMessage(e), case[[4]], info = info)
    }
  }
})
