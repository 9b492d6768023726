# Integers and floats: spelling rules, the 64-bit range, the width class
# that picks the R type, and float values down to their bits.

num <- function(toml, version = 11L) {
  parse_value(paste0("x = ", toml), version = version)$x
}

bits <- function(x) paste(writeBin(x, raw(), endian = "big"), collapse = "")

test_that("integers decode in every base and pick their R type by width", {
  cases <- list(
    list("0", 0L), list("+0", 0L), list("-0", 0L), list("7", 7L), list("+7", 7L),
    list("1_000", 1000L), list("-1_2_3", -123L),
    list("0b1_0", 2L), list("0o7_7", 63L), list("0xdead_BEEF", 3735928559),
    list("0x00ff", 255L), list("0o0", 0L), list("0b0000_0001", 1L),
    list("2147483647", 2147483647L), list("-2147483647", -2147483647L),
    list("2147483648", 2147483648), list("-2147483648", -2147483648),
    list("9007199254740992", 9007199254740992),
    list("-9007199254740992", -9007199254740992),
    list("9007199254740993", structure("9007199254740993", class = c("toml_bigint", "character"))),
    list("-9007199254740993", structure("-9007199254740993", class = c("toml_bigint", "character"))),
    list("9223372036854775807",
         structure("9223372036854775807", class = c("toml_bigint", "character"))),
    list("-9223372036854775808",
         structure("-9223372036854775808", class = c("toml_bigint", "character"))),
    list("0x7FFFFFFFFFFFFFFF",
         structure("9223372036854775807", class = c("toml_bigint", "character"))),
    list(paste0("0b", strrep("1", 63)),
         structure("9223372036854775807", class = c("toml_bigint", "character"))),
    list("0o777777777777777777777",
         structure("9223372036854775807", class = c("toml_bigint", "character"))),
    list("0x0000000000000000000000001", 1L)
  )
  for (case in cases) {
    expect_identical(num(case[[1]]), case[[2]], label = case[[1]])
  }
})

test_that("integers outside the signed 64-bit range are refused", {
  for (v in c("9223372036854775808", "-9223372036854775809",
              "18446744073709551615", "18446744073709551616",
              "99999999999999999999", "123456789012345678901234567890",
              "0x8000000000000000", "0xFFFFFFFFFFFFFFFF", "0x10000000000000000",
              "0o1000000000000000000000", "0o2000000000000000000000",
              paste0("0b1", strrep("0", 63)), paste0("0b", strrep("1", 64)))) {
    expect_identical(check_doc(paste0("x = ", v)),
                     fault_list("integer_range", 1, 5, 4), label = v)
  }
})

test_that("the check passes integers up to the edge of the range", {
  # Short decimals are judged without conversion, longer ones converted.
  for (v in c("999999999999999999", "-999_999_999_999_999_999",
              "1_000_000_000_000_000_000", "9223372036854775807",
              "-9223372036854775808", "+0", "-0", "0x7FFFFFFFFFFFFFFF")) {
    expect_null(check_doc(paste0("x = ", v)), label = v)
  }
})

test_that("integers spelled outside the grammar are invalid", {
  for (v in c("0x_1", "0x1_", "0x1__2", "1__0", "1_", "0X1F", "0B1", "0O7",
              "+0x1", "-0b1", "-0o7", "0x", "0b", "0o", "0b2", "0o8", "0xG",
              "00", "01", "-01", "+01", "0_0", "0_1", "1a", "1-2", "1+2",
              "12:3", "0x1.5", "0b1e1")) {
    expect_identical(check_doc(paste0("x = ", v)),
                     fault_list("invalid_integer", 1, 5, 4), label = v)
  }
  # The fault points at the token's first character, wherever it stands.
  expect_identical(check_doc("x = [\n  1, 0x_1]"),
                   fault_list("invalid_integer", 2, 6, 11))
})

test_that("floats decode to the nearest double", {
  cases <- list(
    list("1.5", 1.5), list("+1.5", 1.5), list("-1.5", -1.5), list("0.5", 0.5),
    list("1e5", 1e5), list("1E5", 1e5), list("1e+05", 1e5), list("1e-0_5", 1e-5),
    list("1.05", 1.05), list("1e06", 1e6), list("6.626e-3_4", 6.626e-34),
    list("1_000.000_1", 1000.0001), list("0e0", 0), list("0.0", 0),
    list("3.141_592_653_589_793", 3.141592653589793),
    list("1.7976931348623157e308", .Machine$double.xmax),
    list("4.9406564584124654e-324", 4.9406564584124654e-324),
    list("1e-999", 0), list("inf", Inf), list("+inf", Inf), list("-inf", -Inf)
  )
  for (case in cases) {
    expect_identical(num(case[[1]]), case[[2]], label = case[[1]])
  }
  expect_identical(bits(num("0.1")), "3fb999999999999a")
  expect_identical(bits(num("-0.0")), "8000000000000000")
  expect_identical(bits(num("-1e-999")), "8000000000000000")
  expect_identical(bits(num("+0.0")), "0000000000000000")
})

test_that("every nan is the same quiet NaN, sign bit clear", {
  for (v in c("nan", "+nan", "-nan")) {
    expect_identical(bits(num(v)), "7ff8000000000000", label = v)
  }
  expect_identical(bits(num("[-nan, nan]")), strrep("7ff8000000000000", 2))
})

test_that("a float that overflows passes the check and fails the build", {
  for (v in c("1e999", "-1e999", "1.7976931348623159e308", "1e309")) {
    doc <- paste0("x = ", v)
    expect_null(check_doc(doc), label = v)
    expect_identical(parse_raw(doc)$fault$status, "float_overflow", label = v)
  }
})

test_that("floats spelled outside the grammar are invalid", {
  for (v in c("00.5", "01e2", "-01.5", "+00.0", "1.", "1.e5", "1e", "1e+", "1e-",
              "1.5.2", "1e5.0", "1e5e5", "1_.5", "1._5", "1.5_", "1e_5", "1e5_",
              "1_e5", "1.5e+_1", "0.1__2", "1.0E", "1.a", "1ee5", "-1.")) {
    expect_identical(check_doc(paste0("x = ", v)),
                     fault_list("invalid_float", 1, 5, 4), label = v)
  }
})

test_that("plain floats read in one pass as the part-by-part reading does", {
  # An underscore after the first digit sends a token down the part-by-part
  # path; without it, tokens of up to 19 digits are read in one pass.
  set.seed(15)
  x <- c(2^runif(6000, -1074, 1023) * sample(c(-1, 1), 6000, TRUE),
         runif(2000), round(runif(2000, 0, 1e6), 3))
  fmt <- sample(c("%.16e", "%.17g", "%.12f", "%.3e", "%.18e", "%.1f", "%.15E"), length(x), TRUE)
  text <- sprintf(fmt, x)
  text <- text[grepl("^-?[0-9][0-9]", text) & !grepl("^-?0[0-9]", text)]
  split <- sub("^(-?[0-9])", "\\1_", text)
  doc <- function(v) paste0("v = [", paste(v, collapse = ", "), "]")
  plain <- parse_value(doc(text))$v
  expect_identical(plain, parse_value(doc(split))$v)
  expect_identical(bits(num("-0.0e5")), "8000000000000000")
  # Every invalid spelling still faults where the check does when parsed.
  for (v in c("00.5", "01e2", "-01.5", "1.", "1.e5", "1e", "1e+", "1.5.2", "1e5.0",
              "1ee5", "-1.", "1.0E", "0.1__2", "1_.5")) {
    expect_identical(parse_raw(paste0("x = ", v))$fault,
                     check_doc(paste0("x = ", v)), label = v)
  }
})

test_that("number-like runs that no number starts with are invalid values", {
  for (v in c(".5", "-.5", "+.5", "inf1", "nan_", "-", "+", "e5", "_1",
              "Infinity", "NaN", "+-1", "--1", "++1")) {
    expect_identical(check_doc(paste0("x = ", v)),
                     fault_list("invalid_value", 1, 5, 4), label = v)
  }
})

test_that("long spellings are read whole", {
  expect_identical(num(paste0("0x", strrep("0", 100), "ff")), 255L)
  expect_identical(num(paste0("0b", strrep("0_", 100), "1")), 1L)
  expect_identical(num(paste0("1.5", strrep("0", 200))), 1.5)
  expect_identical(num(paste0("-1", strrep("_0", 20), ".", strrep("0", 80), "e-2_0")), -1)
  expect_identical(num(paste0("1e", strrep("0", 100), "1")), 10)
  expect_identical(check_doc(paste0("x = 1", strrep("0", 100))),
                   fault_list("integer_range", 1, 5, 4))
  expect_identical(check_doc(paste0("x = 1.", strrep("0", 100), "_")),
                   fault_list("invalid_float", 1, 5, 4))
})
