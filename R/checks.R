# An application's own checks of a document it has read, reported at the
# place of the value they concern, in the parser's form.
#
# A value read with positions carries its positions table, and the table
# keeps the document's bytes and label, so that the check's message can show
# the source line with a caret as a parse error does; a document keeps its
# bytes and is read once more with positions. A path that is not in the
# document (a key that is missing) is reported at the nearest table that is.

#' Report an application's own check at the value's place
#'
#' A configuration that reads as valid TOML can still be wrong for the
#' application that reads it: a port out of range, a level that is not one
#' of the known ones, a key that is required. `toml_stop()` and
#' `toml_warn()` report such a finding the way the parser reports its own
#' faults: `file:line:column: message`, then the source line with a caret
#' under the value, so that the user is sent to the right place in the file.
#'
#' @param x A value read with `positions = TRUE` ([parse_toml()],
#'   [read_toml()]), or a [toml_document()].
#' @param path The value the finding is about: a path as in `select` of
#'   [parse_toml()], text such as `"servers.alpha.port"` or a list of keys
#'   and 1-based indices, from the top of the document (also for a value
#'   read with `select`, whose positions name the document's own paths). A path that is not in the document (a required key
#'   that is missing) is reported at the nearest table on it that is, or,
#'   when there is none, without a position.
#' @param message What is wrong, as one string.
#' @return `toml_stop()` does not return. `toml_warn()` returns `x`,
#'   invisibly.
#' @section Conditions:
#' `toml_stop()` raises an error of class
#' `c("korvel_value_error", "korvel_error", "error", "condition")`;
#' `toml_warn()` signals a warning of class
#' `c("korvel_value_warning", "warning", "condition")`. Both carry the
#' fields `path` (the path as text, in the form of the positions table),
#' `line` and `column` (integers, from 1; `NA` without a position) and
#' `file` (the file's path, `NULL` for text).
#' @examples
#' cfg <- parse_toml(c("[server]", "host = \"10.0.0.1\"", "port = 80800"),
#'                   positions = TRUE)
#' e <- tryCatch(
#'   if (cfg$server$port > 65535) toml_stop(cfg, "server.port", "port must be at most 65535"),
#'   korvel_value_error = identity)
#' cat(conditionMessage(e))
#' c(e$line, e$column)
#'
#' # a missing key is reported at its table
#' e <- tryCatch(toml_stop(cfg, "server.user", "`user` is required"),
#'               korvel_error = identity)
#' cat(conditionMessage(e))
#'
#' # the same from a document, as a warning
#' doc <- toml_document(c("level = \"loud\""))
#' withCallingHandlers(
#'   toml_warn(doc, "level", "unknown level; using \"info\""),
#'   korvel_value_warning = function(w) {
#'     message(conditionMessage(w))
#'     invokeRestart("muffleWarning")
#'   })
#' @export
toml_stop <- function(x, path, message) {
  required(x, path, message)
  stop(value_condition(x, path, message, "error"))
}

#' @rdname toml_stop
#' @export
toml_warn <- function(x, path, message) {
  required(x, path, message)
  warning(value_condition(x, path, message, "warning"))
  invisible(x)
}

value_condition <- function(x, path, message, kind) {
  if (!is.character(message) || length(message) != 1L || is.na(message)) {
    arg_error("`message` must be one string.")
  }
  steps <- tryCatch(select_path(path), error = function(e) {
    arg_error(sub("`select`", "`path`", conditionMessage(e), fixed = TRUE))
  })
  if (is.null(steps)) arg_error("`path` must name a value, such as \"server.port\".")
  src <- value_source(x)
  pos <- src$positions
  # The value itself, or the nearest table on its path that is there.
  row <- NA_integer_
  for (n in rev(seq_along(steps))) {
    row <- match(format_path(steps[seq_len(n)]), pos$path)
    if (!is.na(row)) break
  }
  at <- if (is.na(row)) NULL else value_place(pos, row, src$bytes)
  label <- if (is.null(src$file)) "<input>" else src$file
  line <- if (is.null(at)) NA_integer_ else as.integer(at$line)
  column <- if (is.null(at)) NA_integer_ else as.integer(at$column)
  msg <- paste0(fault_place(label, line, column), ": ", message)
  if (!is.null(at) && !is.null(src$bytes)) {
    msg <- paste0(msg, "\n", source_excerpt(src$bytes, line, at$offset))
  }
  class <- if (kind == "error") {
    c("korvel_value_error", "korvel_error", "error", "condition")
  } else c("korvel_value_warning", "warning", "condition")
  structure(class = class,
            list(message = msg, call = NULL, path = format_path(steps), line = line,
                 column = column, file = src$file))
}

# Where the value of positions row `row` is written. A key/value entry's row
# stands at its key; the caret goes under the value, the token after `=`.
# Headers and array elements stand where they are.
value_place <- function(pos, row, bytes) {
  at <- list(line = pos$line[row], column = pos$column[row], offset = pos$offset[row])
  if (is.null(bytes)) return(at)
  tok <- .Call(korvel_tokens, bytes, 11L, NULL, NULL)
  if (!is.null(tok$fault)) return(at)
  k <- match(at$offset, tok$offset)
  if (is.na(k) || k + 2L > length(tok$type) || tok$type[k + 1L] != "equals") return(at)
  list(line = tok$line[k + 2L], column = tok$column[k + 2L], offset = tok$offset[k + 2L])
}

# The positions table of `x`, with the bytes and label of its document.
value_source <- function(x) {
  if (inherits(x, "toml_document")) {
    opts <- .subset2(x, "opts")
    opts$positions <- TRUE
    bytes <- document_source(x) # a page's front matter in the page's lines
    label <- .subset2(x, "label")
    value <- read_document(bytes, label, opts)
    pos <- attr(value, "positions")
  } else {
    pos <- attr(x, "positions")
    if (!is.data.frame(pos)) {
      arg_error("`x` must be a value read with `positions = TRUE`, or a toml_document().")
    }
  }
  list(positions = pos, bytes = attr(pos, "source"), file = attr(pos, "file"))
}
