# One single value replaced.
#
# Bumping a version or switching a setting replaces one value that has a
# token of its own. Such an edit needs no walk of the whole value: where the
# value stands, one splice, and the read that checks it. The splice is the
# one the general walk makes (replace_value()); wherever the walk would do
# anything else, the edit is left to it.

# Where `steps` lead in `value` (positions, one per step), when each step
# names an entry of a table or an element of a list and the last one holds
# a single value; else NULL.
leaf_index <- function(value, steps) {
  index <- integer(length(steps))
  x <- value
  for (j in seq_along(steps)) {
    if (!is.list(x) || inherits(x, "data.frame")) return(NULL)
    s <- steps[[j]]
    i <- if (is.character(s)) match(s, names(x)) else if (is.null(names(x))) s else NA
    if (is.na(i) || i > length(x)) return(NULL)
    index[j] <- i
    x <- x[[i]]
  }
  if (!is.atomic(x) || is.null(x) ||
      (is.null(names(x)) && (length(x) != 1L || inherits(x, "AsIs")))) return(NULL)
  index
}

# Documents up to this size keep the layout of all their nodes (the columns
# a single value's edit needs), which such an edit shifts for the edited
# document rather than making anew; the routine finds a path's row in it.
# A larger document lays out, for each edit, the path it changes.
kept_layout_size <- 65536

# The layout of every node, and which nodes an edit of one value must leave
# to the general walk.
leaf_layout <- function(doc, opts) {
  leaf_layout_of(node_layout(doc, opts, NULL))
}

# The same from a form table as the library gives it (parents by id).
leaf_layout_of <- function(form) {
  if (!is.null(form$id)) form$parent <- match(form$parent, form$id, nomatch = 0L)
  lay <- leaf_columns(form)
  lay$seen <- new.env(parent = emptyenv())  # path texts met (set_leaf())
  lay
}

# The columns of a layout that single-value edits use: a value's span,
# and whether it stands inside an array or inline table.
leaf_columns <- function(lay) {
  list(parent = lay$parent, kind = lay$kind, key = lay$key,
       lend = lay$lend, vstart = lay$vstart,
       vend = lay$vend, token = lay$token, base = lay$base, group = lay$group,
       exponent = lay$exponent, zone = lay$zone, crlf = lay$crlf)
}

# The row of the node at `steps`, walking down the rows of a path's own
# layout: below an ancestor only the next one is a row, below the value's
# container every element or the value alone.
leaf_row <- function(lay, steps) {
  r <- 1L
  last <- length(steps)
  for (j in seq_len(last)) {
    k <- which(lay$parent == r)
    s <- steps[[j]]
    r <- if (is.character(s)) k[match(s, lay$key[k])]
         else if (length(k) == 1L) k
         else if (j == last) k[s] else NA
    if (is.na(r)) return(NA)
  }
  r
}

# The document with the single value at `steps` in `old` (the value read
# with `opts`) replaced by `leaf`; NULL where the general walk must make the
# edit. `index`, the value's positions in `old`, and `wanted`, the value
# the edit makes, are found here unless given. `text`, the path as the user
# wrote it, and `seen`, what the kept layout noted for it, spare a chain of
# edits of one path the search for its row.
set_leaf <- function(doc, opts, old, steps, leaf, index = NULL, wanted = NULL,
                     text = NULL, seen = NULL, path = list()) {
  bytes <- .subset2(doc, "bytes")
  small <- length(bytes) <= kept_layout_size
  if (small) {
    lay <- .subset2(doc, "cache")$layout
    if (is.null(lay)) {
      lay <- leaf_layout(doc, opts)
      cache <- .subset2(doc, "cache")
      cache$layout <- lay
    }
    r <- if (!is.null(seen)) seen$row
         else .Call(korvel_layout_row, lay$parent, lay$key, steps)
    if (is.null(seen) && !is.null(text) && !is.null(lay$seen)) {
      assign(text, list(steps = steps, row = r), envir = lay$seen)
    }
  } else {
    # The rows of the value and its ancestors, and the span of the value
    # alone; inside an inline table, whose dotted keys only the rows around
    # the value show, the rows of the general walk.
    focus <- list(as.list(steps))
    lay <- node_layout(doc, opts, list(paths = focus, whole = NA))
    if (any(lay$kind == "table" & lay$origin == "inline")) {
      lay <- node_layout(doc, opts, list(paths = focus, whole = TRUE))
    }
    lay <- leaf_columns(lay)
    r <- leaf_row(lay, steps)
  }
  if (is.na(r) || lay$kind[r] != "value") return(NULL)
  # A single value in the text, reached by keys alone, is a single value of
  # tables in the value: its keys index it.
  if (is.null(index)) {
    index <- if (is.character(steps)) steps else leaf_index(old, steps)
    if (is.null(index)) return(NULL)
  }
  before <- old[[index]]
  # (A patch's one change is known to differ.)
  if (is.null(wanted) && same_bits(before, leaf)) return(doc)
  # Plain values of one type that are not the same bit for bit differ (a
  # NaN is no plain value); others are compared as TOML sees them (30 and
  # 30L are the same).
  plain <- is.null(attributes(before)) && is.null(attributes(leaf)) &&
    length(leaf) == 1L && !is.na(leaf) && !is.na(before) &&
    ((is.character(before) && is.character(leaf)) ||
       (is.integer(before) && is.integer(leaf)) ||
       (is.double(before) && is.double(leaf)) ||
       (is.logical(before) && is.logical(leaf)))
  if (!plain && same_value(before, leaf)) return(doc)
  if (is.null(wanted)) {
    wanted <- old
    wanted[[index]] <- leaf
  }
  start <- lay$vstart[r]
  end <- lay$vend[r]
  if (is.na(start) || is.na(end)) return(NULL)
  text <- value_in_place(bytes, lay, r, leaf, if (length(path)) path else steps, opts)
  spliced <- .Call(korvel_splice, bytes, start, end, text)
  # A small document is read back whole, which costs less than reading
  # one value of it; a large one, that value alone.
  edited <- if (small) edited_document(doc, opts, spliced, wanted, index, leaf, path)
            else edited_leaf(doc, opts, spliced, wanted, index, leaf, steps, path)
  if (small) {
    # Every offset from the end of the old value on moves by the change
    # in length; the value's own start stays.
    delta <- length(spliced) - length(bytes)
    if (delta) {
      moved <- .Call(korvel_layout_shift, lay$vstart, lay$vend, end, delta)
      lay$vstart <- moved[[1L]]
      lay$vend <- moved[[2L]]
    }
    cache <- .subset2(edited, "cache")
    cache$layout <- lay
  }
  edited
}
