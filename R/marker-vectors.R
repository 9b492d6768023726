# How the marker classes survive R's arithmetic and vector functions.
#
# R's own methods rebuild many results with a class of their own: the sum
# of a POSIXct and a number is a new plain POSIXct, min() of a double or a
# string is bare, `x[[i]]` and as.list() strip every attribute. A marker
# lost so is a value written back as another TOML type (a local date-time
# as an instant in UTC, a float as an integer), so these methods take the
# marker off, let R compute as it would for the bare value, and put the
# marker back when the result is still of the marker's kind. What they
# refuse is what the marker cannot hold: a `[<-` value goes through the
# marker's constructor, as a new value would.
#
# Binary operators are the one trap. When both operands have methods and
# they differ (a local date-time plus a difftime), R before 4.3 warns of
# incompatible methods and computes on the bare numbers; from 4.3 on it asks
# chooseOpsMethod(), and the methods here say yes: they strip only their
# own marker and hand the rest back to R, so the other class's method still
# does its part. Before 4.3 the two would compute wrong values (an hour
# added as a second), so NAMESPACE registers the operators, like
# chooseOpsMethod(), only from 4.3 on: before, arithmetic gives R's own
# unmarked result, and the editor keeps the TOML type of the value it
# replaces.

# The marker of a value going into `[<-`, `[[<-`: the constructor's result,
# bare, and its complaints about `value`, not `x`. A logical NA is a
# missing value of any marker, as R assigns it to any vector.
marked_value <- function(value, make) {
  if (is.logical(value) && all(is.na(value))) return(as.vector(value))
  value <- tryCatch(make(value), error = function(e) {
    arg_error(sub("^`x`", "`value`", conditionMessage(e)))
  })
  unclass(value)
}

# One element out of a marked vector: the marker without "AsIs", which
# would make a single value an array.
element_marked <- function(value, x) {
  oldClass(value) <- setdiff(oldClass(x), "AsIs")
  value
}

as_list_marked <- function(x) {
  cls <- setdiff(oldClass(x), "AsIs")
  lapply(unclass(x), function(v) {
    oldClass(v) <- cls
    v
  })
}

# min(), max() and range() pick values out of their arguments: the result
# keeps the marker when every argument has it, as c() does. The rest of
# the group computes something else (a sum, a truth) and stays bare.
summary_marked <- function(generic, args, na.rm, marker) {
  value <- do.call(generic, c(lapply(args, without_marker, marker), na.rm = na.rm))
  if (generic %in% c("min", "max", "range") && all(vapply(args, inherits, NA, marker))) {
    oldClass(value) <- marker_class(marker)
  }
  value
}

ops_base <- function(generic) get(generic, envir = baseenv(), mode = "function")

#' @rawNamespace if (getRversion() >= "4.3.0") { S3method(chooseOpsMethod, toml_float); S3method(chooseOpsMethod, toml_local_datetime); S3method(Ops, toml_float); S3method("+", toml_local_datetime); S3method("-", toml_local_datetime) }
NULL

choose_marker_method <- function(x, y, mx, my, cl, reverse) TRUE

# ---------------------------------------------------------------------------
# Floats
# ---------------------------------------------------------------------------

# A computed double is a float again, whichever operand was the longer (R
# copies the attributes of the longer one only); logicals, and what another
# class's method made, stay as they are.
float_result <- function(value, like) {
  if (is.double(value) && all(oldClass(value) %in% "AsIs")) oldClass(value) <- oldClass(like)
  value
}

#' @rdname toml_float
#' @param e1,e2 Operands.
Ops.toml_float <- function(e1, e2) {
  op <- ops_base(.Generic)
  if (nargs() == 1L) return(float_result(op(without_marker(e1, "toml_float")), e1))
  value <- op(without_marker(e1, "toml_float"), without_marker(e2, "toml_float"))
  float_result(value, if (inherits(e1, "toml_float")) e1 else e2)
}

#' @rdname toml_float
#' @export
Math.toml_float <- function(x, ...) {
  float_result(ops_base(.Generic)(without_marker(x, "toml_float"), ...), x)
}

#' @rdname toml_float
#' @param na.rm Passed on to the default method.
#' @export
Summary.toml_float <- function(..., na.rm = FALSE) {
  summary_marked(.Generic, list(...), na.rm, "toml_float")
}

#' @rdname toml_float
#' @param value For `[<-` and `[[<-`: numbers, or `NA`.
#' @export
`[<-.toml_float` <- function(x, ..., value) {
  value <- marked_value(value, toml_float)
  NextMethod()
}

#' @rdname toml_float
#' @export
`[[<-.toml_float` <- `[<-.toml_float`

#' @rdname toml_float
#' @export
`[[.toml_float` <- function(x, i, ...) element_marked(NextMethod(), x)

#' @rdname toml_float
#' @export
as.list.toml_float <- function(x, ...) as_list_marked(x)

chooseOpsMethod.toml_float <- choose_marker_method

# ---------------------------------------------------------------------------
# Local date-times
# ---------------------------------------------------------------------------

# The result of R's arithmetic on the bare POSIXct: a date-time is marked
# again (with the class of the operand that had the marker); a difference
# of two date-times is a plain difftime.
datetime_result <- function(value, e1, e2) {
  if (inherits(value, "POSIXct")) {
    oldClass(value) <- oldClass(if (inherits(e1, "toml_local_datetime")) e1 else e2)
  }
  value
}

#' @rdname toml_local_datetime
#' @param e1,e2 Operands: a local date-time and seconds or a `difftime`, or
#'   two date-times for `-`.
`+.toml_local_datetime` <- function(e1, e2) {
  if (nargs() == 1L) return(e1)
  value <- without_marker(e1, "toml_local_datetime") + without_marker(e2, "toml_local_datetime")
  datetime_result(value, e1, e2)
}

#' @rdname toml_local_datetime
`-.toml_local_datetime` <- function(e1, e2) {
  if (nargs() == 1L) return(-without_marker(e1, "toml_local_datetime"))
  value <- without_marker(e1, "toml_local_datetime") - without_marker(e2, "toml_local_datetime")
  datetime_result(value, e1, e2)
}

#' @rdname toml_local_datetime
#' @param from A local date-time; the other arguments of [seq.POSIXt()]
#'   follow in `...`.
#' @export
seq.toml_local_datetime <- function(from, ...) {
  value <- seq(without_marker(from, "toml_local_datetime"), ...)
  # R's steps of whole seconds come as integers; the reader's and
  # toml_local_datetime()'s values are doubles, and so are these.
  storage.mode(value) <- "double"
  subset_marked(value, from)
}

# Text assigned into a local date-time is a wall-clock time, as
# toml_local_datetime() reads it, shown in the vector's own zone (shifted
# there by the reader's rule for local_tz); R would read it as the
# session's time and drop the time of "T"-separated text.
local_datetime_value <- function(value, x) {
  if (inherits(value, "POSIXlt")) return(as.POSIXct(value))
  if (!is.character(value)) return(value)
  secs <- as.double(unclass(marked_value(value, toml_local_datetime)))
  zone <- attr(x, "tzone")[1]
  if (is.null(zone) || is.na(zone)) zone <- ""
  if (!utc_zone(zone)) secs <- secs + zone_shifts(floor(secs), zone)
  .POSIXct(secs, zone)
}

#' @rdname toml_local_datetime
#' @param value For `[<-` and `[[<-`: date-times, or text such as
#'   `"1979-05-27T07:32:00"`, read as a wall-clock time in `x`'s zone.
#' @export
`[<-.toml_local_datetime` <- function(x, ..., value) {
  value <- local_datetime_value(value, x)
  NextMethod()
}

#' @rdname toml_local_datetime
#' @export
`[[<-.toml_local_datetime` <- `[<-.toml_local_datetime`

chooseOpsMethod.toml_local_datetime <- choose_marker_method

# ---------------------------------------------------------------------------
# Local times, big integers, literal and multi-line strings: marked text
# ---------------------------------------------------------------------------

#' @rdname toml_local_time
#' @param na.rm Passed on to the default method.
#' @export
Summary.toml_local_time <- function(..., na.rm = FALSE) {
  summary_marked(.Generic, list(...), na.rm, "toml_local_time")
}

#' @rdname toml_local_time
#' @param value For `[<-` and `[[<-`: times as `toml_local_time()` takes
#'   them (text, a `difftime` or seconds).
#' @export
`[<-.toml_local_time` <- function(x, ..., value) {
  value <- marked_value(value, toml_local_time)
  NextMethod()
}

#' @rdname toml_local_time
#' @export
`[[<-.toml_local_time` <- `[<-.toml_local_time`

#' @rdname toml_local_time
#' @export
`[[.toml_local_time` <- function(x, i, ...) element_marked(NextMethod(), x)

#' @rdname toml_local_time
#' @export
as.list.toml_local_time <- function(x, ...) as_list_marked(x)

#' @rdname toml_literal
#' @param i Indices.
#' @param ... For `c()`, the values to combine; otherwise passed on to the
#'   default method.
#' @export
`[.toml_literal` <- function(x, i, ...) subset_marked(NextMethod(), x)

#' @rdname toml_literal
#' @export
`[[.toml_literal` <- function(x, i, ...) element_marked(NextMethod(), x)

#' @rdname toml_literal
#' @param value For `[<-` and `[[<-`: text the class can hold.
#' @export
`[<-.toml_literal` <- function(x, ..., value) {
  value <- marked_value(value, toml_literal)
  NextMethod()
}

#' @rdname toml_literal
#' @export
`[[<-.toml_literal` <- `[<-.toml_literal`

#' @rdname toml_literal
#' @export
c.toml_literal <- function(...) combine_marked(NextMethod(), list(...), "toml_literal")

#' @rdname toml_literal
#' @export
rep.toml_literal <- function(x, ...) subset_marked(NextMethod(), x)

#' @rdname toml_literal
#' @param incomparables Passed on to the default method.
#' @export
unique.toml_literal <- function(x, incomparables = FALSE, ...) subset_marked(NextMethod(), x)

#' @rdname toml_literal
#' @param na.rm Passed on to the default method.
#' @export
Summary.toml_literal <- function(..., na.rm = FALSE) {
  summary_marked(.Generic, list(...), na.rm, "toml_literal")
}

#' @rdname toml_literal
#' @export
as.list.toml_literal <- function(x, ...) as_list_marked(x)

#' @export
as.data.frame.toml_literal <- as.data.frame.vector

# The methods that take their marker from `x` serve both string forms.

#' @rdname toml_literal
#' @export
`[.toml_multiline` <- `[.toml_literal`

#' @rdname toml_literal
#' @export
`[[.toml_multiline` <- `[[.toml_literal`

#' @rdname toml_literal
#' @export
`[<-.toml_multiline` <- function(x, ..., value) {
  value <- marked_value(value, toml_multiline)
  NextMethod()
}

#' @rdname toml_literal
#' @export
`[[<-.toml_multiline` <- `[<-.toml_multiline`

#' @rdname toml_literal
#' @export
c.toml_multiline <- function(...) combine_marked(NextMethod(), list(...), "toml_multiline")

#' @rdname toml_literal
#' @export
rep.toml_multiline <- rep.toml_literal

#' @rdname toml_literal
#' @export
unique.toml_multiline <- unique.toml_literal

#' @rdname toml_literal
#' @export
Summary.toml_multiline <- function(..., na.rm = FALSE) {
  summary_marked(.Generic, list(...), na.rm, "toml_multiline")
}

#' @rdname toml_literal
#' @export
as.list.toml_multiline <- as.list.toml_literal

#' @export
as.data.frame.toml_multiline <- as.data.frame.vector
