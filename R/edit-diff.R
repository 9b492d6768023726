# The differences between two values as splices of the document's text.
#
# The walk follows the old and the new value down from the root together
# with the form table (`ctx$lay`, one row per node it will look at, row 1
# the root, parents by row), and descends only where they differ: a changed
# single value replaces its own text in its own spelling, arrays and arrays
# of tables are diffed element by element (matched by value), removed
# entries take their lines with them.

diff_table <- function(ctx, r, old, new, path) {
  old <- drop_nulls(old)
  new <- drop_nulls(new)
  k <- kids(ctx, r)
  rows <- k[match(names(old), ctx$lay$key[k])]
  at <- match(names(old), names(new))
  inline <- ctx$lay$kind[r] == "table" && ctx$lay$origin[r] == "inline"
  gone <- integer()
  for (i in seq_along(old)) {
    if (!is.na(at[i]) && same_value(old[[i]], new[[at[i]]])) next
    p <- c(path, list(names(old)[i]))
    if (is.na(rows[i])) edit_error(p, "the entry is not found in the text")
    if (is.na(at[i])) {
      if (inline) gone <- c(gone, rows[i]) else remove_node(ctx, rows[i], p)
    } else {
      change_node(ctx, rows[i], old[[i]], new[[at[i]]], p)
    }
  }
  if (length(gone)) remove_children(ctx, r, k[k %in% gone], path)
  added <- !names(new) %in% names(old)
  if (any(added)) add_entries(ctx, r, new[added], path)
}

# An inline table that loses keys and gains others is written anew: its
# entries would be removed and added around the same commas.
rewrite_inline <- function(ctx, c, o, n) {
  any(!names(o) %in% names(n)) && any(!names(n) %in% names(o))
}

# An inline table changed entry by entry; where that cannot be placed (an
# entry added under its dotted keys), written anew.
diff_inline <- function(ctx, c, o, n, path) {
  kept <- ctx$splices
  tryCatch(diff_table(ctx, c, o, n, path), korvel_edit_error = function(e) {
    ctx$splices <- kept
    replace_value(ctx, c, n, path)
  })
}

# A table named only in the headers of its sub-tables that loses them all
# stays where it was: its own header takes the place of the first block.
empty_in_place <- function(ctx, c, path) {
  L <- ctx$lay
  first <- first_block(ctx, c)
  if (is.na(first)) return(replace_entry(ctx, c, structure(list(), names = character()), path))
  rows <- descendants(ctx, c)
  rows <- rows[!is.na(L$bend[rows]) & !is.na(L$lead[rows]) & rows != first]
  for (r in rows) splice(ctx, L$lead[r], L$bend[r])
  end <- content_end(ctx, L$bend[first])
  splice(ctx, L$lead[first], end, paste0(header_line(header_keys(ctx, c, path)), ctx$eol))
}

change_node <- function(ctx, c, o, n, path) {
  kind <- ctx$lay$kind[c]
  inline <- kind == "table" && ctx$lay$origin[c] == "inline"
  if (kind == "table" && !inline) {
    # A table that only its keys' text made exists no more once they go;
    # left empty, it is written anew, as a header of its own.
    unwritten <- ctx$lay$origin[c] %in% c("implicit", "dotted") && !length(n)
    if (is_table(n) && !unwritten) return(diff_table(ctx, c, o, n, path))
    if (is_table(n) && ctx$lay$origin[c] == "implicit") return(empty_in_place(ctx, c, path))
    return(replace_entry(ctx, c, n, path))
  }
  if (kind == "array_of_tables") {
    if (is_table_array(n)) return(diff_elements(ctx, c, o, n, path))

    return(replace_entry(ctx, c, n, path))
  }
  if (inline && is_table(n) && !inherits(n, "toml_inline") &&
      !rewrite_inline(ctx, c, o, n)) {
    return(diff_inline(ctx, c, o, n, path))
  }
  if (kind == "array" && is_array_value(n)) return(diff_elements(ctx, c, o, n, path))
  replace_value(ctx, c, n, path)
}

replace_value <- function(ctx, c, n, path) {
  L <- ctx$lay
  text <- value_in_place(ctx$bytes, L, c, n, path, ctx$opts)
  splice(ctx, L$vstart[c], L$vend[c], tight_if_neighbours(ctx, text),
         if (L$kind[c] == "value") list(path = path, leaf = n))
}

# The text of value `n` in the place of the value at row r of the form
# table `lay`, in that value's spelling where TOML allows it.
value_in_place <- function(bytes, lay, r, n, path, opts) {
  # The commonest edits, a plain integer into a plain decimal one, a switch
  # and a version bumped, have one spelling: no form, no renderer.
  if (is.atomic(n) && length(n) == 1L && is.null(attributes(n)) && !is.na(n)) {
    if (is.logical(n)) return(if (n) "true" else "false")
    if (is.integer(n) && identical(lay$base[r], 10L) && identical(lay$group[r], 0L)) {
      return(as.character(n))
    }
    # A plain text where a one-line basic string stood, with nothing to escape.
    if (is.character(n) && identical(lay$token[r], "basic_string")) {
      text <- plain_basic(n)
      if (!is.null(text)) return(text)
    }
  }
  form <- form_at(bytes, lay, r, opts)
  text <- render_in_form(n, form, nested = is.na(lay$lend[r]),
                         eol = if (isTRUE(lay$crlf)) "\r\n" else "\n")
  if (is.null(text)) edit_error(path, "the value has no TOML form")
  enc2utf8(text)
}

# The facts of the spelling of the value at row r, as the renderer takes
# them; NULL for a row that is no single value.
form_at <- function(bytes, lay, r, opts) {
  token <- lay$token[r]
  if (is.null(token) || is.na(token)) return(NULL)
  start <- lay$vstart[r]
  end <- lay$vend[r]
  text <- rawToChar(bytes[(start + 1):end])
  Encoding(text) <- "UTF-8"
  list(text = text, token = token, base = lay$base[r], group = lay$group[r],
       exponent = lay$exponent[r], zone = lay$zone[r],
       dates_text = identical(opts$dates, "text") || isTRUE(opts$dates_text))
}

# A table or array of tables that becomes some other value: its text goes,
# and the new value is added to its parent as a new entry.
replace_entry <- function(ctx, c, n, path) {
  remove_node(ctx, c, path)
  add_entries(ctx, ctx$lay$parent[c], structure(list(n), names = ctx$lay$key[c]),
              path[-length(path)])
}

# Elements of an array or an array of tables, matched by value (see
# match_elements()): matched elements keep their text; an element left out
# of the matches that equals a new one elsewhere is moved there, its text
# (comments included) with it; between two matches the rest pair up in
# order and are changed in place, and what is left is removed or inserted,
# in order, before the next element that stays.
diff_elements <- function(ctx, c, o, n, path) {
  items <- focus_items(ctx, path) %||% matched_items(o, n)
  oi <- items$old
  ni <- items$new
  rows <- kids(ctx, c)
  no <- length(oi)
  nn <- length(ni)
  at <- items$at
  aot <- ctx$lay$kind[c] == "array_of_tables"
  # Moves first: an element left out of the matches that equals one the new
  # value has elsewhere is that element moved, and takes its text there.
  lost <- which(is.na(at))
  fresh <- setdiff(seq_len(nn), at)
  moved <- rep(NA_integer_, nn)
  if (length(lost) && length(fresh)) {
    from <- lost[.Call(korvel_pair_equal, oi[lost], ni[fresh])]
    moved[fresh] <- rows[from]
    gone_by_move <- from[!is.na(from)]
  } else {
    gone_by_move <- integer()
  }
  anchor_o <- c(0L, which(!is.na(at)), no + 1L)
  anchor_n <- c(0L, at[!is.na(at)], nn + 1L)
  removed <- gone_by_move
  inserts <- list()
  # Only the gaps between matches that hold something.
  gaps <- which(diff(anchor_o) > 1L | diff(anchor_n) > 1L)
  for (g in gaps) {
    os <- seq_len(anchor_o[g + 1L] - anchor_o[g] - 1L) + anchor_o[g]
    ns <- seq_len(anchor_n[g + 1L] - anchor_n[g] - 1L) + anchor_n[g]
    # Of the rest, old and new pair up in order and change in place.
    if (length(gone_by_move)) os <- setdiff(os, gone_by_move)
    changing <- ns[is.na(moved[ns])]
    paired <- seq_len(min(length(os), length(changing)))
    for (m in paired) {
      p <- c(path, list(changing[m]))
      if (aot) diff_table(ctx, rows[os[m]], oi[[os[m]]], ni[[changing[m]]], p)
      else change_element(ctx, rows[os[m]], oi[[os[m]]], ni[[changing[m]]], p)
    }
    removed <- c(removed, os[seq_along(os) > length(paired)])
    # New elements go in order before the next element that stays: one
    # changed in place, or the match that ends the gap.
    anchor <- if (anchor_o[g + 1L] <= no) rows[anchor_o[g + 1L]] else NA
    k <- 1L
    group <- integer()
    for (j in ns) {
      if (k <= length(paired) && j == changing[k]) {
        if (length(group)) inserts[[length(inserts) + 1L]] <- list(before = rows[os[k]], items = group)
        group <- integer()
        k <- k + 1L
      } else {
        group <- c(group, j)
      }
    }
    if (length(group)) inserts[[length(inserts) + 1L]] <- list(before = anchor, items = group)
  }
  if (aot) {
    for (i in removed) remove_node(ctx, rows[i], c(path, list(i)))
  } else if (length(removed)) {
    remove_children(ctx, c, rows[sort(removed)], path)
  }
  for (ins in inserts) {
    items <- ni[ins$items]
    if (aot) {
      insert_table_elements(ctx, c, ins$before, items, moved[ins$items], path, rows[removed])
    } else {
      insert_array_items(ctx, c, ins$before, items, moved[ins$items], path, rows[removed])
    }
  }
}

change_element <- function(ctx, e, o, n, path) {
  kind <- ctx$lay$kind[e]
  if (kind == "table" && is_table(o) && is_table(n) && !rewrite_inline(ctx, e, o, n)) {
    return(diff_inline(ctx, e, o, n, path))
  }
  if (kind == "array" && is_array_value(n)) return(diff_elements(ctx, e, o, n, path))
  replace_value(ctx, e, n, path)
}

remove_node <- function(ctx, c, path) {
  L <- ctx$lay
  if (is.na(L$lstart[c]) && !is.na(L$vstart[c])) {
    return(remove_children(ctx, L$parent[c], c, path))
  }
  if (is.na(L$lstart[c]) && L$kind[c] == "table" && L$origin[c] == "dotted" && !is.na(L$kstart[c]) &&
      any(is.na(L$lstart[descendants(ctx, c)[-1]]))) {
    edit_error(path, "removing a table written with dotted keys inside an inline table")
  }
  rows <- descendants(ctx, c)
  rows <- rows[!is.na(L$lstart[rows]) & (!is.na(L$lend[rows]) | !is.na(L$bend[rows]))]
  starts <- ends <- gaps <- numeric(length(rows))
  for (i in seq_along(rows)) {
    r <- rows[i]
    s <- L$lstart[r]
    e <- if (!is.na(L$bend[r])) L$bend[r] else L$lend[r]
    follows <- L$follows[r]
    if (follows != "entry") s <- described_from(ctx, L$lead[r], s)
    # No two blank lines where an entry and its comment went between them.
    if (follows == "blank" && s == L$lead[r]) s <- L$gap[r]
    starts[i] <- s
    gaps[i] <- if (s == L$lead[r]) L$gap[r] else s
    ends[i] <- e
  }
  # The spans merged; one that reaches the end of the text takes the blank
  # lines before it.
  o <- order(starts)
  starts <- starts[o]
  gaps <- gaps[o]
  ends <- cummax(ends[o])
  first <- c(TRUE, starts[-1] > ends[-length(ends)])
  group <- cumsum(first)
  starts <- starts[first]
  gaps <- pmin(gaps[first], starts)
  ends <- as.numeric(tapply(ends, group, max))
  tail <- ends >= length(ctx$bytes)
  starts[tail] <- gaps[tail]
  for (i in seq_along(starts)) splice(ctx, starts[i], ends[i])
}

# Where the comment lines [lead, start) that describe an entry begin: those
# right above it, below the last line that is an entry commented out
# (`# serde = "1.0"`, or in an array `# "I",`), which describes nothing and
# stays.
described_from <- function(ctx, lead, start, element = FALSE) {
  if (lead >= start) return(start)
  lines <- strsplit(text_between(ctx, lead, start), "\n", fixed = TRUE)[[1L]]
  code <- vapply(lines, function(line) {
    body <- comment_body(line)
    text <- if (element) paste0("x = [", body, "\n]") else body
    # (The check routine alone: a comment that is no entry is the common
    # case, and needs no error made for it.)
    nzchar(trimws(body)) && is.null(.Call(korvel_check, charToRaw(enc2utf8(text)), 11L,
                                          NULL, 1023L, NULL, NULL))
  }, TRUE, USE.NAMES = FALSE)
  if (!any(code)) return(lead)
  last <- max(which(code))
  lead + sum(nchar(lines[seq_len(last)], "bytes") + 1L)
}

# Elements of an array or entries of an inline table (the rows `gone` below
# row p), with their commas, so that what stays is as it was written: a run
# of them goes with the comma after it, or, at the end, with the comma
# before it (a trailing comma after the last one stays). Elements on lines
# of their own go with their lines, comments included.
remove_children <- function(ctx, p, gone, path) {
  L <- ctx$lay
  sibs <- kids(ctx, p)
  if (L$kind[p] == "table" && any(is.na(L$kstart[gone]))) {
    edit_error(path, "removing a key written dotted inside an inline table")
  }
  first_of <- function(r) if (!is.na(L$kstart[r])) L$kstart[r] else L$vstart[r]
  comma_after <- function(r) byte_at(ctx, L$after[r]) == ","
  if (L$kind[p] == "array" && own_lines(ctx, sibs)) {
    kept <- setdiff(sibs, gone)
    for (r in gone) {
      start <- described_from(ctx, L$lead[r], line_start(ctx, L$vstart[r]), element = TRUE)
      end <- element_end(ctx, r)
      # No blank line is left against a bracket: the last elements take the
      # blank lines above them, the first the blank lines below.
      if (length(kept) && !any(kept > r) && start == L$lead[r]) start <- L$gap[r]
      if (length(kept) && !any(kept < r)) end <- L$lead[kept[1L]]
      splice(ctx, start, end)
    }
    last <- sibs[length(sibs)]
    if (length(kept) && last %in% gone && !comma_after(last)) {
      k <- kept[length(kept)]
      splice(ctx, L$after[k], L$after[k] + 1)
    }
    return(invisible())
  }
  kept <- setdiff(sibs, gone)
  if (!length(kept)) {
    # Left empty, as "[]" or "{}".
    return(splice(ctx, L$vstart[p] + 1, L$vend[p] - 1))
  }
  runs <- split(gone, cumsum(c(TRUE, diff(match(gone, sibs)) != 1L)))
  for (run in runs) {
    first <- run[1L]
    last <- run[length(run)]
    nxt <- kept[kept > last]
    if (length(nxt)) {
      splice(ctx, first_of(first), first_of(nxt[1L]))
    } else {
      prev <- kept[length(kept)]
      splice(ctx, L$after[prev], L$vend[last])
    }
  }
}

