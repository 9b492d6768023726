# The writing verbs: format_toml() and write_toml().
#
# Like the reading verbs, each checks its arguments, makes one call into
# the library and turns a failure, which the library reports as data, into
# a classed condition. The one thing done in R besides is what the library
# cannot do: local date-times shown in a zone other than UTC are turned into
# wall-clock text, since only R knows that zone's rules.

#' Write R values as TOML
#'
#' `format_toml()` returns the TOML document for a named list as one string;
#' `write_toml()` writes it to a file or a connection.
#'
#' R values become TOML values as follows:
#'
#' | R | TOML |
#' |---|---|
#' | named list | table: a `[section]`, or an inline table `{ a = 1 }` when it holds at most `inline_max` values and no list; an empty one (`setNames(list(), character())`) is an empty table, `[name]` or `{}` |
#' | unnamed list of named lists | array of tables: one `[[section]]` per element |
#' | other unnamed list | array, its elements written inline |
#' | data frame | array of tables, one `[[section]]` per row (a missing cell is left out); inline rows `[{ ... }, ...]` inside inline values, with [toml_inline()] or with no rows |
#' | atomic vector of length 1 | a single value |
#' | atomic vector of another length, or of length 1 with class `"AsIs"` ([I()]), or a one-dimensional [array()] of any length | array (a matrix or an array of more dimensions is refused) |
#' | logical | boolean |
#' | integer; double that is a whole number within the 64-bit range, but `-0` | integer (`3`, `3000000000`) |
#' | other double (also `Inf`, `NaN`, and `-0`, whose sign an integer would lose); [toml_float()] | float (`2.5`, `1e+300`, `inf`, `nan`, `-0.0`; `30.0` for `toml_float(30)`) |
#' | [toml_bigint()]; `bit64::integer64` | integer |
#' | character, factor | string (a text with a line feed as a multi-line string where a table holds it directly); [toml_literal()], [toml_multiline()] choose the form |
#' | `POSIXct`; `POSIXlt` (as its `POSIXct`) | offset date-time in UTC (`1979-05-27T07:32:00Z`), to the microsecond |
#' | [toml_local_datetime()] | local date-time (`1979-05-27T07:32:00`), the wall-clock time in the value's time zone |
#' | `Date` | local date |
#' | [toml_local_time()]; `difftime` in seconds, from 0 to under 86400 (`24:00:00` is not a time of day) | local time (`07:32:00`) |
#' | `NA`, `NULL` | an error, or left out with `na = "drop"` |
#'
#' Text must be valid UTF-8 as it stands (a string marked `"UTF-8"`, or
#' unmarked in a UTF-8 session) or marked `"latin1"`, which is converted; other
#' bytes are refused (status `"invalid"`) rather than written changed: mark
#' the encoding (`Encoding(x) <- "latin1"`) or convert with [iconv()]. Values
#' of other classes are refused with a hint at what to convert them to.
#'
#' Within a table the key/value lines come first, then the sections, each
#' in the order of the list; a key is written bare when it can be (letters,
#' digits, `_` and `-`), else quoted.
#'
#' @section Round trips:
#' A value read with `parse_toml(doc, floats = "mark")` is written back as
#' the same TOML types, and reads back as the same R value: only the order
#' of keys can differ, since a table's sections follow its plain keys. The
#' reader marks what R values cannot show by themselves: local date-times
#' (`"toml_local_datetime"`), local times (`"toml_local_time"`), big integers
#' (`"toml_bigint"`), floats (`"toml_float"`, only under `floats = "mark"`)
#' and arrays of one element (`"AsIs"`). Read without `floats = "mark"`, a
#' float with a whole value such as `30.0` is written back as the integer
#' `30`. Under `dates = "text"` date-times come back as strings.
#'
#' @param x A named list (an empty list gives an empty document). `write_toml()`
#'   also takes a [toml_document()], whose bytes it writes unchanged.
#' @param ... In `write_toml()`, the options of `format_toml()`. Not used
#'   otherwise: the options of `format_toml()` must be named.
#' @param indent Spaces before each element of an array written one element
#'   per line.
#' @param inline_max A named list of at most this many values, none of them
#'   a list, is written as an inline table after its key instead of as a
#'   section. The default, 0, writes every table as a section, as TOML is
#'   mostly written by hand (`[server]` with a single `port` stays a
#'   section); 2 or 3 suits files such as `Cargo.toml` that hold many small
#'   tables (`serde = { version = "1.0", features = ["derive"] }`). `Inf`:
#'   every such list. Lists marked with [toml_inline()] are always inline.
#' @param width An array whose line would be longer than this many bytes is
#'   written one element per line. 0 or `Inf`: never.
#' @param na `"error"` (default) refuses a missing value (`NA`, `NULL`);
#'   `"drop"` leaves it out: a table entry is not written and an array is
#'   written without the element, with a warning (class
#'   `"korvel_emit_warning"`) as its length changes. A missing cell of a data
#'   frame is always left out.
#' @param literal If `TRUE`, strings are written as literal strings
#'   (`'C:\path'`, no escapes) wherever one can hold them.
#' @param max_depth Deepest nesting written, counted as by [parse_toml()];
#'   at most 4096 levels, `Inf` included, as for reading.
#'
#' @return `format_toml()`: the document, one UTF-8 string of class
#'   `"toml_text"`, which prints as the text itself. `write_toml()`: `x`,
#'   invisibly.
#'
#' @section Errors:
#' A value that cannot be written raises an error of class
#' `c("korvel_emit_error", "korvel_error", "error", "condition")` with the
#' fields `status` (`"unsupported_type"`, `"na"`, `"invalid"` or
#' `"depth_limit"`), `detail` (the library's message, or `NA`) and `path`
#' (where the value sits: keys joined by dots, 1-based indices in brackets;
#' `""` for the document itself). Its message names both:
#'
#' ```
#' cannot write servers[2].ports: duplicated names: TOML keys are unique (invalid)
#' ```
#'
#' Bad arguments are ordinary R errors that name the argument.
#'
#' @seealso [parse_toml()] and [read_toml()] for reading; the markers
#'   [toml_float()], [toml_local_datetime()], [toml_local_time()],
#'   [toml_bigint()], [toml_literal()], [toml_multiline()] and
#'   [toml_inline()].
#' @examples
#' cfg <- list(
#'   title = "demo",
#'   server = list(host = "10.0.0.1", ports = c(8080L, 8081L), timeout = 2.5),
#'   started = as.POSIXct("2024-05-01 09:30:00", tz = "UTC"),
#'   jobs = list(list(name = "backup", hour = 3), list(name = "reindex", hour = 4))
#' )
#' format_toml(cfg)
#'
#' # Small tables inline, strings as literal strings
#' format_toml(list(pool = list(min = 2, max = 20), path = "C:\\data"),
#'             inline_max = 2, literal = TRUE)
#'
#' # Read, change one value, write back: every TOML type is kept
#' doc <- "timeout = 30.0\nwhen = 2024-05-01T09:30:00\nat = 07:30:00"
#' x <- parse_toml(doc, floats = "mark")
#' x$timeout <- x$timeout * 2
#' format_toml(x)
#'
#' path <- tempfile(fileext = ".toml")
#' write_toml(cfg, path)
#' identical(read_toml(path)$server$ports, c(8080L, 8081L))
#'
#' err <- tryCatch(format_toml(list(a = list(b = NA))), korvel_error = identity)
#' conditionMessage(err)
#' err$path
#' @export
format_toml <- function(x, ..., indent = 2, inline_max = 0, width = 80,
                        na = c("error", "drop"), literal = FALSE,
                        max_depth = 1023) {
  # (The one argument given may be another: missing() asks, cheaper here
  # than a call of required().)
  if (nargs() == 1L) {
    if (missing(x)) required(x)
    if (is.list(x) && !is.object(x) && !is.null(names(x))) {
      # A plain named list and every option at its default: one native call
      # writes most such values, and R is needed only when it cannot.
      # (The text is there exactly when the call succeeded.)
      res <- .Call(korvel_emit, x, 2L, 0L, 80L, FALSE, FALSE, 1023L)
      text <- res$text
      if (is.null(text)) text <- emit_document(x, emit_defaults, first = res)$text
      class(text) <- "toml_text"
      return(text)
    }
  }
  required(x)
  if (...length()) check_dots_named(list(...), character(), "format_toml")
  opts <- if (missing(indent) && missing(inline_max) && missing(width) &&
              missing(na) && missing(literal) && missing(max_depth)) {
    emit_defaults
  } else {
    emit_options(indent, inline_max, width, na, literal, max_depth)
  }
  text <- emit_document(x, opts)$text
  class(text) <- "toml_text"
  text
}

#' @rdname format_toml
#' @param file A path, or a connection. The bytes are written as produced:
#'   UTF-8, lines ended by a line feed, no re-encoding. A path names the file
#'   and nothing else (no URL, no `"stdin"`); `~` is expanded as everywhere in
#'   R. A connection that is not open is opened in binary mode and closed
#'   afterwards; one that is open is left open, and if it is open in text
#'   mode the text goes through [cat()] and that connection's encoding.
#' @details `write_toml()` writes nothing unless the whole document could be
#'   made: a value that cannot be written leaves an existing file as it was.
#'   A file is replaced as a whole: the document is written to a new file
#'   in the same folder, flushed to the disk and renamed over the old one,
#'   which keeps its permissions (and owner, where the session may set it),
#'   so that a full disk or an interrupted session never leaves a part of a
#'   file. A symbolic link is followed: the file it points to is replaced
#'   and the link stays. A file without write permission is not replaced.
#'   Devices and pipes (such as `/dev/null`) are written in place. So is a
#'   writable file in a folder where the session may not make a new file,
#'   once the disk has given it room for its new length: where the room
#'   cannot be had, the file keeps its bytes and the write fails. A failed
#'   write is an error of class `"korvel_file_error"` that names the file
#'   and the cause (fields `path` and `reason`); so is a write to a
#'   connection that R reports as short, or, through a [file()] connection
#'   left open that writes at the end of its file, one after which the file
#'   grew by less than the document (R reports no short write in text
#'   mode). Through any other connection open in text mode (a [gzfile()],
#'   a [url()], a socket) R reports no failed write at all, so none can be
#'   told there: open such a connection in binary mode, or let
#'   `write_toml()` open it. A new file left beside the target
#'   by a session that was killed while writing is removed by the next
#'   write of that target, once it is a minute old.
#' @export
write_toml <- function(x, file, ...) {
  required(x, file)
  # A document read to be edited is written as its bytes (R/edit.R).
  if (inherits(x, "toml_document")) return(write_document(x, file))
  dots <- list(...)
  check_dots_named(dots, emit_option_names, "write_toml")
  target <- write_target(file)
  opts <- do.call(emit_options_of, dots)
  if (inherits(target, "connection")) {
    res <- emit_document(x, opts, to = NULL)
    write_bytes(res$text, target)
  } else {
    check_not_directory(target, file)
    res <- emit_document(x, opts, to = target)
    check_file_written(res$file_error, file)
  }
  invisible(x)
}

check_not_directory <- function(target, file) {
  if (dir.exists(target)) {
    file_error(file, "is a directory", paste0("cannot write `file`: \"", file, "\" is a directory."))
  }
}

check_file_written <- function(problem, file) {
  if (!is.na(problem)) stop(korvel_file_error(file, problem))
}

#' @rdname format_toml
#' @export
print.toml_text <- function(x, ...) {
  cat(x)
  invisible(x)
}

emit_option_names <- c("indent", "inline_max", "width", "na", "literal",
                       "max_depth")

emit_options <- function(indent, inline_max, width, na, literal, max_depth) {
  int_max <- .Machine$integer.max
  list(indent = check_count(indent, "indent"),
       inline_max = check_count(inline_max, "inline_max", inf = int_max),
       width = check_count(width, "width", inf = 0L),
       drop_na = check_choice(na, c("error", "drop"), "na") == "drop",
       literal = check_flag(literal, "literal"),
       max_depth = min(check_count(max_depth, "max_depth", inf = int_max),
                       as.integer(max_depth_ceiling())))
}

# What emit_options() makes of format_toml()'s defaults, recognised at once.
emit_defaults <- list(indent = 2L, inline_max = 0L, width = 80L,
                      drop_na = FALSE, literal = FALSE, max_depth = 1023L)

# The options of format_toml(), with its defaults, for write_toml()'s `...`.
emit_options_of <- function(indent = 2, inline_max = 0, width = 80,
                            na = c("error", "drop"), literal = FALSE,
                            max_depth = 1023) {
  emit_options(indent, inline_max, width, na, literal, max_depth)
}

# The emit routine's result for `x`: the text as a string, or with `to` the
# bytes (to = NULL) or the file written (a path); `first`, the result of a
# call already made with these options, is not made again. Two kinds of
# value need R before the library can write them: local date-times in a
# zone other than UTC, which become their wall-clock text in their zone,
# and POSIXlt, written as its POSIXct. Both
# are refused by the library as having no form, so most documents, which
# hold neither, are written in one call, and one that holds them is
# converted, as a whole, when the library meets the first.
emit_document <- function(x, opts, to = NA, first = NULL) {
  if (is.null(first) && (!is.list(x) || (is.object(x) && inherits(x, "data.frame")) ||
                         (length(x) && is.null(names(x))))) {
    arg_error("`x` must be a named list: a TOML document is a table of keys and values.")
  }
  value <- x
  wall <- lt <- FALSE
  res <- first
  repeat {
    if (is.null(res)) res <- if (identical(to, NA)) {
      .Call(korvel_emit, value, opts$indent, opts$inline_max, opts$width,
            opts$drop_na, opts$literal, opts$max_depth)
    } else {
      .Call(korvel_emit_file, value, opts$indent, opts$inline_max, opts$width,
            opts$drop_na, opts$literal, opts$max_depth, to)
    }
    if (identical(res$status, "ok")) break
    if (identical(res$status, "unsupported_type")) {
      # wallclock_times() returns the value itself when it holds none
      if (!wall) {
        wall <- TRUE
        texts <- wallclock_times(value)
        if (!identical(texts, value)) {
          value <- texts
          res <- NULL
          next
        }
      }
      if (!lt && inherits(value_at(value, res$path), "POSIXlt")) {
        lt <- TRUE
        x <- posixlt_as_posixct(x)
        value <- wallclock_times(x)
        res <- NULL
        next
      }
    }
    stop(korvel_emit_error(res, x, opts))
  }
  if (isTRUE(res$dropped)) {
    warning(structure(
      class = c("korvel_emit_warning", "warning", "condition"),
      list(message = paste("missing values (NA or NULL) were left out of arrays",
                           "(na = \"drop\"), so those arrays are shorter"),
           call = NULL)))
  }
  res
}

posixlt_as_posixct <- function(x) {
  if (inherits(x, "POSIXlt")) return(as.POSIXct(x))
  if (is.list(x) && (!is.object(x) || inherits(x, c("AsIs", "toml_inline", "data.frame")))) {
    x[] <- lapply(x, posixlt_as_posixct)
  }
  x
}

# ---------------------------------------------------------------------------
# Local date-times as wall-clock text
#
# A "toml_local_datetime" is a POSIXct whose wall-clock time in its own zone
# (UTC, as the reader makes them, unless its "tzone" attribute names
# another; none is the session's) is the TOML value. The library writes one
# whose "tzone" is "UTC" or "GMT" itself. Any other it refuses, and writes
# from canonical text of class "kvl_wallclock" made here for every marked
# vector of the value: the marked vectors are found natively, the shifts
# from instant to wall-clock time worked out here in one vectorised call
# per zone other than UTC, the texts made natively, and a copy of the value
# made natively with the texts in their place.
# ---------------------------------------------------------------------------

wallclock_times <- function(x) {
  found <- .Call(korvel_find_local_datetimes, x)
  if (!length(found$vectors)) return(x)
  secs <- as.double(unlist(found$vectors, use.names = FALSE))
  zones <- rep(found$zones, lengths(found$vectors))
  shifts <- NULL
  if (!all(utc_zone(zones))) {
    shifts <- numeric(length(secs))
    for (zone in unique(zones[!utc_zone(zones)])) {
      at <- zones == zone & is.finite(secs)
      if (any(at)) shifts[at] <- zone_offset(floor(secs[at]), zone)
    }
  }
  .Call(korvel_put_wallclock, x, .Call(korvel_wallclock_text, secs, shifts))
}

# ---------------------------------------------------------------------------
# Failures
# ---------------------------------------------------------------------------

korvel_emit_error <- function(res, x, opts) {
  status <- res$status
  path <- res$path
  where <- if (is.na(path) || !nzchar(path)) "the document" else path
  msg <- paste0("cannot write ", where, ": ",
                emit_reason(status, res$detail, x, path, opts), " (", status, ")")
  structure(
    class = c("korvel_emit_error", "korvel_error", "error", "condition"),
    list(message = msg, call = NULL, status = status, detail = res$detail,
         path = path)
  )
}

# The library's detail where it gave one ("a list with duplicated names:
# ..." read as "duplicated names: ..."), else a sentence for the status.
emit_reason <- function(status, detail, x, path, opts) {
  if (!is.na(detail)) return(sub("^a list with ", "", detail))
  switch(status,
    unsupported_type = paste("no TOML form for", describe_value(x, path)),
    na = "a missing value (NA or NULL); na = \"drop\" leaves missing values out",
    depth_limit = if (opts$max_depth >= max_depth_ceiling()) {
      paste0("nested deeper than ", opts$max_depth, " levels, the most korvel writes")
    } else {
      paste0("nested deeper than max_depth = ", opts$max_depth)
    },
    "the value cannot be written as TOML")
}

# The R type or the class that has no TOML form, for the value at `path`,
# and what to convert it to.
describe_value <- function(x, path) {
  v <- value_at(x, path)
  if (is.null(v)) return("this R value")
  type <- typeof(v)
  if (!type %in% c("logical", "integer", "double", "character", "list")) {
    hint <- switch(type,
      complex = "; convert it with as.character()",
      raw = "; convert it with as.integer()",
      "")
    return(paste0("an R value of type \"", type, "\"", hint))
  }
  other <- setdiff(oldClass(v), writable_classes)
  if (!length(other)) return("this R value")
  hint <- if (inherits(v, "toml_document")) {
    # unclass() would give its inner record, not its value
    "; format() gives a document's text and as.list() its value"
  } else if (is.list(v)) {
    "; convert it with unclass() to a plain list"
  } else {
    "; convert it with as.numeric(), as.character() or unclass()"
  }
  paste0("an R value of class \"", other[[1]], "\"", hint)
}

writable_classes <- c(
  "AsIs", "factor", "Date", "POSIXct", "POSIXt", "difftime", "toml_bigint",
  "integer64", "toml_local_datetime", "toml_local_time", "toml_float",
  "toml_literal", "toml_multiline", "toml_inline", "data.frame", "character", "numeric")

# Follows a path as the library prints it (keys unquoted, joined by dots;
# 1-based indices in brackets) down from `x`. Keys may themselves hold dots
# or brackets, so at each table the key is the first name that the rest of
# the path starts with, followed by its end, a dot or a bracket. Rows of a
# data frame are lists of their cells. NULL when nothing is found.
value_at <- function(x, path) {
  rest <- path
  while (nzchar(rest)) {
    if (startsWith(rest, "[")) {
      m <- regmatches(rest, regexec("^\\[([0-9]+)\\]", rest))[[1]]
      if (!length(m) || !is.list(x) && !is.atomic(x)) return(NULL)
      i <- as.numeric(m[2])
      if (is.data.frame(x)) {
        if (i > nrow(x)) return(NULL)
        x <- lapply(x, function(col) col[[i]])
      } else {
        if (i > length(x)) return(NULL)
        x <- x[[i]]
      }
      rest <- substring(rest, nchar(m[1]) + 1L)
    } else {
      if (startsWith(rest, ".")) rest <- substring(rest, 2L)
      keys <- names(x)
      if (!is.list(x) || is.null(keys)) return(NULL)
      after <- substring(rest, nchar(keys) + 1L, nchar(keys) + 1L)
      hit <- which(startsWith(rest, keys) & after %in% c("", ".", "["))
      if (!length(hit)) return(NULL)
      x <- x[[hit[[1]]]]
      rest <- substring(rest, nchar(keys[[hit[[1]]]]) + 1L)
    }
  }
  x
}

# ---------------------------------------------------------------------------
# Writing the bytes
#
# A path is handed to file() as a path and nothing else: file() gives "",
# "stdin", "clipboard" and URLs meanings of their own, so a relative path is
# written as ./path, which none of those can be.
# ---------------------------------------------------------------------------

write_target <- function(file) {
  if (inherits(file, "connection")) return(file)
  if (!is.character(file) || length(file) != 1 || is.na(file) || !nzchar(file)) {
    arg_error("`file` must be a path (one non-empty string) or a connection.")
  }
  path <- path.expand(file)
  if (!grepl("^(/|\\\\|[A-Za-z]:[/\\\\])", path)) path <- file.path(".", path)
  path
}

# The document's bytes to a connection: opened here in binary mode (and
# closed) when it is not open; through cat() when it is open in text mode.
# R reports a short write (a full disk) only as a warning, from writeBin()
# or from close(), which would pass for success: each is an error. The
# warning is held until the call has returned, so that a connection closed
# here is closed and destroyed before the error. (R's flush() drops the
# result of the flush it makes, and cat() reports no short write, so of a
# connection left open only a file() connection's file can tell: see
# file_end().)
write_bytes <- function(bytes, con) {
  what <- summary(con)$description
  if (isOpen(con)) {
    end <- file_end(con)
    if (summary(con)$text == "text") {
      text <- rawToChar(bytes)
      Encoding(text) <- "UTF-8"
      checked_write(cat(text, file = con, sep = ""), what)
      least <- nchar(text, "chars", allowNA = TRUE)
    } else {
      checked_write(writeBin(bytes, con), what)
      least <- length(bytes)
    }
    checked_write(flush(con), what)
    if (!is.null(end)) check_file_grew(con, end, least, what)
    return(invisible())
  }
  open(con, "wb")
  closed <- FALSE
  on.exit(if (!closed) suppressWarnings(close(con)))
  checked_write(writeBin(bytes, con), what)
  closed <- TRUE
  checked_write(close(con), what)
  invisible()
}

# A connection left open tells of no failed flush, and one open in text
# mode of no short write either (R 4.2), so what reached the file is
# measured: where a file() connection writes at the end of a regular file,
# the file's size before the write (its own earlier writes flushed first),
# else NULL. The file must then grow by at least `least` bytes: the
# document's bytes, or in text mode its characters, which no re-encoding
# or line-end translation of the connection writes in fewer bytes.
file_end <- function(con) {
  about <- summary(con)
  if (!identical(about$class, "file") || about$`can write` != "yes") return(NULL)
  flush(con)
  size <- .Call(korvel_regular_size, path.expand(about$description))
  at <- tryCatch(seek(con, rw = "write"), error = function(e) NA_real_)
  # (Else the path names another file now, or the connection writes
  # inside the file, over bytes already there.)
  if (is.null(size) || !identical(as.numeric(at), size)) return(NULL)
  size
}

check_file_grew <- function(con, end, least, what) {
  size <- .Call(korvel_regular_size, path.expand(summary(con)$description))
  if (is.null(size) || is.na(least) || size - end >= least) return(invisible())
  stop(korvel_file_error(what, paste0(
    "the write fell short: the file grew by ", format_count(size - end), " bytes, for ",
    format_count(least), if (summary(con)$text == "text") " characters" else " bytes",
    " written (is the disk full?)")))
}

# Evaluates `expr`, a write to the connection `what`; a warning it gives is
# an error naming the connection, raised once `expr` has returned.
checked_write <- function(expr, what) {
  problem <- NULL
  withCallingHandlers(expr, warning = function(w) {
    if (is.null(problem)) problem <<- conditionMessage(w)
    invokeRestart("muffleWarning")
  })
  if (!is.null(problem)) stop(korvel_file_error(what, sub("^[^:]*:\\s*", "", problem)))
  invisible()
}
