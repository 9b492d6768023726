# The options of parse_toml() and how each reaches the library.

test_that("version selects the TOML rules", {
  doc <- 'e = "\\e"'
  expect_identical(parse_toml(doc), list(e = "\033"))
  expect_identical(parse_toml(doc, version = "1.1"), list(e = "\033"))
  expect_error(parse_toml(doc, version = "1.0"), class = "korvel_parse_error")
  expect_identical(validate_toml(doc, version = 1.1), TRUE)
  expect_false(validate_toml(doc, version = "1.0"))
})

test_that("bigint chooses text, a double or an error", {
  doc <- "n = 9007199254740993"
  expect_identical(parse_toml(doc), list(n = structure("9007199254740993", class = c("toml_bigint", "character"))))
  expect_identical(parse_toml(doc, bigint = "double"), list(n = 9007199254740992))
  e <- expect_error(parse_toml(doc, bigint = "error"), class = "korvel_parse_error")
  expect_identical(e$status, "big_integer")
})

test_that("bigint = \"integer64\" gives bit64's class, exact and NA where a frame lacks the key", {
  skip_if_not_installed("bit64")
  i64 <- function(...) bit64::as.integer64(c(...))
  got <- parse_toml("n = 9007199254740993\nm = [1, -9223372036854775807]\nk = 2", bigint = "integer64")
  expect_identical(got, list(n = i64("9007199254740993"),
                             m = i64("1", "-9223372036854775807"),
                             k = 2L))
  expect_identical(as.character(got$n), "9007199254740993")
  rows <- parse_toml("[[r]]\nx = 9007199254740993\n[[r]]\ny = 1", bigint = "integer64", frames = TRUE)$r
  expect_identical(rows$x, i64("9007199254740993", NA))
  # bit64's NA is the smallest integer, which is refused rather than lost
  e <- expect_error(parse_toml("n = -9223372036854775808", bigint = "integer64"), class = "korvel_parse_error")
  expect_identical(e$status, "big_integer")
  expect_match(conditionMessage(e), "bit64's NA")
})

test_that("bigint = \"integer64\" without bit64 says what to install", {
  ns <- asNamespace("korvel")
  real <- ns$has_bit64
  assignInNamespace("has_bit64", function() FALSE, "korvel")
  on.exit(assignInNamespace("has_bit64", real, "korvel"))
  expect_error(parse_toml("n = 1", bigint = "integer64"), "needs the bit64 package", fixed = TRUE)
})

test_that("text that is not UTF-8 is refused as its bytes are, never rewritten", {
  bad <- "a = \"caf\xe9\""
  want <- tryCatch(parse_toml(charToRaw(bad)), error = identity)
  expect_identical(want$status, "invalid_utf8")
  bytes <- bad
  Encoding(bytes) <- "bytes"
  # In the C locale R's own conversion to UTF-8 would write "caf<e9>".
  old <- Sys.getlocale("LC_CTYPE")
  on.exit(Sys.setlocale("LC_CTYPE", old))
  for (locale in c("C", old)) {
    suppressWarnings(Sys.setlocale("LC_CTYPE", locale))
    for (x in list(bad, bytes)) {
      expect_identical(tryCatch(parse_toml(x), error = identity), want)
      expect_identical(attr(validate_toml(x), "error"), want)
      expect_identical(tryCatch(toml_tokens(x), error = identity), want)
    }
    e <- expect_error(parse_toml(c("a = 1", bad)), class = "korvel_parse_error")
    expect_identical(c(e$status, e$line), c("invalid_utf8", "2"))
    expect_identical(parse_toml(iconv("k = \"caf\u00e9\"", "UTF-8", "latin1")), list(k = "caf\u00e9"))
  }
})

test_that("dates and times choose classes or text", {
  doc <- "d = 1979-05-27\nt = 07:32:00.5\nz = 1979-05-27T07:32:00Z"
  expect_identical(parse_toml(doc),
                   list(d = as.Date("1979-05-27"),
                        t = structure("07:32:00.500", class = c("toml_local_time", "character")),
                        z = .POSIXct(296638320, tz = "UTC")))
  expect_identical(parse_toml(doc, times = "difftime")$t,
                   as.difftime(27120.5, units = "secs"))
  expect_identical(parse_toml(doc, dates = "text"),
                   list(d = "1979-05-27", t = "07:32:00.500", z = "1979-05-27T07:32:00Z"))
  expect_identical(parse_toml(doc, dates = "text", times = "difftime")$t, "07:32:00.500")
})

test_that("simplify chooses atomic vectors or lists", {
  expect_identical(parse_toml("a = [1, 2]"), list(a = 1:2))
  expect_identical(parse_toml("a = [1, 2]", simplify = FALSE), list(a = list(1L, 2L)))
})

test_that("limits are enforced, Inf and NULL switch them off", {
  doc <- 'k = "abcdef"'
  cases <- list(
    list(args = list(max_size = 5), status = "size_limit", limit = "max_size", value = 5),
    list(args = list(max_string = 5), status = "string_limit", limit = "max_string", value = 5),
    list(args = list(max_items = 0), status = "item_limit", limit = "max_items", value = 0)
  )
  for (case in cases) {
    e <- expect_error(do.call(parse_toml, c(list(doc), case$args)), class = "korvel_parse_error")
    expect_identical(c(e$status, e$limit), c(case$status, case$limit))
    expect_identical(e$limit_value, case$value)
    off <- case$args
    off[[1]] <- Inf
    expect_identical(do.call(parse_toml, c(list(doc), off)), list(k = "abcdef"))
    off[[1]] <- NULL
    expect_identical(do.call(parse_toml, c(list(doc), off)), list(k = "abcdef"))
  }
  expect_identical(parse_toml(doc, max_size = 12, max_string = 6, max_items = 1), list(k = "abcdef"))
})

test_that("nesting is capped at the build's depth cap unless asked otherwise", {
  cap <- .Call(korvel:::korvel_build_info)$max_depth_cap
  expect_identical(formals(parse_toml)$max_depth, as.double(cap))
  nest <- function(n) paste0("a = ", strrep("[", n), strrep("]", n))
  expect_type(parse_toml(nest(cap))$a, "list")
  e <- expect_error(parse_toml(nest(cap + 1)), class = "korvel_parse_error")
  expect_identical(list(e$status, e$limit, e$limit_value), list("depth_limit", "max_depth", 1023))
  expect_type(parse_toml(nest(cap + 1), max_depth = Inf)$a, "list")
  expect_false(validate_toml(nest(cap + 1)))
  expect_true(validate_toml(nest(cap + 1), max_depth = Inf))
})

test_that("no limit reads and writes no deeper than the ceiling, far above any stack's end", {
  ceiling <- .Call(korvel:::korvel_build_info)$max_depth_ceiling
  expect_identical(ceiling, 4096L)
  # 100 000 levels overflowed R's protection stack in reading, 20 000 its
  # C stack in writing
  docs <- list(arrays = function(n) paste0("a = ", strrep("[", n), strrep("]", n)),
               tables = function(n) paste0("a = ", strrep("{b=", n), "1", strrep("}", n)))
  for (doc in docs) {
    for (depth in c(Inf, 1e6)) {
      e <- expect_error(parse_toml(doc(100000), max_depth = depth), class = "korvel_parse_error")
      expect_identical(list(e$status, e$limit, e$limit_value), list("depth_limit", "max_depth", 4096))
    }
    expect_false(validate_toml(doc(100000), max_depth = Inf))
    expect_error(toml_document(doc(100000), max_depth = Inf), class = "korvel_parse_error")
    expect_type(parse_toml(doc(ceiling - 1), max_depth = Inf, positions = TRUE)$a, "list")
  }
  nest <- function(n, leaf = 1L) {
    for (i in seq_len(n)) leaf <- list(a = leaf)
    leaf
  }
  for (x in list(nest(20000), list(a = I(nest(20000)[[1]][[1]])))) {
    e <- expect_error(format_toml(x, max_depth = Inf), class = "korvel_emit_error")
    expect_identical(e$status, "depth_limit")
    expect_match(conditionMessage(e), ": nested deeper than 4096 levels, the most korvel writes (depth_limit)",
                 fixed = TRUE)
  }
  at_ceiling <- nest(ceiling - 1)
  expect_identical(parse_toml(format_toml(at_ceiling, max_depth = Inf), max_depth = Inf), at_ceiling)
})

test_that("bad arguments are R errors that name the argument", {
  cases <- list(
    list(list(1), "`x` must be a character vector"),
    list(list(NA_character_), "`x` must not contain NA"),
    list(list("a = 1", version = "2.0"), "`version` must be \"1.0\" or \"1.1\""),
    list(list("a = 1", version = c("1.0", "1.1")), "`version`"),
    list(list("a = 1", bigint = "int64"), "`bigint` must be one of \"string\", \"double\", \"error\""),
    list(list("a = 1", dates = NA), "`dates` must be one of"),
    list(list("a = 1", times = "hms"), "`times` must be one of"),
    list(list("a = 1", simplify = NA), "`simplify` must be TRUE or FALSE"),
    list(list("a = 1", frames = 1), "`frames` must be TRUE or FALSE"),
    list(list("a = 1", positions = "yes"), "`positions` must be TRUE or FALSE"),
    list(list("a = 1", max_size = -1), "`max_size` must be a non-negative whole number"),
    list(list("a = 1", max_depth = 2.5), "`max_depth` must be"),
    list(list("a = 1", max_items = NA), "`max_items` must be"),
    list(list("a = 1", max_string = "10"), "`max_string` must be"),
    list(list("a = 1", select = 3), "`select` must be a path"),
    list(list("a = 1", select = list("a", 0)), "`select` element 2 must be"),
    list(list("a = 1", select = list(Inf)), "`select` element 1 must be"),
    list(list("a = 1", select = list(c("a", "b"))), "`select` element 1 must be"),
    list(list("a = 1", "1.0"), "unknown argument to parse_toml\\(\\): \\(unnamed\\)"),
    list(list("a = 1", verison = "1.0"), "unknown argument to parse_toml\\(\\): verison")
  )
  for (case in cases) {
    e <- expect_error(do.call(parse_toml, case[[1]]), case[[2]])
    expect_s3_class(e, "korvel_argument_error")
    expect_identical(e$argument, argument_named(case[[2]]))
  }
  expect_error(validate_toml("a = 1", simplify = TRUE), "unknown argument to validate_toml\\(\\): simplify")
  e <- expect_error(validate_toml(), "give either `x`", class = "korvel_argument_error")
  expect_identical(e$argument, c("x", "file"))
})

test_that("choices may be abbreviated and text is joined by line feeds", {
  expect_identical(parse_toml("n = 9007199254740993", bigint = "d"), list(n = 9007199254740992))
  expect_identical(parse_toml(c("a = 1", "b = 2")), list(a = 1L, b = 2L))
  expect_identical(parse_toml(character()), structure(list(), names = character()))
  expect_identical(parse_toml(charToRaw("a = 1")), list(a = 1L))
  latin <- iconv("k = \"caf\u00e9\"", "UTF-8", "latin1")
  expect_identical(parse_toml(latin), list(k = "caf\u00e9"))
})
