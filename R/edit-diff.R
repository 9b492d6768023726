# The differences between two values as splices of the document's text.
#
# The walk follows the old and the new value down from the root together
# with the layout table (`ctx$lay`, one row per node it will look at, row 1
# the root, parents by row), and descends only where they differ. Rows
# carry 0-based byte offsets, ends exclusive: kstart/kend the key path
# (kstart only where it starts a line or an inline table's entry),
# vstart/vend the value, lstart/lend the line(s) of an entry that stands on
# lines of its own (key/value lines and headers, their comment and line
# ending included), bend the end of a header's block, tend the end of the
# last block at or below a table, and after the token after a value inside
# an array or an inline table (its comma or the closer).

kids <- function(ctx, r) which(ctx$lay$parent == r)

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

diff_table <- function(ctx, r, old, new, path) {
  old <- drop_nulls(old)
  new <- drop_nulls(new)
  k <- kids(ctx, r)
  rows <- k[match(names(old), ctx$lay$key[k])]
  at <- match(names(old), names(new))
  for (i in seq_along(old)) {
    if (!is.na(at[i]) && same_value(old[[i]], new[[at[i]]])) next
    p <- c(path, list(names(old)[i]))
    if (is.na(rows[i])) edit_error(p, "the entry is not found in the text")
    if (is.na(at[i])) {
      remove_node(ctx, rows[i], p)
    } else {
      change_node(ctx, rows[i], old[[i]], new[[at[i]]], p)
    }
  }
  added <- !names(new) %in% names(old)
  if (any(added)) add_entries(ctx, r, new[added], path)
}

is_array_value <- function(x) {
  is.data.frame(x) || (is.list(x) && is.null(names(x))) ||
    (is.atomic(x) && is.null(names(x)) && (length(x) != 1L || inherits(x, "AsIs")))
}

is_table_array <- function(x) {
  if (inherits(x, "toml_inline")) return(FALSE)
  if (is.data.frame(x)) return(nrow(x) > 0L)
  is.list(x) && is.null(names(x)) && length(x) > 0L &&
    all(vapply(x, is_table, TRUE))
}

is_section_value <- function(x) {
  (is_table(x) && !inherits(x, "toml_inline")) || is_table_array(x)
}

# An inline table that loses keys and gains others is written anew: its
# entries would be removed and added around the same commas. So is one
# written with dotted keys, whose entries share their keys' text.
rewrite_inline <- function(ctx, c, o, n) {
  if (any(!names(o) %in% names(n)) && any(!names(n) %in% names(o))) return(TRUE)
  rows <- descendants(ctx, c)[-1]
  any(ctx$lay$kind[rows] == 0L & ctx$lay$origin[rows] == 2L)
}

change_node <- function(ctx, c, o, n, path) {
  kind <- ctx$lay$kind[c]
  inline <- kind == 0L && ctx$lay$origin[c] == 3L
  if (kind == 0L && !inline) {
    # A table that only its keys' text made exists no more once they go;
    # left empty, it is written anew, as a header of its own.
    unwritten <- ctx$lay$origin[c] %in% c(0L, 2L) && !length(n)
    if (is_table(n) && !unwritten) return(diff_table(ctx, c, o, n, path))
    return(replace_entry(ctx, c, n, path))
  }
  if (kind == 1L) {
    if (is_table_array(n)) return(diff_elements(ctx, c, o, n, path))
    return(replace_entry(ctx, c, n, path))
  }
  if (inline && is_table(n) && !inherits(n, "toml_inline") &&
      !rewrite_inline(ctx, c, o, n)) {
    return(diff_table(ctx, c, o, n, path))
  }
  if (kind == 2L && is_array_value(n)) return(diff_elements(ctx, c, o, n, path))
  replace_value(ctx, c, n, path)
}

replace_value <- function(ctx, c, n, path) {
  L <- ctx$lay
  splice(ctx, L$vstart[c], L$vend[c],
         value_in_place(ctx$bytes, L$vstart[c], L$vend[c], is.na(L$lend[c]), n, path))
}

# The text of value `n` in the place of the value at bytes [start, end),
# in its form; `nested` inside an array or an inline table.
value_in_place <- function(bytes, start, end, nested, n, path) {
  # A plain integer or logical has one spelling, which the read that checks
  # every edit confirms: no call of the writer for the commonest edit.
  if (length(n) == 1L && is.null(attributes(n)) && !is.na(n)) {
    if (is.integer(n)) return(as.character(n))
    if (is.logical(n)) return(if (n) "true" else "false")
  }
  # The old text decides the form of a string or a float only.
  old <- if ((is.character(n) || is.double(n)) && is.null(oldClass(n))) {
    text <- rawToChar(bytes[(start + 1):end])
    Encoding(text) <- "UTF-8"
    text
  }
  text <- render_value(n, old, path, nested)
  # Only text (strings, factors, lists of them) can hold a line feed.
  if ((is.character(n) || is.list(n) || (is.integer(n) && !is.null(oldClass(n)))) &&
      grepl("\n", text, fixed = TRUE)) {
    text <- gsub("\n", document_eol(bytes), text, fixed = TRUE)
  }
  enc2utf8(text)
}

# A table or array of tables that becomes some other value: its text goes,
# and the new value is added to its parent as a new entry.
replace_entry <- function(ctx, c, n, path) {
  remove_node(ctx, c, path)
  add_entries(ctx, ctx$lay$parent[c], structure(list(n), names = ctx$lay$key[c]),
              path[-length(path)])
}

# Elements of an array or an array of tables. A shorter array whose
# remaining elements match the old ones around one run lost that run;
# otherwise elements pair up by position and the tail is added or removed.
diff_elements <- function(ctx, c, o, n, path) {
  oi <- array_items(o)
  ni <- array_items(n)
  rows <- kids(ctx, c)
  no <- length(oi)
  nn <- length(ni)
  removed <- integer()
  pairs <- seq_len(min(no, nn))
  if (nn < no) {
    d <- no - nn
    i <- 1L
    while (i <= nn && same_value(oi[[i]], ni[[i]])) i <- i + 1L
    run <- i:(i + d - 1L)
    if (same_value(oi[-run], ni)) {
      removed <- run
      pairs <- integer()
    } else {
      removed <- (nn + 1L):no
    }
  }
  aot <- ctx$lay$kind[c] == 1L
  for (i in pairs) {
    if (same_value(oi[[i]], ni[[i]])) next
    p <- c(path, list(i))
    if (aot) diff_table(ctx, rows[i], oi[[i]], ni[[i]], p)
    else change_element(ctx, rows[i], oi[[i]], ni[[i]], p)
  }
  for (i in removed) remove_node(ctx, rows[i], c(path, list(i)))
  if (nn > no) {
    added <- ni[(no + 1L):nn]
    if (aot) add_table_elements(ctx, c, added, path)
    else add_array_items(ctx, c, added, path)
  }
}

change_element <- function(ctx, e, o, n, path) {
  kind <- ctx$lay$kind[e]
  if (kind == 0L && is_table(o) && is_table(n) && !rewrite_inline(ctx, e, o, n)) {
    return(diff_table(ctx, e, o, n, path))
  }
  if (kind == 2L && is_array_value(n)) return(diff_elements(ctx, e, o, n, path))
  replace_value(ctx, e, n, path)
}

# ---------------------------------------------------------------------------
# Removing
# ---------------------------------------------------------------------------

remove_node <- function(ctx, c, path) {
  L <- ctx$lay
  if (is.na(L$lstart[c]) && !is.na(L$vstart[c])) return(remove_in_container(ctx, c, path))
  if (is.na(L$lstart[c]) && L$kind[c] == 0L && L$origin[c] == 2L && !is.na(L$kstart[c]) &&
      any(is.na(L$lstart[descendants(ctx, c)[-1]]))) {
    edit_error(path, "removing a table written with dotted keys inside an inline table")
  }
  rows <- descendants(ctx, c)
  rows <- rows[!is.na(L$lstart[rows]) & (!is.na(L$lend[rows]) | !is.na(L$bend[rows]))]
  starts <- ends <- numeric(length(rows))
  for (i in seq_along(rows)) {
    r <- rows[i]
    s <- L$lstart[r]
    e <- if (!is.na(L$bend[r])) L$bend[r] else L$lend[r]
    follows <- line_kind(ctx, e)
    if (follows != "entry") s <- comments_above(ctx, s)
    # No two blank lines where an entry and its comment went between them.
    if (follows == "blank") s <- lines_above(ctx, s, "blank")
    starts[i] <- s
    ends[i] <- e
  }
  # The spans merged; one that reaches the end of the text takes the blank
  # lines before it.
  o <- order(starts)
  starts <- starts[o]
  ends <- cummax(ends[o])
  first <- c(TRUE, starts[-1] > ends[-length(ends)])
  group <- cumsum(first)
  starts <- starts[first]
  ends <- as.numeric(tapply(ends, group, max))
  tail <- ends >= length(ctx$bytes)
  starts[tail] <- vapply(starts[tail], function(s) lines_above(ctx, s, "blank"), 0)
  for (i in seq_along(starts)) splice(ctx, starts[i], ends[i])
}

# An element of an array or an entry of an inline table, with one of the
# commas around it; on a line of its own, with that line.
remove_in_container <- function(ctx, c, path) {
  L <- ctx$lay
  s <- if (!is.na(L$kstart[c])) L$kstart[c] else L$vstart[c]
  e <- L$vend[c]
  after <- L$after[c]
  p <- ctx$lay$parent[c]
  sibs <- kids(ctx, p)
  before <- sibs[sibs < c]
  own_line <- function(s, e) {
    ls <- line_start(ctx, s)
    le <- line_end(ctx, e)
    if (only_blanks(ctx, ls, s) && rest_is_comment(ctx, e, le)) c(ls, le) else NULL
  }
  if (byte_at(ctx, after) == ",") {
    line <- own_line(s, after + 1)
    if (!is.null(line)) return(splice(ctx, line[1], line[2]))
    last <- !any(sibs > c)
    if (last && length(before)) {
      # A trailing comma stays, after the element before.
      return(splice(ctx, L$after[before[length(before)]] + 1, after + 1))
    }
    return(splice(ctx, s, skip_blanks(ctx, after + 1)))
  }
  if (!length(before)) {
    # The only entry: the container is left empty, as "[]" or "{}".
    splice(ctx, L$vstart[p] + 1, L$vend[p] - 1)
    return(invisible())
  }
  comma <- L$after[before[length(before)]]
  line <- own_line(s, e)
  if (!is.null(line)) {
    splice(ctx, line[1], line[2])
    splice(ctx, comma, comma + 1)
  } else {
    splice(ctx, comma, e)
  }
}

# ---------------------------------------------------------------------------
# Adding
# ---------------------------------------------------------------------------

add_entries <- function(ctx, r, items, path) {
  L <- ctx$lay
  if (L$kind[r] == 0L && L$origin[r] == 3L) return(add_inline(ctx, r, items, path))
  sections <- vapply(items, is_section_value, TRUE)
  if (any(!sections)) add_lines(ctx, r, items[!sections], path)
  if (any(sections)) {
    add_sections(ctx, r, wrap_value(header_keys(ctx, r, path), items[sections]))
  }
}

# New key/value lines after the last key/value line of the table, in its
# style: indentation, spacing around "=", and dotted keys where the table is
# written with dotted keys.
add_lines <- function(ctx, r, items, path) {
  L <- ctx$lay
  if (r != 1L && L$kind[r] == 0L && L$origin[r] == 0L) {
    # A table named only in the headers of its sub-tables gets a header now.
    return(add_sections(ctx, r, wrap_value(header_keys(ctx, r, path), items)))
  }
  lines <- entry_lines(ctx, r)
  quote <- key_quoting(ctx, lines)
  prefix <- ""
  owner <- r
  while (owner != 1L && L$kind[owner] == 0L && L$origin[owner] == 2L) {
    prefix <- paste0(styled_key(L$key[owner], quote), ".", prefix)
    owner <- L$parent[owner]
  }
  if (prefix != "" && !is.na(L$kstart[r]) && is.na(L$lstart[r])) {
    edit_error(path, "adding to a table written with dotted keys inside an inline table")
  }
  indent <- ""
  eq <- " = "
  pos <- NA
  if (length(lines)) {
    last <- lines[which.max(L$lend[lines])]
    pos <- L$lend[last]
    indent <- text_between(ctx, L$lstart[last], L$kstart[last])
    between <- text_between(ctx, L$kend[last], L$vstart[last])
    if (grepl("^[ \t]*=[ \t]*$", between)) eq <- between
    if (!grepl("^[ \t]*$", indent)) indent <- ""
  } else if (r == 1L) {
    pos <- root_entry_point(ctx)
  } else {
    pos <- L$lend[r]
  }
  text <- vapply(seq_along(items), function(i) {
    k <- names(items)[i]
    paste0(indent, prefix, styled_key(k, quote), eq,
           render_value(items[[i]], NULL, c(path, list(k)), nested = FALSE))
  }, "")
  text <- paste0(gsub("\n", ctx$eol, text, fixed = TRUE), ctx$eol, collapse = "")
  if (pos > 0 && byte_at(ctx, pos - 1) != "\n") text <- paste0(ctx$eol, text)
  if (r == 1L && !length(lines) && pos < length(ctx$bytes) &&
      line_kind(ctx, pos) != "blank") {
    text <- paste0(text, ctx$eol)
  }
  splice(ctx, pos, pos, text)
}

# How the neighbours at `rows` quote keys that could be bare: "\"" or "'"
# when each of them is quoted so, else "" (bare where a key can be, as the
# writer writes keys). Keys that must be quoted tell nothing.
key_quoting <- function(ctx, rows) {
  L <- ctx$lay
  rows <- rows[!is.na(L$kend[rows]) & !is.na(L$key[rows])]
  rows <- rows[grepl(bare_key_pattern, L$key[rows])]
  if (!length(rows)) return("")
  quotes <- unique(vapply(rows, function(r) byte_at(ctx, L$kend[r] - 1), ""))
  if (length(quotes) == 1L && quotes %in% c("\"", "'")) quotes else ""
}

# A key in the quoting `quote` (see key_quoting()); a quoted key is written
# as the writer writes a string, a literal one where it can hold the key.
styled_key <- function(key, quote) {
  if (quote == "'") {
    lit <- tryCatch(value_text(toml_literal(key), nested = TRUE), error = function(e) NULL)
    # Not a multi-line literal, which no key can be.
    if (!is.null(lit) && !startsWith(lit, "'''")) return(lit)
  }
  if (quote != "") return(value_text(key, nested = TRUE))
  key_text(key)
}

# Key/value lines of table r, through the tables its dotted keys make.
entry_lines <- function(ctx, r) {
  L <- ctx$lay
  out <- integer()
  front <- r
  while (length(front)) {
    k <- which(L$parent %in% front)
    leaf <- k[!is.na(L$lstart[k]) & !is.na(L$lend[k]) & is.na(L$bend[k])]
    out <- c(out, leaf)
    front <- k[L$kind[k] == 0L & L$origin[k] == 2L & !is.na(L$lstart[k])]
  }
  out
}

# Where the root's first key goes when it has none: before the first
# header and the comment lines right above it.
root_entry_point <- function(ctx) {
  first <- ctx$lay$first_header
  if (is.na(first)) return(length(ctx$bytes))
  comments_above(ctx, first)
}

add_inline <- function(ctx, r, items, path) {
  L <- ctx$lay
  quote <- key_quoting(ctx, kids(ctx, r))
  text <- vapply(seq_along(items), function(i) {
    k <- names(items)[i]
    paste0(styled_key(k, quote), " = ",
           render_value(items[[i]], NULL, c(path, list(k)), nested = TRUE))
  }, "")
  leaves <- descendants(ctx, r)[-1]
  ends <- L$vend[leaves]
  if (!length(leaves) || all(is.na(ends))) {
    return(splice(ctx, L$vstart[r] + 1, L$vend[r] - 1,
                  paste0(" ", paste(text, collapse = ", "), " ")))
  }
  pos <- max(ends, na.rm = TRUE)
  splice(ctx, pos, pos, paste0(", ", paste(text, collapse = ", ")))
}

add_array_items <- function(ctx, c, items, path) {
  L <- ctx$lay
  text <- vapply(seq_along(items), function(i) {
    render_value(items[[i]], NULL, c(path, list(i)), nested = TRUE)
  }, "")
  rows <- kids(ctx, c)
  if (!length(rows)) {
    return(splice(ctx, L$vstart[c] + 1, L$vend[c] - 1, paste(text, collapse = ", ")))
  }
  last <- rows[length(rows)]
  closer <- L$vend[c] - 1
  comma <- byte_at(ctx, L$after[last]) == ","
  # Elements on lines of their own, `per` to a line (as many as the line
  # before the last holds): new ones go on new lines so, once the last line
  # is full, and fill it up before.
  starts <- vapply(rows, function(e) line_start(ctx, L$vstart[e]), 0)
  ls <- starts[length(starts)]
  on_last <- sum(starts == ls)
  above <- starts[starts < ls]
  per <- if (length(above)) sum(above == max(above)) else on_last
  indent <- text_between(ctx, ls, L$vstart[rows[match(ls, starts)]])
  next_line <- line_end(ctx, L$vend[last])
  multiline <- on_last >= per && grepl("^[ \t]*$", indent) && next_line <= closer &&
    rest_is_comment(ctx, if (comma) L$after[last] + 1 else L$vend[last], next_line)
  if (!multiline) {
    grown <- L$lend[c] - L$lstart[c] + sum(nchar(text, "bytes") + 2)
    if (!is.na(grown) && grown > line_width &&
        !grepl("\n", text_between(ctx, L$vstart[c], L$vend[c]), fixed = TRUE) &&
        !splices_within(ctx, L$vstart[c], L$vend[c])) {
      # A one-line array stays on one line while it fits, as the writer
      # lays it out; past that, one element per line, the old ones as written.
      old <- vapply(rows, function(e) text_between(ctx, L$vstart[e], L$vend[e]), "")
      body <- paste0("[", ctx$eol,
                     paste0("  ", c(old, text), ",", ctx$eol, collapse = ""), "]")
      return(splice(ctx, L$vstart[c], L$vend[c], body))
    }
    return(splice(ctx, L$vend[last], L$vend[last], paste0(", ", text, collapse = "")))
  }
  text <- vapply(split(text, ceiling(seq_along(text) / per)), paste, "",
                 collapse = ", ")
  if (comma) {
    lines <- paste0(indent, text, ",", ctx$eol, collapse = "")
  } else {
    splice(ctx, L$vend[last], L$vend[last], ",")
    lines <- paste0(indent, text, c(rep(",", length(text) - 1L), ""), ctx$eol,
                    collapse = "")
  }
  splice(ctx, next_line, next_line, lines)
}

# The writer's default width of a line holding an array.
line_width <- 80

splices_within <- function(ctx, start, end) {
  any(vapply(ctx$splices, function(x) x$start >= start && x$start < end, TRUE))
}

add_table_elements <- function(ctx, c, items, path) {
  keys <- header_keys(ctx, c, path)
  add_sections(ctx, c, wrap_value(keys, items))
}

# Sections for a value wrapped in the tables of its header, written after
# the last section below row r.
add_sections <- function(ctx, r, wrapped) {
  text <- tryCatch(format_toml(wrapped), korvel_error = function(e) {
    edit_error(list(), conditionMessage(e))
  })
  text <- gsub("\n", ctx$eol, text, fixed = TRUE)
  pos <- subtree_end(ctx, r)
  n <- length(ctx$bytes)
  if (pos > 0) {
    if (byte_at(ctx, pos - 1) != "\n") text <- paste0(ctx$eol, ctx$eol, text)
    else if (line_kind(ctx, line_start(ctx, pos - 1)) != "blank") text <- paste0(ctx$eol, text)
  }
  if (pos < n) text <- paste0(text, ctx$eol)
  splice(ctx, pos, pos, text)
}

# Where the last block below row r ends (before the comment lines that
# introduce the next header).
subtree_end <- function(ctx, r) {
  L <- ctx$lay
  if (r == 1L) return(length(ctx$bytes))
  if (is.na(L$tend[r])) return(subtree_end(ctx, L$parent[r]))
  L$tend[r]
}

# The keys of a header for row r, and the check that a header can name it:
# a header under an array of tables goes to its element written last, so
# the block of that element must be where it is written.
header_keys <- function(ctx, r, path) {
  L <- ctx$lay
  keys <- character()
  while (r != 1L) {
    p <- L$parent[r]
    if (is.na(L$key[r])) {
      if (L$kind[p] != 1L) edit_error(path, "a section cannot be written inside an array")
    } else {
      if (L$kind[r] == 0L && L$origin[r] == 3L) {
        edit_error(path, "a section cannot be written inside an inline table")
      }
      keys <- c(L$key[r], keys)
    }
    r <- p
  }
  keys
}

wrap_value <- function(keys, value) {
  for (k in rev(keys)) value <- structure(list(value), names = k)
  value
}

# ---------------------------------------------------------------------------
# Lines of the text
# ---------------------------------------------------------------------------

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

only_blanks <- function(ctx, s, e) grepl("^[ \t]*$", text_between(ctx, s, e))

rest_is_comment <- function(ctx, s, e) {
  grepl("^[ \t]*(#[^\n]*)?\r?\n?$", text_between(ctx, s, e))
}

skip_blanks <- function(ctx, off) {
  while (byte_at(ctx, off) %in% c(" ", "\t")) off <- off + 1
  off
}

# What the line starting at `off` holds: "end" (none), "blank", "comment",
# "header" or "entry".
line_kind <- function(ctx, off) {
  if (off >= length(ctx$bytes)) return("end")
  line <- text_between(ctx, off, line_end(ctx, off))
  if (grepl("^[ \t]*\r?\n?$", line)) return("blank")
  if (grepl("^[ \t]*#", line)) return("comment")
  if (grepl("^[ \t]*\\[", line)) return("header")
  "entry"
}

# The start of the lines of one kind ("comment", "blank") right above the
# line at `off`.
lines_above <- function(ctx, off, kind) {
  while (off > 0) {
    prev <- line_start(ctx, off - 1)
    if (line_kind(ctx, prev) != kind) break
    off <- prev
  }
  off
}

comments_above <- function(ctx, off) lines_above(ctx, off, "comment")
