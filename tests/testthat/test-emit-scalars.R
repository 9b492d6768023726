# Scalars, strings and keys as the emitter writes them.

test_that("numbers and booleans", {
  skip_under_valgrind("R reads its own number literals in long double, which valgrind computes as double")
  cases <- list(
    list(2, "2"), list(2.5, "2.5"), list(0, "0"), list(-0, "-0.0"),
    list(1e300, "1e+300"), list(1e-300, "1e-300"), list(0.3, "0.3"),
    list(1 / 3, "0.3333333333333333"), list(2^63, "9223372036854776000.0"),
    list(-2^63, "-9223372036854775808"), list(1.2345678901234568e20, "123456789012345680000.0"),
    list(1e21, "1e+21"), list(1e20, "100000000000000000000.0"), list(1e18, "1000000000000000000"),
    list(3.25, "3.25"), list(-1234.5678, "-1234.5678"), list(0.001, "0.001"),
    list(1e-6, "0.000001"), list(1e-7, "1e-7"), list(2.5e-8, "2.5e-8"),
    list(5e-324, "5e-324"), list(1.5e300, "1.5e+300"), list(.Machine$double.xmax, "1.7976931348623157e+308"),
    list(NaN, "nan"), list(Inf, "inf"), list(-Inf, "-inf"), list(-NaN, "nan"),
    list(.Machine$integer.max, "2147483647"), list(-5L, "-5"), list(TRUE, "true"), list(FALSE, "false")
  )
  for (case in cases) expect_identical(emit_value(case[[1]]), case[[2]], info = case[[2]])
})

test_that("toml_float keeps whole numbers floats", {
  f <- function(x) structure(x, class = c("toml_float", "numeric"))
  cases <- list(list(30, "30.0"), list(1e21, "1e+21"), list(0, "0.0"), list(-0, "-0.0"),
                list(3000000000, "3000000000.0"), list(2.5, "2.5"), list(Inf, "inf"))
  for (case in cases) expect_identical(emit_value(f(case[[1]])), case[[2]], info = case[[2]])
  expect_identical(emit_value(f(c(1, 2.5))), "[1.0, 2.5]")
})

test_that("big integers held as text are checked and written canonically", {
  b <- function(x) structure(x, class = c("toml_bigint", "character"))
  ok <- c("9223372036854775807" = "9223372036854775807",
          "-9223372036854775808" = "-9223372036854775808",
          "00012" = "12", "-0" = "0", "-000123" = "-123", "0" = "0",
          "12345678901234567" = "12345678901234567", "0000000000000000000000001" = "1")
  for (i in seq_along(ok)) expect_identical(emit_value(b(names(ok)[i])), ok[[i]])
  bad <- c("9223372036854775808", "-9223372036854775809", "+5", "1_000", " 1", "", "-",
           "12a45678", "123456789012345678a", "99999999999999999999")
  for (s in bad) {
    expect_identical(emit_failure(list(v = b(s))),
                     c(status = "invalid", detail = "a toml_bigint outside the 64-bit signed range",
                       path = "v"), info = s)
  }
  # the class on a double vector is ignored
  expect_identical(emit_value(structure(2.5, class = c("toml_bigint", "character"))), "2.5")
})

test_that("date-times, dates and times of day", {
  ct <- function(x) .POSIXct(x, tz = "UTC")
  cases <- list(
    list(ct(0), "1970-01-01T00:00:00Z"), list(ct(1.5), "1970-01-01T00:00:01.500Z"),
    list(ct(0.1234567), "1970-01-01T00:00:00.123457Z"), list(ct(59.9999996), "1970-01-01T00:00:59.999999Z"),
    list(ct(-1), "1969-12-31T23:59:59Z"), list(ct(253402300799), "9999-12-31T23:59:59Z"),
    list(.POSIXct(0, tz = "America/New_York"), "1970-01-01T00:00:00Z"),
    list(structure(5L, class = c("POSIXct", "POSIXt")), "1970-01-01T00:00:05Z"),
    list(.Date(0), "1970-01-01"), list(.Date(-719528), "0000-01-01"),
    list(.Date(2932896), "9999-12-31"), list(.Date(0.9), "1970-01-01"),
    list(as.difftime(3661, units = "secs"), "01:01:01"),
    list(as.difftime(0.25, units = "secs"), "00:00:00.250"),
    list(as.difftime(0.000001, units = "secs"), "00:00:00.000001"),
    list(as.difftime(86399.9999996, units = "secs"), "23:59:59.999999"),
    list(structure("1979-05-27T07:32:00", class = "kvl_wallclock"), "1979-05-27T07:32:00"),
    list(structure("2000-02-29T00:00:00.500", class = "kvl_wallclock"), "2000-02-29T00:00:00.500"),
    list(structure("07:32:00", class = c("toml_local_time", "character")), "07:32:00"),
    list(structure("23:59:60.123456", class = c("toml_local_time", "character")), "23:59:60.123456")
  )
  for (case in cases) expect_identical(emit_value(case[[1]]), case[[2]], info = case[[2]])

  refused <- list(
    list(ct(Inf), "a date, date-time or time that is not finite"),
    list(.Date(Inf), "a date, date-time or time that is not finite"),
    list(as.difftime(Inf, units = "secs"), "a date, date-time or time that is not finite"),
    list(ct(-62167219201), "a date-time outside the years 0000 to 9999"),
    list(ct(253402300800), "a date-time outside the years 0000 to 9999"),
    list(.Date(2932897), "a date outside the years 0000 to 9999"),
    list(.Date(-719529), "a date outside the years 0000 to 9999"),
    list(as.difftime(86400, units = "secs"),
         "a difftime is a local time only from 0 to under 86400 seconds; write as.numeric(x) for a duration"),
    list(as.difftime(-0.001, units = "secs"),
         "a difftime is a local time only from 0 to under 86400 seconds; write as.numeric(x) for a duration"),
    list(as.difftime(5, units = "mins"),
         "a difftime is a local time only in units \"secs\"; convert it with units(x) <- \"secs\", or write as.numeric(x)")
  )
  for (case in refused) {
    expect_identical(emit_failure(list(v = case[[1]])),
                     c(status = "invalid", detail = case[[2]], path = "v"), info = case[[2]])
  }
  wall_bad <- c("1979-05-27 07:32:00", "1979-05-27t07:32:00", "1979-05-27T07:32",
                "1979-05-27T07:32:00Z", "1979-05-27", "1979-05-27T07:32:00.5",
                "1979-02-29T00:00:00", "1979-05-27T07:32:00.000", "1979-05-27T07:32:00.500000",
                "1979-05-27T24:00:00", "x")
  for (s in wall_bad) {
    expect_identical(emit_failure(list(v = structure(s, class = "kvl_wallclock")))[["detail"]],
                     "a date-time that is not finite or outside the years 0000 to 9999", info = s)
  }
  for (s in c("7:32:00", "07:32", "07:32:00Z", "07:32:00.5", "24:00:00", "1979-05-27T07:32:00", "")) {
    expect_identical(emit_failure(list(v = structure(s, class = c("toml_local_time", "character"))))[["status"]],
                     "invalid", info = s)
  }
})

test_that("every day of the years 0000 to 9999 is written as R formats it", {
  skip_unless_full()
  skip_under_valgrind()
  days <- seq(-719528, 2932896, by = 1)
  text <- emit_value(.Date(days))
  got <- strsplit(substr(text, 2, nchar(text) - 1), ", ", fixed = TRUE)[[1]]
  expect_identical(got, sprintf("%04d-%s", as.integer(format(.Date(days), "%Y")),
                                format(.Date(days), "%m-%d")))
})

test_that("factors write their levels", {
  f <- factor(c("b", "a"), levels = c("a", "b"))
  expect_identical(emit_value(f), '["b", "a"]')
  bad <- structure(3L, levels = c("a", "b"), class = "factor")
  expect_identical(emit_failure(list(v = bad))[["detail"]], "a factor with a code outside its levels")
  expect_identical(emit_failure(list(v = structure(0L, levels = "a", class = "factor")))[["detail"]],
                   "a factor with a code outside its levels")
  # a level that is NA makes the element missing
  na_level <- structure(c(1L, 2L), levels = c("a", NA), class = "factor")
  expect_identical(emit_value(na_level, drop_na = TRUE), '["a"]')
})

test_that("strings choose among the four forms", {
  cases <- list(
    list("abc", FALSE, TRUE, '"abc"'), list("abc", TRUE, TRUE, "'abc'"),
    list("it's", TRUE, TRUE, '"it\'s"'), list("a\tb", TRUE, TRUE, "'a\tb'"),
    list("a\tb", FALSE, TRUE, '"a\\tb"'), list("", TRUE, TRUE, "''"), list("", FALSE, TRUE, '""'),
    list("a\nb", FALSE, TRUE, '"""\na\nb"""'), list("a\nb", TRUE, TRUE, '"""\na\nb"""'),
    list("a\nb", FALSE, FALSE, '"a\\nb"'),
    list('say "hi"', FALSE, TRUE, '"say \\"hi\\""'),
    list('say "hi"\n', FALSE, TRUE, '"""\nsay "hi"\n"""'),
    list('x\n"hi"', FALSE, TRUE, '"""\nx\n"hi\\""""'),
    list('\n""', FALSE, TRUE, '"""\n\n\\"\\""""'),
    list("a\r\nb", FALSE, TRUE, '"""\na\\r\nb"""'),
    list("\\ \b \f \x1b \x7f \x1f \x01", FALSE, TRUE, '"\\\\ \\b \\f \\u001B \\u007F \\u001F \\u0001"'),
    list("caf\u00e9 \u65e5", FALSE, TRUE, '"caf\u00e9 \u65e5"')
  )
  for (case in cases) {
    got <- emit_value(case[[1]], prefer_literal = case[[2]])
    if (!case[[3]]) got <- emit_value(list(case[[1]]), prefer_literal = case[[2]])
    want <- if (case[[3]]) case[[4]] else paste0("[", case[[4]], "]")
    expect_identical(got, want, info = case[[4]])
  }
})

test_that("toml_literal and toml_multiline force their forms", {
  lit <- function(x) structure(x, class = c("toml_literal", "character"))
  ml <- function(x) structure(x, class = c("toml_multiline", "character"))
  expect_identical(emit_value(lit("D:\\data")), "'D:\\data'")
  expect_identical(emit_value(lit(c("a\nb", "x"))), "['''\na\nb''', 'x']")
  expect_identical(emit_value(lit("it's''")), "'''\nit's'''''")
  expect_identical(emit_value(lit("")), "''")
  for (s in c("a'''b", "a\rb", "\x01")) {
    expect_identical(emit_failure(list(v = lit(s)))[["detail"]],
                     "toml_literal(): no literal string holds this text exactly (a control character, or a run of three single quotes)")
  }
  expect_identical(emit_value(ml("plain")), '"""\nplain"""')
  # a closing quote is escaped once: say "hi\" and then the delimiter
  expect_identical(emit_value(ml('say "hi"')), '"""\nsay "hi\\""""')
  expect_identical(emit_value(ml('""')), '"""\n\\"\\""""')
  expect_identical(emit_value(list(ml("a\tb"))), '["""\na\\tb"""]')
})

test_that("keys are bare only when every byte may stand bare", {
  cases <- c("abc_1-2" = "abc_1-2", "a b" = '"a b"', "a.b" = '"a.b"', "caf\u00e9" = '"caf\u00e9"',
             'q"t' = '"q\\"t"', "1" = "1", "-" = "-")
  for (i in seq_along(cases)) {
    x <- structure(list(1L), names = names(cases)[i])
    expect_identical(emit_text(x), paste0(cases[[i]], " = 1\n"))
  }
  expect_identical(emit_text(structure(list(1L), names = "")), '"" = 1\n')
  hdr <- structure(list(list(a = 1L)), names = "x.y")
  expect_identical(emit_text(hdr), '["x.y"]\na = 1\n')
})

test_that("strings in other encodings are written as UTF-8 or refused", {
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  expect_identical(emit_value(latin1), '"caf\u00e9"')
  key <- structure(list(1L), names = latin1)
  expect_identical(emit_text(key), '"caf\u00e9" = 1\n')
  bytes <- "caf\xe9"
  Encoding(bytes) <- "bytes"
  invalid <- c(status = "invalid", detail = "a string is not valid UTF-8", path = "v")
  expect_identical(emit_failure(list(v = bytes)), invalid)
  utf8_bytes <- enc2utf8("caf\u00e9")
  Encoding(utf8_bytes) <- "bytes"
  expect_identical(emit_value(utf8_bytes), '"caf\u00e9"')
  for (s in c("\xc0", "\xed\xa0\x80", "ab\xe6\x97")) {
    x <- s
    Encoding(x) <- "UTF-8"
    expect_identical(emit_failure(list(v = x)), invalid)
    expect_identical(emit_failure(structure(list(1L), names = x))[["detail"]],
                     "a string is not valid UTF-8")
  }
})

test_that("every ASCII byte is escaped alike wherever it sits in a long string", {
  short <- c("\b" = "\\b", "\t" = "\\t", "\n" = "\\n", "\f" = "\\f", "\r" = "\\r",
             "\"" = "\\\"", "\\" = "\\\\")
  escaped <- function(ch) {
    code <- utf8ToInt(ch)
    if (!is.na(short[ch])) return(short[[ch]])
    if (code < 0x20 || code == 0x7F) return(sprintf("\\u%04X", code))
    ch
  }
  for (code in 1:127) {
    ch <- intToUtf8(code)
    for (at in c(0, 1, 7, 8, 9, 15)) {
      text <- paste0(strrep("a", at), ch, "\u00e9", strrep("b", 20 - at))
      want <- paste0("\"", strrep("a", at), escaped(ch), "\u00e9", strrep("b", 20 - at), "\"")
      expect_identical(emit_value(I(text)), paste0("[", want, "]"), info = sprintf("byte %d at %d", code, at))
    }
  }
})
