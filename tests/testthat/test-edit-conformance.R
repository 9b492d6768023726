# Editing every valid document of the conformance suite: unchanged documents
# come back byte for byte, and random edits keep the three guarantees.

# Canonical text of a value, key order aside: tables sorted by key and
# written by the writer, which knows nothing of the editor.
canonical_text <- function(x) {
  sort_keys <- function(v) {
    if (is.data.frame(v)) return(v)
    if (is.list(v)) {
      if (!is.null(names(v))) v <- v[order(names(v), method = "radix")]
      for (i in seq_along(v)) if (!is.null(v[[i]])) v[[i]] <- sort_keys(v[[i]])
    }
    v
  }
  format_toml(sort_keys(x), width = 0)
}

# Every path of a value, in pre-order.
value_paths <- function(x, prefix = list()) {
  if (!is.list(x) || is.data.frame(x)) return(list())
  nm <- names(x)
  out <- list()
  for (i in seq_along(x)) {
    p <- c(prefix, if (is.null(nm)) list(i) else list(nm[[i]]))
    out <- c(out, list(p), value_paths(x[[i]], p))
  }
  out
}

value_in <- function(x, path) {
  for (s in path) x <- if (is.character(s)) x[[match(s, names(x))]] else x[[s]]
  x
}

# The byte range of `old` that differs from `new` (0-based start, end
# exclusive), after their common head and tail.
changed_range <- function(old, new) {
  n <- min(length(old), length(new))
  head <- 0L
  while (head < n && old[head + 1L] == new[head + 1L]) head <- head + 1L
  tail <- 0L
  while (tail < n - head &&
         old[length(old) - tail] == new[length(new) - tail]) tail <- tail + 1L
  c(head, length(old) - tail)
}

under <- function(path_text, prefix) {
  path_text == prefix || startsWith(path_text, paste0(prefix, ".")) ||
    startsWith(path_text, paste0(prefix, "["))
}

test_that("every valid document of the suite comes back byte for byte", {
  skip_without_toml_test()
  docs <- suite_documents()
  for (f in names(docs)) {
    doc <- tryCatch(toml_document(docs[[f]]), korvel_parse_error = function(e) NULL)
    if (is.null(doc)) next  # a NUL in a string: no R value
    expect_identical(as.character(doc), rawToChar(docs[[f]]), label = f)
    expect_identical(toml_patch(doc, as.list(doc))$bytes, docs[[f]], label = f)
    path <- tempfile(fileext = ".toml")
    write_toml(doc, path)
    expect_identical(readBin(path, "raw", length(docs[[f]]) + 1L), docs[[f]], label = f)
    unlink(path)
  }
})

test_that("random edits of the suite's documents keep the guarantees", {
  skip_without_toml_test()
  skip_under_valgrind()
  docs <- suite_documents()
  set.seed(20261215)
  edits <- 0L
  for (f in names(docs)) {
    doc <- tryCatch(toml_document(docs[[f]]), korvel_parse_error = function(e) NULL)
    if (is.null(doc)) next
    value <- as.list(doc)
    paths <- value_paths(value)
    if (!length(paths)) next
    was_10 <- isTRUE(validate_toml(docs[[f]], version = "1.0"))
    positions <- attr(parse_toml(docs[[f]], positions = TRUE), "positions")
    for (trial in 1:3) {
      p <- paths[[sample(length(paths), 1L)]]
      target <- value_in(value, p)
      keyed <- is.character(p[[length(p)]])
      table <- is.list(target) && !is.null(names(target)) && !is.data.frame(target)
      tables <- is.list(target) && is.null(names(target)) && length(target) &&
        all(vapply(target, function(e) is.list(e) && !is.null(names(e)), TRUE))
      op <- sample(c("set", "remove", "add", "append", "table"), 1L)
      new <- switch(op,
        set = if (!is.list(target)) if (is.character(target)) "edited" else 42L,
        remove = if (keyed) "",
        add = if (table) "new",
        append = if (tables) list(z = 1L) else if (is.atomic(target) && length(target) > 1) target[[1]],
        table = if (keyed) list(t1 = 1L, t2 = "x"))
      if (is.null(new)) next
      edited <- switch(op,
        set = , table = toml_set(doc, p, new),
        remove = toml_remove(doc, p),
        add = toml_set(doc, c(p, list("new_key")), new),
        append = toml_append(doc, p, new))
      edits <- edits + 1L
      label <- paste(f, op, korvel:::format_path(p))
      # Valid TOML (under 1.0 too where the original was) ...
      text <- as.character(edited)
      expect_true(isTRUE(validate_toml(text)), label = label)
      if (was_10) expect_true(isTRUE(validate_toml(text, version = "1.0")), label = label)
      # ... that reads as exactly the edited value ...
      expected <- value
      set_at <- function(x, i) {
        s <- p[[i]]
        at <- if (is.character(s)) match(s, names(x)) else s
        if (i < length(p)) {
          x[[at]] <- set_at(x[[at]], i + 1L)
          return(x)
        }
        switch(op,
          set = , table = x[at] <- list(new),
          remove = x <- x[-at],
          add = x[[at]] <- c(x[[at]], list(new_key = new)),
          append = x[[at]] <- if (is.list(x[[at]])) c(x[[at]], list(new)) else c(x[[at]], new))
        x
      }
      expected <- set_at(expected, 1L)
      expect_identical(canonical_text(parse_toml(text)), canonical_text(expected),
                       label = label)
      # ... and leaves every other value's text where it was.
      range <- changed_range(docs[[f]], edited$bytes)
      edited_path <- korvel:::format_path(p)
      related <- vapply(positions$path, function(q) {
        under(q, edited_path) || under(edited_path, q)
      }, TRUE)
      others <- positions[!related & positions$type != "table", ]
      # A removed line may share its first bytes with the next, which the
      # byte range then takes in: a value whose whole line is still there
      # did not move.
      new_lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
      old_text <- rawToChar(docs[[f]])
      line_of <- function(o) {
        starts <- c(0L, gregexpr("\n", old_text, fixed = TRUE)[[1]])
        s <- max(starts[starts <= o])
        e <- regexpr("\n", substring(old_text, s + 1L), fixed = TRUE)
        substring(old_text, s + 1L, if (e < 0) nchar(old_text) else s + e - 1L)
      }
      inside <- others$offset >= range[1] & others$offset < range[2]
      inside[inside] <- !vapply(others$offset[inside], function(o) {
        line_of(o) %in% new_lines
      }, TRUE)
      expect_false(any(inside), label = paste(label, "moved", paste(others$path[inside], collapse = " ")))
    }
  }
  expect_gt(edits, 100L)
})
