# Dates and times: the exact shape of each of the four kinds, field ranges,
# the calendar, offsets, fractions, and the TOML 1.1 optional seconds.

dt_text <- function(toml, version = 11L) {
  parse_value(paste0("d = ", toml), version = version, dates_as_text = 1L)$d
}

test_that("each kind decodes to its fields, shown in canonical text", {
  cases <- list(
    list("1979-05-27T07:32:00Z", "1979-05-27T07:32:00Z"),
    list("1979-05-27t07:32:00z", "1979-05-27T07:32:00Z"),
    list("1979-05-27 00:32:00.999999-07:00", "1979-05-27T00:32:00.999999-07:00"),
    list("1979-05-27T07:32:00.5+05:30", "1979-05-27T07:32:00.500+05:30"),
    list("1979-05-27T07:32:00+23:59", "1979-05-27T07:32:00+23:59"),
    list("1979-05-27T07:32:00-00:00", "1979-05-27T07:32:00Z"),
    list("1979-05-27T07:32:00+00:00", "1979-05-27T07:32:00Z"),
    list("1979-05-27T07:32:00", "1979-05-27T07:32:00"),
    list("1979-05-27 07:32:00", "1979-05-27T07:32:00"),
    list("1979-05-27T07:32:00.123456789123", "1979-05-27T07:32:00.123456789"),
    list("1979-05-27T07:32:00.0000001", "1979-05-27T07:32:00.000000100"),
    list("1979-05-27", "1979-05-27"),
    list("2000-02-29", "2000-02-29"), list("2400-02-29", "2400-02-29"),
    list("0000-02-29", "0000-02-29"), list("9999-12-31", "9999-12-31"),
    list("2023-01-31", "2023-01-31"), list("2023-04-30", "2023-04-30"),
    list("07:32:00", "07:32:00"), list("07:32:00.5", "07:32:00.500"),
    list("00:00:00.000999", "00:00:00.000999"), list("23:59:60", "23:59:60"),
    list("1979-05-27T23:59:60Z", "1979-05-27T23:59:60Z")
  )
  for (case in cases) {
    expect_identical(dt_text(case[[1]]), case[[2]], label = case[[1]])
  }
})

test_that("offsets and times reach R with the right sign and value", {
  v <- parse_value("a = 1979-05-27T07:32:00-08:00\nb = 1979-05-27T07:32:00.25+05:30")
  expect_identical(v$a, as.POSIXct("1979-05-27 15:32:00", tz = "UTC"))
  expect_identical(unclass(v$b),
                   structure(as.numeric(as.POSIXct("1979-05-27 02:02:00", tz = "UTC")) + 0.25,
                             tzone = "UTC"))
  expect_identical(parse_value("t = 07:32:01.5", time_mode = 1L)$t,
                   structure(27121.5, class = "difftime", units = "secs"))
  expect_identical(parse_value("d = 1970-01-02")$d, as.Date("1970-01-02"))
})

test_that("times without seconds are TOML 1.1 only", {
  cases <- list(
    list("07:32", "07:32:00"),
    list("1979-05-27T07:32", "1979-05-27T07:32:00"),
    list("1979-05-27 07:32", "1979-05-27T07:32:00"),
    list("1979-05-27T07:32Z", "1979-05-27T07:32:00Z"),
    list("1979-05-27T07:32-05:00", "1979-05-27T07:32:00-05:00")
  )
  for (case in cases) {
    expect_identical(dt_text(case[[1]], 11L), case[[2]], label = case[[1]])
    expect_identical(check_doc(paste0("d = ", case[[1]]), version = 10),
                     fault_list("invalid_datetime", 1, 5, 4), label = case[[1]])
  }
  expect_identical(dt_text("07:32:00", 10L), "07:32:00")
  expect_identical(dt_text("1979-05-27T07:32:00.5Z", 10L), "1979-05-27T07:32:00.500Z")
})

test_that("impossible dates and times and malformed shapes are refused", {
  for (v in c("1900-02-29", "2100-02-29", "2023-02-29", "2023-04-31",
              "2023-06-31", "2023-13-01", "2023-00-10", "2023-01-00",
              "2023-01-32", "24:00:00", "12:60:00", "12:00:61", "99:99:99",
              "07:32:00.", "07:32:00.Z", "07:32:00Z", "07:32:00+01:00",
              "07:3x", "07:32:0", "07:32:001",
              "1979-05-27T", "1979-05-27T7:32:00", "1979-05-27T07:32:00:00",
              "1979-05-27 07:32:00:00", "1979-05-27T07:32:00ZZ",
              "1979-05-27T07:32:00.Z", "1979-05-27T07:32:00+0700",
              "1979-05-27T07:32:00+07", "1979-05-27T07:32:00+7:00",
              "1979-05-27T07:32:00+07:0", "1979-05-27T07:32:00+24:00",
              "1979-05-27T07:32:00+05:60", "1979-05-27T07:32:00-",
              "1979-05-27T07:32:00Z+01:00", "1979-05-27T24:00:00Z",
              "1979-02-30T07:32:00", "1979-05-27TT07:32:00",
              "1979-05-27T07:32:00.5.5")) {
    expect_identical(check_doc(paste0("d = ", v)),
                     fault_list("invalid_datetime", 1, 5, 4), label = v)
  }
  # The fault points at the token's first character, wherever it stands.
  expect_identical(check_doc("d = [\n 2023-02-29 ]"),
                   fault_list("invalid_datetime", 2, 2, 7))
})

test_that("runs that only look like dates fail before decoding", {
  for (v in c("1979-05-27X07:32:00", "1979-05-27_07:32:00", "1979-05-27x")) {
    expect_identical(check_doc(paste0("d = ", v)),
                     fault_list("invalid_value", 1, 5, 4), label = v)
  }
  # Short forms are read as numbers and fail there.
  expect_identical(check_doc("d = 1979-5-27"), fault_list("invalid_integer", 1, 5, 4))
  expect_identical(check_doc("d = 7:32:00"), fault_list("invalid_integer", 1, 5, 4))
  expect_identical(check_doc("d = 07:3"), fault_list("invalid_integer", 1, 5, 4))
})

test_that("fractions keep nine digits however many are written", {
  expect_identical(dt_text(paste0("07:32:00.", strrep("1", 100))), "07:32:00.111111111")
  expect_identical(dt_text(paste0("1979-05-27T07:32:00.", strrep("9", 100), "-01:00")),
                   "1979-05-27T07:32:00.999999999-01:00")
})
