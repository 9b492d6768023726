# Local date-times belong to no zone: read as their wall-clock time in UTC,
# they read and write back unchanged in every session zone, each by itself.

wall <- function(x) format(x, "%Y-%m-%d %H:%M:%OS3")
zones <- c("America/New_York", "Pacific/Apia", "Europe/London", "Asia/Kolkata",
           "Australia/Lord_Howe", "UTC")

test_that("local date-times are their wall-clock time in UTC, whatever the session's zone", {
  doc <- c("t = 2024-11-02T23:15:07.250",
           "v = [2024-01-15T08:00:00, 2024-07-15T08:00:00]",
           "one = [2024-07-15T08:00:00]",
           "u = 2024-07-15T08:00:00Z",
           "[[a]]", "x = { when = 1999-12-31T23:59:59 }")
  want <- parse_toml(doc)
  for (tz in zones) {
    got <- with_tz(tz, parse_toml(doc))
    expect_identical(got, want, info = tz)
    local <- list(got$t, got$v, got$one, got$a[[1]]$x$when)
    for (x in local) expect_identical(attr(x, "tzone"), "UTC")
    for (x in local) expect_s3_class(x, "toml_local_datetime")
    expect_identical(class(got$one), c("AsIs", "toml_local_datetime", "POSIXct", "POSIXt"))
    with_tz(tz, {
      expect_identical(wall(got$t), "2024-11-02 23:15:07.250")
      expect_identical(wall(got$v), c("2024-01-15 08:00:00.000", "2024-07-15 08:00:00.000"))
      expect_identical(wall(got$a[[1]]$x$when), "1999-12-31 23:59:59.000")
    })
    expect_identical(got$u, .POSIXct(1721030400, tz = "UTC"))
  }
  expect_identical(as.double(want$t), as.double(as.POSIXct("2024-11-02 23:15:07.25", tz = "UTC")))
  expect_identical(parse_toml("t = 2024-11-02T23:15:07", dates = "text"),
                   list(t = "2024-11-02T23:15:07"))
})

# Issue: in a session in New York the gap hour moved to 03:30, in Apia the
# skipped day to the day before, and an ambiguous autumn time depended on
# the other date-times of the document.
test_that("times in gaps and overlaps of the session's zone read and write back unchanged", {
  cases <- c("2024-03-10T02:30:00", "2011-12-30T12:00:00", "2024-11-03T01:30:00",
             "2024-03-31T01:30:00.250", "0000-01-01T00:00:00", "9999-12-31T23:59:59.999")
  for (tz in zones) {
    for (t in cases) {
      doc <- paste0("t = ", t, "\n")
      expect_identical(unclass(with_tz(tz, format_toml(parse_toml(doc)))), doc, info = paste(tz, t))
      expect_identical(unclass(with_tz(tz, format_toml(list(t = toml_local_datetime(t))))), doc,
                       info = paste(tz, t))
    }
    # The same time alone and among others that resolve differently.
    alone <- with_tz(tz, parse_toml("t = 2024-11-03T01:30:00"))$t
    among <- with_tz(tz, parse_toml(c("a = 2024-11-03T00:30:00", "t = 2024-11-03T01:30:00",
                                      "b = [2024-07-01T01:30:00, 2024-11-03T01:30:00]")))
    expect_identical(among$t, alone)
    expect_identical(among$b[2], alone)
  }
})

test_that("local_tz gives instants of a zone, by one rule, and warns in a gap", {
  ny <- "America/New_York"
  at <- function(text) as.double(as.POSIXct(text, tz = "UTC"))
  # Each value by itself: the earlier of two instants when the hour repeats,
  # moved forward by the gap when it is skipped.
  doc <- c("a = 2024-07-01T12:00:00.5", "b = 2024-11-03T01:30:00",
           "c = [2024-11-03T01:30:00, 2024-11-03T00:30:00]")
  for (session in zones) {
    got <- with_tz(session, parse_toml(doc, local_tz = ny))
    expect_identical(as.double(got$a), at("2024-07-01 16:00:00") + 0.5)
    expect_identical(as.double(got$b), at("2024-11-03 05:30:00")) # EDT, the earlier
    expect_identical(as.double(got$c), c(at("2024-11-03 05:30:00"), at("2024-11-03 04:30:00")))
    expect_identical(attr(got$a, "tzone"), ny)
    expect_s3_class(got$c, "toml_local_datetime")
  }
  expect_warning(gap <- parse_toml("g = 2024-03-10T02:30:00", local_tz = ny),
                 class = "korvel_time_gap_warning")
  expect_identical(as.double(gap$g), at("2024-03-10 07:30:00")) # 03:30 EDT
  expect_identical(unclass(format_toml(gap)), "g = 2024-03-10T03:30:00\n")
  expect_warning(apia <- with_tz("Pacific/Apia", parse_toml("t = 2011-12-30T12:00:00", local_tz = "")),
                 "gap of time zone")
  expect_identical(with_tz("Pacific/Apia", wall(apia$t)), "2011-12-31 12:00:00.000")
  # Outside gaps, the wall-clock time survives the zone and the writer.
  doc <- "t = 2024-11-03T01:30:00.123456\nu = [1600-02-29T23:59:59.500, 9000-06-30T12:00:00.250]\n"
  expect_identical(unclass(with_tz(ny, format_toml(parse_toml(doc, local_tz = "")))), doc)
  expect_identical(unclass(format_toml(parse_toml(doc, local_tz = "Asia/Kolkata"))), doc)
  expect_identical(parse_toml(doc, local_tz = "GMT"), parse_toml(doc))
  for (bad in list(NA_character_, c("UTC", ""), 1)) {
    expect_error(parse_toml(doc, local_tz = bad), "`local_tz` must be one time zone name")
  }
})

test_that("every wall-clock day from 0000 to 9999 reads and writes back unchanged in any zone", {
  skip_on_cran()
  skip_if_not(identical(Sys.getenv("KORVEL_FULL_TESTS"), "true"), "KORVEL_FULL_TESTS is not true")
  lt <- as.POSIXlt(.Date(seq(-719528, 2932896)), tz = "UTC")
  text <- sprintf("%04d-%02d-%02dT02:30:00", lt$year + 1900L, lt$mon + 1L, lt$mday)
  doc <- paste0("t = [", paste(text, collapse = ", "), "]\n")
  for (tz in c("America/New_York", "Pacific/Apia")) {
    read <- with_tz(tz, parse_toml(doc))
    expect_identical(unclass(with_tz(tz, format_toml(read, width = 0))), doc)
    expect_identical(with_tz(tz, as.double(toml_local_datetime(text))), as.double(read$t))
  }
})

test_that("under local_tz every local date-time of a result is converted once, and nothing else", {
  n <- 300
  days <- (seq_len(n) - 1) %% 28 + 1
  doc <- sprintf("[[r]]\nt = 2024-07-%02dT08:00:00\nu = 2024-07-15T08:00:00Z\nl = [2024-01-15T08:00:00]",
                 days)
  ny <- "America/New_York"
  for (simplify in c(TRUE, FALSE)) {
    got <- parse_toml(doc, simplify = simplify, local_tz = ny)
    t <- lapply(got$r, `[[`, "t")
    expect_true(all(vapply(t, function(x) identical(attr(x, "tzone"), ny), TRUE)))
    expect_identical(vapply(t, wall, ""), sprintf("2024-07-%02d 08:00:00.000", days))
    l <- lapply(got$r, function(x) if (simplify) x$l else x$l[[1]])
    expect_identical(unique(vapply(l, as.double, 0)),
                     as.double(as.POSIXct("2024-01-15 08:00:00", tz = ny)))
    u <- lapply(got$r, `[[`, "u")
    expect_true(all(vapply(u, identical, TRUE, .POSIXct(1721030400, tz = "UTC"))))
  }
  # A second parse of the same bytes starts from the document again.
  expect_identical(wall(parse_toml(doc, local_tz = "Asia/Kolkata")$r[[1]]$t), "2024-07-01 08:00:00.000")
})
