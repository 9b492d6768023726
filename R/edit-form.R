# The form table of a document and the text around its nodes.
#
# Where every node stands, and what surrounds it, comes from the library's
# form table (one row per node: parent, kind, origin, key, byte spans of
# its key, value, line(s) and block, the comments above and after it, the
# blank lines above, what follows it, and its value's spelling). Rows carry
# 0-based byte offsets, ends exclusive. Nothing here reads the document's
# text with a pattern: the table says what each byte range is.

# The layout table, its rows referring to their parents by row (the root
# being row 1); `focus` as edit_focus() gives it, NULL for every node.
node_layout <- function(doc, opts, focus) {
  d <- unclass(doc)
  res <- .Call(korvel_form, d$bytes, opts$version, opts$max_size,
               opts$max_depth, opts$max_items, opts$max_string, focus$paths,
               focus$whole)
  if (!is.null(res$fault)) signal_parse_error(res$fault, d$bytes, d$label)
  lay <- res$form
  lay$parent <- match(lay$parent, lay$id, nomatch = 0L)
  lay$id <- NULL  # parents are rows now
  lay
}

# `focus`: the paths the edit looks at (see edit_focus()), or NULL for all.
edit_context <- function(doc, opts, focus = NULL) {
  ctx <- new.env(parent = emptyenv())
  ctx$bytes <- .subset2(doc, "bytes")
  ctx$lay <- node_layout(doc, opts, focus)
  ctx$matches <- focus$matches
  ctx$opts <- opts
  ctx$eol <- document_eol(document_source(doc)) # a page's, for its front matter
  ctx$splices <- list()
  ctx
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The paths an edit from `old` to `new` looks at, found as the patch will
# walk them: tables that differ are descended into, and of the rest each
# entry that differs needs all below it ("whole"), each table that gains
# entries its children, and an array of tables that only grows its own.
edit_focus <- function(old, new) {
  paths <- list()
  whole <- logical()
  matches <- list()
  add <- function(p, w) {
    paths[[length(paths) + 1L]] <<- p
    whole[[length(whole) + 1L]] <<- w
  }
  walk <- function(o, n, path) {
    o <- drop_nulls(o)
    n <- drop_nulls(n)
    at <- match(names(o), names(n))
    for (i in seq_along(o)) {
      if (!is.na(at[i]) && same_bits(o[[i]], n[[at[i]]])) next
      p <- c(path, list(names(o)[i]))
      if (is.na(at[i])) {
        add(p, TRUE)
      } else if (is.list(o[[i]]) || !same_value(o[[i]], n[[at[i]]])) {
        # (Lists are compared as the step walks them.)
        step(o[[i]], n[[at[i]]], p)
      }
    }
    if (!all(names(n) %in% names(o))) add(path, FALSE)
  }
  step <- function(o, n, p) {
    if (is_table(o) && is_table(n)) return(walk(o, n, p))
    if (is_array_value(o) && is_array_value(n) && !is.atomic(o) && !is.atomic(n)) {
      tables <- is_table_array(o)
      if (tables == is_table_array(n)) {
        items <- matched_items(o, n)
        add(p, FALSE)
        # New blocks are laid out as the first one is.
        if (tables && length(items$old)) add(c(p, list(1L)), FALSE)
        # The elements the diff may change, move or remove: those that it
        # does not match (match_elements()), each whole. The walk takes the
        # same elements and matches (focus_items()).
        matches[[length(matches) + 1L]] <<- list(path = p, items = items)
        for (i in which(is.na(items$at))) add(c(p, list(i)), TRUE)
        return(invisible())
      }
    }
    add(p, TRUE)
  }
  walk(old, new, list())
  list(paths = paths, whole = whole, matches = matches)
}

# The elements of the array at `path` and their matches as edit_focus()
# made them (matched_items()), for the diff to take; NULL for another.
focus_items <- function(ctx, path) {
  for (m in ctx$matches) if (identical(m$path, path)) return(m$items)
  NULL
}

# The document's own line ending: that of its first line.
document_eol <- function(bytes) {
  lf <- grepRaw("\n", bytes, fixed = TRUE)
  if (length(lf) && lf > 1L && bytes[lf - 1L] == as.raw(13L)) "\r\n" else "\n"
}

# The rows whose parent is row r, in order. The walk asks for them at every
# table and array it visits, so the rows are grouped by parent once (a
# stable order of the parent column) rather than searched at each visit.
kids <- function(ctx, r) {
  by <- ctx$kids
  if (is.null(by)) {
    parent <- ctx$lay$parent
    by <- list(order = order(parent, method = "radix"),
               end = cumsum(tabulate(parent + 1L, nbins = length(parent) + 1L)))
    ctx$kids <- by
  }
  # Parents 0 (the root's) to n have their rows at end[p] + 1 to end[p + 1].
  from <- by$end[r]
  by$order[seq_len(by$end[r + 1L] - from) + from]
}

descendants <- function(ctx, r) {
  out <- r
  front <- r
  repeat {
    k <- which(ctx$lay$parent %in% front)
    if (!length(k)) return(out)
    out <- c(out, k)
    front <- k
  }
}

text_between <- function(ctx, start, end) {
  if (is.na(start) || is.na(end) || end <= start) return("")
  text <- rawToChar(ctx$bytes[(start + 1):end])
  Encoding(text) <- "UTF-8"
  text
}

byte_at <- function(ctx, offset) {
  if (offset < 0 || offset >= length(ctx$bytes)) return("")
  rawToChar(ctx$bytes[offset + 1L])
}

line_start <- function(ctx, off) {
  b <- ctx$bytes
  while (off > 0 && b[off] != as.raw(10L)) off <- off - 1
  off
}

# Past the line feed of the line holding `off`, or the end of the text.
line_end <- function(ctx, off) {
  b <- ctx$bytes
  n <- length(b)
  while (off < n && b[off + 1] != as.raw(10L)) off <- off + 1
  min(off + 1, n)
}

skip_blanks <- function(ctx, off) {
  while (byte_at(ctx, off) %in% c(" ", "\t")) off <- off + 1
  off
}

# The end of the last line before `off` that is not blank (past its line
# ending): blank lines at the end of a block are the space before the next.
content_end <- function(ctx, off) {
  while (off > 0) {
    s <- line_start(ctx, off - 1)
    if (!is_blank_line(ctx, s, off)) break
    off <- s
  }
  off
}

blank_bytes <- as.raw(c(9L, 10L, 13L, 32L))

is_blank_line <- function(ctx, s, e) {
  e <= s || all(ctx$bytes[(s + 1):e] %in% blank_bytes)
}
