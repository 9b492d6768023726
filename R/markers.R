# Marker classes: values whose TOML type an R value cannot show by itself.
#
# The reader puts them on what it builds ("toml_local_datetime",
# "toml_local_time", "toml_bigint", and "toml_float" when asked), and users
# put them on values they make, so that format_toml() writes each as the
# TOML type it stands for. A marker is one class in front of the value's
# own: everything R does with the value otherwise (compare, compute,
# format) is what it did before. Subsetting and c() keep a marker (c() when
# every argument carries it); the methods for that are here.

# `value`, made from `x`, with x's attributes except its class and those of
# its old type, and the class `marker` behind "AsIs" when x had it (an array
# of one element stays an array).
with_marker <- function(x, value, marker) {
  at <- attributes(x)
  at[c("class", "levels", "tzone", "units")] <- NULL
  attributes(value) <- c(at, list(class = c(if (inherits(x, "AsIs")) "AsIs", marker)))
  value
}

without_marker <- function(x, marker) {
  cls <- setdiff(oldClass(x), marker)
  oldClass(x) <- if (length(cls)) cls
  x
}

# What `[` and c() give for a marked value: the value of the next method,
# marked again.
subset_marked <- function(value, x) {
  oldClass(value) <- oldClass(x)
  value
}

combine_marked <- function(value, args, marker) {
  if (all(vapply(args, inherits, NA, marker))) {
    oldClass(value) <- c(marker, setdiff(oldClass(value), marker))
  }
  value
}

# The position and text of the first element of `x` where `bad` is TRUE,
# for messages.
first_bad <- function(x, bad) {
  i <- which(bad)[1]
  paste0("element ", i, " (\"", x[[i]], "\")")
}

# ---------------------------------------------------------------------------
# Floats
# ---------------------------------------------------------------------------

#' Floats that stay floats
#'
#' `format_toml()` writes a double with a whole value, such as `30`, as the
#' TOML integer `30`, which is what R's `list(port = 8080)` means. A double
#' of class `"toml_float"` is always written as a float: `toml_float(30)`
#' gives `30.0`, `toml_float(1e21)` gives `1e+21`, and every other value the
#' same as a plain double (`2.5`, `inf`, `nan`). `parse_toml(floats = "mark")`
#' returns the floats of a document with this class, so that a file read and
#' written back keeps them floats.
#'
#' The class sits in front of the plain double: arithmetic keeps it, and the
#' values compute, compare and convert as before. `[` keeps it, and so does
#' [c()] when every argument has it.
#'
#' @param x A numeric vector. Names and other attributes are kept, and the
#'   class `"AsIs"`, so that `toml_float(I(30))` is still the array `[30.0]`.
#' @param i Indices.
#' @param ... For `format()` and `print()`, passed on to the method for
#'   doubles; for `c()`, the values to combine.
#' @return `toml_float()`: a double vector of class `"toml_float"`.
#' @seealso [format_toml()], [parse_toml()].
#' @examples
#' format_toml(list(timeout = toml_float(30), ratio = toml_float(0.5)))
#'
#' x <- parse_toml("timeout = 30.0\nretries = 3", floats = "mark")
#' x$timeout
#' x$timeout <- x$timeout * 2
#' format_toml(x)
#' @export
toml_float <- function(x) {
  if (!is.numeric(x)) arg_error("`x` must be a numeric vector.")
  with_marker(x, as.double(x), "toml_float")
}

#' @rdname toml_float
#' @export
format.toml_float <- function(x, ...) format(without_marker(x, "toml_float"), ...)

#' @rdname toml_float
#' @export
print.toml_float <- function(x, ...) {
  cat("<toml_float>\n")
  print(without_marker(x, "toml_float"), ...)
  invisible(x)
}

#' @rdname toml_float
#' @export
`[.toml_float` <- function(x, i, ...) subset_marked(NextMethod(), x)

#' @rdname toml_float
#' @export
c.toml_float <- function(...) combine_marked(NextMethod(), list(...), "toml_float")

#' @export
as.data.frame.toml_float <- as.data.frame.vector

# ---------------------------------------------------------------------------
# Local times
# ---------------------------------------------------------------------------

#' Local times of day
#'
#' A TOML local time (`07:32:00`) is read as the text `"07:32:00"` with the
#' class `"toml_local_time"` in front, and `format_toml()` writes such text
#' back as a local time, not as a string. The class changes nothing else:
#' the value is still a character vector that compares and prints as the
#' time it holds. `[` keeps the class, and so does [c()] when every argument
#' has it. (With `parse_toml(times = "difftime")` local times are read as
#' `difftime` values in seconds instead, which are written as local times
#' too.)
#'
#' @param x Text `"HH:MM"` or `"HH:MM:SS"`, with an optional fraction of a
#'   second (`"07:32:00.5"`); or a `difftime`, or a number of seconds since
#'   midnight, from 0 to below 86400. Text is brought to the form TOML writes
#'   (seconds always, the fraction in 3, 6 or 9 digits); seconds are rounded
#'   to the microsecond. `NA` stays `NA`. Names and other attributes are
#'   kept, and the class `"AsIs"`.
#' @param i Indices.
#' @param ... For `format()` and `print()`, passed on to the method for
#'   character vectors; for `c()`, the values to combine.
#' @return `toml_local_time()`: a character vector of class
#'   `"toml_local_time"`.
#' @seealso [format_toml()], [parse_toml()].
#' @examples
#' toml_local_time(c("07:32", "23:59:59.25"))
#' toml_local_time(as.difftime(90, units = "mins"))
#' format_toml(list(opens = toml_local_time("08:30")))
#'
#' t <- parse_toml("at = 07:32:00")$at
#' t == "07:32:00"
#' @export
toml_local_time <- function(x) {
  if (is.character(x)) {
    text <- canonical_time(x)
  } else if (is.numeric(x) || inherits(x, "difftime")) {
    secs <- if (inherits(x, "difftime")) as.double(x, units = "secs") else as.double(x)
    text <- seconds_time(secs)
  } else {
    arg_error("`x` must be text such as \"07:32:00\", a difftime or a number of seconds.")
  }
  with_marker(x, text, "toml_local_time")
}

time_pattern <- "^([0-9]{2}):([0-9]{2})(:([0-9]{2})(\\.([0-9]+))?)?$"

canonical_time <- function(x) {
  out <- rep(NA_character_, length(x))
  ok <- !is.na(x) & grepl(time_pattern, x)
  field <- function(k) sub(time_pattern, paste0("\\", k), x[ok])
  h <- as.integer(field(1))
  m <- as.integer(field(2))
  s <- suppressWarnings(as.integer(field(4)))
  s[is.na(s)] <- 0L
  ok[ok] <- h <= 23 & m <= 59 & s <= 60
  if (any(!ok & !is.na(x))) {
    arg_error("`x` ", first_bad(x, !ok & !is.na(x)),
              " is not a time of day such as \"07:32:00\".")
  }
  out[ok] <- paste0(sprintf("%02d:%02d:%02d", h, m, s), fraction_digits(field(6)))
  out
}

# Fraction digits as TOML's canonical form writes them: up to nine digits,
# without trailing zeros, padded to 3, 6 or 9.
fraction_digits <- function(digits) {
  digits <- sub("0+$", "", substr(digits, 1, 9))
  n <- nchar(digits)
  width <- ifelse(n <= 3, 3L, ifelse(n <= 6, 6L, 9L))
  pad <- strrep("0", width - n)
  ifelse(n == 0, "", paste0(".", digits, pad))
}

# Microseconds as the fraction of a canonical time: nothing, 3 or 6 digits.
fraction_text <- function(micro) {
  ifelse(micro == 0, "",
         ifelse(micro %% 1000 == 0, sprintf(".%03d", as.integer(micro %/% 1000)),
                sprintf(".%06d", as.integer(micro))))
}

seconds_time <- function(secs) {
  out <- rep(NA_character_, length(secs))
  ok <- !is.na(secs)
  whole <- floor(secs[ok])
  micro <- floor((secs[ok] - whole) * 1e6 + 0.5)
  whole[micro >= 1e6] <- whole[micro >= 1e6] + 1
  micro[micro >= 1e6] <- 0
  good <- is.finite(whole) & secs[ok] >= 0 & whole < 86400
  if (!all(good)) {
    arg_error("`x` ", first_bad(secs[ok], !good),
              " is not a time of day: seconds from 0 to below 86400.")
  }
  out[ok] <- paste0(sprintf("%02d:%02d:%02d", as.integer(whole %/% 3600),
                            as.integer(whole %% 3600 %/% 60), as.integer(whole %% 60)),
                    fraction_text(micro))
  out
}

#' @rdname toml_local_time
#' @export
format.toml_local_time <- function(x, ...) {
  format(without_marker(x, "toml_local_time"), ...)
}

#' @rdname toml_local_time
#' @export
print.toml_local_time <- function(x, ...) {
  if (!length(x)) {
    cat("toml_local_time(0)\n")
  } else {
    print(without_marker(x, "toml_local_time"), quote = FALSE, ...)
  }
  invisible(x)
}

#' @rdname toml_local_time
#' @export
`[.toml_local_time` <- function(x, i, ...) subset_marked(NextMethod(), x)

#' @rdname toml_local_time
#' @export
c.toml_local_time <- function(...) {
  combine_marked(NextMethod(), list(...), "toml_local_time")
}

#' @export
as.data.frame.toml_local_time <- as.data.frame.vector

# ---------------------------------------------------------------------------
# Local date-times
# ---------------------------------------------------------------------------

#' Local date-times
#'
#' A TOML local date-time (`1979-05-27T07:32:00`) names a wall-clock time
#' without a time zone. The reader returns it as a `POSIXct` in the
#' session's time zone that shows that wall-clock time, with the class
#' `"toml_local_datetime"` in front; `format_toml()` writes such a value
#' back as a local date-time: its wall-clock time in its own time zone (the
#' session's, unless its `"tzone"` attribute names another), to the
#' microsecond. A plain `POSIXct` is written as an instant in UTC instead
#' (`1979-05-27T07:32:00Z`).
#'
#' The value is still a `POSIXct`: it compares, computes and formats as
#' before, and prints without a time zone, since it has none. `[` keeps the
#' class, and so does [c()] when every argument has it; arithmetic returns a
#' plain `POSIXct`, so mark a computed value again with
#' `toml_local_datetime()` to write it as a local date-time.
#'
#' @param x A `POSIXct` (or `POSIXlt`) date-time, marked as it is; or text
#'   such as `"1979-05-27T07:32:00"` (a `T`, `t` or space between date and
#'   time; the seconds and a fraction optional; no offset), read as that
#'   wall-clock time in the session's time zone, as the reader does. `NA`
#'   stays `NA`. Names and other attributes are kept, and the class
#'   `"AsIs"`.
#' @param ... For `format()` and `print()`, passed on to the methods for
#'   `POSIXct`; for `c()`, the values to combine.
#' @return `toml_local_datetime()`: a `POSIXct` vector of class
#'   `c("toml_local_datetime", "POSIXct", "POSIXt")`.
#' @seealso [format_toml()], [parse_toml()].
#' @examples
#' x <- toml_local_datetime("2024-11-02T23:15:07.250")
#' x
#' format_toml(list(last_restart = x))
#'
#' # A plain POSIXct is an instant, written in UTC
#' now <- as.POSIXct("2024-11-02 23:15:07", tz = "Europe/Paris")
#' format_toml(list(instant = now, local = toml_local_datetime(now)))
#' @export
toml_local_datetime <- function(x) {
  if (inherits(x, "POSIXlt")) x <- as.POSIXct(x)
  if (inherits(x, "POSIXct")) {
    if (!inherits(x, "toml_local_datetime")) {
      cls <- oldClass(x)
      oldClass(x) <- c(if ("AsIs" %in% cls) "AsIs", "toml_local_datetime",
                       setdiff(cls, "AsIs"))
    }
    return(x)
  }
  if (!is.character(x)) {
    arg_error("`x` must be a POSIXct date-time or text such as \"1979-05-27T07:32:00\".")
  }
  value <- with_marker(x, local_seconds(wallclock_seconds(x)),
                       c("toml_local_datetime", "POSIXct", "POSIXt"))
  attr(value, "tzone") <- ""
  value
}

datetime_pattern <- paste0("^([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt ]",
                           "([0-9]{2}):([0-9]{2})(:([0-9]{2})(\\.([0-9]+))?)?$")

# Wall-clock text -> its seconds since 1970 read as UTC, to the microsecond,
# summed as the reader sums them, so that the same text gives the same
# double either way.
wallclock_seconds <- function(x) {
  out <- rep(NA_real_, length(x))
  hit <- !is.na(x) & grepl(datetime_pattern, x)
  field <- function(k) {
    suppressWarnings(as.numeric(sub(datetime_pattern, paste0("\\", k), x[hit])))
  }
  y <- field(1); mo <- field(2); d <- field(3); h <- field(4); mi <- field(5)
  s <- field(7)
  s[is.na(s)] <- 0
  ok <- hit
  ok[hit] <- mo >= 1 & mo <= 12 & d >= 1 & d <= days_in_month(y, mo) &
    h <= 23 & mi <= 59 & s <= 60
  if (any(!ok & !is.na(x))) {
    arg_error("`x` ", first_bad(x, !ok & !is.na(x)),
              " is not a local date-time such as \"1979-05-27T07:32:00\".")
  }
  fraction <- sub(datetime_pattern, "\\9", x[hit])
  micro <- as.numeric(substr(paste0(fraction, "000000"), 1, 6))
  out[hit] <- micro / 1e6 + (civil_days(y, mo, d) * 86400 + h * 3600 + mi * 60 + s)
  out
}

days_in_month <- function(y, m) {
  leap <- (y %% 4 == 0 & y %% 100 != 0) | y %% 400 == 0
  c(31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)[m] + (m == 2 & leap)
}

# Days from 1970-01-01 in the proleptic Gregorian calendar, the year
# shifted to start in March so that the leap day ends it.
civil_days <- function(y, m, d) {
  y <- y - (m <= 2)
  era <- y %/% 400
  yoe <- y - era * 400
  doy <- (153 * ifelse(m > 2, m - 3, m + 9) + 2) %/% 5 + d - 1
  doe <- yoe * 365 + yoe %/% 4 - yoe %/% 100 + doy
  era * 146097 + doe - 719468
}

#' @rdname toml_local_datetime
#' @export
format.toml_local_datetime <- function(x, ...) {
  format(without_marker(x, "toml_local_datetime"), ...)
}

#' @rdname toml_local_datetime
#' @export
print.toml_local_datetime <- function(x, ...) {
  if (!length(x)) {
    cat("toml_local_datetime of length 0\n")
  } else {
    print(format(without_marker(x, "toml_local_datetime"), usetz = FALSE), ...)
  }
  invisible(x)
}

#' @rdname toml_local_datetime
#' @export
c.toml_local_datetime <- function(...) {
  combine_marked(NextMethod(), list(...), "toml_local_datetime")
}

# ---------------------------------------------------------------------------
# String forms and inline tables
# ---------------------------------------------------------------------------

#' Literal and multi-line strings
#'
#' By default `format_toml()` writes a string as a basic string between
#' double quotes, with escapes (`"C:\\data"`), and a string holding a line
#' feed, where a table holds it directly, as a multi-line basic string.
#' These classes choose the form of one value:
#'
#' - `toml_literal()`: a literal string between single quotes, written as it
#'   is (`'C:\data'`); a text with a line feed or a single quote as a
#'   multi-line literal string (`'''`, a line feed, the text, `'''`). Only
#'   text without control characters (other than tab and line feed) and
#'   without three single quotes in a row can be written so; other text is
#'   refused here.
#' - `toml_multiline()`: a multi-line basic string (`"""`, a line feed, the
#'   text, `"""`), line feeds written as they are, everywhere, even in
#'   arrays and for text without a line feed.
#'
#' @param x A character vector. Names and other attributes are kept, and the
#'   class `"AsIs"`.
#' @return `x` with the class `"toml_literal"` or `"toml_multiline"`.
#' @seealso [format_toml()] and its `literal` option, which writes every
#'   string that can be as a literal string.
#' @examples
#' cat(format_toml(list(path = toml_literal("C:\\data"),
#'                      regex = toml_literal("\\d+ 'items'"),
#'                      notes = toml_multiline("first line\nsecond line"))))
#' @export
toml_literal <- function(x) {
  if (!is.character(x)) arg_error("`x` must be a character vector.")
  bad <- !is.na(x) & (grepl("[\001-\010\013-\037\177]", x, useBytes = TRUE) |
                        grepl("'''", x, fixed = TRUE))
  if (any(bad)) {
    arg_error("`x` ", first_bad(x, bad), " cannot be a literal string: it holds a ",
              "control character or three single quotes in a row.")
  }
  with_marker(x, as.vector(x), "toml_literal")
}

#' @rdname toml_literal
#' @export
toml_multiline <- function(x) {
  if (!is.character(x)) arg_error("`x` must be a character vector.")
  with_marker(x, as.vector(x), "toml_multiline")
}

#' Inline tables
#'
#' `format_toml()` writes a named list as a section (`[name]`) unless it is
#' small (see its `inline_max`), an unnamed list of named lists and a data
#' frame as an array of tables (`[[name]]`, one per element or row). The
#' class `"toml_inline"` writes such a value inline after its key instead,
#' whatever its size: `{ a = 1, b = 2 }`, or an array of inline tables
#' `[{ a = 1 }, { a = 2 }]`, one per element or row of a data frame.
#'
#' @param x A list, named or not, or a data frame. Its attributes and
#'   classes are kept.
#' @return `x` with the class `"toml_inline"` in front.
#' @seealso [format_toml()].
#' @examples
#' format_toml(list(
#'   point = toml_inline(list(x = 1, y = 2, z = 3, label = "origin")),
#'   steps = toml_inline(data.frame(n = 1:2, name = c("a", "b")))
#' ))
#' @export
toml_inline <- function(x) {
  if (!is.list(x)) arg_error("`x` must be a list or a data frame.")
  if (!inherits(x, "toml_inline")) oldClass(x) <- c("toml_inline", oldClass(x))
  x
}
