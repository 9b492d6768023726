#' korvel: fast and strict TOML reader
#'
#' korvel reads TOML 1.0 and 1.1 documents into R values with a native
#' parser. Start with [read_toml()] for files, [parse_toml()] for text and
#' [validate_toml()] to check a document without reading it.
#'
#' Errors are conditions of class `"korvel_error"`: `"korvel_parse_error"`
#' for a faulty document (with its line, column and byte offset) and
#' `"korvel_select_error"` for a path that does not exist.
#'
#' @keywords internal
#' @useDynLib korvel, .registration = TRUE
"_PACKAGE"
