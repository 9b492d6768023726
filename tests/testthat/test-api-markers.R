# The marker classes: how reading puts them on values, what the
# constructors make, and the methods that keep them.

float <- function(x) structure(x, class = c("toml_float", "numeric"))
local_time <- function(x) structure(x, class = c("toml_local_time", "character"))

test_that("floats are marked only under floats = \"mark\", arrays as a whole", {
  doc <- paste("f = 30.0", "i = 30", "big = 3000000000", "mixed = [1, 2.5]",
               "ints = [1, 2]", "one = [1.5]", "nested = [[1.0], [2]]",
               "special = [inf, nan, -0.0]", sep = "\n")
  plain <- parse_toml(doc)
  expect_identical(plain[c("f", "i", "big", "mixed", "one")],
                   list(f = 30, i = 30L, big = 3e9, mixed = c(1, 2.5), one = I(1.5)))
  marked <- parse_toml(doc, floats = "mark")
  expect_identical(marked[c("f", "i", "big", "mixed", "ints")],
                   list(f = float(30), i = 30L, big = 3e9, mixed = float(c(1, 2.5)), ints = 1:2))
  expect_identical(class(marked$one), c("AsIs", "toml_float", "numeric"))
  expect_identical(marked$nested, list(structure(1, class = c("AsIs", "toml_float", "numeric")), I(2L)))
  expect_identical(class(marked$special), c("toml_float", "numeric"))
  # every element on its own without simplify; "m" abbreviates "mark"
  expect_identical(parse_toml("a = [1, 2.5]", simplify = FALSE, floats = "m")$a,
                   list(1L, float(2.5)))
  # a big integer beside a float: a list, or one marked double vector
  expect_identical(parse_toml("a = [9007199254740993, 1.5]", floats = "mark")$a,
                   list(structure("9007199254740993", class = c("toml_bigint", "character")), float(1.5)))
  expect_identical(parse_toml("a = [9007199254740993, 1.5]", floats = "mark", bigint = "double")$a,
                   float(c(9007199254740992, 1.5)))
  expect_identical(parse_toml(doc, floats = "mark", select = "f"), float(30))
  expect_error(parse_toml(doc, floats = "yes"), "`floats` must be one of \"plain\", \"mark\"")
})

test_that("local date-times and local times are marked unless read as text", {
  doc <- "ldt = 1979-05-27T07:32:00\nt = 07:32:00\nts = [07:32:00, 08:00:00.25]\nz = 1979-05-27T07:32:00Z"
  got <- with_tz("UTC", parse_toml(doc))
  expect_identical(class(got$ldt), c("toml_local_datetime", "POSIXct", "POSIXt"))
  expect_identical(got$t, local_time("07:32:00"))
  expect_identical(got$ts, local_time(c("07:32:00", "08:00:00.250")))
  expect_identical(class(got$z), c("POSIXct", "POSIXt"))
  expect_identical(parse_toml(doc, times = "difftime")$t, as.difftime(27120, units = "secs"))
  expect_identical(parse_toml(doc, dates = "text")[c("ldt", "t")],
                   list(ldt = "1979-05-27T07:32:00", t = "07:32:00"))
  expect_identical(with_tz("UTC", parse_toml(doc, select = "ldt")), got$ldt)
  # the routine the reading verbs stand on stays unmarked
  raw <- .Call(korvel:::korvel_parse, charToRaw(doc), 11L, NULL, NULL, NULL, NULL,
               TRUE, 0L, 0L, 0L, FALSE, NULL)$value
  expect_identical(class(raw$ldt), c("POSIXct", "POSIXt"))
  expect_identical(raw$t, "07:32:00")
})

test_that("marked values compare, compute and subset as before", {
  got <- with_tz("UTC", parse_toml(
    "t = [07:32:00, 08:00:00]\nf = [0.5, 2.0]\nd = [1979-05-27T07:32:00, 1979-05-28T07:32:00]",
    floats = "mark"))
  expect_identical(got$t == "07:32:00", c(TRUE, FALSE))
  expect_identical(sort(unclass(got$t), decreasing = TRUE), c("08:00:00", "07:32:00"))
  expect_identical(got$t[2], local_time("08:00:00"))
  expect_identical(got$f * 2, float(c(1, 4)))
  expect_identical(sum(got$f), 2.5)
  expect_identical(got$f[2], float(2))
  expect_identical(got$d[2], got$d[-1])
  expect_identical(class(got$d[2]), class(got$d))
  expect_identical(as.double(got$d[2] - got$d[1], units = "days"), 1)
  expect_identical(class(got$d + 60), class(got$d))
  expect_identical(as.character(got$t), c("07:32:00", "08:00:00"))
  # c() keeps a marker that every argument carries, and only then
  expect_identical(c(got$t, local_time("09:00:00")), local_time(c("07:32:00", "08:00:00", "09:00:00")))
  expect_identical(c(got$t, "09:00:00"), c("07:32:00", "08:00:00", "09:00:00"))
  expect_identical(c(got$f, float(1)), float(c(0.5, 2, 1)))
  expect_identical(class(c(got$d, got$d)), class(got$d))
  expect_identical(class(c(got$d, Sys.time())), c("POSIXct", "POSIXt"))
  # data frames take them as columns
  df <- data.frame(t = got$t, f = got$f)
  expect_identical(df$t, got$t)
  expect_identical(df[2, "f"], float(2))
})

test_that("big integers keep their class through c(), [, [<-, rep() and unique()", {
  big <- function(x) structure(x, class = c("toml_bigint", "character"))
  b <- toml_bigint(c("9007199254740993", "2"))
  read <- parse_toml("a = 9007199254740993")$a
  cases <- list(
    list(c(toml_bigint("9007199254740993"), toml_bigint("2")), b),
    list(c(read, read), big(c("9007199254740993", "9007199254740993"))),
    list(b[2], big("2")),
    list(replace(b, 2, "-5"), big(c("9007199254740993", "-5"))),
    list(rep(b, 2), big(c("9007199254740993", "2", "9007199254740993", "2"))),
    list(rep(toml_bigint(c(n = "7")), times = 2), big(c(n = "7", n = "7"))),
    list(unique(c(b, b)), b),
    list(rev(b), big(c("2", "9007199254740993"))),
    list(unique(I(c(b, b))), structure(c("9007199254740993", "2"), class = c("AsIs", "toml_bigint", "character")))
  )
  for (case in cases) expect_identical(case[[1]], case[[2]], info = deparse(case[[1]]))
  # c() keeps the class only when every argument has it, as for the other markers
  expect_identical(c(b, "3"), c("9007199254740993", "2", "3"))
  # and what keeps the class is written as integers, digit for digit
  d <- parse_toml("a = 9007199254740993")
  d$a <- c(d$a, d$a)
  expect_identical(unclass(format_toml(d)), "a = [9007199254740993, 9007199254740993]\n")
  expect_identical(unclass(format_toml(list(a = c(toml_bigint("9007199254740993"), toml_bigint("2")),
                                            u = unique(rep(b, 3))))),
                   "a = [9007199254740993, 2]\nu = [9007199254740993, 2]\n")
})

test_that("floats and local times keep their mark through rep() and unique()", {
  f <- toml_float(c(30, 2))
  t <- toml_local_time(c("07:32:00", "08:00:00"))
  for (x in list(f, t)) {
    expect_identical(class(rep(x, 2)), class(x))
    expect_identical(class(unique(c(x, x))), class(x))
  }
  expect_identical(unclass(format_toml(list(f = rep(f, 2), t = unique(c(t, t))))),
                   "f = [30.0, 2.0, 30.0, 2.0]\nt = [07:32:00, 08:00:00]\n")
})

test_that("markers print and format as the values they hold", {
  t <- toml_local_time(c(a = "07:32", b = "08:00:00.5"))
  expect_identical(format(t), c(a = "07:32:00    ", b = "08:00:00.500"))
  expect_identical(capture.output(print(t)),
                   c("           a            b ", "    07:32:00 08:00:00.500 "))
  expect_identical(capture.output(print(toml_local_time(character()))), "toml_local_time(0)")
  expect_identical(capture.output(print(toml_float(c(30, 2.5)))), c("<toml_float>", "[1] 30.0  2.5"))
  expect_identical(format(toml_float(30)), "30")
  d <- with_tz("UTC", toml_local_datetime("2024-11-02T23:15:07"))
  with_tz("UTC", {
    expect_identical(format(d), "2024-11-02 23:15:07")
    expect_identical(capture.output(print(d)), '[1] "2024-11-02 23:15:07"')
    expect_identical(capture.output(print(d[0])), "toml_local_datetime of length 0")
  })
})

test_that("constructors make the values the reader makes", {
  for (tz in c("UTC", "America/New_York", "Asia/Kolkata")) {
    read <- with_tz(tz, parse_toml(paste(
      "a = 2024-11-02T23:15:07.25", "b = 1979-05-27T07:32:00", "c = 0001-01-01T00:00:00.000001",
      "d = 2021-03-14T02:30:00", sep = "\n")))
    made <- with_tz(tz, toml_local_datetime(c("2024-11-02T23:15:07.250", "1979-05-27 07:32",
                                               "0001-01-01t00:00:00.0000019",
                                               "2021-03-14T02:30:00")))
    expect_identical(made, c(read$a, read$b, read$c, read$d), info = tz)
  }
  expect_identical(toml_local_time(c("07:32", "07:32:00.5", "23:59:60", "00:00:00.123456789", NA)),
                   parse_toml("t = [07:32:00, 07:32:00.500, 23:59:60, 00:00:00.123456789]")$t[c(1:4, NA)])
  expect_identical(toml_float(c(1L, NA)), float(c(1, NA)))
  expect_identical(toml_bigint(c("9007199254740993", "-0012", "+7", "-0", NA)),
                   structure(c("9007199254740993", "-12", "7", "0", NA), class = c("toml_bigint", "character")))
  expect_identical(toml_bigint(c(2^60, -2^63, 12L, -0)),
                   structure(c("1152921504606846976", "-9223372036854775808", "12", "0"),
                             class = c("toml_bigint", "character")))
  expect_identical(toml_bigint("9223372036854775807"), parse_toml("n = 9223372036854775807")$n)
})

test_that("constructors convert times from seconds and difftimes", {
  cases <- list(
    list(0, "00:00:00"), list(3661.5, "01:01:01.500"), list(86399.999999, "23:59:59.999999"),
    list(0.0000004, "00:00:00"), list(59.9999996, "00:00:59.999999"),
    list(86399.9999996, "23:59:59.999999"),
    list(as.difftime(90, units = "mins"), "01:30:00"), list(as.difftime(0.25, units = "secs"), "00:00:00.250")
  )
  for (case in cases) expect_identical(toml_local_time(case[[1]]), local_time(case[[2]]))
})

test_that("constructors keep names, other attributes and AsIs", {
  x <- structure(c(a = 1, b = 2), note = "kept")
  expect_identical(toml_float(x), structure(c(a = 1, b = 2), note = "kept", class = c("toml_float", "numeric")))
  expect_identical(class(toml_float(I(30))), c("AsIs", "toml_float", "numeric"))
  expect_identical(toml_bigint(c(n = "5")), structure(c(n = "5"), class = c("toml_bigint", "character")))
  expect_identical(class(toml_bigint(I(5))), c("AsIs", "toml_bigint", "character"))
  expect_identical(toml_literal(c(p = "C:\\x")), structure(c(p = "C:\\x"), class = c("toml_literal", "character")))
  expect_identical(class(toml_multiline(I("a"))), c("AsIs", "toml_multiline", "character"))
  expect_identical(toml_local_time(structure(c(x = 60), units = "secs", class = "difftime")),
                   structure(c(x = "00:01:00"), class = c("toml_local_time", "character")))
  p <- as.POSIXct("2024-01-01 08:00", tz = "Asia/Tokyo")
  expect_identical(toml_local_datetime(p),
                   structure(unclass(p), tzone = "Asia/Tokyo",
                             class = c("toml_local_datetime", "POSIXct", "POSIXt")))
  expect_identical(class(toml_local_datetime(I(p))), c("AsIs", "toml_local_datetime", "POSIXct", "POSIXt"))
  expect_identical(toml_local_datetime(toml_local_datetime(p)), toml_local_datetime(p))
  expect_identical(toml_local_datetime(as.POSIXlt(p)), toml_local_datetime(p))
  expect_identical(attr(toml_local_datetime(c(when = "2024-01-01T08:00:00")), "names"), "when")
  l <- list(a = 1)
  expect_identical(toml_inline(l), structure(l, class = "toml_inline"))
  df <- data.frame(a = 1)
  expect_identical(class(toml_inline(df)), c("toml_inline", "data.frame"))
  expect_identical(toml_inline(toml_inline(l)), toml_inline(l))
})

test_that("constructors refuse what they cannot mark, naming the element", {
  cases <- list(
    list(toml_float, "1", "`x` must be a numeric vector"),
    list(toml_float, as.Date("2024-01-01"), "`x` must be a numeric vector"),
    list(toml_bigint, "12a", "`x` element 1 \\(\"12a\"\\) is not an integer from"),
    list(toml_bigint, c("1", "1_000"), "element 2 \\(\"1_000\"\\)"),
    list(toml_bigint, "9223372036854775808", "element 1"),
    list(toml_bigint, "-9223372036854775809", "element 1"),
    list(toml_bigint, "12345678901234567890", "element 1"),
    list(toml_bigint, 2^63, "element 1"),
    list(toml_bigint, c(1, 1.5), "element 2 \\(\"1.5\"\\) is not a whole number"),
    list(toml_bigint, Inf, "is not a whole number"),
    list(toml_bigint, TRUE, "`x` must be a character vector of digits or a numeric vector"),
    list(toml_local_time, "7:32", "`x` element 1 \\(\"7:32\"\\) is not a time of day"),
    list(toml_local_time, "24:00:00", "is not a time of day"),
    list(toml_local_time, "07:32:00Z", "is not a time of day"),
    list(toml_local_time, 86400, "element 1 \\(\"86400\"\\) is not a time of day: seconds from 0"),
    list(toml_local_time, -1, "is not a time of day"),
    list(toml_local_time, Inf, "is not a time of day"),
    list(toml_local_time, TRUE, "`x` must be text such as"),
    list(toml_local_datetime, "1979-05-27T07:32:00Z", "is not a local date-time"),
    list(toml_local_datetime, c("1979-05-27T07:32:00", "1979-02-29T00:00:00"), "element 2"),
    list(toml_local_datetime, "1979-05-27", "is not a local date-time"),
    list(toml_local_datetime, "1979-05-27T24:00:00", "is not a local date-time"),
    list(toml_local_datetime, as.Date("1979-05-27"), "`x` must be a POSIXct date-time or text"),
    list(toml_literal, "a'''b", "element 1 .* cannot be a literal string"),
    list(toml_literal, c("ok", "a\rb"), "element 2"),
    list(toml_literal, 1, "`x` must be a character vector"),
    list(toml_multiline, factor("a"), "`x` must be a character vector"),
    list(toml_inline, 1:3, "`x` must be a list or a data frame")
  )
  for (case in cases) {
    expect_error(case[[1]](case[[2]]), case[[3]], info = deparse(case[[2]]))
  }
  expect_identical(toml_local_datetime("2000-02-29T00:00:00")[0], toml_local_datetime(character()))
  expect_identical(toml_literal(c("tab\there", "line\nfeed", "it's")),
                   structure(c("tab\there", "line\nfeed", "it's"), class = c("toml_literal", "character")))
})

# ---------------------------------------------------------------------------
# What keeps each marker: every operation against its whole expected value.
# ---------------------------------------------------------------------------

check_cases <- function(cases) {
  for (label in names(cases)) {
    expect_identical(cases[[label]][[1]], cases[[label]][[2]], label = label)
  }
}

test_that("local date-times stay local through arithmetic, seq() and the vector functions", {
  ldt <- function(...) toml_local_datetime(c(...))
  d <- ldt("2024-03-30T23:30:00", "2024-03-31T01:00:00.5")
  hour <- as.difftime(1, units = "hours")
  # Before R 4.3, R cannot choose between this method and difftime's (it
  # warns and adds bare numbers); there the method is called as R 4.3 does.
  plus <- if (getRversion() >= "4.3.0") `+` else getS3method("+", "toml_local_datetime")
  minus <- if (getRversion() >= "4.3.0") `-` else getS3method("-", "toml_local_datetime")
  ny <- toml_local_datetime(as.POSIXct("2024-07-01 08:00:00", tz = "America/New_York"))
  check_cases(list(
    "plus seconds" = list(d + 60, ldt("2024-03-30T23:31:00", "2024-03-31T01:01:00.5")),
    "seconds plus" = list(90 + d[1], ldt("2024-03-30T23:31:30")),
    "minus seconds" = list(d - 1800, ldt("2024-03-30T23:00:00", "2024-03-31T00:30:00.5")),
    "plus a difftime" = list(plus(d[1], hour), ldt("2024-03-31T00:30:00")),
    "a difftime plus" = list(plus(hour, d[1]), ldt("2024-03-31T00:30:00")),
    "minus a difftime" = list(minus(d[2], as.difftime(2, units = "days")), ldt("2024-03-29T01:00:00.5")),
    "difference" = list(d[2] - d[1], as.difftime(5400.5 / 3600, units = "hours")),
    "in another zone" = list(ny + 3600, toml_local_datetime(as.POSIXct("2024-07-01 09:00:00", tz = "America/New_York"))),
    "seq by hour" = list(seq(d[1], by = "hour", length.out = 3),
                         ldt("2024-03-30T23:30:00", "2024-03-31T00:30:00", "2024-03-31T01:30:00")),
    "seq to, by day" = list(seq(d[1], ldt("2024-04-01T23:30:00"), by = "day"),
                            ldt("2024-03-30T23:30:00", "2024-03-31T23:30:00", "2024-04-01T23:30:00")),
    "seq by seconds" = list(seq(d[1], by = 45, length.out = 2), ldt("2024-03-30T23:30:00", "2024-03-30T23:30:45")),
    "sort" = list(sort(d, decreasing = TRUE), d[2:1]),
    "rev" = list(rev(d), d[2:1]),
    "unique" = list(unique(c(d, d)), d),
    "rep" = list(rep(d[2], 2), ldt("2024-03-31T01:00:00.5", "2024-03-31T01:00:00.5")),
    "[[" = list(d[[2]], d[2]),
    "head, tail" = list(c(head(d, 1), tail(d, 1)), d),
    "min, max" = list(c(min(d), max(d)), d),
    "range" = list(range(d[2:1]), d),
    "[<- a date-time" = list(replace(d, 2, d[1]), d[c(1, 1)]),
    "[<- text" = list(replace(d, 2, "2024-04-01T08:15:00"), ldt("2024-03-30T23:30:00", "2024-04-01T08:15:00")),
    "[[<- text" = list({ x <- d; x[[1]] <- "2024-04-01 08:15"; x }, ldt("2024-04-01T08:15:00", "2024-03-31T01:00:00.5")),
    "[<- text, another zone" = list(replace(ny, 1, "2024-12-24T18:00:00"),
                                    toml_local_datetime(as.POSIXct("2024-12-24 18:00:00", tz = "America/New_York")))
  ))
  expect_identical(d == d[1], c(TRUE, FALSE))
  expect_error(d[1] <- "2024-13-01T00:00:00", "`value` element 1 .* is not a local date-time")
  expect_error(-d, "unary '-' is not defined")
})

test_that("floats stay floats through arithmetic, Math, min/max/range and the vector functions", {
  f <- toml_float(c(a = 1.5, b = 3))
  check_cases(list(
    "times" = list(f * 2, float(c(a = 3, b = 6))),
    "plus an integer" = list(1L + f, float(c(a = 2.5, b = 4))),
    "divided" = list(f / 4, float(c(a = 0.375, b = 0.75))),
    "negated" = list(-f, float(c(a = -1.5, b = -3))),
    "integer division" = list(f %/% 1, float(c(a = 1, b = 3))),
    "the shorter operand" = list(toml_float(2) * c(1, 2, 3), float(c(2, 4, 6))),
    "the longer plain" = list(c(1, 2) + toml_float(1), float(c(2, 3))),
    "AsIs" = list(I(toml_float(2)) * 2, structure(4, class = c("AsIs", "toml_float", "numeric"))),
    "compared" = list(f > 2, c(a = FALSE, b = TRUE)),
    "round" = list(round(f), float(c(a = 2, b = 3))),
    "round to digits" = list(round(toml_float(2.345), 1), float(2.3)),
    "sqrt" = list(sqrt(toml_float(c(4, 9))), float(c(2, 3))),
    "cumsum" = list(cumsum(f), float(c(a = 1.5, b = 4.5))),
    "min" = list(min(f), float(1.5)),
    "range" = list(range(f, toml_float(-1)), float(c(-1, 3))),
    "min with a plain double" = list(min(f, 3), 1.5),
    "sum" = list(sum(f), 4.5),
    "mean" = list(mean(f), 2.25),
    "sort" = list(sort(f, decreasing = TRUE), float(c(b = 3, a = 1.5))),
    "rev" = list(rev(f), float(c(b = 3, a = 1.5))),
    "[[" = list(f[["b"]], float(3)),
    "head, tail" = list(c(head(f, 1), tail(f, 1)), f),
    "[<- an integer" = list(replace(f, 2, 7L), float(c(a = 1.5, b = 7))),
    "[<- NA" = list(replace(f, 1, NA), float(c(a = NA, b = 3))),
    "[[<-" = list({ x <- f; x[["a"]] <- 0; x }, float(c(a = 0, b = 3))),
    "as.list" = list(as.list(f), list(a = float(1.5), b = float(3))),
    "lapply" = list(lapply(f, class), list(a = c("toml_float", "numeric"), b = c("toml_float", "numeric")))
  ))
  expect_error(f[1] <- "2", "`value` must be a numeric vector")
})

test_that("local times keep their mark, and [<- brings values to the form TOML writes", {
  t <- toml_local_time(c("08:00:00", "07:32:00.5"))
  check_cases(list(
    "sort" = list(sort(t), local_time(c("07:32:00.500", "08:00:00"))),
    "rev" = list(rev(t), local_time(c("07:32:00.500", "08:00:00"))),
    "unique" = list(unique(c(t, t)), t),
    "rep" = list(rep(t[1], 2), local_time(c("08:00:00", "08:00:00"))),
    "[[" = list(t[[2]], local_time("07:32:00.500")),
    "head" = list(head(t, 1), local_time("08:00:00")),
    "min, max" = list(c(min(t), max(t)), local_time(c("07:32:00.500", "08:00:00"))),
    "range" = list(range(t, local_time("23:59:59")), local_time(c("07:32:00.500", "23:59:59"))),
    "compared" = list(t < "07:45:00", c(FALSE, TRUE)),
    "[<- text" = list(replace(t, 1, "09:15"), local_time(c("09:15:00", "07:32:00.500"))),
    "[<- seconds" = list(replace(t, 2, 60), local_time(c("08:00:00", "00:01:00"))),
    "[<- NA" = list(replace(t, 2, NA), local_time(c("08:00:00", NA))),
    "[[<- a difftime" = list({ x <- t; x[[1]] <- as.difftime(90, units = "mins"); x },
                             local_time(c("01:30:00", "07:32:00.500"))),
    "as.list" = list(as.list(t), list(local_time("08:00:00"), local_time("07:32:00.500"))),
    # the difftime a document gives under times = "difftime" computes
    "difftime arithmetic" = list(toml_local_time(parse_toml("t = 07:32:00", times = "difftime")$t + 60),
                                 local_time("07:33:00"))
  ))
  expect_error(t[1] <- "24:00:00", "`value` element 1 .* is not a time of day")
})

test_that("big integers sort and range by value, exactly, and [<- takes integers only", {
  big <- function(...) structure(c(...), class = c("toml_bigint", "character"))
  b <- toml_bigint(c("10", "9", NA, "-9007199254740993", "9223372036854775807", "-10",
                     "9223372036854775806", "-9007199254740992"))
  asc <- big("-9007199254740993", "-9007199254740992", "-10", "9", "10",
             "9223372036854775806", "9223372036854775807")
  check_cases(list(
    "sort" = list(sort(b), asc),
    "sort decreasing, NA last" = list(sort(b, decreasing = TRUE, na.last = TRUE), big(rev(unclass(asc)), NA)),
    "order" = list(order(b), c(4L, 8L, 6L, 2L, 1L, 7L, 5L, 3L)),
    "min" = list(min(b, na.rm = TRUE), big("-9007199254740993")),
    "max with NA" = list(max(b), big(NA_character_)),
    "range" = list(range(b[-3]), big("-9007199254740993", "9223372036854775807")),
    "rev" = list(rev(b[1:2]), big("9", "10")),
    "unique" = list(unique(b[c(1, 1, 2)]), big("10", "9")),
    "[[" = list(b[[5]], big("9223372036854775807")),
    "[<- a number" = list(replace(b[1:2], 2, 2^60), big("10", "1152921504606846976")),
    "[<- text" = list(replace(b[1:2], 1, "+007"), big("7", "9")),
    "[<- NA" = list(replace(b[1:2], 1, NA), big(NA, "9")),
    "[[<-" = list({ x <- b[1:2]; x[[2]] <- "-0"; x }, big("10", "0")),
    "as.list" = list(as.list(b[1:2]), list(big("10"), big("9")))
  ))
  expect_error(b[1] <- "1.5", "`value` element 1 .* is not an integer from")
  expect_error(sum(b), "invalid 'type'")
})

test_that("literal and multi-line strings keep their class through the vector functions", {
  for (make in list(toml_literal, toml_multiline)) {
    x <- make(c("b", "a"))
    mark <- function(...) make(c(...))
    check_cases(list(
      "[" = list(x[2], mark("a")),
      "[[" = list(x[[1]], mark("b")),
      "c" = list(c(x, mark("c")), mark("b", "a", "c")),
      "c with plain text" = list(c(x, "c"), c("b", "a", "c")),
      "rep" = list(rep(x[1], 2), mark("b", "b")),
      "unique" = list(unique(c(x, x)), x),
      "sort" = list(sort(x), mark("a", "b")),
      "rev" = list(rev(x), mark("a", "b")),
      "head" = list(head(x, 1), mark("b")),
      "min, range" = list(c(min(x), range(x)), mark("a", "a", "b")),
      "[<-" = list(replace(x, 1, "z"), mark("z", "a")),
      "as.list" = list(as.list(x), list(mark("b"), mark("a"))),
      "paste" = list(paste0(x, "!"), c("b!", "a!"))
    ))
  }
  x <- toml_literal("a")
  expect_error(x[1] <- "a'''b", "`value` element 1 .* cannot be a literal string")
})

test_that("an edited local date-time is written back as a local date-time", {
  for (zone in c("UTC", "Europe/Paris")) {
    v <- with_tz(zone, parse_toml("at = 1979-05-27T07:32:00\n", local_tz = zone))
    v$at <- v$at + 60
    expect_identical(unclass(with_tz("Asia/Tokyo", format_toml(v))), "at = 1979-05-27T07:33:00\n",
                     info = zone)
  }
  # and each marker edited in one document keeps its TOML type
  v <- parse_toml(paste("at = 1979-05-27T07:32:00", "ratio = 0.5", "opens = 08:00:00",
                        "ids = [9007199254740993, 10]", sep = "\n"), floats = "mark")
  v$slots <- seq(v$at, by = "hour", length.out = 2)
  v$ratio <- v$ratio * c(2, 4)
  v$opens[1] <- "09:30"
  v$ids <- sort(c(v$ids, toml_bigint("9")))
  expect_identical(unclass(format_toml(v)), paste0(
    "at = 1979-05-27T07:32:00\nratio = [1.0, 2.0]\nopens = 09:30:00\n",
    "ids = [9, 10, 9007199254740993]\nslots = [1979-05-27T07:32:00, 1979-05-27T08:32:00]\n"))
})
