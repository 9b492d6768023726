# The two routines that swap "toml_local_datetime" vectors for wall-clock
# text on the way to the writer.

ldt <- function(x, tz = "", asis = FALSE) {
  structure(x, tzone = tz, class = c(if (asis) "AsIs", "toml_local_datetime", "POSIXct", "POSIXt"))
}

test_that("marked vectors are found in order, with their zones, wherever they are", {
  a <- ldt(c(1, 2), "Asia/Tokyo")
  b <- ldt(3, asis = TRUE)
  c <- structure(4L, class = c("toml_local_datetime", "POSIXct", "POSIXt")) # no zone: the session's
  x <- list(p = list(a, .POSIXct(0, tz = "UTC"), list(q = b)),
            d = data.frame(n = 1), r = structure(list(c), class = "foo"))
  x$d$t <- ldt(5)
  found <- .Call(korvel:::korvel_find_local_datetimes, x)
  expect_identical(found, list(vectors = list(a, b, x$d$t, c), zones = c("Asia/Tokyo", "", "", "")))
  expect_identical(.Call(korvel:::korvel_find_local_datetimes, list(a = 1, b = list(.POSIXct(0)))),
                   list(vectors = list(), zones = character()))
  expect_identical(.Call(korvel:::korvel_find_local_datetimes, a)$zones, "Asia/Tokyo")
})

test_that("the copy holds the texts in their place and leaves the rest as it was", {
  x <- list(p = list(ldt(c(1, 2)), 7, list(q = ldt(3, asis = TRUE))), s = list(u = "untouched"))
  x$d <- data.frame(n = 1:2)
  x$d$t <- ldt(c(4, 5))
  keep <- unserialize(serialize(x, NULL))
  texts <- c("t1", "t2", "t3", NA, "t5")
  got <- .Call(korvel:::korvel_put_wallclock, x, texts)
  wall <- function(v, asis = FALSE) structure(v, class = c(if (asis) "AsIs", "kvl_wallclock"))
  want <- keep
  want$p[[1]] <- wall(c("t1", "t2"))
  want$p[[3]]$q <- wall("t3", asis = TRUE)
  want$d$t <- wall(c(NA, "t5"))
  expect_identical(got, want)
  expect_identical(x, keep)
  expect_identical(.Call(korvel:::korvel_put_wallclock, list(a = 1), character()), list(a = 1))
  for (bad in list(texts[-1], c(texts, "t6"), 1:5)) {
    expect_error(.Call(korvel:::korvel_put_wallclock, x, bad), "internal error")
  }
})

test_that("local date-times in UTC or GMT are written by the library itself, byte for byte as through their text", {
  # "Etc/UTC" shows the same wall clock but takes the way through R's text
  secs <- c(0, 296638320.25, -1e9 + 0.001, 1.5e9 + 1e-6, 1.7e9 + 0.1234567,
            -62167219200, 253402300799.999)
  emit <- function(v) .Call(korvel:::korvel_emit, v, 2L, 0L, 80L, FALSE, FALSE, 1023L)
  for (tz in c("UTC", "GMT")) {
    for (v in list(ldt(secs, tz), ldt(secs[2], tz, asis = TRUE), ldt(as.integer(secs[1:3]), tz))) {
      doc <- list(t = v, inner = list(d = data.frame(k = 1:length(v))))
      doc$inner$d$t <- v
      expect_identical(emit(doc)$status, "ok")
      via_text <- doc
      via_text$t <- ldt(unclass(v), "Etc/UTC", asis = inherits(v, "AsIs"))
      via_text$inner$d$t <- via_text$t
      expect_identical(format_toml(doc), format_toml(via_text))
    }
    # missing values and refusals as through the text
    dropped <- function(zone) {
      expect_warning(out <- format_toml(list(t = ldt(c(1, NA, 2), zone)), na = "drop"),
                     class = "korvel_emit_warning")
      out
    }
    expect_identical(dropped(tz), dropped("Etc/UTC"))
    for (bad in c(Inf, NaN, -62167219201, 253402300800)) {
      got <- tryCatch(format_toml(list(t = ldt(bad, tz))), korvel_emit_error = identity)
      want <- tryCatch(format_toml(list(t = ldt(bad, "Etc/UTC"))), korvel_emit_error = identity)
      expect_identical(conditionMessage(got), conditionMessage(want))
    }
  }
  # any other zone, or none, is left to R
  for (tz in c("", "Asia/Tokyo", "Etc/UTC")) expect_identical(emit(list(t = ldt(1, tz)))$status, "unsupported_type")
  expect_identical(emit(list(t = structure(1, tzone = "UTC", class = "toml_local_datetime")))$status,
                   "unsupported_type")
})
