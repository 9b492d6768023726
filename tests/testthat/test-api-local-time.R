# Local date-times come back in the session's time zone with the wall-clock
# time the document wrote.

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
    expect_identical(class(got$one), c("AsIs", "toml_local_datetime", "POSIXct", "POSIXt"))
    for (x in local) expect_s3_class(x, "toml_local_datetime")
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

test_that("every local date-time of a result is converted once, and nothing else", {
  n <- 300
  doc <- c(sprintf("[[r]]\nt = 2024-07-%02dT08:00:00\nu = 2024-07-15T08:00:00Z\nl = [2024-01-15T08:00:00]",
                   (seq_len(n) - 1) %% 28 + 1))
  for (simplify in c(TRUE, FALSE)) {
    got <- with_tz("America/New_York", parse_toml(doc, simplify = simplify))
    t <- lapply(got$r, `[[`, "t")
    expect_true(all(vapply(t, function(x) identical(attr(x, "tzone"), ""), TRUE)))
    expect_identical(with_tz("America/New_York", vapply(t, wall, "")),
                     sprintf("2024-07-%02d 08:00:00.000", (seq_len(n) - 1) %% 28 + 1))
    l <- lapply(got$r, function(x) if (simplify) x$l else x$l[[1]])
    expect_identical(unique(vapply(l, as.double, 0)),
                     as.double(as.POSIXct("2024-01-15 08:00:00", tz = "America/New_York")))
    u <- lapply(got$r, `[[`, "u")
    expect_true(all(vapply(u, identical, TRUE, .POSIXct(1721030400, tz = "UTC"))))
  }
  # A second parse of the same bytes starts from the document again.
  again <- with_tz("Asia/Kolkata", parse_toml(doc))
  expect_identical(with_tz("Asia/Kolkata", wall(again$r[[1]]$t)), "2024-07-01 08:00:00.000")
})
