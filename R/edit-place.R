# Placing new entries: keys, tables, array elements and `[[...]]` blocks,
# each written as its neighbours are (indentation, "=" spacing and
# alignment, quoting, inline or section form, blank lines, one line or one
# element a line).

add_entries <- function(ctx, r, items, path) {
  L <- ctx$lay
  if (L$kind[r] == "table" && L$origin[r] == "inline") return(add_inline(ctx, r, items, path))
  if (inline_habit(ctx, r)) {
    tables <- vapply(items, function(x) is_table(x) && !is_table_array(x), TRUE)
    items[tables] <- lapply(items[tables], toml_inline)
  }
  sections <- vapply(items, is_section_value, TRUE)
  if (any(!sections)) add_lines(ctx, r, items[!sections], path)
  if (!any(sections)) return(invisible())
  items <- items[sections]
  keys <- header_keys(ctx, r, path)
  # Among sections in order (`[dependencies.a]`, `[dependencies.b]`, ...),
  # a new one goes where it sorts, with the blank lines the others have.
  sibs <- kids(ctx, r)
  sibs <- sibs[L$kind[sibs] == "table" & L$origin[sibs] %in% "header" & !is.na(L$lead[sibs])]
  at <- sorted_place(ctx, sibs, names(items), FALSE)
  if (!is.null(at)) {
    for (i in which(!is.na(at))) {
      sep <- text_between(ctx, L$gap[at[i]], L$lead[at[i]])
      splice(ctx, L$lead[at[i]], L$lead[at[i]],
             paste0(written_text(ctx, wrap_value(keys, items[i]), path),
                    if (nzchar(sep)) sep else ctx$eol))
    }
    items <- items[is.na(at)]
    if (!length(items)) return(invisible())
  }
  add_sections(ctx, r, wrap_value(keys, items))
}

# New key/value lines after the last key/value line of the table, in its
# style: indentation, spacing around "=", and dotted keys where the table is
# written with dotted keys.
add_lines <- function(ctx, r, items, path) {
  L <- ctx$lay
  if (r != 1L && L$kind[r] == "table" && L$origin[r] == "implicit") {
    # A table named only in the headers of its sub-tables gets a header now,
    # before the first of them.
    first <- first_block(ctx, r)
    if (is.na(first)) return(add_sections(ctx, r, wrap_value(header_keys(ctx, r, path), items)))
    # Then the blank lines the file has between sections (those above the
    # first of them), or none where it has none.
    text <- paste0(header_line(header_keys(ctx, r, path)), ctx$eol,
                   written_text(ctx, items, path),
                   text_between(ctx, L$gap[first], L$lead[first]))
    return(splice(ctx, L$lead[first], L$lead[first], text))
  }
  lines <- entry_lines(ctx, r)
  quote <- key_quoting(ctx, lines)
  prefix <- ""
  owner <- r
  while (owner != 1L && L$kind[owner] == "table" && L$origin[owner] == "dotted") {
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
    if (!is.na(between)) eq <- between
  } else if (r == 1L) {
    pos <- root_entry_point(ctx)
  } else {
    pos <- L$lend[r]
  }
  align <- eq_column(ctx, lines)
  after_eq <- if (length(lines)) text_between(ctx, L$eq[last] + 1, L$vstart[last]) else " "
  text <- vapply(seq_along(items), function(i) {
    k <- names(items)[i]
    key <- paste0(indent, prefix, styled_key(k, quote))
    sep <- if (is.na(align)) eq
           else paste0(strrep(" ", max(1L, align - nchar(key, "bytes"))), "=", after_eq)
    paste0(key, sep, value_in_form(ctx, items[[i]], neighbour_form(ctx, lines, items[[i]]),
                                   c(path, list(k)), nested = FALSE))
  }, "")
  # In a table whose keys are in order, each new key goes where it sorts,
  # before the entry (and the comment lines above it) it sorts before.
  at <- sorted_place(ctx, lines, names(items), prefix != "")
  if (!is.null(at)) {
    for (i in seq_along(items)) {
      if (is.na(at[i])) next
      splice(ctx, L$lead[at[i]], L$lead[at[i]], paste0(text[i], ctx$eol))
    }
    text <- text[is.na(at)]
    if (!length(text)) return(invisible())
  }
  text <- paste0(text, ctx$eol, collapse = "")
  if (ends_open_line(ctx, pos)) text <- paste0(ctx$eol, text)
  if (r == 1L && !length(lines) && pos < length(ctx$bytes) &&
      !is_blank_line(ctx, pos, line_end(ctx, pos))) {
    text <- paste0(text, ctx$eol)
  }
  splice(ctx, pos, pos, text)
}

# For new keys `keys` of a table whose key/value lines (or sections) `rows`
# stand in the order of their keys (four at least, so that the order is no
# chance, in the C locale's order, none of them dotted): the row each new
# key goes before, NA for after the last. NULL when the table is in no order.
sorted_place <- function(ctx, rows, keys, dotted) {
  L <- ctx$lay
  rows <- rows[order(L$lstart[rows])]
  if (dotted || length(rows) < 4L || any(L$parent[rows] != L$parent[rows[1L]]) ||
      anyNA(L$key[rows]) || anyNA(L$lead[rows])) {
    return(NULL)
  }
  have <- L$key[rows]
  if (!identical(have, sort(have, method = "radix"))) return(NULL)
  vapply(keys, function(k) {
    i <- match(k, sort(c(have, k), method = "radix"))  # its place among them
    if (i <= length(have)) rows[i] else NA_integer_
  }, 0L, USE.NAMES = FALSE)
}

# The first header line below table row r (the block of one of its
# sub-tables or array elements), NA when there is none.
first_block <- function(ctx, r) {
  L <- ctx$lay
  rows <- descendants(ctx, r)[-1L]
  rows <- rows[!is.na(L$bend[rows]) & !is.na(L$lead[rows])]
  if (!length(rows)) return(NA_integer_)
  rows[which.min(L$lead[rows])]
}

# A table's header line, its keys written as the writer writes them.
header_line <- function(keys) {
  paste0("[", paste(vapply(keys, key_text, ""), collapse = "."), "]")
}

# The column (in bytes from the line start) at which the "=" of the
# key/value lines at `rows` stand when they are aligned: the same for every
# line, though their keys end at different columns. NA when they are not.
eq_column <- function(ctx, rows) {
  L <- ctx$lay
  rows <- rows[!is.na(L$eq[rows])]
  if (length(rows) < 2L) return(NA_integer_)
  at <- L$eq[rows] - L$lstart[rows]
  ends <- L$kend[rows] - L$lstart[rows]
  if (any(at != at[1L]) || all(ends == ends[1L])) return(NA_integer_)
  as.integer(at[1L])
}

# Whether new tables below row r are written inline: most of the tables
# already there are inline tables (dependencies written `x = { ... }`).
inline_habit <- function(ctx, r) {
  L <- ctx$lay
  k <- kids(ctx, r)
  k <- k[L$kind[k] == "table"]
  length(k) > 0L && sum(L$origin[k] == "inline") * 2L > length(k)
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

# Key/value lines of table r, through the tables its dotted keys make.
entry_lines <- function(ctx, r) {
  L <- ctx$lay
  out <- integer()
  front <- r
  while (length(front)) {
    k <- which(L$parent %in% front)
    leaf <- k[!is.na(L$lstart[k]) & !is.na(L$lend[k]) & is.na(L$bend[k])]
    out <- c(out, leaf)
    front <- k[L$kind[k] == "table" & L$origin[k] == "dotted" & !is.na(L$lstart[k])]
  }
  out
}

# Where the root's first key goes when it has none: before the first
# header and the comment lines right above it.
root_entry_point <- function(ctx) {
  first <- ctx$lay$first_header
  if (is.na(first)) return(length(ctx$bytes))
  first
}

# New entries of an inline table, spaced as its entries are: around "=",
# after commas and inside the braces.
add_inline <- function(ctx, r, items, path) {
  L <- ctx$lay
  k <- kids(ctx, r)
  quote <- key_quoting(ctx, k)
  keyed <- k[!is.na(L$kstart[k]) & !is.na(L$eq[k])]
  eq <- if (length(keyed)) text_between(ctx, L$kend[keyed[1L]], L$vstart[keyed[1L]]) else " = "
  sep <- if (length(keyed) >= 2L) text_between(ctx, L$after[keyed[1L]], L$kstart[keyed[2L]]) else ", "
  if (!startsWith(sep, ",") || grepl("\n", sep, fixed = TRUE)) sep <- ", "
  pad <- if (length(keyed)) text_between(ctx, L$vstart[r] + 1, L$kstart[keyed[1L]]) else " "
  text <- vapply(seq_along(items), function(i) {
    key <- names(items)[i]
    paste0(styled_key(key, quote), eq,
           value_in_form(ctx, items[[i]], NULL, c(path, list(key)), nested = TRUE))
  }, "")
  leaves <- descendants(ctx, r)[-1]
  ends <- L$vend[leaves]
  if (!length(leaves) || all(is.na(ends))) {
    return(splice(ctx, L$vstart[r] + 1, L$vend[r] - 1,
                  paste0(pad, paste(text, collapse = sep), pad)))
  }
  pos <- max(ends, na.rm = TRUE)
  splice(ctx, pos, pos, paste0(sep, paste(text, collapse = sep)))
}

# New elements of the array at row c, before the element at row `before` (NA:
# at the end); `moved` names, for each, the row of the old element it is
# (NA for a new one), whose text it takes.
insert_array_items <- function(ctx, c, before, items, moved, path, gone = integer()) {
  L <- ctx$lay
  all_rows <- kids(ctx, c)
  # At the end: after the last element that stays.
  rows <- if (is.na(before) && length(gone)) setdiff(all_rows, gone) else all_rows
  own <- own_lines(ctx, rows)
  text <- vapply(seq_along(items), function(k) {
    if (!is.na(moved[k])) return(text_between(ctx, L$vstart[moved[k]], L$vend[moved[k]]))
    value_in_form(ctx, items[[k]], neighbour_form(ctx, rows, items[[k]]),
                  c(path, list(k)), nested = TRUE)
  }, "")
  if (!length(rows)) {
    return(splice(ctx, L$vstart[c] + 1, L$vend[c] - 1, paste(text, collapse = ", ")))
  }
  # One element a line: new ones take a line each, indented as their
  # neighbours; a moved one brings its lines, comments included.
  if (own) {
    at <- if (is.na(before)) rows[length(rows)] else before
    indent <- text_between(ctx, L$line[at], L$vstart[at])
    lines <- vapply(seq_along(items), function(k) {
      if (!is.na(moved[k])) element_chunk(ctx, moved[k])
      else paste0(indent, text[k], ",", ctx$eol)
    }, "")
    if (!is.na(before)) return(splice(ctx, L$lead[before], L$lead[before], paste(lines, collapse = "")))
    last <- rows[length(rows)]
    if (byte_at(ctx, L$after[last]) != ",") {
      # No trailing comma: the old last element gets one, the new last none.
      splice(ctx, L$vend[last], L$vend[last], ",")
      k <- length(items)
      lines[k] <- if (!is.na(moved[k])) element_chunk(ctx, moved[k], comma = FALSE)
                  else paste0(indent, text[k], ctx$eol)
    }
    pos <- element_end(ctx, last)
    return(splice(ctx, pos, pos, paste(lines, collapse = "")))
  }
  if (!is.na(before) && !is.na(L$lead[before])) {
    # Before an element that starts its line: lines of their own.
    indent <- text_between(ctx, L$line[before], L$vstart[before])
    return(splice(ctx, L$lead[before], L$lead[before],
                  paste0(indent, text, ",", ctx$eol, collapse = "")))
  }
  if (!is.na(before)) {
    return(splice(ctx, L$vstart[before], L$vstart[before],
                  paste0(text, array_separator(ctx, all_rows), collapse = "")))
  }
  last <- rows[length(rows)]
  closer <- L$vend[c] - 1
  comma <- byte_at(ctx, L$after[last]) == ","
  # Elements on lines of their own, `per` to a line (as many as the line
  # before the last holds): new ones go on new lines so, once the last line
  # is full, and fill it up before.
  starts <- L$line[rows]
  ls <- starts[length(starts)]
  on_last <- sum(starts == ls)
  above <- starts[starts < ls]
  per <- if (length(above)) sum(above == max(above)) else on_last
  first <- rows[match(ls, starts)]
  next_line <- element_end(ctx, last)
  multiline <- on_last >= per && !is.na(L$lead[first]) && next_line <= closer
  if (!multiline) {
    # A one-line array stays on one line, however long.
    sep <- array_separator(ctx, all_rows)
    return(splice(ctx, L$vend[last], L$vend[last], paste0(sep, text, collapse = "")))
  }
  indent <- text_between(ctx, ls, L$vstart[first])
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

# The spelling a new string takes from its neighbours (the elements of its
# array, the key/value lines of its table): literal
# where every string among them is.
neighbour_form <- function(ctx, rows, x) {
  L <- ctx$lay
  if (!is.character(x) || !is.null(oldClass(x)) || !length(rows)) return(NULL)
  tokens <- L$token[rows]
  strings <- tokens[tokens %in% c("basic_string", "literal_string")]
  if (length(strings) && all(strings == "literal_string")) {
    return(list(token = "literal_string", text = "''"))
  }
  NULL
}

# Whether the elements at `rows` each stand first on a line of their own,
# with nothing after them on it but their comma and comment.
own_lines <- function(ctx, rows) {
  L <- ctx$lay
  if (!length(rows) || anyNA(L$lead[rows]) || anyDuplicated(L$line[rows])) return(FALSE)
  last <- rows[length(rows)]
  closer <- L$vend[L$parent[last]] - 1
  element_end(ctx, last) <= closer
}

# Past the line ending of the line an element ends on (its comma and
# comment included).
element_end <- function(ctx, e) {
  L <- ctx$lay
  end <- if (!is.na(L$cend[e])) L$cend[e]
         else if (byte_at(ctx, L$after[e]) == ",") L$after[e] + 1
         else L$vend[e]
  line_end(ctx, end)
}

# The lines of the element at row e, from its comments above to its line
# ending, with a comma after the value or (`comma = FALSE`) none.
element_chunk <- function(ctx, e, comma = TRUE) {
  L <- ctx$lay
  has_comma <- byte_at(ctx, L$after[e]) == ","
  tail_from <- if (has_comma) L$after[e] + 1 else L$vend[e]
  tail <- text_between(ctx, tail_from, element_end(ctx, e))
  if (!endsWith(tail, "\n")) tail <- paste0(tail, ctx$eol)
  paste0(text_between(ctx, L$lead[e], L$vend[e]), if (comma) ",", tail)
}

# What stands between the first two elements (", " unless they show
# otherwise).
array_separator <- function(ctx, rows) {
  L <- ctx$lay
  if (length(rows) < 2L || byte_at(ctx, L$after[rows[1L]]) != ",") return(", ")
  sep <- text_between(ctx, L$after[rows[1L]], L$vstart[rows[2L]])
  if (grepl("\n", sep, fixed = TRUE)) ", " else sep
}

# New `[[...]]` blocks of the array of tables at row c, before the block of
# the element at row `before` (NA: after the last that stays, of those not
# in `gone`); `moved` as for
# insert_array_items(). Blocks are laid out as their siblings: the same
# indentation, the same blank lines between them.
insert_table_elements <- function(ctx, c, before, items, moved, path, gone = integer()) {
  L <- ctx$lay
  keys <- header_keys(ctx, c, path)
  rows <- kids(ctx, c)
  blocks <- vapply(seq_along(items), function(k) {
    if (!is.na(moved[k])) return(block_text(ctx, moved[k]))
    new_block(ctx, keys, items[[k]], rows)
  }, "")
  if (!is.na(before)) {
    sep <- text_between(ctx, L$gap[before], L$lead[before])
    return(splice(ctx, L$lead[before], L$lead[before],
                  paste0(blocks, sep, collapse = "")))
  }
  # The blank lines between blocks: those above the last one, else one.
  sep <- if (length(rows) > 1L) {
    text_between(ctx, L$gap[rows[length(rows)]], L$lead[rows[length(rows)]])
  } else ctx$eol
  staying <- setdiff(rows, gone)
  if (!length(staying)) {
    # Every block goes: the new ones stand where the first was.
    return(splice(ctx, L$lead[rows[1L]], L$lead[rows[1L]],
                  paste0(blocks, if (nzchar(sep)) sep else ctx$eol, collapse = "")))
  }
  last <- staying[length(staying)]
  pos <- content_end(ctx, L$tend[last])
  lead_in <- if (ends_open_line(ctx, pos)) ctx$eol else ""
  splice(ctx, pos, pos, paste0(lead_in, paste0(sep, blocks, collapse = "")))
}

# The text of the block of the element at row e and the blocks below it,
# from the comments above its header to its last line that is not blank.
block_text <- function(ctx, e) {
  L <- ctx$lay
  text <- text_between(ctx, L$lead[e], content_end(ctx, L$tend[e]))
  if (!endsWith(text, "\n")) text <- paste0(text, ctx$eol)
  text
}

# A new block for table `item` under header `keys`, written as the writer
# writes it, its lines indented as those of the sibling blocks at `rows`.
new_block <- function(ctx, keys, item, rows) {
  L <- ctx$lay
  text <- written_text(ctx, wrap_value(keys, list(item)))
  if (!length(rows)) return(text)
  sib <- rows[1L]
  head_indent <- text_between(ctx, L$line[sib], skip_blanks(ctx, L$line[sib]))
  entries <- kids(ctx, sib)
  entries <- entries[!is.na(L$lstart[entries]) & !is.na(L$kstart[entries])]
  entry_indent <- if (length(entries)) text_between(ctx, L$lstart[entries[1L]], L$kstart[entries[1L]]) else ""
  if (!nzchar(head_indent) && !nzchar(entry_indent)) return(text)
  # Only a block of plain key/value lines is indented: a value of many
  # lines would take the indentation into its text.
  if (any(vapply(item, is_section_value, TRUE)) || grepl("\n", paste(unlist(item[vapply(item, is.character, TRUE)]), collapse = ""), fixed = TRUE)) {
    return(text)
  }
  lines <- strsplit(text, ctx$eol, fixed = TRUE)[[1L]]
  lines <- paste0(ifelse(startsWith(lines, "["), head_indent, entry_indent), lines)
  paste0(lines, ctx$eol, collapse = "")
}

# The writer's text of `value` (tables and their sections), in the
# document's line ending; what the writer refuses is a refused edit of `path`.
written_text <- function(ctx, value, path = list()) {
  text <- tryCatch(format_toml(value), korvel_error = function(e) {
    edit_error(path, conditionMessage(e))
  })
  gsub("\n", ctx$eol, text, fixed = TRUE)
}

# Sections for a value wrapped in the tables of its header, written after
# the last section below row r.
add_sections <- function(ctx, r, wrapped) {
  text <- written_text(ctx, wrapped)
  pos <- subtree_end(ctx, r)
  n <- length(ctx$bytes)
  sep <- section_gap(ctx, r)
  # Before the new sections, the file's blank lines between sections where
  # none stand already; after them, those that stood before what follows,
  # or else the file's.
  after <- if (pos < n) text_between(ctx, content_end(ctx, pos), pos) else ""
  if (pos < n && !nzchar(after)) after <- sep
  at <- settled(ctx, pos)
  if (at > 0) {
    if (byte_at(ctx, at - 1) != "\n") text <- paste0(ctx$eol, sep, text)
    else if (!is_blank_line(ctx, line_start(ctx, at - 1), at)) text <- paste0(sep, text)
  }
  splice(ctx, pos, pos, paste0(text, after))
}

# The blank lines a document has between its sections: those above the
# last section at or below row r (the first of the document aside, which
# nothing comes before); one blank line where no section shows a habit.
section_gap <- function(ctx, r) {
  L <- ctx$lay
  sections <- function(r) {
    rows <- descendants(ctx, r)
    rows <- rows[!is.na(L$bend[rows]) & !is.na(L$lead[rows]) & !is.na(L$gap[rows])]
    rows[is.na(L$first_header) | L$lead[rows] != L$first_header]
  }
  rows <- sections(r)
  # A table with no sections of its own below its header: the file's.
  if (!length(rows) && r != 1L) rows <- sections(1L)
  if (!length(rows)) return(ctx$eol)
  last <- rows[which.max(L$lead[rows])]
  text_between(ctx, L$gap[last], L$lead[last])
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
      if (L$kind[p] != "array_of_tables") edit_error(path, "a section cannot be written inside an array")
    } else {
      if (L$kind[r] == "table" && L$origin[r] == "inline") {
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

# A value written for the document at `ctx`: in `form` (the facts of the
# text it replaces, or NULL for a new value), with the document's line
# ending inside it.
value_in_form <- function(ctx, x, form, path, nested) {
  text <- render_in_form(x, form, nested, ctx$eol)
  if (is.null(text)) edit_error(path, "the value has no TOML form")
  enc2utf8(tight_if_neighbours(ctx, text))
}

tight_if_neighbours <- function(ctx, text) {
  if (grepl("{ ", text, fixed = TRUE) && tight_braces(ctx)) without_brace_pads(text) else text
}

# Whether the inline tables in view are mostly written without a space
# inside their braces (`{name = "x"}`, common in pyproject files).
tight_braces <- function(ctx) {
  if (!is.null(ctx$tight)) return(ctx$tight)
  L <- ctx$lay
  rows <- which(L$kind == "table" & L$origin == "inline" & !is.na(L$vstart) &
                L$vend - L$vstart > 2)
  inner <- ctx$bytes[L$vstart[rows] + 2]
  ctx$tight <- length(rows) > 0L && 2L * sum(inner != as.raw(32L) & inner != as.raw(9L)) > length(rows)
  ctx$tight
}

# The writer's text of a value with the spaces inside its inline tables'
# braces taken out, found by the value's own tokens (a brace or a space
# inside a string stays).
without_brace_pads <- function(text) {
  tok <- tryCatch(toml_tokens(paste0("x = ", text)), korvel_error = function(e) NULL)
  if (is.null(tok)) return(text)
  bytes <- charToRaw(text)
  start <- tok$offset - 4
  end <- start + tok$len
  drop <- logical(length(bytes))
  n <- length(tok$type)
  for (i in which(tok$type == "lbrace" & seq_len(n) < n)) {
    gap <- seq_len(start[i + 1L] - end[i]) + end[i]
    if (length(gap) && all(bytes[gap] == as.raw(32L))) drop[gap] <- TRUE
  }
  for (i in which(tok$type == "rbrace" & seq_len(n) > 3L)) {
    gap <- seq_len(start[i] - end[i - 1L]) + end[i - 1L]
    if (length(gap) && all(bytes[gap] == as.raw(32L))) drop[gap] <- TRUE
  }
  rawToChar(bytes[!drop])
}

# Where text inserted at `pos` will stand once the removals already made
# are applied: a removal that ends there (the last line of a file without
# a final line break, say) leaves it at the removal's start.
settled <- function(ctx, pos) {
  repeat {
    cut <- Filter(function(s) s$start < pos && pos <= s$end && !nzchar(s$text), ctx$splices)
    if (!length(cut)) return(pos)
    pos <- min(vapply(cut, `[[`, 0, "start"))
  }
}

# Whether text inserted at `pos` would follow a line without its line break.
ends_open_line <- function(ctx, pos) {
  at <- settled(ctx, pos)
  at > 0 && byte_at(ctx, at - 1) != "\n"
}
