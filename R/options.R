# Argument checking and conversion into the native routines' arguments.
#
# Every exported verb checks its arguments here, before any work, and a bad
# argument is a "korvel_argument_error" whose message names the argument. The
# conversions mirror the native option records: versions become 10 or 11,
# named modes become small integers, and an infinite limit becomes NULL,
# which the library reads as "no limit".

# The error of a bad argument, of class "korvel_argument_error". Its field
# `argument` names the argument: as given, or else the first one the
# message names between backticks (a message such as "`n` must be ..."),
# or NULL when the message names none.
arg_error <- function(..., argument = NULL) {
  msg <- paste0(...)
  if (is.null(argument)) argument <- named_argument(msg)
  stop(structure(
    class = c("korvel_argument_error", "korvel_error", "error", "condition"),
    list(message = msg, call = NULL, argument = argument)))
}

# The check that a verb's required arguments (at most three, passed by
# their own names: `required(doc, path)`) were given, made at its top: a
# missing one is a "korvel_argument_error" naming it, where R's own error
# would come unclassed at its first use. missing() looks through the
# promise to the verb's argument without forcing it, so this costs one
# call; only a missing argument costs more.
required <- function(first, second, third) {
  n <- nargs()
  if (missing(first) || (n > 1L && missing(second)) || (n > 2L && missing(third))) {
    gone <- c(missing(first), n > 1L && missing(second), n > 2L && missing(third))
    name <- as.character(sys.call()[[which(gone)[[1L]] + 1L]])
    verb <- sys.call(-1L)[[1L]]
    arg_error("`", name, "` is missing, with no default",
              if (is.name(verb)) paste0(": ", as.character(verb), "() needs it"), ".",
              argument = name)
  }
}

named_argument <- function(msg) {
  hit <- regmatches(msg, regexpr("`[A-Za-z.][A-Za-z0-9._]*", msg))
  if (length(hit)) substring(hit, 2L) else NULL
}

# The error of a file that cannot be read or written, of class
# "korvel_file_error", with the file's `path` as given and the `reason`.
file_error <- function(path, reason, message) {
  cond <- korvel_file_error(path, reason)
  cond$message <- message
  stop(cond)
}

# One of `choices`, partial matching allowed; the first choice by default
# (when the argument still holds the whole vector of choices).
check_choice <- function(x, choices, name) {
  if (identical(x, choices)) return(choices[[1]])
  if (is.character(x) && length(x) == 1 && !is.na(x)) {
    hit <- pmatch(x, choices)
    if (!is.na(hit)) return(choices[[hit]])
  }
  arg_error("`", name, "` must be one of ",
            paste0("\"", choices, "\"", collapse = ", "), ".")
}

check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1 || is.na(x)) {
    arg_error("`", name, "` must be TRUE or FALSE.")
  }
  x
}

# "1.0" or "1.1" (numbers 1 and 1.1 are taken too) as the library's 10 or 11.
toml_version_code <- function(version) {
  v <- if (is.numeric(version) && length(version) == 1 && !is.na(version)) {
    formatC(version, format = "f", digits = 1)
  } else version
  if (is.character(v) && length(v) == 1 && !is.na(v)) {
    if (v == "1.0") return(10L)
    if (v == "1.1") return(11L)
  }
  arg_error("`version` must be \"1.0\" or \"1.1\".")
}

# A limit is a non-negative whole number; Inf (or NULL) means no limit and
# is passed on as NULL.
limit_value <- function(x, name) {
  if (is.null(x)) return(NULL)
  if (!is.numeric(x) || length(x) != 1 || is.na(x) || x < 0 ||
      (is.finite(x) && x != floor(x))) {
    arg_error("`", name, "` must be a non-negative whole number, or Inf for no limit.")
  }
  if (is.infinite(x)) NULL else as.double(x)
}

# A whole number from 0 to R's largest integer, as an integer. With `inf`
# given, Inf is allowed too and becomes `inf`.
check_count <- function(x, name, inf = NULL) {
  ok <- is.numeric(x) && length(x) == 1 && !is.na(x) && x >= 0 && x == floor(x)
  if (ok && is.infinite(x) && !is.null(inf)) return(as.integer(inf))
  if (!ok || x > .Machine$integer.max) {
    arg_error("`", name, "` must be a non-negative whole number",
              if (!is.null(inf)) ", or Inf", ".")
  }
  as.integer(x)
}

read_limits <- function(max_size, max_depth, max_items, max_string) {
  list(max_size = limit_value(max_size, "max_size"),
       max_depth = depth_value(max_depth),
       max_items = limit_value(max_items, "max_items"),
       max_string = limit_value(max_string, "max_string"))
}

# The deepest nesting allowed by default: deep enough for any real document,
# shallow enough that building R values cannot exhaust R's C stack.
max_depth_cap <- function() {
  .Call(korvel_build_info)$max_depth_cap
}

# The deepest nesting read or written at all, Inf included: R's C stack and
# protection stack hold many times as many levels.
max_depth_ceiling <- function() {
  as.double(.Call(korvel_build_info)$max_depth_ceiling)
}

# max_depth as a limit of the reader, at most the ceiling.
depth_value <- function(x) {
  d <- limit_value(x, "max_depth")
  ceiling <- max_depth_ceiling()
  if (is.null(d) || d > ceiling) ceiling else d
}

# The document as bytes: a raw vector as it is, a character vector joined by
# line feeds in UTF-8. Text is never altered on the way: bytes that are not
# UTF-8 reach the reader unchanged and are refused there, as in a raw
# vector, rather than turned into "<e9>" by R's conversion. Only text in an
# encoding R knows (marked "latin1", or unmarked in an 8-bit locale) is
# converted.
document_bytes <- function(x) {
  # One string of UTF-8, or raw bytes, natively (the commonest case).
  bytes <- .Call(korvel_text_bytes, x)
  if (!is.null(bytes)) return(bytes)
  if (is.character(x)) {
    if (anyNA(x)) arg_error("`x` must not contain NA.")
    enc <- Encoding(x)
    convert <- enc == "latin1" | (enc == "unknown" & !validUTF8(x) & native_is_8bit())
    x[convert] <- enc2utf8(x[convert])
    # Unmarked, so that joining them translates nothing.
    Encoding(x) <- "unknown"
    return(charToRaw(paste(x, collapse = "\n")))
  }
  arg_error("`x` must be a character vector of TOML text or a raw vector of its bytes.")
}

# Whether unmarked text is in an 8-bit encoding of the session's locale
# that R can convert (Latin-1 and its kin); not in a UTF-8 locale, nor in
# the C locale, whose ASCII gives no meaning to other bytes.
native_is_8bit <- function() {
  info <- l10n_info()
  !isTRUE(info[["UTF-8"]]) &&
    !toupper(as.character(info$codeset)) %in% c("", "ANSI_X3.4-1968", "ASCII", "US-ASCII")
}

# Names that `...` may carry into the reading options; anything else is a
# mistake worth stopping for rather than silently ignoring.
check_dots_named <- function(dots, allowed, verb) {
  nms <- names(dots)
  if (is.null(nms)) nms <- rep("", length(dots))
  bad <- nms[!nms %in% allowed]
  if (length(bad)) {
    bad[bad == ""] <- "(unnamed)"
    arg_error("unknown argument", if (length(bad) > 1) "s", " to ", verb, "(): ",
              paste(bad, collapse = ", "), ".", argument = bad)
  }
}
