# Editing a document in place: change what changed, keep every other byte.
#
# A "toml_document" holds the original bytes and the reading options. An
# edit is always the same three steps: the value the text reads as is
# compared with the wanted value, the differences become splices (byte
# ranges of the text and what replaces them), and the spliced text is read
# again and must read as the wanted value, else nothing is changed. Where
# everything stands comes from the library's layout table (one row per node:
# parent, kind, origin, key and byte spans); every value or key written is
# written by format_toml(), so the writer's rules are the only ones.

#' Documents that keep their text
#'
#' `toml_document()` and `read_toml_document()` read a document and keep its
#' text, so that it can be changed entry by entry and written back with
#' every comment, blank line, key order, quote style and number spelling of
#' the parts that did not change. A document prints as its text;
#' [as.list()] gives its value, read with the options it was read with;
#' [write_toml()] writes its bytes unchanged (line endings and byte-order mark
#' included).
#'
#' Three guarantees hold for every edit ([toml_patch()], [toml_set()],
#' [toml_remove()], [toml_append()], [edit_toml()]):
#' * without a change, the text is the input, byte for byte;
#' * after an edit, the text is valid TOML and reads as exactly the edited
#'   value (the edited text is read again to make sure);
#' * bytes outside the edited entries are unchanged: only the lines of the
#'   entries that changed are rewritten, and new entries are inserted in
#'   their table, in the style of their neighbours.
#'
#' An edit that cannot be made faithfully is refused with an error of class
#' `c("korvel_edit_error", "korvel_error", "error", "condition")` whose field
#' `path` names the entry; the document is never half edited.
#'
#' @param x TOML text or bytes, as for [parse_toml()].
#' @param file A path or a connection, as for [read_toml()].
#' @param ... Reading options of [parse_toml()] (`version`, `simplify`,
#'   `frames`, `bigint`, `dates`, `times`, `floats` and the limits), used
#'   for [as.list()] and to compare values in [toml_patch()].
#' @return An object of class `"toml_document"`.
#' @seealso [toml_patch()] to write back an edited value, [toml_set()] and
#'   its siblings to edit by path, [edit_toml()] to edit a file in one call.
#' @examples
#' doc <- toml_document('
#' [package]
#' name = "demo"     # the crate
#' version = "0.1.0"
#'
#' [dependencies]
#' rand = "0.8"  # random numbers
#' ')
#' doc <- toml_set(doc, "package.version", "0.2.0")
#' doc <- toml_set(doc, "dependencies.serde", "1.0")
#' doc
#' as.list(doc)$package$version
#' @export
toml_document <- function(x, ...) {
  new_document(document_bytes(x), NULL, list(...))
}

#' @rdname toml_document
#' @export
read_toml_document <- function(file, ...) {
  src <- read_source(file)
  new_document(src$bytes, src$label, list(...))
}

# The reading options are checked once, into the record the read routine
# takes, which the document keeps for every later read of its text.
new_document <- function(bytes, label, opts) {
  check_dots_named(opts, setdiff(read_option_names, c("select", "positions")),
                   "toml_document")
  doc <- document_of(bytes, label, do.call(read_options, opts))
  doc$cache$value <- document_value(doc)
  doc
}

document_of <- function(bytes, label, opts, cache = new.env(parent = emptyenv())) {
  doc <- list(bytes = bytes, label = label, opts = opts, cache = cache)
  oldClass(doc) <- "toml_document"
  doc
}

# Internal functions read a document's fields from the unclassed list: `$`
# on the classed one looks for a method first, which costs more than the
# rest of a small edit.
document_value <- function(doc, opts = NULL) {
  kept <- .subset2(doc, "opts")
  value <- .subset2(doc, "cache")$value
  if (!is.null(value) && (is.null(opts) || identical(opts, kept))) return(value)
  read_document(.subset2(doc, "bytes"), .subset2(doc, "label"),
                if (is.null(opts)) kept else opts)
}

#' @export
print.toml_document <- function(x, ...) {
  cat(as.character(x))
  invisible(x)
}

#' @export
as.character.toml_document <- function(x, ...) {
  text <- rawToChar(x$bytes)
  Encoding(text) <- "UTF-8"
  text
}

#' @export
as.list.toml_document <- function(x, ...) {
  document_value(x)
}

#' Edit a document by path
#'
#' Path verbs for scripts: `toml_get()` reads one value, `toml_set()`
#' replaces it or adds it (with the tables on its way), `toml_remove()`
#' removes it, and `toml_append()` adds an element at the end of an array
#' or an array of tables. Each returns the edited document, so they chain.
#' The value is taken as [format_toml()] takes it: a named list is a table,
#' an unnamed list of named lists an array of tables.
#'
#' Values are written in the form of what they replace where TOML allows
#' it: a float stays a float (`30.0`), a literal string a literal string. A
#' new key goes after the last key/value line of its table, indented and
#' spaced like it (as a dotted key where the table is written with dotted
#' keys, inside the braces where it is inline), and quoted as its
#' neighbours quote keys that could be bare (`"serde" = ...` or
#' `'serde' = ...`), else bare where it can be; a new table becomes a
#' section after the last section of its parent; a new element of an array
#' of tables a `[[...]]` block after the last one. New elements of an array
#' written on lines of its own go on new lines as its elements stand, as many
#' to a line as the line before its last holds, once that last line is full.
#'
#' @param doc A [toml_document()].
#' @param path The path of the value, as `select` of [parse_toml()] takes
#'   it: `"package.version"`, `"bin[2].name"` or `list("bin", 2, "name")`.
#' @param value The new value.
#' @return `toml_get()`: the value. The others: the edited document.
#' @seealso [toml_patch()] to write back a value changed with R code.
#' @examples
#' doc <- toml_document('
#' [[bin]]
#' name = "one"
#' ')
#' doc <- toml_append(doc, "bin", list(name = "two", path = "src/two.rs"))
#' doc <- toml_set(doc, "bin[1].name", "first")
#' doc <- toml_remove(doc, "bin[2].path")
#' doc
#' toml_get(doc, "bin[2].name")
#' @export
toml_get <- function(doc, path) {
  check_document(doc)
  opts <- path_opts(doc)
  opts$select <- select_path(path)
  read_document(doc$bytes, doc$label, opts)
}

#' @rdname toml_get
#' @export
toml_set <- function(doc, path, value) {
  if (!inherits(doc, "toml_document")) check_document(doc)
  edit_at(doc, path, function(x, key) {
    if (is.null(value)) edit_error(path, "the value is NULL; use toml_remove()")
    set_entry(x, key, value)
  }, create = TRUE, leaf = value)
}

#' @rdname toml_get
#' @export
toml_remove <- function(doc, path) {
  check_document(doc)
  edit_at(doc, path, function(x, key) {
    if (!has_entry(x, key)) edit_error(path, "there is no such entry")
    x[-key_index(x, key)]
  }, create = FALSE)
}

#' @rdname toml_get
#' @export
toml_append <- function(doc, path, value) {
  check_document(doc)
  edit_at(doc, path, function(x, key) {
    if (!has_entry(x, key)) edit_error(path, "there is no such array")
    old <- entry_of(x, key)
    if (is.list(old) && is.null(names(old))) {
      old[[length(old) + 1L]] <- value
    } else if (is_array_value(old) && !is.list(value)) {
      old <- c(array_items(old), list(value))
    } else {
      edit_error(path, "it is not an array")
    }
    set_entry(x, key, old)
  }, create = FALSE)
}

#' Write an edited value back into a document
#'
#' The R way of editing: read a document, change its value with ordinary R
#' code, and write back only the difference. The value the document's text
#' reads as (with the document's reading options) is compared with `value`;
#' a changed scalar replaces just that value's text, a changed array or
#' inline table is rewritten in its own form (elements that did not change
#' keep their text), a removed key removes its line, a removed table its
#' section and sub-sections, a removed element of an array of tables its
#' `[[...]]` block, and added keys, tables and elements are inserted as
#' [toml_set()] and [toml_append()] insert them. Values that read the same
#' keep their text (`30.0` read as the double 30 stays `30.0`, `0xFF` stays
#' `0xFF`), and the order of keys in the R list does not matter. A vector of
#' length one where the text has an array stays an array of one element (R
#' code such as `x[-2]` drops to length one); to replace an array by a
#' single value, use [toml_set()].
#'
#' Removing a key or a table removes its line or its block, with a comment
#' on the same line; the comment lines right above it go too when nothing
#' follows that they could describe (a blank line, a header or the end of
#' the document comes next), and stay when another key/value line follows.
#'
#' @param doc A [toml_document()].
#' @param value The edited value: a named list as [as.list()] gave it, or
#'   with `frames = TRUE` data frames for arrays of tables (a changed cell
#'   rewrites that key in its block, a cell that stays `NA` stays absent, an
#'   added row appends a block, a removed row removes its block).
#' @return The edited document.
#' @examples
#' doc <- toml_document(c(
#'   '[package]', 'name = "demo"', 'version = "0.1.0"  # bump me', '',
#'   '[dependencies]', '# fast', 'rand = "0.8"', 'log = "0.4"'))
#' cfg <- as.list(doc)
#' cfg$package$version <- "0.2.0"
#' cfg$dependencies$log <- NULL
#' cfg$dependencies$serde <- list(version = "1", features = "derive")
#' toml_patch(doc, cfg)
#' @export
toml_patch <- function(doc, value) {
  check_document(doc)
  old <- document_value(doc)
  # A version bump or a switched setting: the one single value that
  # differs, found by the routine (in a value whose lists have the
  # attributes of the document's, so a named list as it must be).
  one <- .Call(korvel_one_change, old, value)
  if (!is.null(one)) {
    edited <- set_leaf(doc, .subset2(doc, "opts"), old, one$steps, one$leaf,
                       one$index, value)
    if (!is.null(edited)) return(edited)
  }
  if (!is.list(value) || is.data.frame(value) ||
      (length(value) && is.null(names(value)))) {
    arg_error("`value` must be a named list, as as.list(doc) gives.")
  }
  patch_document(doc, .subset2(doc, "opts"), value, keep = TRUE)
}

#' Edit a TOML file in place
#'
#' Reads `file`, calls `fun` with its value, and writes back only what `fun`
#' changed ([toml_patch()]); the file is left alone when nothing changed or
#' when the edit is refused.
#'
#' @param file A path to a TOML file.
#' @param fun A function that takes the document's value (a named list) and
#'   returns the edited value.
#' @param ... Reading options, as for [toml_document()].
#' @return The edited document, invisibly.
#' @examples
#' path <- tempfile(fileext = ".toml")
#' writeLines(c("[package]", "version = \"1.2.3\"  # released"), path)
#' edit_toml(path, function(cfg) {
#'   cfg$package$version <- "1.2.4"
#'   cfg
#' })
#' readLines(path)
#' @export
edit_toml <- function(file, fun, ...) {
  if (!is.function(fun)) arg_error("`fun` must be a function of the value.")
  doc <- read_toml_document(file, ...)
  edited <- toml_patch(doc, fun(as.list(doc)))
  if (!identical(edited$bytes, doc$bytes)) write_document(edited, file)
  invisible(edited)
}

check_document <- function(doc) {
  if (!inherits(doc, "toml_document")) {
    arg_error("`doc` must be a toml_document(), as read_toml_document() gives.")
  }
}

edit_error <- function(path, why) {
  # A path as the user gave it, as a list of steps, or as a character
  # vector of bare keys.
  where <- if (is.list(path)) format_path(path) else paste(path, collapse = ".")
  if (!length(where) || !nzchar(where)) where <- "the document"
  stop(structure(
    class = c("korvel_edit_error", "korvel_error", "error", "condition"),
    list(message = paste0("cannot edit ", where, ": ", why), call = NULL,
         path = where)))
}

# The path verbs work on arrays of tables as lists, whatever `frames` the
# document was read with, so that indices in paths mean what they say.
path_opts <- function(doc) {
  opts <- .subset2(doc, "opts")
  if (isTRUE(opts$frames)) opts$frames <- FALSE
  opts
}

has_entry <- function(x, key) !is.na(key_index(x, key)) && key_index(x, key) <= length(x)

# Entries by key, "" included, which R's own subscripts do not find.
key_index <- function(x, key) if (is.character(key)) match(key, names(x)) else key

entry_of <- function(x, key) {
  i <- key_index(x, key)
  if (is.na(i) || i > length(x)) NULL else x[[i]]
}

set_entry <- function(x, key, value) {
  i <- key_index(x, key)
  if (is.na(i)) {
    i <- length(x) + 1L
    x[i] <- list(value)
    names(x)[i] <- key
  } else {
    x[i] <- list(value)
  }
  x
}

# Applies `change(container, last key)` at `path` inside the value, creating
# missing tables on the way when `create`, and patches the document. `leaf`,
# the new value when the change sets one, may replace an existing single
# value directly (set_leaf()).
edit_at <- function(doc, path, change, create, leaf = NULL) {
  # A chain of edits of one path splits it once: a kept layout notes the
  # steps and row of each path text (set_leaf()).
  text <- if (is.character(path) && length(path) == 1L && !is.na(path) &&
              nzchar(path)) path
  seen <- if (!is.null(text)) .subset2(doc, "cache")$layout$seen[[text]]
  steps <- if (is.null(seen)) path_steps(path) else seen$steps
  if (!length(steps)) arg_error("`path` must name an entry, not the whole document.")
  opts <- .subset2(doc, "opts")
  value <- if (opts$frames) {
    opts <- path_opts(doc)
    document_value(doc, opts)
  } else .subset2(doc, "cache")$value
  if (is.null(value)) value <- document_value(doc, opts)
  if (!is.null(leaf) && is.atomic(leaf)) {
    edited <- set_leaf(doc, opts, value, steps, leaf, text = text, seen = seen)
    if (!is.null(edited)) return(edited)
  }
  steps <- as.list(steps)
  set_in <- function(x, i) {
    key <- steps[[i]]
    if (i == length(steps)) return(change(x, key))
    if (!has_entry(x, key)) {
      if (!create || !is.character(key)) edit_error(steps[seq_len(i)], "there is no such entry")
      x <- set_entry(x, key, structure(list(), names = character()))
    }
    inner <- entry_of(x, key)
    if (is_array_value(inner) && is.atomic(inner)) inner <- array_items(inner)
    if (!is.list(inner) || is.data.frame(inner)) {
      edit_error(steps[seq_len(i)], "it is not a table or an array")
    }
    set_entry(x, key, set_in(inner, i + 1L))
  }
  patch_document(doc, opts, set_in(value, 1L))
}

# The steps of a path as `select` reads them; a path of bare keys as a
# character vector, which finds its row in the layout at once.
path_steps <- function(path) {
  steps <- select_path(path)
  if (is.character(path) && grepl(bare_path_pattern, path)) unlist(steps) else steps
}

# ---------------------------------------------------------------------------
# The patch: compare, splice, read again
# ---------------------------------------------------------------------------

patch_document <- function(doc, opts, value, keep = FALSE) {
  old <- document_value(doc, opts)
  if (keep) value <- keep_arrays(old, value)
  if (same_value(old, value)) return(doc)
  ctx <- edit_context(doc, opts, edit_focus(old, value))
  diff_table(ctx, 1L, old, value, list())
  edited_document(doc, opts, apply_splices(ctx$bytes, ctx$splices), value)
}

# The document of the edited `bytes` once they read as `value`: the check
# that keeps every edit faithful, made with the reading routine and the
# document's options record; what it reads is the value the new document
# holds. An edit of the single value at `index` checks that value as TOML
# sees it and everything else as identical.
edited_document <- function(doc, opts, bytes, value, index = NULL, leaf = NULL) {
  label <- .subset2(doc, "label")
  res <- .Call(korvel_read, bytes, opts)
  reread <- if (is.null(res$fault)) {
    if (res$has_local) read_result(res, bytes, label, opts, NULL)
    else res$value
  }
  same <- !is.null(reread) && (identical(reread, value) || if (is.null(index)) {
    same_value(reread, value)
  } else {
    tryCatch({
      near <- reread
      near[[index]] <- leaf
      same_value(reread[[index]], leaf) && identical(near, value)
    }, error = function(e) FALSE)
  })
  if (!same) {
    edit_error(list(), paste("the edit could not be made faithfully",
                             "(the edited text would not read as the value)"))
  }
  cache <- new.env(parent = emptyenv())
  kept <- .subset2(doc, "opts")
  # Edits read with the document's options but for frames (path_opts()).
  if (!kept$frames || identical(opts, kept)) cache$value <- reread
  document_of(bytes, label, kept, cache)
}

# ---------------------------------------------------------------------------
# One single value replaced
#
# Bumping a version or switching a setting replaces one value that has a
# token of its own. Such an edit needs no walk of the whole value: where the
# value stands, one splice, and the read that checks it. The splice is the
# one the general walk makes (replace_value()); wherever the walk would do
# anything else, the edit is left to it.
# ---------------------------------------------------------------------------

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
  lay <- node_layout(doc, opts, NULL)
  lay$blocked <- blocked_rows(lay)
  lay <- leaf_columns(lay)
  lay$seen <- new.env(parent = emptyenv())  # path texts met (set_leaf())
  lay
}

# The columns of a layout that single-value edits use: a value's span,
# and whether it stands inside an array or inline table.
leaf_columns <- function(lay) {
  list(parent = lay$parent, kind = lay$kind, key = lay$key,
       blocked = lay$blocked, nested = is.na(lay$lend), vstart = lay$vstart,
       vend = lay$vend)
}

# Rows inside an inline table written with dotted keys, which is rewritten
# whole (rewrite_inline()).
blocked_rows <- function(lay) {
  parent <- lay$parent
  inline <- lay$kind == 0L & lay$origin == 3L
  rewritten <- logical(length(parent))
  up <- parent[lay$kind == 0L & lay$origin == 2L]
  while (length(up <- up[up > 0L])) {
    rewritten[up[inline[up]]] <- TRUE
    up <- unique(parent[up])
  }
  blocked <- rewritten
  repeat {
    below <- blocked | c(FALSE, blocked[parent[-1L]])
    if (identical(below, blocked)) return(blocked)
    blocked <- below
  }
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

# The layout table, its rows referring to their parents by row (the root
# being row 1); `focus` as edit_focus() gives it, NULL for every node.
node_layout <- function(doc, opts, focus) {
  d <- unclass(doc)
  res <- .Call(korvel_form, d$bytes, opts$version, opts$max_size,
               opts$max_depth, opts$max_items, opts$max_string, focus$paths,
               focus$whole)
  if (!is.null(res$fault)) signal_parse_error(res$fault, d$bytes, d$label)
  lay <- res$form
  # Kinds and origins as the integer codes the editing code compares.
  lay$kind <- match(lay$kind, c("table", "array_of_tables", "array", "value")) - 1L
  lay$origin <- match(lay$origin, c("implicit", "header", "dotted", "inline"), 1L) - 1L
  lay$parent <- match(lay$parent, lay$id, nomatch = 0L)
  lay
}

# The document with the single value at `steps` in `old` (the value read
# with `opts`) replaced by `leaf`; NULL where the general walk must make the
# edit. `index`, the value's positions in `old`, and `wanted`, the value
# the edit makes, are found here unless given. `text`, the path as the user
# wrote it, and `seen`, what the kept layout noted for it, spare a chain of
# edits of one path the search for its row.
set_leaf <- function(doc, opts, old, steps, leaf, index = NULL, wanted = NULL,
                     text = NULL, seen = NULL) {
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
    path <- list(as.list(steps))
    lay <- node_layout(doc, opts, list(paths = path, whole = NA))
    if (any(lay$kind == 0L & lay$origin == 3L)) {
      lay <- node_layout(doc, opts, list(paths = path, whole = TRUE))
    }
    lay$blocked <- blocked_rows(lay)
    lay <- leaf_columns(lay)
    r <- leaf_row(lay, steps)
  }
  if (is.na(r) || lay$kind[r] != 3L || lay$blocked[r]) return(NULL)
  # A single value in the text, reached by keys alone, is a single value of
  # tables in the value: its keys index it.
  if (is.null(index)) {
    index <- if (is.character(steps)) steps else leaf_index(old, steps)
    if (is.null(index)) return(NULL)
  }
  before <- old[[index]]
  # (A patch's one change is known to differ.)
  if (is.null(wanted) && identical(before, leaf)) return(doc)
  # Plain values of one type that are not identical differ; others are
  # compared as TOML sees them (30 and 30L are the same).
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
  text <- value_in_place(bytes, start, end, lay$nested[r], leaf, steps)
  spliced <- .Call(korvel_splice, bytes, start, end, text)
  edited <- edited_document(doc, opts, spliced, wanted, index, leaf)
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

# `focus`: the paths the edit looks at (see edit_focus()), or NULL for all.
edit_context <- function(doc, opts, focus = NULL) {
  ctx <- new.env(parent = emptyenv())
  ctx$bytes <- .subset2(doc, "bytes")
  ctx$lay <- node_layout(doc, opts, focus)
  ctx$opts <- opts
  ctx$eol <- document_eol(ctx$bytes)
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
  add <- function(p, w) {
    paths[[length(paths) + 1L]] <<- p
    whole[[length(whole) + 1L]] <<- w
  }
  walk <- function(o, n, path) {
    o <- drop_nulls(o)
    n <- drop_nulls(n)
    at <- match(names(o), names(n))
    for (i in seq_along(o)) {
      if (!is.na(at[i]) && identical(o[[i]], n[[at[i]]])) next
      p <- c(path, list(names(o)[i]))
      if (is.na(at[i])) {
        add(p, TRUE)
      } else if (!same_value(o[[i]], n[[at[i]]])) {
        step(o[[i]], n[[at[i]]], p)
      }
    }
    if (!all(names(n) %in% names(o))) add(path, FALSE)
  }
  step <- function(o, n, p) {
    if (is_table(o) && is_table(n)) return(walk(o, n, p))
    if (is_array_value(o) && is_array_value(n) && !is.atomic(o) && !is.atomic(n) &&
        is_table_array(o) == is_table_array(n)) {
      oi <- array_items(o)
      ni <- array_items(n)
      if (length(ni) >= length(oi)) {
        add(p, FALSE)
        for (j in seq_along(oi)) {
          if (!same_value(oi[[j]], ni[[j]])) step(oi[[j]], ni[[j]], c(p, list(j)))
        }
        return(invisible())
      }
    }
    add(p, TRUE)
  }
  walk(old, new, list())
  list(paths = paths, whole = whole)
}

# The document's own line ending: that of its first line.
document_eol <- function(bytes) {
  lf <- grepRaw("\n", bytes, fixed = TRUE)
  if (length(lf) && lf > 1L && bytes[lf - 1L] == as.raw(13L)) "\r\n" else "\n"
}

splice <- function(ctx, start, end, text = "") {
  ctx$splices[[length(ctx$splices) + 1L]] <- list(start = start, end = end,
                                                  text = text)
}

# Splices in order; overlapping deletions merge, any other overlap is a
# fault of the edit, refused rather than guessed at.
apply_splices <- function(bytes, splices) {
  if (!length(splices)) return(bytes)
  start <- vapply(splices, `[[`, 0, "start")
  end <- vapply(splices, `[[`, 0, "end")
  text <- vapply(splices, `[[`, "", "text")
  # Text inserted where text is removed goes in at the start of the removal.
  cut <- which(start < end & !nzchar(text))
  for (i in which(start == end)) {
    inside <- cut[start[cut] < start[i] & start[i] < end[cut]]
    if (length(inside)) start[i] <- end[i] <- min(start[inside])
  }
  o <- order(start, end)
  start <- start[o]; end <- end[o]; text <- text[o]
  keep <- rep(TRUE, length(start))
  at <- 0
  wrote <- FALSE  # the last splice inserted text
  for (i in seq_along(start)) {
    if (start[i] < at) {
      if (nzchar(text[i]) || wrote) edit_error(list(), "two changes overlap")
      # A deletion overlapping the one before: the two become one.
      j <- max(which(keep[seq_len(i - 1L)]))
      end[j] <- max(end[j], end[i])
      keep[i] <- FALSE
    } else {
      wrote <- nzchar(text[i])
    }
    at <- max(at, end[i])
  }
  text <- enc2utf8(text[keep])
  .Call(korvel_splice, bytes, as.double(start[keep]), as.double(end[keep]), text)
}

# ---------------------------------------------------------------------------
# Comparing values as TOML sees them
#
# Two R values are the same when they are identical, or when they are
# written as the same TOML text (30 and 30L, a list of numbers and a
# vector); tables compare key by key, in any order.
# ---------------------------------------------------------------------------

# A NULL entry of a table is no entry (`x["k"] <- list(NULL)` leaves one).
drop_nulls <- function(x) {
  if (!is_table(x)) return(x)
  empty <- lengths(x) == 0L  # in C; only empty entries can be NULL
  if (!any(empty)) return(x)
  empty[empty] <- vapply(x[empty], is.null, TRUE)
  if (any(empty)) x[!empty] else x
}

same_value <- function(a, b) {
  if (identical(a, b)) return(TRUE)
  if (is.data.frame(a)) a <- frame_rows(a)
  if (is.data.frame(b)) b <- frame_rows(b)
  if (is_table(a) || is_table(b)) {
    if (!is_table(a) || !is_table(b)) return(FALSE)
    a <- drop_nulls(a)
    b <- drop_nulls(b)
    at <- match(names(a), names(b))
    if (length(a) != length(b) || anyNA(at)) return(FALSE)
    for (i in seq_along(a)) if (!same_value(a[[i]], b[[at[i]]])) return(FALSE)
    return(TRUE)
  }
  if (is.list(a) || is.list(b)) {
    a <- array_items(a)
    b <- array_items(b)
    if (length(a) != length(b)) return(FALSE)
    for (i in seq_along(a)) if (!same_value(a[[i]], b[[i]])) return(FALSE)
    return(TRUE)
  }
  # A float marked as read and a plain double are one TOML float: a double
  # written where a float stood keeps the float's form (value_in_place()).
  if (is_marked_float(a) && is_plain_double(b)) a <- as.vector(a)
  if (is_marked_float(b) && is_plain_double(a)) b <- as.vector(b)
  if (is.null(oldClass(a)) && is.null(oldClass(b)) && length(a) == length(b)) {
    # Plain vectors: numbers compare by value (30 and 30L are both written
    # 30), anything else was already compared by identical().
    if (!is.numeric(a) || !is.numeric(b)) return(FALSE)
    if (!anyNA(a) && !anyNA(b) && all(is.finite(a)) && all(is.finite(b))) {
      return(all(a == b) && (is.integer(a) == is.integer(b) ||
                               all(a == trunc(a) & b == trunc(b))))
    }
  }
  identical(value_text(a), value_text(b))
}

# In a patch, a vector of length one where the text has an array stays an
# array, as R code that drops elements (x[-2]) means: it is the array's
# last element. toml_set() says what it means and is taken at its word.
keep_arrays <- function(old, new) {
  if (identical(old, new)) return(new)
  if (is_table(old) && is_table(new)) {
    at <- match(names(new), names(old))
    for (i in which(!is.na(at))) {
      if (!is.null(new[[i]]) && !identical(old[[at[i]]], new[[i]])) {
        new[i] <- list(keep_arrays(old[[at[i]]], new[[i]]))
      }
    }
  } else if (is.list(old) && is.null(names(old)) && !is.data.frame(old) &&
             is.list(new) && is.null(names(new)) && !is.data.frame(new)) {
    for (i in seq_len(min(length(old), length(new)))) {
      if (!is.null(new[[i]])) new[i] <- list(keep_arrays(old[[i]], new[[i]]))
    }
  } else if (is_array_value(old) && is.atomic(new) && length(new) == 1L &&
             !inherits(new, "AsIs") && is.null(names(new))) {
    new <- I(new)
  }
  new
}

is_marked_float <- function(x) identical(oldClass(x), "toml_float")
is_plain_double <- function(x) is.double(x) && is.null(attributes(x))

is_table <- function(x) is.list(x) && !is.data.frame(x) && !is.null(names(x))

# The rows of a data frame read with `frames = TRUE`, as the tables they
# came from: a missing cell is a key the table does not have.
frame_rows <- function(df) {
  lapply(seq_len(nrow(df)), function(r) {
    row <- lapply(df, function(col) if (is.list(col)) col[[r]] else col[r])
    keep <- !vapply(row, function(v) length(v) == 1L && !is.list(v) && is.na(v), TRUE)
    row[keep]
  })
}

# The elements of an array as a list, each keeping its class.
array_items <- function(x) {
  if (is.data.frame(x)) return(frame_rows(x))
  if (is.list(x)) return(unclass_asis(x))
  lapply(seq_along(x), function(i) unclass_asis(x[i]))
}

unclass_asis <- function(x) {
  if (inherits(x, "AsIs")) oldClass(x) <- setdiff(oldClass(x), "AsIs")
  x
}

# ---------------------------------------------------------------------------
# Writing values and keys with the writer's rules
# ---------------------------------------------------------------------------

# The writer's options for one value on one line, checked once.
value_emit <- list(indent = 2L, inline_max = 0L, width = 0L, drop_na = FALSE,
                   literal = FALSE, max_depth = 1023L)

# The inline TOML text of one value, or NULL when it has none. The emit
# routine is called directly; a value it needs R's help with (local
# date-times, POSIXlt) or refuses goes the writer's whole way.
value_text <- function(x, nested = FALSE) {
  if (is.list(x)) x <- toml_inline(x)
  doc <- if (nested) list(x = I(list(x))) else list(x = x)
  res <- .Call(korvel_emit, doc, 2L, 0L, 0L, FALSE, FALSE, 1023L)  # value_emit
  text <- if (res$status == "ok") res$text else {
    tryCatch(emit_document(doc, value_emit)$text, korvel_error = function(e) NULL)
  }
  if (is.null(text)) return(NULL)
  # "x = <value>\n", or "x = [<value>]\n" nested in an array.
  n <- nchar(text)
  if (endsWith(text, "\n")) n <- n - 1L
  if (nested) substr(text, 6L, n - 1L) else substr(text, 5L, n)
}

# A value written where `old` (its old text) stood, in the same form where
# TOML allows: a whole-number float stays a float, a literal string literal.
render_value <- function(x, old, path, nested) {
  if (!is.null(old) && is.character(x) && is.null(oldClass(x)) &&
      startsWith(old, "'") && !startsWith(old, "'''")) {
    lit <- tryCatch(toml_literal(x), error = function(e) NULL)
    if (!is.null(lit)) x <- lit
  }
  if (!is.null(old) && is.double(x) && is.null(oldClass(x)) &&
      is_float_text(old)) {
    x <- toml_float(x)
  }
  text <- value_text(x, nested)
  if (is.null(text)) edit_error(path, "the value has no TOML form")
  text
}

is_float_text <- function(text) {
  !grepl("^[+-]?0[xob]", text) && grepl("[.eE]|inf|nan", text)
}

key_text <- function(key) {
  sub(" = true\n$", "", format_toml(structure(list(TRUE), names = key)))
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

write_document <- function(doc, file) {
  target <- write_target(file)
  if (inherits(target, "connection")) {
    write_bytes(doc$bytes, target)
  } else {
    check_not_directory(target, file)
    check_file_written(.Call(korvel_write_bytes, doc$bytes, target), file)
  }
  invisible(doc)
}
