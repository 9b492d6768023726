# Fractions of a second far from 1970, where a double's spacing passes a
# microsecond: written with the fewest digits that read back as the same
# double, never rounded up into the next second.

write_read <- function(doc) unclass(format_toml(parse_toml(doc), width = 0))

# Issue: 368 of the 1000 millisecond values of the year 3000 changed their
# millisecond digit (.001 came back as .000999).
test_that("every millisecond of the year 3000 writes back as written", {
  ms <- sprintf("%03d", 1:999)
  for (kind in c("Z", "")) {
    doc <- paste0("t = [", paste0("3000-01-01T00:00:00.", ms, kind, collapse = ", "), "]\n")
    expect_identical(write_read(doc), doc)
  }
  expect_identical(write_read("t = 3000-01-01T00:00:00.001Z\n"), "t = 3000-01-01T00:00:00.001Z\n")
  expect_identical(write_read("t = 9999-12-31T23:59:59.999\n"), "t = 9999-12-31T23:59:59.999\n")
  expect_identical(unclass(format_toml(list(t = toml_local_datetime("3000-01-01T00:00:00.001")))),
                   "t = 3000-01-01T00:00:00.001\n")
  expect_identical(unclass(format_toml(list(t = as.POSIXct("3000-01-01 00:00:00", tz = "UTC") + 0.001))),
                   "t = 3000-01-01T00:00:00.001Z\n")
})

# Issue: a common "end of time" read as the year 10000 and could not be
# written.
test_that("a fraction never reads into the next second", {
  for (t in c("9999-12-31T23:59:59.999999Z", "9999-12-31T23:59:59.999999999",
              "0000-01-01T00:00:00.999999Z", "5000-06-30T23:59:59.9999995")) {
    v <- parse_toml(paste("t =", t))$t
    expect_identical(as.POSIXlt(v)$year + 1900L, as.integer(substr(t, 1, 4)), label = t)
    text <- unclass(format_toml(list(t = v)))
    expect_true(startsWith(text, paste("t =", substr(t, 1, 20))), label = text)
    expect_identical(parse_toml(text)$t, v, label = t)
  }
  expect_identical(toml_local_datetime("9999-12-31T23:59:59.999999"),
                   parse_toml("t = 9999-12-31T23:59:59.999999")$t)
})

test_that("where a double cannot tell microseconds apart, a value reads back as the same double", {
  set.seed(20)
  micro <- sprintf("%06d", sample.int(999999, 400))
  for (date in c("1600-02-29T23:59:59", "9000-06-30T12:00:00", "0000-01-01T00:00:00")) {
    for (kind in c("Z", "")) {
      doc <- paste0("t = [", paste0(date, ".", micro, kind, collapse = ", "), "]")
      first <- parse_toml(doc)
      again <- parse_toml(format_toml(first))
      expect_identical(again, first, label = date)
      expect_identical(parse_toml(format_toml(again)), first, label = date)
    }
  }
  # Instants made in R, not read: any double of those years writes back.
  base <- as.double(as.POSIXct(c("1600-02-29 23:59:59", "9000-06-30 12:00:00"), tz = "UTC"))
  x <- .POSIXct(rep(base, each = 500) + runif(1000), tz = "UTC")
  expect_identical(parse_toml(format_toml(list(x = x)))$x, x)
  local <- toml_local_datetime(x)
  expect_identical(parse_toml(format_toml(list(x = local)))$x, local)
})

test_that("values finer than a microsecond take the nearest one within their second", {
  ct <- function(x) .POSIXct(x, tz = "UTC")
  cases <- list(list(ct(0.1234567), "1970-01-01T00:00:00.123457Z"),
                list(ct(59.9999996), "1970-01-01T00:00:59.999999Z"),
                list(ct(-0.0000004), "1969-12-31T23:59:59.999999Z"),
                list(ct(1704103200 + 0.3), "2024-01-01T10:00:00.300Z"),
                list(toml_local_datetime(ct(86399.9999999)), "1970-01-01T23:59:59.999999"))
  for (case in cases) {
    expect_identical(unclass(format_toml(list(t = case[[1]]))), paste0("t = ", case[[2]], "\n"))
  }
})
