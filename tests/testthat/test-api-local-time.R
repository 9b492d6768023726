# Local date-times come back in the session's time zone with the wall-clock
# time the document wrote.

with_tz <- function(tz, code) {
  old <- Sys.getenv("TZ", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("TZ") else Sys.setenv(TZ = old))
  Sys.setenv(TZ = tz)
  code
}

wall <- function(x) format(x, "%Y-%m-%d %H:%M:%OS3")

test_that("local date-times keep their wall-clock time in the session's zone", {
  doc <- c("t = 2024-11-02T23:15:07.250",
           "v = [2024-01-15T08:00:00, 2024-07-15T08:00:00]",
           "one = [2024-07-15T08:00:00]",
           "u = 2024-07-15T08:00:00Z",
           "[[a]]", "x = { when = 1999-12-31T23:59:59 }")
  for (tz in c("America/New_York", "Asia/Kolkata", "UTC")) {
    got <- with_tz(tz, parse_toml(doc))
    local <- list(got$t, got$v, got$one, got$a[[1]]$x$when)
    for (x in local) expect_identical(attr(x, "tzone"), "")
    expect_identical(class(got$one), c("AsIs", "POSIXct", "POSIXt"))
    with_tz(tz, {
      expect_identical(wall(got$t), "2024-11-02 23:15:07.250")
      expect_identical(wall(got$v), c("2024-01-15 08:00:00.000", "2024-07-15 08:00:00.000"))
      expect_identical(wall(got$a[[1]]$x$when), "1999-12-31 23:59:59.000")
      expect_identical(as.double(got$t), as.double(as.POSIXct("2024-11-02 23:15:07.25", tz = tz)))
    })
    expect_identical(got$u, .POSIXct(1721030400, tz = "UTC"))
  }
})

test_that("fractions survive and skipped wall-clock times move forward", {
  got <- with_tz("America/New_York",
                 parse_toml("f = 2024-01-01T00:00:00.123456\ng = 2021-03-14T02:30:00"))
  expect_equal(as.double(got$f) - 1704085200, 0.123456, tolerance = 1e-6)
  expect_identical(as.double(got$g), 1615707000) # 03:30 EDT
})

test_that("nothing is changed when the document has no local date-time", {
  got <- with_tz("Asia/Tokyo", parse_toml("u = 2024-07-15T08:00:00Z\nd = 2024-07-15"))
  expect_identical(got, list(u = .POSIXct(1721030400, tz = "UTC"), d = as.Date("2024-07-15")))
  expect_identical(parse_toml("t = 2024-11-02T23:15:07", dates = "text"),
                   list(t = "2024-11-02T23:15:07"))
  expect_identical(with_tz("Asia/Tokyo", wall(parse_toml("t = 2024-11-02T23:15:07", select = "t"))),
                   "2024-11-02 23:15:07.000")
})
