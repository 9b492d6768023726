# Comments of an entry: the whole comment lines right above it and the
# comment after it on its last line, as the form table records them.

#' Comments of an entry
#'
#' `toml_comment()` reads the comments of an entry: the comment lines right
#' above it (with no blank line between) and the comment after it on its
#' line. `toml_set_comment()` sets, replaces or removes them, written in the
#' file's habit (`# ` or `#`, the spacing before a comment after a value,
#' the indentation and line ending of the entry). The entry may be a key, a
#' table's header or an element of an array written one element a line.
#'
#' @inheritParams toml_get
#' @param above The comment lines above the entry: a character vector (one
#'   element a line) to replace them, `character(0)` to remove them, `NULL`
#'   to leave them as they are.
#' @param after The comment after the entry on its line: a string to set
#'   it, `NA` or `character(0)` to remove it, `NULL` to leave it as it is.
#' @details A comment's text is written after the file's mark (`# ` or
#'   `#`), so `"semver"` becomes `# semver`. A text that starts with `#`
#'   already is written as it stands: `"# semver"` and `"#semver"` are
#'   written so, not with a second mark. `toml_comment()` reads the text
#'   without the mark and one space after it, unless the rest starts with
#'   `#` too (`## Section`, which it gives whole): what it reads is written
#'   back as it stood.
#' @return `toml_comment()`: a list of `above` (a character vector) and
#'   `after` (a string, `NA` when there is none). `toml_set_comment()`: the
#'   edited document.
#' @examples
#' doc <- toml_document(c(
#'   "[package]",
#'   "# bump on release",
#'   "version = \"0.1.0\"  # semver"))
#' toml_comment(doc, "package.version")
#' doc <- toml_set_comment(doc, "package.version", after = "released 2027-01-02")
#' doc <- toml_set_comment(doc, "package.version", above = character(0))
#' doc
#' # a comment pasted with its mark is written as it stands
#' toml_set_comment(doc, "package.version", above = "# see CHANGELOG.md")
#' @export
toml_comment <- function(doc, path) {
  required(doc, path)
  at <- comment_row(doc, path)
  list(above = comment_lines_above(at$ctx, at$row), after = comment_after(at$ctx, at$row))
}

#' @rdname toml_comment
#' @export
toml_set_comment <- function(doc, path, above = NULL, after = NULL) {
  required(doc, path)
  if (!is.null(above) && (!is.character(above) || anyNA(above))) {
    arg_error("`above` must be a character vector of comment lines, or NULL.")
  }
  if (!is.null(after) && !(length(after) == 0L ||
                           (length(after) == 1L && (is.na(after) || is.character(after))))) {
    arg_error("`after` must be one string, NA, or NULL.")
  }
  at <- comment_row(doc, path)
  ctx <- at$ctx
  r <- at$row
  L <- ctx$lay
  habit <- comment_habit(ctx)
  check_comment_text(c(above, if (length(after) && !is.na(after)) after), path)
  if (!is.null(above)) {
    start <- L$lead[r]
    indent <- text_between(ctx, L$line[r], skip_blanks(ctx, L$line[r]))
    text <- paste0(indent, with_mark(habit, above), ctx$eol, collapse = "")
    splice(ctx, start, L$line[r], if (length(above)) text else "")
  }
  if (!is.null(after)) {
    end <- comment_line_end(ctx, r)
    if (!is.na(L$cstart[r])) {
      from <- L$cstart[r]
      if (!length(after) || is.na(after)) from <- blanks_before(ctx, from)
      splice(ctx, from, L$cend[r],
             if (length(after) && !is.na(after)) with_mark(habit, after) else "")
    } else if (length(after) && !is.na(after)) {
      splice(ctx, end, end, paste0(habit$space, with_mark(habit, after)))
    }
  }
  bytes <- apply_splices(ctx$bytes, ctx$splices)
  edited_document(doc, .subset2(doc, "opts"), bytes, document_value(doc))
}

# The form table of the document with the row of the entry at `path`.
comment_row <- function(doc, path) {
  check_document(doc)
  steps <- as.list(checked_path(path))
  if (!length(steps)) arg_error("`path` must name an entry, not the whole document.")
  ctx <- edit_context(doc, path_opts(doc), list(paths = list(steps), whole = FALSE))
  r <- leaf_row(ctx$lay, steps)
  if (is.na(r)) edit_error(path, "there is no such entry")
  if (is.na(ctx$lay$lead[r])) {
    edit_error(path, "the entry does not start a line of its own, so it has no comment lines")
  }
  list(ctx = ctx, row = r)
}

comment_lines_above <- function(ctx, r) {
  L <- ctx$lay
  if (L$lead[r] >= L$line[r]) return(character())
  lines <- strsplit(text_between(ctx, L$lead[r], L$line[r]), "\n", fixed = TRUE)[[1L]]
  vapply(lines, comment_body, "", USE.NAMES = FALSE)
}

comment_after <- function(ctx, r) {
  L <- ctx$lay
  if (is.na(L$cstart[r])) return(NA_character_)
  comment_body(text_between(ctx, L$cstart[r], L$cend[r]))
}

# A comment's text without its blanks before, its "#" and one space after;
# a text that would then start with "#" ("## heading") keeps its mark, so
# that written back (with_mark()) it stands as it did.
comment_body <- function(line) {
  b <- charToRaw(line)
  b <- b[!(cumsum(!b %in% as.raw(c(9L, 32L))) == 0L)]  # leading blanks
  if (length(b) && b[length(b)] == as.raw(13L)) b <- b[-length(b)]
  whole <- b
  if (length(b) && b[1L] == charToRaw("#")) b <- b[-1L]
  if (length(b) && b[1L] == charToRaw(" ")) b <- b[-1L]
  if (length(b) && b[1L] == charToRaw("#")) b <- whole
  text <- rawToChar(b)
  Encoding(text) <- "UTF-8"
  text
}

# How the document writes comments: "# " or "#" after the mark (as most of
# its comments do), and the blanks before a comment after a value.
comment_habit <- function(ctx) {
  L <- ctx$lay
  rows <- which(!is.na(L$cstart))
  space <- "  "
  mark <- "# "
  if (length(rows)) {
    before <- vapply(rows, function(r) {
      text_between(ctx, blanks_before(ctx, L$cstart[r]), L$cstart[r])
    }, "")
    before <- before[nzchar(before)]
    if (length(before)) space <- names(sort(table(before), decreasing = TRUE))[1L]
    bare <- vapply(rows, function(r) {
      L$cend[r] > L$cstart[r] + 1 && byte_at(ctx, L$cstart[r] + 1) != " "
    }, TRUE)
    if (sum(bare) * 2L > length(bare)) mark <- "#"
  }
  list(space = space, mark = mark)
}

# A comment's text as written: the file's mark in front, unless the text
# has a mark of its own (a comment pasted whole, "# note").
with_mark <- function(habit, text) {
  ifelse(startsWith(text, "#"), text, paste0(habit$mark, text))
}

blanks_before <- function(ctx, off) {
  while (off > 0 && byte_at(ctx, off - 1) %in% c(" ", "\t")) off <- off - 1
  off
}

# Where a comment after the entry goes: the end of its last line, before the
# line ending and any trailing blanks.
comment_line_end <- function(ctx, r) {
  L <- ctx$lay
  from <- if (!is.na(L$lend[r])) L$lend[r] else element_end(ctx, r)
  end <- from
  if (end > 0 && byte_at(ctx, end - 1) == "\n") end <- end - 1
  if (end > 0 && byte_at(ctx, end - 1) == "\r") end <- end - 1
  blanks_before(ctx, end)
}

check_comment_text <- function(text, path) {
  if (any(grepl("[\r\n]", text)) || any(grepl("[\001-\010\013-\037\177]", text, useBytes = TRUE))) {
    edit_error(path, "a comment cannot hold a line break or a control character")
  }
}
