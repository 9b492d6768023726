# Local date-times in the session's time zone.
#
# The library cannot know the session's time zone, so it returns a local
# date-time with its wall-clock fields as if in UTC and marks it with the
# time zone "<local>". Here each such vector, wherever it sits in the result,
# is rebuilt from those fields in the session's time zone, so that format()
# shows the time written in the document. The whole seconds go through R's
# calendar conversion; the fraction is carried over unchanged. A wall-clock
# time that the session's zone skips (a daylight-saving gap) is moved
# forward, as the C library's mktime does.

localize_times <- function(x) {
  if (is.list(x)) {
    # Only date-time leaves reach R code; rapply() keeps every other value
    # and every list's attributes as they are.
    return(rapply(x, localize_leaf, classes = "POSIXct", how = "replace"))
  }
  localize_leaf(x)
}

localize_leaf <- function(x) {
  if (inherits(x, "POSIXct") && identical(attr(x, "tzone"), "<local>")) {
    localize_vector(x)
  } else x
}

localize_vector <- function(x) {
  secs <- as.double(unclass(x))
  attributes(secs) <- NULL
  whole <- floor(secs)
  lt <- as.POSIXlt(.POSIXct(whole, tz = "UTC"))
  attr(lt, "tzone") <- ""
  lt$isdst <- rep(-1L, length(secs))
  local <- as.double(as.POSIXct(lt)) + (secs - whole)
  attributes(local) <- attributes(x)
  attr(local, "tzone") <- ""
  local
}
