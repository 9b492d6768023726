# Helpers for the tests of the emit routine.

# Runs korvel_emit with explicit options (no layout help by default: named
# lists always become sections, arrays never wrap).
emit_raw <- function(x, indent = 2L, inline_max = 0L, width = 0L,
                     drop_na = FALSE, prefer_literal = FALSE,
                     max_depth = 1023L) {
  .Call(korvel:::korvel_emit, x, indent, inline_max, width, drop_na,
        prefer_literal, max_depth)
}

# The text of a value that must be written.
emit_text <- function(x, ...) {
  res <- emit_raw(x, ...)
  if (!identical(res$status, "ok")) {
    stop("unexpected emit failure: ", res$status, " (", res$detail, ") at ", res$path)
  }
  res$text
}

# status, detail and path of a value that must be refused.
emit_failure <- function(x, ...) {
  res <- emit_raw(x, ...)
  c(status = res$status, detail = res$detail, path = res$path)
}

# The TOML text of one scalar or array value: the line `v = ...` without
# its key and line feed.
emit_value <- function(v, ...) {
  text <- emit_text(list(v = v), ...)
  sub("\n$", "", sub("^v = ", "", text))
}

lines <- function(...) paste0(paste(c(...), collapse = "\n"), "\n")
