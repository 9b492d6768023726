# Written text reads back as the value it was written from.
#
# What a round trip through TOML changes, by design, and what `same_value()`
# below therefore allows:
# - key order: a table's key/value lines are written before its sections,
#   so every named list is compared with its keys sorted;
# - a whole double within the 64-bit range is written as an integer, and
#   reads back as an integer (up to 2^31), a double (up to 2^53) or a
#   "toml_bigint" text;
# - a date-time is written as an instant in UTC, so the time zone attribute
#   reads back as "UTC" (a local date-time built with "<local>" included),
#   to the microsecond;
# - a factor reads back as its levels' text, a data frame as a list of named
#   lists, "toml_literal", "toml_multiline" and "toml_float" as plain values,
#   "kvl_wallclock" text as a local date-time and "toml_local_time" text as a
#   local time of day;
# - an empty array, whatever R value it was written from, reads back as
#   logical(0).

utc <- function(x) {
  map_leaves(x, function(v) {
    if (inherits(v, "POSIXct")) attr(v, "tzone") <- "UTC"
    v
  })
}

same_value <- function(a, b) identical(sorted_keys(utc(a)), sorted_keys(b))

# Emits with the layout options a user would, then parses back.
roundtrip <- function(value, time_mode = 1L, ...) {
  res <- emit_raw(value, inline_max = 3L, width = 80L, ...)
  if (!identical(res$status, "ok")) return(res)
  parse_raw(charToRaw(res$text), time_mode = time_mode)
}

test_that("every valid document of the conformance suite survives parse, emit, parse", {
  skip_without_toml_test()
  docs <- suite_documents()
  expect_gt(length(docs), 100)
  bad <- suite_faults(docs, function(doc, file) {
    first <- parse_raw(doc, time_mode = 1L)
    if (!is.null(first$fault)) return(character()) # a value R cannot hold
    back <- roundtrip(first$value)
    if (!is.null(back$status)) {
      paste(back$status, back$detail, back$path)
    } else if (!is.null(back$fault)) {
      paste("reads back with", back$fault$status)
    } else if (!same_value(whole_doubles(first$value), back$value)) {
      "differs"
    }
  })
  expect_identical(bad, list())
})

# Random R values built from every kind the emitter accepts. Each value is
# made so that it reads back exactly: times to the microsecond by the same
# sum the reader forms, whole doubles only where they read back as doubles.
random_scalars <- function(n) {
  kind <- sample(13, 1)
  switch(kind,
    sample(c(TRUE, FALSE), n, TRUE),
    sample(c(-.Machine$integer.max, -1L, 0L, 1L, .Machine$integer.max,
             sample.int(1e6, 5, useHash = TRUE)), n, TRUE),
    random_doubles(n),
    random_strings(n),
    .POSIXct(floor(runif(n, -62167219200, 253402300799)), tz = "UTC"),
    .POSIXct(floor(runif(n, -2^31, 2^31)) + sample(0:999, n, TRUE) * 1000 / 1e6, tz = "UTC"),
    .Date(floor(runif(n, -719528, 2932896))),
    as.difftime(floor(runif(n, 0, 86399)) + sample(0:999999, n, TRUE) / 1e6, units = "secs"),
    structure(sample(c("-9223372036854775808", "9223372036854775807", "9007199254740993",
                       "-9007199254740995"), n, TRUE), class = c("toml_bigint", "character")),
    c(-2^53, 2^53, 3e9, -3e9)[sample(4, n, TRUE)],
    factor(sample(c("lo", "hi", "caf\u00e9"), n, TRUE)),
    structure(random_strings(n), class = c("toml_multiline", "character")),
    # what a literal string can hold: no control character but the tab and
    # line feed, no three apostrophes in a row
    structure(gsub("'+", "'", gsub("[\x01-\x08\x0b-\x1f\x7f]", "", random_strings(n),
                                   perl = TRUE)), class = c("toml_literal", "character"))
  )
}

random_doubles <- function(n) {
  kind <- sample(c("uniform", "small", "big", "sub", "special"), n, TRUE)
  out <- vapply(kind, function(k) switch(k,
    uniform = runif(1, -1e6, 1e6),
    small = runif(1) * 10^sample(-300:-1, 1),
    big = runif(1) * 10^sample(20:308, 1),
    sub = runif(1) * 2^-1022,
    special = sample(c(Inf, -Inf, NaN, 0.1, -2.5, 5e-324), 1)), 0, USE.NAMES = FALSE)
  out[is.finite(out) & out == floor(out) & abs(out) < 2^63] <- 0.5
  out
}

random_strings <- function(n) {
  pieces <- c("a", "Z", "0", " ", "\t", "\n", "\r", "\"", "'", "\\", "\x01", "\x1f",
              "\x7f", "\u00e9", "\u65e5", "\U0001F600", "'''", "\"\"\"", "=", "#", "[", "]")
  vapply(seq_len(n), function(i) {
    enc2utf8(paste(sample(pieces, sample(0:12, 1), TRUE), collapse = ""))
  }, "")
}

random_keys <- function(n) {
  keys <- unique(c(random_strings(n), "k"))
  keys[nzchar(keys)]
}

random_frame <- function() {
  n <- sample(1:4, 1)
  df <- data.frame(i = sample(c(1L, NA, 7L), n, TRUE), s = random_strings(n),
                   d = c(0.5, NA, -2.25, 1e-9)[sample(4, n, TRUE)],
                   b = sample(c(TRUE, FALSE, NA), n, TRUE))
  df$day <- .Date(sample(c(0, 19000, NA), n, TRUE))
  df
}

random_value <- function(depth = 0) {
  if (depth > 3 || runif(1) < 0.4) {
    n <- sample(c(1, 1, 2, 5), 1)
    v <- random_scalars(n)
    return(if (n == 1 && runif(1) < 0.3) I(v) else v)
  }
  shape <- sample(c("table", "array", "tables", "frame"), 1)
  n <- sample(0:4, 1)
  if (shape == "frame") return(random_frame())
  if (shape == "table") {
    keys <- random_keys(n)
    return(structure(lapply(keys, function(k) random_value(depth + 1)), names = keys))
  }
  if (shape == "array") {
    # arrays of arrays and tables read back as lists, whatever their elements
    return(lapply(seq_len(n), function(i) {
      switch(sample(3, 1), random_scalars(2), I(random_scalars(1)),
             structure(list(random_scalars(1)), names = random_keys(1)[1]))
    }))
  }
  lapply(seq_len(max(n, 1)), function(i) {
    keys <- random_keys(2)
    structure(lapply(keys, function(k) random_value(depth + 2)), names = keys)
  })
}

# What the reading side makes of a written value: factors as their text,
# the string markers dropped, a data frame as one table per row without
# its missing cells, an empty array as logical(0).
read_form <- function(x) {
  if (length(x) == 0 && is.null(names(x))) return(logical(0))
  if (is.factor(x)) {
    out <- as.character(x)
    if (inherits(x, "AsIs")) out <- I(out)
    return(out)
  }
  if (inherits(x, c("toml_literal", "toml_multiline"))) {
    cls <- setdiff(oldClass(x), c("toml_literal", "toml_multiline", "character"))
    return(structure(unclass(x), class = if (length(cls)) cls))
  }
  if (is.data.frame(x)) {
    return(lapply(seq_len(nrow(x)), function(r) {
      row <- lapply(x, function(col) col[r])
      row[!vapply(row, is.na, NA)]
    }))
  }
  if (is.list(x)) {
    at <- attributes(x)
    x <- lapply(x, read_form)
    attributes(x) <- at
  }
  x
}

test_that("random values come back from emit then parse unchanged", {
  skip_under_valgrind()
  set.seed(20261215)
  failed <- character()
  for (i in seq_len(300)) {
    keys <- random_keys(4)
    v <- structure(lapply(keys, function(k) random_value(1)), names = keys)
    back <- roundtrip(v)
    problem <- if (!is.null(back$status)) paste("emit:", back$status, back$detail)
      else if (!is.null(back$fault)) paste("parse:", back$fault$status)
      else if (!same_value(read_form(v), back$value)) "the value read back differs"
    if (length(problem)) {
      failed <- paste0("value ", i, ": ", problem)
      saveRDS(list(v = v, back = back), file.path(Sys.getenv("KORVEL_DEBUG_DIR", tempdir()), "roundtrip-failure.rds"))
      break
    }
  }
  expect_identical(failed, character())
})

test_that("doubles over every exponent read back bit for bit", {
  set.seed(1)
  bits <- function(n) {
    hi <- as.integer(sample.int(2^31 - 1, n, TRUE) - sample(c(0, 2^31 - 1), n, TRUE))
    lo <- as.integer(sample.int(2^31 - 1, n, TRUE) - sample(c(0, 2^31 - 1), n, TRUE))
    readBin(writeBin(as.vector(rbind(lo, hi)), raw(), endian = "little"), "double", n,
            endian = "little")
  }
  x <- c(bits(2e5), 2^(-1074:1023), -2^(-1074:1023), 10^(-323:308),
         .Machine$double.xmax, .Machine$double.xmin, 5e-324, 0.1 + 0.2, 1 / 3)
  # whole numbers in the 64-bit range are written, and read back, as integers
  x <- x[is.finite(x) & !(x == floor(x) & x >= -2^63 & x < 2^63)]
  expect_gt(length(x), 1e5)
  text <- emit_text(list(v = x))
  back <- parse_value(text)$v
  expect_identical(back, x)
})

# From the round-trip fuzz target: valid date-times whose instant, once in
# UTC and as R holds it, lies outside the years 0000 to 9999 (an offset at
# either end, a leap second). They read, but no TOML text holds them as R
# has them: writing refuses them, while their neighbours just inside the
# range come back unchanged; a fraction never carries into the next second.
test_that("date-times read at the ends of the years 0000 to 9999 write back or are refused", {
  outside <- c("0000-01-01T00:00:00+01:00", "9999-12-31T23:59:60Z", "9999-12-31T23:59:60",
               "9999-12-31T23:30:00-00:31")
  for (t in outside) {
    value <- parse_value(paste("t =", t))
    expect_identical(emit_failure(value)[c("status", "path")], c(status = "invalid", path = "t"),
                     label = t)
  }
  inside <- c("0000-01-01T00:00:00Z", "0000-01-01T00:00:00-01:00", "9999-12-31T23:59:59Z",
              "9999-12-31T23:59:59.99Z", "9999-12-31T23:59:59.99",
              "9999-12-31T23:30:00+00:31", "0000-01-01T00:00:00",
              "9999-12-31T23:59:59.9999999Z", "9999-12-31T23:59:59.999999Z",
              "9999-12-31T23:59:59.999999")
  for (t in inside) {
    value <- parse_value(paste("t =", t))
    back <- roundtrip(value)
    expect_null(back$status, label = t)
    expect_true(same_value(value, back$value), label = t)
  }
})
