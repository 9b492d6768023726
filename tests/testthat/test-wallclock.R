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
