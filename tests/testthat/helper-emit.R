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

# `x` with the keys of every table in one order: a table's key/value lines
# are written before its sections, so key order is not kept by a round trip.
sorted_keys <- function(x) {
  if (!is.list(x)) return(x)
  at <- attributes(x)
  out <- lapply(x, sorted_keys)
  if (!is.null(names(x))) {
    ord <- order(names(x), method = "radix")
    out <- out[ord]
    at$names <- names(x)[ord]
  }
  attributes(out) <- at
  out
}

# `x` with `f` applied to every value that is not a list, the lists around
# them kept with their attributes.
map_leaves <- function(x, f) {
  if (!is.list(x)) return(f(x))
  at <- attributes(x)
  x <- lapply(x, map_leaves, f)
  attributes(x) <- at
  x
}

# What reading gives back for a value written without float markers: a
# double vector of whole numbers, each in R's integer range and none -0, was
# written as integers and reads back as an integer vector (an array of one
# keeps its "AsIs").
whole_doubles <- function(x) {
  map_leaves(x, function(v) {
    if (is.double(v) && all(oldClass(v) == "AsIs") && length(v) && all(is.finite(v)) &&
        all(v == floor(v)) && all(abs(v) <= .Machine$integer.max) && !any(v == 0 & 1 / v < 0)) {
      at <- attributes(v)
      v <- as.integer(v)
      attributes(v) <- at
    }
    v
  })
}
