# The reading verbs: parse_toml(), read_toml() and validate_toml().
#
# Each verb checks its arguments, turns the document into bytes and makes
# one call into the library; the library reports every fault as data, which
# becomes a classed condition here. Nothing of the parsing is redone in R.

#' Parse TOML text
#'
#' Reads a TOML document given as text (or as bytes) into R values.
#'
#' TOML values become R values as follows:
#'
#' | TOML | R |
#' |---|---|
#' | table, inline table | named list |
#' | array of tables | unnamed list of named lists; a data frame with `frames = TRUE` |
#' | array | atomic vector when all elements share a type (with `simplify`), else a list |
#' | string | character |
#' | boolean | logical |
#' | integer within R's integer range | integer |
#' | larger integer, exact as a double (up to 2^53) | double |
#' | still larger integer | character of class `"toml_bigint"`, a double, or an error (`bigint`) |
#' | float (also `inf`, `nan`) | double; of class `"toml_float"` with `floats = "mark"` |
#' | offset date-time | `POSIXct` in UTC |
#' | local date-time | `POSIXct` showing the same wall-clock time in UTC (see "Local date-times" below), of class `"toml_local_datetime"` in front |
#' | local date | `Date` |
#' | local time | character `"07:32:00"` of class `"toml_local_time"`, or a `difftime` in seconds (`times`) |
#'
#' With `dates = "text"` all four date and time kinds are returned as text in
#' their canonical TOML form. An array of one element keeps its class behind
#' `"AsIs"`, so that writing it back yields an array again.
#'
#' The classes `"toml_local_datetime"` and `"toml_local_time"` (and
#' `"toml_float"` under `floats = "mark"`) mark the values whose TOML type an
#' R value cannot show by itself, so that [format_toml()] writes them back as
#' the same type. They change nothing else: a local date-time is still a
#' `POSIXct` and a local time still a string, and both compare, compute and
#' subset as before. Subsetting, sorting and the like keep the mark, and so
#' does [c()] when every argument has it; a local date-time plus or minus
#' seconds is still one (see [toml_local_datetime()]).
#'
#' @param x A character vector of TOML text (its elements are joined by line
#'   feeds; text marked as Latin-1, or in the 8-bit encoding of the session's
#'   locale, is converted to UTF-8), or a raw vector holding the document's
#'   bytes, which must be UTF-8. Text is never altered otherwise: bytes that
#'   are not valid UTF-8 are refused with the status `"invalid_utf8"`, as in
#'   a raw vector. To read a file, use [read_toml()].
#' @param ... Not used; the options that follow must be named.
#' @param version The TOML version to accept: `"1.1"` (default) or `"1.0"`.
#' @param simplify If `TRUE` (default), arrays whose elements share one type
#'   become atomic vectors; if `FALSE`, every array becomes a list.
#' @param frames If `TRUE`, every array of tables, and every array whose
#'   elements are all inline tables, becomes a data frame (see "Data
#'   frames" below); if `FALSE` (default), an unnamed list of named lists.
#' @param bigint How integers beyond 2^53, which a double cannot hold
#'   exactly, are returned: `"string"` (default) as their decimal text with
#'   class `"toml_bigint"`, `"double"` rounded to the nearest double,
#'   `"error"` to refuse the document, or `"integer64"` as exact 64-bit
#'   integers of the class `"integer64"` of the bit64 package (which must be
#'   installed). An array that holds one such integer becomes one
#'   `"integer64"` vector. bit64 reads the smallest 64-bit integer,
#'   -9223372036854775808, as its `NA`, so under `"integer64"` that value is
#'   refused (status `"big_integer"`).
#' @param dates `"classes"` (default) returns dates and date-times as `Date`
#'   and `POSIXct`; `"text"` returns them as text.
#' @param times How local times are returned when `dates = "classes"`:
#'   `"text"` (default) or `"difftime"` (seconds since midnight).
#' @param local_tz The time zone in which local date-times are given their
#'   wall-clock time: `"UTC"` (default), `""` for the session's zone, or a
#'   name such as `"Europe/Paris"`. See "Local date-times" below.
#' @param floats `"plain"` (default) returns floats as plain doubles;
#'   `"mark"` gives them the class `"toml_float"`, so that a whole-number
#'   float such as `30.0` is written back by [format_toml()] as `30.0`, not as
#'   the integer `30`. An array that mixes integers and floats is one double
#'   vector either way; under `"mark"` it is marked as a whole, so its
#'   integers are written back as floats (`[1, 2.5]` becomes `[1.0, 2.5]`).
#' @param select `NULL` (default) for the whole document, or the path of the
#'   one part to read: text such as `"servers.alpha.ports[2]"` (keys joined
#'   by dots, keys with other characters than letters, digits, `_` and `-`
#'   quoted as in `site."x y"` or `"a.b".c`, with `\"`, `\\` and `\uXXXX`
#'   escapes; 1-based indices in brackets), or a list of keys (strings) and
#'   indices (numbers). Paths print in the same form in the positions table.
#' @param default The value to return when the `select` path leads nowhere
#'   (a key or element the document does not have, or a step into a single
#'   value), such as `NULL` or `NA`; without it such a path is an error of
#'   class `"korvel_select_error"`. `read_toml(f, select = "tool.poetry",
#'   default = NULL)` is how a tool asks whether a section is there. It is
#'   returned as it is, without `positions`.
#' @param positions If `TRUE`, the result carries an attribute `"positions"`:
#'   a data frame with one row per value (columns `path`, `type`, `line`,
#'   `column`, `offset`) telling where each value stands in the source.
#'   Lines and columns count from 1 (columns in characters), byte offsets
#'   from 0. The table also keeps the document's bytes and file name (its
#'   attributes `"source"` and `"file"`), so that [toml_stop()] can show a
#'   value's source line.
#' @param max_size Largest document accepted, in bytes.
#' @param max_depth Deepest nesting accepted. The default (1023) refuses
#'   hostile nesting before building it could exhaust R's C stack. A hard
#'   ceiling of 4096 levels holds whatever is asked, `Inf` included: a
#'   deeper document is refused as past `max_depth = 4096`, well before R's
#'   C stack or protection stack would give out.
#' @param max_items Largest number of values (tables, arrays and their
#'   elements included) a document may hold.
#' @param max_string Longest key or string accepted, in bytes once decoded.
#' @param front_matter If `TRUE`, the text is a Markdown or HTML page, and
#'   what is read is its TOML front matter (see "Front matter" below).
#'
#' @details Limits are whole numbers; `Inf` means no limit. A document that
#'   breaks a limit is refused like any other faulty document.
#'
#' @return The document as a named list (or the selected part of it).
#'
#' @section Local date-times:
#' A TOML local date-time (`2024-03-10T02:30:00`) names a wall-clock time
#' and no zone. By default it is read as the `POSIXct` that shows that
#' wall-clock time in UTC, a zone without daylight saving, where every
#' wall-clock time from the year 0000 to 9999 exists exactly once: the value
#' does not depend on the session's time zone or on the rest of the
#' document, and [format_toml()] writes it back unchanged (its wall-clock
#' time in the value's own zone). `format()` and `print()` show the
#' wall-clock time; as an instant it is only meaningful once a zone is
#' chosen for it.
#'
#' With `local_tz` set to another zone (`""`: the session's), each
#' wall-clock time becomes the instant that shows it in that zone, so that
#' it computes with other instants there. A time that zone shows twice (when
#' clocks go back) is the earlier instant; a time that the zone skips (when
#' clocks go forward) does not exist there and is moved forward by the
#' length of the gap, with a warning of class `"korvel_time_gap_warning"`:
#' such a value is written back as the moved time.
#'
#' @section Fractions of a second:
#' Date-times keep their fraction to the microsecond; further digits are
#' dropped, never rounded. Far from 1970 a double cannot tell every
#' microsecond apart (beyond about the years 1700 and 2240); there a
#' fraction is read as the nearest double within its second, never rounded
#' up into the next one (`9999-12-31T23:59:59.999999Z` stays in 9999), and
#' written with the fewest digits (none, 3 or 6) that read back as the same
#' double, as floats are, so that a value read and written back is always
#' the same double.
#'
#' @section Data frames:
#' With `frames = TRUE` an array of tables (`[[package]]` in a lock file)
#' is read as a plain data frame: one row per table, one column per key in
#' the order the keys first appear, no row names, no factors. A column whose
#' values share one type is a vector of that type with the classes listed
#' above (`Date`, `POSIXct`, `"toml_bigint"`, `"toml_local_time"`, ...),
#' holding `NA` where a table lacks the key; types combine as in a simplified
#' array (integers and floats give doubles). Any other column (mixed types,
#' arrays, tables) is a list of the values as read without `frames`, with a
#' logical `NA` for a missing key; arrays of tables inside it are data frames
#' in turn. Keys are compared byte for byte, so keys that differ only in
#' case or in Unicode normalisation are different columns, and a key such as
#' `class` or `row.names` is a column like any other.
#'
#' Columns are vectors whatever `simplify` says, which applies to the arrays
#' inside list columns. An empty array stays an empty array. Paths in
#' `select` and in the positions table are the document's own
#' (`package[2].name`). [format_toml()] writes such a data frame back as the
#' same array of tables, leaving missing cells out, and it reads back as the
#' same data frame. Under a finite `max_items` a data frame holds at most
#' that many cells (rows times columns, missing ones included), since one
#' whose tables each have keys of their own grows as the square of the
#' document; a larger one is refused with the status `"item_limit"`.
#'
#' @section Front matter:
#' With `front_matter = TRUE` the document is the front matter of a page,
#' as Hugo writes it: the lines between the page's first line, `+++`
#' (after a byte-order mark, if any), and the next line that is `+++`. Both
#' lines may end in spaces or tabs; lines end in LF or CRLF. A `+++` line
#' further down the page (in a code block of the body, say) belongs to the
#' body. Every other option, the limits included, applies to the block as to
#' a whole document.
#' Faults and the positions table count lines, columns and byte offsets from
#' the top of the page, as an editor shows it.
#'
#' A page whose first line is not `+++` (YAML front matter, between `---`
#' lines, too), or whose block has no closing line, raises an error of class
#' `c("korvel_front_matter_error", "korvel_error", "error", "condition")`
#' with the fields `path` (the page's file, `NULL` for text) and `reason`
#' (`"no opening line"`, `"YAML front matter"` or `"no closing line"`). To
#' edit the block and write the page back, see [read_toml_document()].
#'
#' @section Errors:
#' A document that cannot be read raises an error of class
#' `c("korvel_parse_error", "korvel_error", "error", "condition")` with the
#' fields `status` (one of 24 status names, such as `"duplicate_key"`),
#' `line`, `column`, `offset` (`NA` for a fault without a position),
#' `limit` and `limit_value` (the limit exceeded, if any), `file` and
#' `hint`. Its message reads like a compiler's:
#'
#' ```
#' config.toml:3:1: duplicate key (duplicate_key). The key `name` was first defined at line 1.
#'  3 | name = "again"
#'    | ^
#' ```
#'
#' Where the text at the fault makes the cause of a common mistake plain (a
#' string without quotes, `True`, `null`, a header or array left open, a
#' missing `=`, two entries on one line, a key defined twice, a date with
#' one-digit months, `1,000`), the message says the fix in a second
#' sentence, which the field `hint` holds too (`NULL` when there is none).
#' The fault's status and position are the same with or without a hint.
#'
#' A `select` path that cannot be followed raises an error of class
#' `c("korvel_select_error", "korvel_error", "error", "condition")` naming
#' the missing element and what exists at that level.
#'
#' @seealso [read_toml()] for files and connections, [validate_toml()] to
#'   check a document without building values.
#' @examples
#' parse_toml('title = "demo"
#' [server]
#' ports = [8080, 8081]
#' started = 2024-05-01T09:30:00Z')
#'
#' parse_toml("a.b.c = 1", select = "a.b")
#'
#' big <- parse_toml("n = 9007199254740993")
#' big$n
#'
#' cfg <- parse_toml(c("[site]", "\"x y\" = 1"), positions = TRUE)
#' attr(cfg, "positions")
#'
#' jobs <- parse_toml('
#' [[job]]
#' name = "backup"
#' hour = 3
#' [[job]]
#' name = "reindex"
#' hour = 4
#' days = ["sat", "sun"]', frames = TRUE)
#' jobs$job
#'
#' parse_toml(c("+++", 'title = "Hello"', "+++", "", "The page's text."),
#'            front_matter = TRUE)
#'
#' err <- tryCatch(parse_toml("a = 1\na = 2"), korvel_error = identity)
#' cat(conditionMessage(err), "\n")
#' err$line
#' @export
parse_toml <- function(x, ..., version = "1.1", simplify = TRUE,
                       frames = FALSE,
                       bigint = c("string", "double", "error", "integer64"),
                       dates = c("classes", "text"),
                       times = c("text", "difftime"), local_tz = "UTC",
                       floats = c("plain", "mark"), select = NULL, default,
                       positions = FALSE, max_size = Inf, max_depth = 1023,
                       max_items = Inf, max_string = Inf, front_matter = FALSE) {
  # The document alone: every option at its default, nothing to check, and
  # the value returned as the library built it (local date-times in UTC).
  # (The one argument given may be another: missing() asks, cheaper here
  # than a call of required().)
  if (nargs() == 1L) {
    if (missing(x)) required(x)
    value <- .Call(korvel_read_text, x)
    if (!is.null(value)) return(value)
    bytes <- document_bytes(x)
    res <- .Call(korvel_read, bytes, NULL)
    if (is.null(res$fault)) return(res$value)
    return(read_result(res, bytes, NULL, NULL, x))
  }
  required(x)
  if (...length()) check_dots_named(list(...), character(), "parse_toml")
  bytes <- document_bytes(x)
  opts <- read_options(version = version, simplify = simplify,
                       frames = frames, bigint = bigint, dates = dates,
                       times = times, local_tz = local_tz, floats = floats,
                       select = select, positions = positions,
                       max_size = max_size, max_depth = max_depth,
                       max_items = max_items, max_string = max_string)
  if (!missing(default)) opts <- with_default(opts, default)
  if (check_flag(front_matter, "front_matter")) return(read_front_matter(bytes, NULL, opts))
  read_document(bytes, NULL, opts, x)
}

#' Read a TOML file
#'
#' Reads a TOML document from a file or a connection into R values. The
#' bytes are read unchanged (no re-encoding, no line-ending conversion), so
#' positions in messages and in the positions table count the file's own
#' bytes.
#'
#' @param file A path to a file, or a connection. A connection that is not
#'   open is opened in binary mode and closed afterwards; one that is already
#'   open is left open, and if it is open in text mode its lines are read and
#'   joined by line feeds.
#' @param ... Options of [parse_toml()]: `version`, `simplify`, `frames`,
#'   `bigint`, `dates`, `times`, `local_tz`, `floats`, `select`, `default`,
#'   `positions`, `max_size`, `max_depth`, `max_items`, `max_string`.
#' @param front_matter If `TRUE`, `file` is a Markdown or HTML page, and what
#'   is read is its TOML front matter, the lines between `+++` lines at its
#'   top (see "Front matter" in [parse_toml()]).
#' @return The document as a named list (or the selected part of it); see
#'   [parse_toml()] for how TOML values become R values.
#' @section Errors:
#' As for [parse_toml()]; messages begin with the file's path and the
#' condition's field `file` holds it. A missing or unreadable file is an
#' ordinary R error that names the path.
#' @examples
#' path <- system.file("examples", "config.toml", package = "korvel")
#' cfg <- read_toml(path)
#' str(cfg$database)
#' read_toml(path, select = "servers.alpha")
#' read_toml(path, select = "servers.omega", default = NULL)
#'
#' # The packages of a lock file as a data frame
#' lock <- tempfile(fileext = ".lock")
#' writeLines(c('version = 3', '',
#'              '[[package]]', 'name = "cfg-if"', 'version = "1.0.0"', '',
#'              '[[package]]', 'name = "demo"', 'version = "0.1.0"',
#'              'dependencies = ["cfg-if"]'), lock)
#' read_toml(lock, select = "package", frames = TRUE)
#'
#' # The front matter of a page
#' page <- tempfile(fileext = ".md")
#' writeLines(c("+++", 'title = "Field notes"', "date = 2024-05-01",
#'              'tags = ["toml", "r"]', "+++", "", "The page's text."), page)
#' read_toml(page, front_matter = TRUE)
#' read_toml(page, front_matter = TRUE, select = "tags")
#' @export
read_toml <- function(file, ..., front_matter = FALSE) {
  required(file)
  front_matter <- check_flag(front_matter, "front_matter")
  opts <- NULL
  if (...length()) {
    dots <- list(...)
    check_dots_named(dots, read_option_names, "read_toml")
    opts <- if ("default" %in% names(dots)) {
      with_default(do.call(read_options, dots[names(dots) != "default"]), dots[["default"]])
    } else read_options(...)
  }
  # A path is read and parsed in one call, unless it cannot be read at its
  # size: read_source() then says why, or reads it as a stream.
  # Without options the value comes back alone, and a faulty document is
  # read again below for its fault.
  # (A page's front matter is cut from the page first.)
  res <- if (!front_matter) .Call(korvel_read_file, file, opts)
  if (is.list(res)) {
    if (is.null(opts)) return(res)
    return(read_result(res, .subset2(res, "source"), file, opts, NULL))
  }
  src <- read_source(file)
  if (front_matter) return(read_front_matter(src$bytes, src$label, opts))
  read_document(src$bytes, src$label, opts)
}

#' Check that text is valid TOML
#'
#' Runs the parser alone, without building R values, and reports whether
#' the document is valid TOML under the given version and limits.
#'
#' Because no R values are built, faults that only R's own limits cause are
#' not seen here: a string holding an escaped NUL character (`"\u0000"`,
#' valid TOML, but R strings cannot hold it) and a float literal too large
#' for a double (such as `1e400`) pass validation, while [parse_toml()]
#' refuses them. So do strings longer than an R string can be, and integers
#' beyond 2^53 under `bigint = "error"`.
#'
#' @param x TOML text or bytes, as for [parse_toml()]; leave it out when
#'   `file` is given.
#' @param ... Not used; the options that follow must be named. (Giving
#'   `file` or `version` by position is deprecated: it still works, with a
#'   warning.)
#' @param file A path or a connection to read the document from, instead of
#'   `x`.
#' @param version The TOML version to accept: `"1.1"` (default) or `"1.0"`.
#' @param max_size,max_depth,max_items,max_string Limits, as for
#'   [parse_toml()].
#' @param all If `TRUE`, every fault of the document in one pass, as a data
#'   frame, instead of the first: after a fault the check resumes at the next
#'   line that can start an entry (a key and `=`) or a header, so that one
#'   mistake gives one row (an array left open does not flood the rest of the
#'   file), and a fault that depends on the lost part (a key defined there
#'   again) is not reported. A fault of a limit ends the list.
#' @return `TRUE` for a valid document; otherwise `FALSE` with an attribute
#'   `"error"` holding the `korvel_parse_error` condition that [parse_toml()]
#'   would raise. With `all = TRUE`, a data frame with one row per fault
#'   (none for a valid document), the first being the fault the check
#'   reports: `status`, `message` (the fault's description), `hint` (how to
#'   fix it, `NA` where the cause is not plain), `line`, `column` and
#'   `offset`.
#' @examples
#' validate_toml("a = 1")
#' res <- validate_toml("a = 1\na = 2")
#' res
#' conditionMessage(attr(res, "error"))
#' validate_toml(c("host = 10.0.0.1", "port = 8080", "debug = True"), all = TRUE)
#' @export
validate_toml <- function(x, ..., file = NULL, version = "1.1", max_size = Inf,
                          max_depth = 1023, max_items = Inf, max_string = Inf,
                          all = FALSE) {
  if (nargs() == 1L && !missing(x)) {
    # The text alone: every option at its default, nothing to check.
    bytes <- document_bytes(x)
    fault <- .Call(korvel_check, bytes, 11L, NULL, max_depth, NULL, NULL)
    if (is.null(fault)) return(TRUE)
    return(structure(FALSE, error = korvel_parse_error(fault, bytes, NULL, file_hint(x))))
  }
  if (...length()) {
    old <- positional_args(list(...), c("file", "version"), "validate_toml")
    if (length(old) >= 1) file <- old[[1]]
    if (length(old) >= 2) version <- old[[2]]
  }
  src <- text_or_file(if (!missing(x)) x, file, missing(x))
  limits <- read_limits(max_size, max_depth, max_items, max_string)
  if (check_flag(all, "all")) {
    return(all_faults(src$bytes, toml_version_code(version), limits))
  }
  fault <- .Call(korvel_check, src$bytes, toml_version_code(version),
                 limits$max_size, limits$max_depth, limits$max_items,
                 limits$max_string)
  if (is.null(fault)) return(TRUE)
  hint <- if (is.null(src$label) && !missing(x)) file_hint(x)
  structure(FALSE, error = korvel_parse_error(fault, src$bytes, src$label, hint))
}

# validate_toml() and toml_tokens() once took `file`, `version` and their
# limits by position; arguments after the document are now named, as in
# parse_toml(). The old form still works, with a deprecation warning.
positional_args <- function(dots, formals, verb) {
  nms <- names(dots)
  if (is.null(nms)) nms <- rep("", length(dots))
  check_dots_named(dots[nms != ""], character(), verb)
  old <- dots[nms == ""]
  if (length(old) > length(formals)) {
    arg_error("too many unnamed arguments to ", verb, "(); name the options.")
  }
  given <- formals[seq_along(old)]
  warning(structure(
    class = c("deprecatedWarning", "warning", "condition"),
    list(message = paste0(verb, "(): giving ", paste0("`", given, "`", collapse = ", "),
                          " by position is deprecated; name ",
                          if (length(given) > 1) "them" else "it",
                          " (", paste0(given, " = ", collapse = ", "), ")."),
         call = NULL)))
  old
}

# The bytes and label of a verb's document, given either as text or bytes
# (`x`) or as a file or connection, never both.
text_or_file <- function(x, file, x_missing) {
  if (is.null(file) == x_missing) {
    arg_error("give either `x` (TOML text) or `file` (a path or connection).",
              argument = c("x", "file"))
  }
  if (!is.null(file)) return(read_source(file))
  list(bytes = document_bytes(x), label = NULL)
}

read_option_names <- c("version", "simplify", "frames", "bigint", "dates", "times",
                       "local_tz", "floats", "select", "default", "positions", "max_size",
                       "max_depth", "max_items", "max_string")

# The options of the reading verbs, checked, as the named list that the
# native read routine takes. Local date-times and times are always marked;
# `local_tz` is checked here and applied after the read.
read_options <- function(version = "1.1", simplify = TRUE, frames = FALSE,
                         bigint = c("string", "double", "error", "integer64"),
                         dates = c("classes", "text"),
                         times = c("text", "difftime"), local_tz = "UTC",
                         floats = c("plain", "mark"), select = NULL,
                         positions = FALSE, max_size = Inf,
                         max_depth = max_depth_cap(), max_items = Inf,
                         max_string = Inf) {
  opts <- list(version = toml_version_code(version),
               simplify = check_flag(simplify, "simplify"),
               frames = check_flag(frames, "frames"),
               bigint = check_choice(bigint, c("string", "double", "error", "integer64"),
                                     "bigint"),
               dates = check_choice(dates, c("classes", "text"), "dates"),
               times = check_choice(times, c("text", "difftime"), "times"),
               floats = check_choice(floats, c("plain", "mark"), "floats"),
               select = select_path(select),
               positions = check_flag(positions, "positions"))
  if (opts$bigint == "integer64") need_bit64()
  # The zone is the R side's business alone, so it rides as an attribute.
  structure(c(opts, read_limits(max_size, max_depth, max_items, max_string)),
            local_tz = check_local_tz(local_tz))
}

# The options `opts` with the value for a `select` path that leads nowhere.
# It rides as an attribute, wrapped in a list so that NULL can be one; the
# native read never sees it.
with_default <- function(opts, default) {
  if (is.null(opts)) opts <- default_read_options()
  if (is.null(opts$select)) {
    arg_error("`default` is the value for a `select` path that leads nowhere; ",
              "give it with `select`.")
  }
  attr(opts, "default") <- list(default)
  opts
}

# The reading options of a call that gives none, checked once: a document
# opened for a small edit would otherwise spend more on checking defaults
# than on parsing.
default_read_options <- function() {
  opts <- option_cache$read
  if (is.null(opts)) {
    opts <- read_options()
    option_cache$read <- opts
  }
  opts
}

option_cache <- new.env(parent = emptyenv())

# bit64's "integer64" values print and compute only with bit64 loaded.
need_bit64 <- function() {
  if (!has_bit64()) {
    arg_error("`bigint = \"integer64\"` needs the bit64 package; ",
              "install it with install.packages(\"bit64\").")
  }
}

has_bit64 <- function() requireNamespace("bit64", quietly = TRUE)

# The one path from bytes to a value shared by the verbs. `opts` is a list
# made by read_options(), or NULL for the defaults; `text` is the text the
# caller gave, for the hint of a parse error.
read_document <- function(bytes, label, opts, text = NULL) {
  read_result(.Call(korvel_read, bytes, opts), bytes, label, opts, text)
}

# The value of the read routine's result `res`, or its fault raised.
read_result <- function(res, bytes, label, opts, text) {
  if (!is.null(res$fault)) {
    hint <- if (identical(res$fault$status, "big_integer") && identical(opts$bigint, "integer64")) {
      "-9223372036854775808 is bit64's NA, so bigint = \"integer64\" cannot hold it."
    } else file_hint(text)
    signal_parse_error(res$fault, bytes, label, hint)
  }
  if (!is.null(res$missing)) {
    fallback <- attr(opts, "default")
    if (!is.null(fallback)) return(fallback[[1L]])
    path <- opts$select
    version <- if (is.null(opts$version)) 11L else opts$version
    missing <- as.integer(res$missing)
    found <- describe_level(bytes, version, path[seq_len(missing - 1L)],
                            path[[missing]])
    stop(korvel_select_error(path, missing, found))
  }
  value <- res$value
  # Local date-times are held in UTC unless the caller chose another zone.
  zone <- attr(opts, "local_tz")
  if (!is.null(zone) && isTRUE(res$has_local)) value <- localize_times(value, zone)
  if (isTRUE(opts$positions)) {
    attr(value, "positions") <- positions_frame(res$positions, bytes, label)
  }
  value
}

# A one-line text that names an existing file was most likely meant as a
# path; said only once the text has failed to parse.
file_hint <- function(text) {
  if (!is.character(text) || length(text) != 1L || is.na(text) ||
      Encoding(text) == "bytes" || !validUTF8(text) ||
      grepl("\n", text, fixed = TRUE) || !file.exists(text) || dir.exists(text)) {
    return(NULL)
  }
  "`x` names a file: to read it, use read_toml() (or file = in validate_toml() and toml_tokens())."
}

# The table keeps the document's bytes (shared, not copied) and its label,
# for toml_stop() to show the source line of a value.
positions_frame <- function(cols, bytes, label) {
  n <- length(cols$path)
  structure(list(path = cols$path, type = cols$type, line = cols$line,
                 column = cols$column, offset = cols$offset),
            class = "data.frame", row.names = .set_row_names(n),
            source = bytes, file = label)
}

# What exists at the level where a path stopped, for the select error: the
# keys of a table or the length of an array. Found by building that level
# once more, in the plainest form; NULL when even that cannot be built.
describe_level <- function(bytes, version, prefix, element) {
  res <- .Call(korvel_parse, bytes, version, NULL, NULL, NULL, NULL,
               FALSE, 1L, 1L, 0L, FALSE, prefix)
  if (!is.null(res$fault) || !is.null(res$missing)) return(NULL)
  value <- res$value
  if (is.list(value) && !is.null(names(value))) {
    keys <- names(value)
    if (!length(keys)) return("it is an empty table")
    shown <- vapply(keys[seq_len(min(length(keys), 20L))],
                    function(k) format_path(list(k)), character(1))
    more <- if (length(keys) > 20L) paste0(", ... (", length(keys), " keys)") else ""
    kind <- if (is.character(element)) "" else "it is a table; "
    return(paste0(kind, "its keys: ", paste(shown, collapse = ", "), more))
  }
  if (is.list(value)) {
    n <- length(value)
    return(paste0("it is an array of ", n, " element", if (n != 1) "s"))
  }
  "it is a single value, not a table or array"
}

# The bytes of a file or connection and the label for messages.
read_source <- function(file) {
  if (inherits(file, "connection")) {
    label <- connection_label(file) # before reading, which may close it
    return(list(bytes = read_connection(file), label = label))
  }
  if (!is.character(file) || length(file) != 1 || is.na(file)) {
    arg_error("`file` must be a path (one string) or a connection.")
  }
  bytes <- .Call(korvel_file_bytes, path.expand(file))
  if (is.raw(bytes)) return(list(bytes = bytes, label = file))
  # The file could not be read at its size: say why, or read it as a stream.
  if (bytes == 1L) {
    hint <- if (grepl("[\n=]", file)) "; to read TOML text, use parse_toml()" else ""
    file_error(file, "does not exist",
               paste0("cannot read `file`: \"", file, "\" does not exist", hint, "."))
  }
  if (bytes == 2L) {
    file_error(file, "is a directory", paste0("cannot read `file`: \"", file, "\" is a directory."))
  }
  if (bytes == 3L) {
    file_error(file, "is not readable",
               paste0("cannot read `file`: \"", file, "\" is not readable."))
  }
  con <- file(path.expand(file), "rb", raw = TRUE)
  on.exit(close(con))
  list(bytes = read_connection(con), label = file)
}

connection_label <- function(con) {
  info <- summary(con)
  if (info$class %in% c("file", "gzfile", "bzfile", "xzfile", "url", "url-libcurl")) {
    info$description
  } else "<connection>"
}

read_connection <- function(con) {
  if (!isOpen(con)) {
    open(con, "rb")
    on.exit(close(con))
  } else if (summary(con)$text == "text") {
    # An already open text connection yields lines, not bytes.
    lines <- readLines(con, warn = FALSE)
    return(charToRaw(paste(enc2utf8(lines), collapse = "\n")))
  }
  chunks <- list()
  repeat {
    chunk <- readBin(con, "raw", n = 1048576L)
    if (!length(chunk)) break
    chunks[[length(chunks) + 1L]] <- chunk
  }
  if (!length(chunks)) raw() else do.call(c, chunks)
}
