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
  if (!is.list(x)) return(localize_leaf(x))
  # The marked vectors are found and rewritten natively, all of them
  # converted in one call here: walking or rebuilding a large result in R
  # costs more than the parse itself.
  vectors <- .Call(korvel_local_times, x)
  if (length(vectors)) {
    seconds <- local_seconds(unlist(vectors, use.names = FALSE))
    .Call(korvel_set_local_times, vectors, seconds)
  }
  x
}

localize_leaf <- function(x) {
  if (inherits(x, "POSIXct") && identical(attr(x, "tzone"), "<local>")) {
    localize_vector(x)
  } else x
}

localize_vector <- function(x) {
  local <- local_seconds(as.double(unclass(x)))
  attributes(local) <- attributes(x)
  attr(local, "tzone") <- ""
  local
}

# Wall-clock seconds read as UTC -> the same wall-clock time in the
# session's time zone.
local_seconds <- function(secs) {
  secs <- as.double(secs)
  attributes(secs) <- NULL
  whole <- floor(secs)
  lt <- as.POSIXlt(.POSIXct(whole, tz = "UTC"))
  attr(lt, "tzone") <- ""
  lt$isdst <- rep(-1L, length(secs))
  as.double(as.POSIXct(lt)) + (secs - whole)
}
