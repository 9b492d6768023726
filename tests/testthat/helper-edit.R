# Shared helpers for the editing tests: a document from lines, and the
# whole diff of an edit, which the tests assert.

# A document's bytes: `$` on a document answers with its values.
doc_bytes <- function(doc) unclass(doc)$bytes

# Lines as one text, each ended by "\n".
edit_text <- function(...) paste0(c(...), "\n", collapse = "")

# The lines of a text split at "\n" (a "\r" stays with its line, so a lost
# CRLF shows). A text without a final line break ends with a marker line,
# so that gaining or losing one shows too.
edit_lines <- function(text) {
  if (!nzchar(text)) return(character())
  out <- strsplit(text, "\n", fixed = TRUE)[[1]]
  if (!endsWith(text, "\n")) out <- c(out, "\\ no newline at end of file")
  out
}

# The lines of `new` that differ from `old`, as a true line diff (a longest
# common subsequence, equal lines matched as early as they can be), in
# hunks: "@@ n", then its "-old" and "+new" lines. n is the number of the
# first old line the hunk removes, or, for lines only added, of the old line
# they go before (one past the last line at the end). Two separate changes
# are two hunks; the text of `new` follows from `old` and the diff alone.
edit_diff <- function(old, new) {
  if (inherits(old, "toml_document")) old <- as.character(old)
  if (inherits(new, "toml_document")) new <- as.character(new)
  a <- edit_lines(old)
  b <- edit_lines(new)
  na <- length(a)
  nb <- length(b)
  # common[i, j]: the longest common subsequence of a[i:na] and b[j:nb].
  common <- matrix(0L, na + 1L, nb + 1L)
  for (i in rev(seq_len(na))) for (j in rev(seq_len(nb))) {
    common[i, j] <- if (a[i] == b[j]) common[i + 1L, j + 1L] + 1L
                    else max(common[i + 1L, j], common[i, j + 1L])
  }
  out <- character()
  open <- FALSE
  i <- j <- 1L
  while (i <= na || j <= nb) {
    if (i <= na && j <= nb && a[i] == b[j]) {
      open <- FALSE
      i <- i + 1L
      j <- j + 1L
      next
    }
    if (!open) out <- c(out, paste("@@", i))
    open <- TRUE
    if (j > nb || (i <= na && common[i + 1L, j] >= common[i, j + 1L])) {
      out <- c(out, paste0("-", a[i]))
      i <- i + 1L
    } else {
      out <- c(out, paste0("+", b[j]))
      j <- j + 1L
    }
  }
  out
}

# An edit is a document whose text is valid TOML, reads as the value it
# holds (read again here, with the reading options in `...`, as the edited
# document was read), is still TOML 1.0 where the original was, and differs
# from the original by exactly `diff`.
expect_edit_diff <- function(doc, edited, diff, ..., info = NULL) {
  # A refused edit fails this expectation alone, so a table of cases goes on.
  edited <- tryCatch(edited, error = identity)
  if (inherits(edited, "error")) {
    return(fail(paste0("the edit was refused: ", conditionMessage(edited),
                       if (!is.null(info)) paste0("\n", info))))
  }
  expect_s3_class(edited, "toml_document")
  if (!inherits(edited, "toml_document")) return(invisible())
  reread <- tryCatch(parse_toml(doc_bytes(edited), ...), error = identity)
  expect_false(inherits(reread, "error"), label = "the edited text is invalid", info = info)
  if (!inherits(reread, "error")) expect_identical(reread, as.list(edited), info = info)
  if (!inherits(tryCatch(parse_toml(doc_bytes(doc), version = "1.0"), error = identity), "error")) {
    expect_no_error(parse_toml(doc_bytes(edited), version = "1.0"))
  }
  expect_identical(edit_diff(doc, edited), diff, info = info)
}

# The error an edit signals, or a note that it signalled none.
edit_failure <- function(expr) {
  tryCatch({
    expr
    NULL
  }, error = identity)
}

edit_message <- function(err) if (is.null(err)) "(no error)" else conditionMessage(err)
