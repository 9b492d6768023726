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
# the edit makes, are found here unless given.
set_leaf <- function(doc, opts, old, steps, leaf, index = NULL, wanted = NULL,
                     path = list()) {
  bytes <- .subset2(doc, "bytes")
  # The spelling facts of the value's row, found natively from the path (a
  # large document has millions of nodes, and only the path's become rows);
  # for the commonest edits, whose text no spelling changes, the edit made
  # and read back in the same call.
  done <- .Call(korvel_value_at, bytes, opts, steps, leaf, is.null(old))
  if (!is.null(done$fault)) signal_parse_error(done$fault, bytes, .subset2(doc, "label"))
  at <- done$form
  if (is.null(at)) return(NULL)
  # A document opened without its value: the old value read from its token
  # (where the path is one of keys and of positions in lists, which is then
  # its position in the value), else the value built.
  before <- done$before
  if (is.null(old) && is.null(before)) old <- document_value(doc, opts)
  if (!is.null(old)) {
    # A single value in the text, reached by keys alone, is a single value
    # of tables in the value: its keys index it.
    if (is.null(index)) {
      index <- if (is.character(steps)) steps else leaf_index(old, steps)
      if (is.null(index)) return(NULL)
    }
    before <- old[[index]]
  }
  # (A patch's one change is known to differ.)
  # (same_bits(), written out on the commonest edit's path.)
  if (is.null(wanted) && identical(before, leaf, num.eq = FALSE, single.NA = FALSE)) return(doc)
  # Plain values of one type that are not the same bit for bit differ (a
  # NaN is no plain value); others are compared as TOML sees them (30 and
  # 30L are the same).
  if (!.Call(korvel_plain_pair, before, leaf) && same_value(before, leaf)) return(doc)
  if (is.null(done$read)) {
    start <- at$vstart
    end <- at$vend
    if (is.na(start) || is.na(end)) return(NULL)
    text <- value_in_place(bytes, at, 1L, leaf, if (length(path)) path else steps, opts)
    done <- .Call(korvel_splice_read, bytes, start, end, text, opts, steps,
                  .subset2(doc, "cache")$count)
  }
  # (Without `wanted`, the edited value is the old one with the new value
  # in place, made once, as edited_leaf() finds it.)
  edited_leaf(doc, opts, done, wanted, index, leaf, steps, path, old)
}

# The check of a patch from `old` to `value` whose every splice replaced the
# token of a single value (`replaced`: each one's path and new value), into
# `bytes`: as for one such edit (edited_leaf()), the edited text must parse
# with as many nodes as before and each of those values must read as
# written, the rest being the document's own bytes; the values are read
# alone, from one parse. The edited value, the old one with them in place,
# must be the value asked for, else (and wherever the quick check cannot
# tell) the whole text is read and checked.
edited_values <- function(doc, opts, bytes, old, value, replaced) {
  count <- .subset2(doc, "cache")$count
  paths <- lapply(replaced, `[[`, "path")
  res <- if (!is.null(count)) {
    # The new tokens alone, where each is one (the rest is the document's
    # own text); else the values read from a parse of the edited text.
    texts <- vapply(replaced, function(r) if (is.null(r$text)) NA_character_ else r$text, "")
    texts <- .Call(korvel_read_texts, texts, length(bytes), count, opts)
    if (is.null(texts)) .Call(korvel_read_paths, bytes, opts, paths) else texts
  }
  new <- if (!is.null(res) && is.null(res$fault) && is.null(res$missing) &&
             !res$has_local && identical(res$count, count)) old
  for (k in seq_along(replaced)) {
    if (is.null(new)) break
    read <- res$value[[k]]
    index <- leaf_index(new, paths[[k]])
    if (is.null(index) || !same_value(read, replaced[[k]]$leaf)) {
      new <- NULL
    } else {
      new[[index]] <- read
    }
  }
  if (is.null(new) || !same_value(new, value)) {
    return(edited_document(doc, opts, bytes, value))
  }
  edited_of(doc, opts, bytes, new, count)
}

# A patch that changes only single values in place, as a hundred versions
# bumped across a lock file: the document with each of them replaced, and
# NULL where the general walk must make the patch. The walk would make the
# same splices (replace_value()) wherever the two values have one shape and
# the elements of every array that holds a change pair up by position
# (match_elements() keeps every other element where it is and matches no
# changed one, and no changed one is moved), and the values are not inside
# an inline table; then the spans and spellings of the changed values come
# from one parse, and the check reads those values alone (edited_values()).
patch_leaves <- function(doc, old, value) {
  changes <- .Call(korvel_changes, old, value)
  if (is.null(changes)) return(NULL)
  opts <- .subset2(doc, "opts")
  # The limits are the walk's.
  value <- edit_value(value, opts)
  for (a in changes$arrays) {
    oi <- array_items(old[[a$index]])
    ni <- array_items(value[[a$index]])
    # (Most patches: no changed element is the same as any other.)
    if (.Call(korvel_pairs_in_place, oi, ni, as.integer(a$changed))) next
    at <- match_elements(oi, ni)
    stay <- seq_along(oi)[-a$changed]
    if (!identical(at[stay], stay) || !all(is.na(at[a$changed])) ||
        !all(is.na(.Call(korvel_pair_equal, oi[a$changed], ni[a$changed])))) {
      return(NULL)
    }
  }
  # Values that read the same as TOML keep their text (see set_leaf()).
  differs <- vapply(seq_along(changes$leaf), function(k) {
    before <- old[[changes$index[[k]]]]
    leaf <- changes$leaf[[k]]
    plain_pair(before, leaf) || !same_value(before, leaf)
  }, TRUE)
  if (!any(differs)) return(doc)
  paths <- changes$steps[differs]
  leaves <- changes$leaf[differs]
  bytes <- .subset2(doc, "bytes")
  at <- .Call(korvel_values_at, bytes, opts, paths, leaves)
  if (!is.null(at$fault)) signal_parse_error(at$fault, bytes, .subset2(doc, "label"))
  form <- at$form
  if (is.null(form) || anyNA(form$vstart) || anyNA(form$vend)) return(NULL)
  text <- at$text
  for (k in which(is.na(text))) {
    text[k] <- value_in_place(bytes, form, k, leaves[[k]], paths[[k]], opts)
  }
  o <- order(form$vstart)
  spliced <- .Call(korvel_splice, bytes, form$vstart[o], form$vend[o], text[o])
  replaced <- lapply(seq_along(paths), function(k) {
    list(path = paths[[k]], leaf = leaves[[k]], text = text[[k]])
  })
  edited_values(doc, opts, spliced, old, value, replaced)
}

# Whether `before` and `leaf` are plain single values of one type (no
# attributes, not NA): such values that are not the same bit for bit differ.
plain_pair <- function(before, leaf) .Call(korvel_plain_pair, before, leaf)
