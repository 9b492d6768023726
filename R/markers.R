# Marker classes: values whose TOML type an R value cannot show by itself.
#
# The reader puts them on what it builds ("toml_local_datetime",
# "toml_local_time", "toml_bigint", and "toml_float" when asked), and users
# put them on values they make, so that format_toml() writes each as the
# TOML type it stands for. A marker is one class in front of the value's
# own: everything R does with the value otherwise (compare, compute,
# format) is what it did before. Text and doubles carry their base class
# behind the marker ("character", "numeric"), as date-times carry POSIXct:
# tools that dispatch on the class (jsonlite, yaml) find a method for the
# base when they know nothing of the marker. Subsetting and c() keep a marker (c() when
# every argument carries it); the methods for that are here, those for
# arithmetic, `[<-` and the other vector functions in marker-vectors.R.

# `value`, made from `x`, with x's attributes except its class and those of
# its old type, and the class `marker` behind "AsIs" when x had it (an array
# of one element stays an array).
with_marker <- function(x, value, marker) {
  at <- attributes(x)
  at[c("class", "levels", "tzone", "units")] <- NULL
  attributes(value) <- c(at, list(class = c(if (inherits(x, "AsIs")) "AsIs", marker_class(marker))))
  value
}

# The base class each marker of text or doubles keeps behind it; a local
# date-time has POSIXct and POSIXt already.
marker_base <- c(toml_float = "numeric", toml_local_time = "character",
                 toml_bigint = "character", toml_literal = "character",
                 toml_multiline = "character")

marker_class <- function(marker) {
  base <- marker_base[marker[1]]
  c(marker, if (!is.na(base) && !base %in% marker) unname(base))
}

# TRUE when `x` has the marker and no class besides its base.
only_marker <- function(x, marker) identical(setdiff(oldClass(x), marker_base[[marker]]), marker)

without_marker <- function(x, marker) {
  cls <- setdiff(oldClass(x), marker_class(marker))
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
    oldClass(value) <- c(marker_class(marker), setdiff(oldClass(value), marker_class(marker)))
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
#' The class sits in front of the plain double: the values compute, compare
#' and convert as before, and what yields floats keeps the class. That is
#' arithmetic (`x * 2`, `1:3 / x`, whichever operand is the longer; a
#' comparison gives plain logicals), the Math group (`round()`, `sqrt()`,
#' `cumsum()`, ...), `min()`, `max()` and `range()` (when every argument
#' has the class; `sum()`, `mean()` and the like give plain doubles), `[`,
#' `[[`, `as.list()`, `rep()`, `unique()`, and what stands on those
#' (`sort()`, `rev()`, `head()`); [c()] keeps it when every argument has it.
#' `[<-` and `[[<-` take numbers (or `NA`) and refuse anything else. Before
#' R 4.3, R cannot choose between this class's arithmetic and another
#' class's (a `difftime`, a date-time), so there korvel leaves arithmetic to
#' R: the result keeps the class only where the float is the longer operand
#' or as long as the other (`x * 2`, not `1:3 / x`), and a float with a
#' `difftime` or a date-time gives that class's result, as a bare number
#' would. Mark a result again with `toml_float()`.
#'
#' @param x A numeric vector. Names and other attributes are kept, and the
#'   class `"AsIs"`, so that `toml_float(I(30))` is still the array `[30.0]`.
#' @param i Indices.
#' @param ... For `format()` and `print()`, passed on to the method for
#'   doubles; for `c()`, the values to combine.
#' @return `toml_float()`: a double vector of class
#'   `c("toml_float", "numeric")`: tools that know nothing of the marker
#'   (jsonlite, yaml) see a number.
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
  required(x)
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

# rep() and unique() of a plain vector drop its class; without these,
# repeated floats would be written as integers.

#' @rdname toml_float
#' @export
rep.toml_float <- function(x, ...) subset_marked(NextMethod(), x)

#' @rdname toml_float
#' @param incomparables Passed on to the default method.
#' @export
unique.toml_float <- function(x, incomparables = FALSE, ...) subset_marked(NextMethod(), x)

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
#' time it holds. `[`, `[[`, `as.list()`, `rep()`, `unique()`, `min()`,
#' `max()` and `range()` keep the class (the canonical text sorts as the
#' times do), and so does what stands on them (`sort()`, `rev()`,
#' `head()`); [c()] keeps it when every argument has it. `[<-` and `[[<-`
#' take what `toml_local_time()` takes and bring it to the same form, and
#' refuse what is not a time of day. Text has no arithmetic: to compute
#' with times, read them with `parse_toml(times = "difftime")` as
#' `difftime` values in seconds, which are written as local times too (and
#' `toml_local_time()` marks a computed one again).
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
#'   `c("toml_local_time", "character")`: tools that know nothing of the
#'   marker (jsonlite, yaml) see the text.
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
  required(x)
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

# Seconds since midnight -> canonical time of day, by the library's rule
# for fractions: the fewest digits (none, 3 or 6) that read back as the same
# double, never rounded up into the next second.
seconds_time <- function(secs) {
  out <- rep(NA_character_, length(secs))
  ok <- !is.na(secs)
  good <- secs[ok] >= 0 & secs[ok] < 86400
  if (!all(good)) {
    arg_error("`x` ", first_bad(secs[ok], !good),
              " is not a time of day: seconds from 0 to below 86400.")
  }
  out[ok] <- substring(.Call(korvel_wallclock_text, secs[ok], NULL), 12L)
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

#' @rdname toml_local_time
#' @export
rep.toml_local_time <- function(x, ...) subset_marked(NextMethod(), x)

#' @rdname toml_local_time
#' @param incomparables Passed on to the default method.
#' @export
unique.toml_local_time <- function(x, incomparables = FALSE, ...) subset_marked(NextMethod(), x)

#' @export
as.data.frame.toml_local_time <- as.data.frame.vector

# ---------------------------------------------------------------------------
# Local date-times
# ---------------------------------------------------------------------------

#' Local date-times
#'
#' A TOML local date-time (`1979-05-27T07:32:00`) names a wall-clock time
#' without a time zone. The reader returns it as the `POSIXct` that shows
#' that wall-clock time in UTC, a zone without daylight saving where every
#' wall-clock time exists exactly once, with the class
#' `"toml_local_datetime"` in front; the value is the same in every session
#' (see the section "Local date-times" of [parse_toml()], and its option
#' `local_tz` for another zone). `format_toml()` writes such a value back as
#' a local date-time: its wall-clock time in its own time zone (its
#' `"tzone"` attribute; none or `""` is the session's), with the fewest
#' fraction digits (none, 3 or 6) that read back as the same value. A plain
#' `POSIXct` is written as an instant in UTC instead
#' (`1979-05-27T07:32:00Z`).
#'
#' The value is still a `POSIXct`: it compares, computes and formats as
#' before, and prints without a time zone, since it has none. It stays a
#' local date-time plus or minus seconds or a `difftime` (from R 4.3 on, as
#' below; the difference of two is a plain `difftime`), through `seq()` (by `"hour"`, `"day"`,
#' seconds, ...), `[`, `[[`, `rep()`, `unique()`, `sort()`, `rev()`,
#' `head()`, `min()`, `max()` and `range()`, and through [c()] when every
#' argument is one. `[<-` and `[[<-` take date-times, and read text as
#' `toml_local_datetime()` does, as a wall-clock time in the vector's own
#' zone. What R makes anew (`mean()`, `trunc()`, `round()`, `as.POSIXct()`
#' of a `POSIXlt`) is a plain date-time: mark it again with
#' `toml_local_datetime()`.
#'
#' The arithmetic needs R 4.3 or later. Before, R cannot choose between
#' this class's `+` and `-` and those of another class (a `difftime`, a
#' plain `POSIXct`, a [toml_float()]) and would compute such pairs on the
#' bare numbers, a wrong result; so there korvel leaves `+` and `-` to R,
#' and a local date-time plus or minus anything is a plain `POSIXct`,
#' written as an instant in UTC. Mark the result again with
#' `toml_local_datetime()`, which keeps its wall-clock time.
#'
#' @param x A `POSIXct` (or `POSIXlt`) date-time, marked as it is, so that
#'   its wall-clock time in its own zone is written; or text such as
#'   `"1979-05-27T07:32:00"` (a `T`, `t` or space between date and time; the
#'   seconds and a fraction optional; no offset), read as the reader reads
#'   it: that wall-clock time in UTC, whatever the session's zone. `NA`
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
#' # from R 4.3 on, x + 3600 is still a local date-time; before, mark it again
#' format_toml(list(last_restart = x, next_restart = toml_local_datetime(x + 3600)))
#' seq(x, by = "day", length.out = 3)
#'
#' # A plain POSIXct is an instant, written in UTC
#' now <- as.POSIXct("2024-11-02 23:15:07", tz = "Europe/Paris")
#' format_toml(list(instant = now, local = toml_local_datetime(now)))
#' @export
toml_local_datetime <- function(x) {
  required(x)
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
  secs <- .Call(korvel_wallclock_parse, enc2utf8(as.vector(x)))
  bad <- is.nan(secs)
  if (any(bad)) {
    arg_error("`x` ", first_bad(x, bad),
              " is not a local date-time such as \"1979-05-27T07:32:00\".")
  }
  value <- with_marker(x, secs, c("toml_local_datetime", "POSIXct", "POSIXt"))
  attr(value, "tzone") <- "UTC"
  value
}

# format() in R's default layout shows whole seconds unless the session asks
# for digits; a local date-time's text has the fraction it was read with, so
# its default layout keeps the fraction digits the writer would write (the
# fewest, none, 3 or 6, that read back as the value). jsonlite formats
# date-times with format = "", which is how a fraction reaches JSON. An
# explicit `format` or `digits` is R's, unchanged (data frames pass
# digits = NULL, which is none).

#' @rdname toml_local_datetime
#' @param format,tz,usetz As for the `POSIXct` method. With `format` at its
#'   default `""` and no `digits`, the text is R's default layout with the
#'   fraction of a second the value has (`"1979-05-27 07:32:00.250"`),
#'   which is what `print()`, data frames and `jsonlite::toJSON()` show;
#'   any other `format` is R's.
#' @export
format.toml_local_datetime <- function(x, format = "", tz = "", usetz = FALSE, ...) {
  plain <- without_marker(x, "toml_local_datetime")
  zone <- if (!missing(tz)) list(tz = tz)
  if (!identical(format, "") || !is.null(list(...)[["digits", exact = TRUE]])) {
    return(do.call(base::format, c(list(plain, format = format, usetz = usetz), zone, list(...))))
  }
  secs <- as.double(unclass(plain))
  canon <- .Call(korvel_wallclock_text, secs, NULL)
  fraction <- substring(canon, 20L)
  has <- !is.na(fraction) & nzchar(fraction)
  if (!any(has)) return(do.call(base::format, c(list(plain, usetz = usetz), zone, list(...))))
  # The whole second the fraction belongs to, as the writer splits it.
  whole <- unclass(plain)
  whole[has] <- .Call(korvel_wallclock_parse, substr(canon[has], 1L, 19L))
  oldClass(whole) <- oldClass(plain)
  text <- do.call(base::format, c(list(whole, format = "%Y-%m-%d %H:%M:%S"), zone, list(...)))
  text[has] <- paste0(text[has], fraction[has])
  if (isTRUE(usetz)) {
    abbrev <- do.call(base::format, c(list(whole, format = "%Z"), zone))
    text[nzchar(abbrev)] <- paste(text, abbrev)[nzchar(abbrev)]
  }
  text
}

#' @rdname toml_local_datetime
#' @export
print.toml_local_datetime <- function(x, ...) {
  if (!length(x)) {
    cat("toml_local_datetime of length 0\n")
  } else {
    print(format(x, usetz = FALSE), ...)
  }
  invisible(x)
}

# S4 generics (jsonlite's writer is one) know POSIXct, but not that an
# unregistered class stands in front of it: they would take this marker
# off, and with it the format() method above.
#' @importFrom methods setOldClass
setOldClass(c("toml_local_datetime", "POSIXct", "POSIXt"))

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
#' Both classes stay on the text through `[`, `[[`, `as.list()`, `rep()`,
#' `unique()`, `min()`, `max()`, `range()` and what stands on them
#' (`sort()`, `rev()`, `head()`), and through [c()] when every argument has
#' the class. `[<-` and `[[<-` take text, and for `"toml_literal"` only text
#' that can be written so. What makes new text, such as `paste()`, gives
#' plain strings.
#'
#' @param x A character vector. Names and other attributes are kept, and the
#'   class `"AsIs"`.
#' @return `x` with the class `c("toml_literal", "character")` or
#'   `c("toml_multiline", "character")`.
#' @seealso [format_toml()] and its `literal` option, which writes every
#'   string that can be as a literal string.
#' @examples
#' cat(format_toml(list(path = toml_literal("C:\\data"),
#'                      regex = toml_literal("\\d+ 'items'"),
#'                      notes = toml_multiline("first line\nsecond line"))))
#' @export
toml_literal <- function(x) {
  required(x)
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
  required(x)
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
  required(x)
  if (!is.list(x)) arg_error("`x` must be a list or a data frame.")
  if (!inherits(x, "toml_inline")) oldClass(x) <- c("toml_inline", oldClass(x))
  x
}
