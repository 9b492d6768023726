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
#' Errors are conditions of class `"korvel_error"`: `"korvel_parse_error"`
#' for a faulty document (with its line, column and byte offset),
#' `"korvel_select_error"` for a path that does not exist and
#' `"korvel_emit_error"` for a value that cannot be written (with its path).
#'
#' @keywords internal
#' @useDynLib korvel, .registration = TRUE
"_PACKAGE"
