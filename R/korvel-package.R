#' korvel: fast and strict TOML reader and writer
#'
#' korvel reads TOML 1.0 and 1.1 documents into R values with a native
#' parser, and writes R values as TOML with a native writer. Start with
#' [read_toml()] for files, [parse_toml()] for text and [validate_toml()] to
#' check a document without reading it; [write_toml()] and [format_toml()]
#' write. A document read with `floats = "mark"` and written back keeps every
#' TOML type; the marker classes that make this possible have constructors
#' of their own ([toml_float()], [toml_local_datetime()], [toml_local_time()],
#' [toml_bigint()], [toml_literal()], [toml_multiline()], [toml_inline()]).
#'
#' Every error korvel raises is a condition of class `"korvel_error"`, so
#' that `tryCatch(..., korvel_error = )` catches them all, and of one class
#' below it, whose fields say what went wrong:
#' * `"korvel_parse_error"`: a faulty document; fields `status`, `line` and
#'   `column` (integers, 1-based), `offset` (bytes, 0-based), `limit` and
#'   `limit_value` for a limit that was passed, `file` and `hint`;
#' * `"korvel_select_error"`: a path that leads nowhere; fields `path`,
#'   `missing` (the step that is missing) and `element`;
#' * `"korvel_emit_error"`: a value that cannot be written; field `path`;
#' * `"korvel_edit_error"`: an edit that cannot be made faithfully, or an
#'   assignment into a [toml_document()]; fields `path` and `why`;
#' * `"korvel_value_error"`: raised by [toml_stop()]; fields `path`, `line`,
#'   `column` and `file`;
#' * `"korvel_argument_error"`: a bad argument to a function, or a
#'   required one left out; field `argument`, the argument's name (or
#'   names) where the message names one, otherwise `NULL`;
#' * `"korvel_file_error"`: a file that cannot be read or written (one that
#'   does not exist too); fields `path`, the file as given, and `reason`, as
#'   in `"does not exist"`, `"is a directory"` or the system's reason;
#' * `"korvel_front_matter_error"`: a page without TOML front matter read
#'   with `front_matter = TRUE`; fields `path`, the page's file (`NULL` for
#'   text), and `reason`.
#'
#' Each is also of class `"error"` and `"condition"`.
#'
#' @keywords internal
#' @useDynLib korvel, .registration = TRUE
"_PACKAGE"
