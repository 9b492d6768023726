# The editing verbs: by path (toml_get(), toml_set(), toml_remove(),
# toml_append()), by value (toml_patch()) and on a file (edit_toml()).
#
# An edit is always the same three steps: the value the text reads as is
# compared with the wanted value, the differences become splices (byte
# ranges of the text and what replaces them), and the spliced text is read
# again and must read as the wanted value, else nothing is changed.

#' Edit a document by path
#'
#' Path verbs for scripts: `toml_get()` reads one value, `toml_set()`
#' replaces it or adds it (with the tables on its way), `toml_remove()`
#' removes it, and `toml_append()` adds an element at the end of an array
#' or an array of tables. Each returns the edited document, so they chain.
#' The value is taken as [format_toml()] takes it: a named list is a table,
#' an unnamed list of named lists an array of tables, a `POSIXlt` its
#' `POSIXct`. A value nested deeper than the document's `max_depth`, or
#' deeper than R's C stack lets the editor follow (some 240 levels with the
#' usual 8 MB stack), is refused with a `korvel_edit_error` whose `limit`
#' is the depth it passes (and `option` is `"max_depth"`). So is an edit
#' whose text would pass the document's `max_size`, `max_string` or
#' `max_items`: its message names that limit, `option` holds its name and
#' `limit` its value.
#'
#' @section What an edit keeps:
#' A changed value keeps the spelling of the one it replaces wherever the new
#' value allows it: an integer its base (`0x`, `0o`, `0b`, while the value is
#' not negative) and its underscore grouping (`10_000` set to 25000 gives
#' `25_000`); a float stays a float (`30.0` set to 45 gives `45.0`) and keeps
#' its exponent form (`1e3` set to 2000 gives `2e3`); a string keeps its
#' quotes where the new text can be written in them (a literal string stays
#' literal, a multi-line string multi-line, and a one-line string stays on
#' one line, with `\n` escapes); an offset date-time keeps its offset (the
#' new instant is written at `+02:00` where `+02:00` stood), a local
#' date-time stays local (an R `POSIXct` written where one stood is its
#' wall-clock time); with `dates = "text"`, a text that is a date-time of the
#' same kind is written as one. A value marked with [toml_literal()],
#' [toml_multiline()], [toml_float()] or [toml_inline()] is written as
#' marked. The key, the spacing around `=`, the indentation and the comment
#' after the value stay.
#'
#' @section Where new entries go:
#' New entries are written as their neighbours are. A new key goes after the
#' last key/value line of its table (where the table's keys, four or more,
#' are in alphabetical order, where it sorts), indented and spaced like it,
#' its `=`
#' aligned where the table's entries are aligned, quoted as its neighbours
#' quote keys that could be bare, as a dotted key where the table is written
#' with dotted keys, inside the braces (spaced as its entries are) where it is
#' inline. A new table is written inline (`x = { ... }`) where most of its
#' sibling tables are inline (dependencies in a `Cargo.toml`), else as a
#' section after the last section of its parent (where its sibling sections,
#' four or more, are in alphabetical order, where it sorts). A new element of an array of
#' tables is a `[[...]]` block after the last one, indented as its siblings,
#' with the blank lines they have between them. A new array element goes
#' where it belongs among the elements (they are matched by value, so an
#' insert, a removal or a sort keeps every element with its comments): on a
#' line of its own, indented as its neighbours, in an array written one
#' element a line; on the same line in a one-line array, however long it
#' grows; and as many to a line as the others in an array whose elements
#' share lines. The file's line ending is used inside new text, and no
#' doubled blank line is made.
#'
#' @param doc A [toml_document()].
#' @param path The path of the value, as `select` of [parse_toml()] takes
#'   it: `"package.version"`, `"bin[2].name"` or `list("bin", 2, "name")`.
#' @param value The new value. For `toml_append()`, the one element to add: a
#'   vector of several values is added as one element, an array inside the
#'   array; append values one at a time to add each.
#' @param comment For `toml_set()`: the comment to write after the value on
#'   its line (`"semver"` is written after the file's mark, `"# semver"` as
#'   it stands), `NA` to remove the one there, `NULL` (the default) to leave
#'   it; see [toml_comment()].
#' @param default For `toml_get()`: the value to return when `path` leads
#'   nowhere (a key or element the document does not have, or a step into a
#'   single value), such as `NULL`; without it such a path is an error of
#'   class `"korvel_select_error"`.
#' @return `toml_get()`: the value, or `default`. The others: the edited
#'   document.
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
#' toml_get(doc, "bin[3].name", default = NA)
#' @export
toml_get <- function(doc, path, default) {
  required(doc, path)
  check_document(doc)
  opts <- path_opts(doc)
  steps <- checked_path(path, reading = TRUE)
  opts$select <- if (is.character(steps)) as.list(steps) else steps
  if (!missing(default)) opts <- with_default(opts, default)
  read_document(.subset2(doc, "bytes"), .subset2(doc, "label"), opts)
}

#' @rdname toml_get
#' @export
toml_set <- function(doc, path, value, comment = NULL) {
  # (missing() first: the commonest edit, where the call of required()
  # costs a measurable 2 %.)
  if (missing(doc) || missing(path) || missing(value)) required(doc, path, value)
  if (!inherits(doc, "toml_document")) check_document(doc)
  # A POSIXlt is written as its POSIXct, a single value (set_leaf()).
  if (inherits(value, "POSIXlt")) value <- as.POSIXct(value)
  edited <- edit_at(doc, path, function(x, key) {
    if (is.null(value)) edit_error(path, "the value is NULL; use toml_remove()")
    set_entry(x, key, value)
  }, create = TRUE, leaf = value)
  if (is.null(comment)) edited else toml_set_comment(edited, path, after = comment)
}

#' @rdname toml_get
#' @export
toml_remove <- function(doc, path) {
  required(doc, path)
  check_document(doc)
  edit_at(doc, path, function(x, key) {
    if (!has_entry(x, key)) edit_error(path, "there is no such entry")
    x[-key_index(x, key)]
  }, create = FALSE)
}

#' @rdname toml_get
#' @export
toml_append <- function(doc, path, value) {
  required(doc, path, value)
  check_document(doc)
  if (inherits(value, "POSIXlt")) value <- as.POSIXct(value)
  edit_at(doc, path, function(x, key) {
    if (!has_entry(x, key)) edit_error(path, "there is no such array")
    old <- entry_of(x, key)
    if (!is_array_value(old)) edit_error(path, "it is not an array")
    if (is_table_array(old) && !is_table(value)) {
      edit_error(path, paste("an array of tables takes tables: append a named list",
                             "such as list(name = \"x\")"))
    }
    # An empty array reads as an empty vector of some type; any element may
    # join it.
    items <- if (is.list(old) && !is.data.frame(old)) old else array_items(old)
    items[[length(items) + 1L]] <- value
    set_entry(x, key, items)
  }, create = FALSE)
}

#' Write an edited value back into a document
#'
#' The R way of editing: read a document, change its value with ordinary R
#' code, and write back only the difference. The value the document's text
#' reads as (with the document's reading options) is compared with `value`;
#' a changed scalar replaces just that value's text, in its spelling (see
#' [toml_set()]); a changed inline table is changed entry by entry; the
#' elements of a changed array or array of tables are matched by value, as a
#' sequence diff matches lines, so that an element inserted, removed or
#' moved (`sort()`, `rev()`) takes its text and comments with it and the
#' others stay as they are; a removed key removes its line, a removed table
#' its section and sub-sections, a removed element of an array of tables its
#' `[[...]]` block, and added keys, tables and elements are inserted as
#' [toml_set()] and [toml_append()] insert them. Values that read the same
#' keep their text (`30.0` read as the double 30 stays `30.0`, `0xFF` stays
#' `0xFF`), and the order of keys in the R list does not matter. A vector of
#' length one where the text has an array stays an array of one element (R
#' code such as `x[-2]` drops to length one); to replace an array by a
#' single value, use [toml_set()]. Values are compared as the TOML they
#' stand for: `-0` is not `0`, a one-element list is an array, and the
#' limits on nesting are those of [toml_set()].
#'
#' Removing a key or a table removes its line or its block, with a comment
#' on the same line; the comment lines right above it go too when nothing
#' follows that they could describe (a blank line, a header or the end of
#' the document comes next), and stay when another key/value line follows;
#' an entry commented out above them (`# serde = "1.0"`, or an array's
#' element `# "I",`) describes nothing and stays. A table named only in the headers of its sub-tables keeps its
#' place when they all go: its own header stands where the first was.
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
#' cfg$dependencies$log <- "0.4.21"
#' # I() keeps a single feature an array: features = ["derive"]
#' cfg$dependencies$serde <- list(version = "1", features = I("derive"))
#' toml_patch(doc, cfg)
#' @export
toml_patch <- function(doc, value) {
  required(doc, value)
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
  # Many single values changed in place, as versions bumped.
  edited <- patch_leaves(doc, old, value)
  if (!is.null(edited)) return(edited)
  patch_document(doc, .subset2(doc, "opts"), value, keep = TRUE)
}

#' Edit a TOML file in place
#'
#' Reads `file`, calls `fun` with its value, and writes back only what `fun`
#' changed ([toml_patch()]); the file is left alone when nothing changed or
#' when the edit is refused. A file that another process changed while `fun`
#' ran (other bytes, another file renamed over it, a symbolic link put in its
#' place) is not replaced: that is an error of class `"korvel_file_error"`
#' (fields `path` and `reason`), and the other change stays.
#'
#' @param file A path to a TOML file.
#' @param fun A function that takes the document's value (a named list) and
#'   returns the edited value.
#' @param ... Reading options, as for [toml_document()], and `front_matter`:
#'   with `front_matter = TRUE`, `file` is a Markdown or HTML page, `fun`
#'   takes the value of its TOML front matter, and the page is written back
#'   with everything outside the block byte for byte (see
#'   [read_toml_document()]).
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
  required(file, fun)
  if (!is.function(fun)) arg_error("`fun` must be a function of the value.")
  # Reading a connection uses it up, so there is nothing to write back to:
  # refused rather than an edit that silently goes nowhere.
  if (inherits(file, "connection")) {
    arg_error("`file` must be a path; to edit what a connection holds, read it with ",
              "read_toml_document() and write the result with write_toml().")
  }
  if (!is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file)) {
    arg_error("`file` must be a path (one non-empty string).")
  }
  # What the file was when read: noted before the read, and its bytes are
  # those the document holds. Just before the new text replaces it, the
  # file must be the same one with the same bytes, or another process's
  # change would be lost; a path that has become a link since would be
  # written through to wherever it points.
  before <- file_state(file)
  doc <- read_toml_document(file, ...)
  edited <- toml_patch(doc, result_of(fun, doc))
  if (!identical(.subset2(edited, "bytes"), .subset2(doc, "bytes"))) {
    write_document(edited, file, file_unchanged(before, document_output(doc), "edited"))
  }
  invisible(edited)
}

edit_error <- function(path, why) stop(edit_refusal(path, why))

# What edit_toml()'s `fun` gives for the document's value, which must be the
# value edited, as toml_patch() takes it.
result_of <- function(fun, doc) {
  value <- fun(as.list(doc))
  if (!is.list(value) || is.data.frame(value) || (length(value) && is.null(names(value)))) {
    arg_error("`fun` must return the edited value, a named list as it was given; ",
              "it returned ", if (is.null(value)) "NULL" else paste0("a ", class(value)[1L]), ".",
              argument = "fun")
  }
  value
}

# What a value is, in TOML's words, for a message.
kind_of <- function(x) {
  if (inherits(x, c("POSIXct", "Date", "toml_local_time"))) "a date or time"
  else if (is.character(x)) "a string"
  else if (is.logical(x)) "a boolean"
  else if (is.numeric(x)) "a number"
  else if (is.data.frame(x)) "an array of tables"
  else "a value"
}

# The condition of a refused edit; `...`, fields it carries besides the
# path and the reason (the limit it passes).
edit_refusal <- function(path, why, ...) {
  # A path as the user gave it, as a list of steps, or as a character
  # vector of bare keys.
  where <- if (is.list(path)) format_path(path) else paste(path, collapse = ".")
  if (!length(where) || !nzchar(where)) where <- "the document"
  structure(
    class = c("korvel_edit_error", "korvel_error", "error", "condition"),
    list(message = paste0("cannot edit ", where, ": ", why), call = NULL,
         path = where, why = why, ...))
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
  steps <- checked_path(path)
  if (!length(steps)) arg_error("`path` must name an entry, not the whole document.")
  opts <- .subset2(doc, "opts")
  if (length(steps) > 64L) check_path_depth(path, steps, opts)
  value <- if (opts$frames) {
    opts <- path_opts(doc)
    document_value(doc, opts)
  } else .subset2(doc, "cache")$value
  # (A single value's edit needs no value of a document opened without it.)
  if (!is.null(leaf) && is.atomic(leaf)) {
    edited <- set_leaf(doc, opts, value, steps, leaf, path = path)
    if (!is.null(edited)) return(edited)
  }
  if (is.null(value)) value <- document_value(doc, opts)
  steps <- as.list(steps)
  set_in <- function(x, i) {
    key <- steps[[i]]
    if (i == length(steps)) {
      if (is.numeric(key) && key > length(x) + create) {
        edit_error(path, paste0("there is no element ", format(key, scientific = FALSE),
                                " (the array has ",
                                length(x), "); use toml_append() to add one"))
      }
      return(change(x, key))
    }
    if (!has_entry(x, key)) {
      if (!create || !is.character(key)) edit_error(path, "there is no such entry")
      x <- set_entry(x, key, structure(list(), names = character()))
    }
    inner <- entry_of(x, key)
    if (is_array_value(inner) && is.atomic(inner)) inner <- array_items(inner)
    if (!is.list(inner) || is.data.frame(inner)) {
      edit_error(path, paste0(format_path(steps[seq_len(i)]), " is ", kind_of(inner),
                              ", not a table or an array"))
    }
    set_entry(x, key, set_in(inner, i + 1L))
  }
  naming_path(path, patch_document(doc, opts, set_in(value, 1L)))
}

# The editor's walks of two values (same_value(), keep_arrays(),
# edit_focus(), diff_table() and those it calls) are recursive R functions,
# and R takes some 30 KB of its C stack for each level of the deepest of
# them (an array in an array): R's stack gives out long before the
# document's max_depth (1023 by default) would. An edit's value is measured
# before they start, natively and without recursion, and refused where it
# is nested past max_depth or past the levels the stack left allows.
edit_stack_level <- 32768

edit_depth_limit <- function(opts) {
  info <- Cstack_info()
  left <- info[["size"]] - info[["current"]]
  # (Where R knows no size it does not guard its stack either: 8 MB, as is usual.)
  if (is.na(left)) left <- 8388608 - info[["current"]]
  stack <- max(0, floor(left / edit_stack_level))
  max_depth <- if (is.null(opts$max_depth)) Inf else opts$max_depth
  list(limit = min(max_depth, stack), max_depth = max_depth, stack = stack)
}

# The value an edit writes, measured against edit_depth_limit(), with any
# POSIXlt in it as its POSIXct, as the writer takes it.
edit_value <- function(value, opts) {
  if (!is.list(value)) return(value)
  depth <- edit_depth_limit(opts)
  reach <- .Call(korvel_value_reach, value, depth$limit)
  if (reach$depth > depth$limit) depth_refusal(list(), depth)
  if (reach$posixlt) posixlt_as_posixct(value) else value
}

# A path is walked by a recursive function too (edit_at()).
check_path_depth <- function(path, steps, opts) {
  depth <- edit_depth_limit(opts)
  if (length(steps) >= depth$limit) depth_refusal(path, depth)
}

depth_refusal <- function(path, depth) {
  why <- if (depth$limit < depth$max_depth) {
    paste0("the value is nested deeper than the ", depth$stack, " levels R's C ",
           "stack leaves the editor (max_depth = ", format(depth$max_depth), ")")
  } else {
    paste0("the value is nested deeper than max_depth = ", format(depth$max_depth))
  }
  stop(edit_refusal(path, why, limit = depth$limit, option = "max_depth"))
}

# A refusal found below the verb names the path the user gave.
naming_path <- function(path, expr) {
  tryCatch(expr, korvel_edit_error = function(e) {
    if (!identical(e$path, "the document")) stop(e)
    e[c("message", "path")] <- edit_refusal(path, e$why)[c("message", "path")]
    stop(e)
  })
}

# The steps of `path` as `select` reads them, a path of bare keys joined by
# single dots as a character vector (split natively: it is most paths, and
# finds its row at once); a path that cannot be read is refused as an edit
# of that path (or, `reading`, as an argument).
checked_path <- function(path, reading = FALSE) {
  steps <- .Call(korvel_bare_steps, path)
  if (!is.null(steps)) return(steps)
  tryCatch(select_path(path), korvel_argument_error = function(e) {
    why <- sub("^`select` ", "`path` ", conditionMessage(e))
    # A path that is no path is shown as given, not joined as one.
    given <- if (is.character(path) && length(path) == 1L) path
             else paste(deparse(path, width.cutoff = 60L, nlines = 1L), collapse = "")
    # Reading a value edits nothing: a bad path is a bad argument there.
    if (reading) {
      e$message <- why
      e$argument <- "path"
      e$path <- given
      stop(e)
    }
    edit_error(given, why)
  })
}

patch_document <- function(doc, opts, value, keep = FALSE) {
  value <- edit_value(value, opts)
  old <- document_value(doc, opts)
  if (keep) value <- keep_arrays(old, value)
  if (same_value(old, value)) return(doc)
  ctx <- edit_context(doc, opts, edit_focus(old, value))
  diff_table(ctx, 1L, old, value, list())
  bytes <- apply_splices(ctx$bytes, ctx$splices)
  replaced <- lapply(ctx$splices, `[[`, "replaced")
  if (!opts$frames && length(replaced) && !any(vapply(replaced, is.null, TRUE))) {
    # Each with the text that replaced its token, as spliced.
    for (k in seq_along(replaced)) replaced[[k]]$text <- enc2utf8(ctx$splices[[k]]$text)
    return(edited_values(doc, opts, bytes, old, value, replaced))
  }
  edited_document(doc, opts, bytes, value)
}
