# Documents that keep their text: the object, its cache and the check that
# every edit reads back as the value it was meant to make.
#
# A "toml_document" holds the original bytes, the reading options (checked
# once, into the record the read routine takes) and a cache environment:
# the value its text reads as and its node count. A document read with
# every default is checked whole when opened, and its value is built the
# first time it is asked for, which an edit of single values never does. An
# edit finds the form of what it changes from the text when it needs it
# (set_leaf()).

#' Documents that keep their text
#'
#' `toml_document()` and `read_toml_document()` read a document and keep its
#' text, so that it can be changed entry by entry and written back with
#' every comment, blank line, key order, quote style and number spelling of
#' the parts that did not change. A document prints as its text and answers
#' `names()`, `$` and `[[` as its value does (see [toml_document_object]);
#' [as.list()] gives its value, read with the options it was read with;
#' [write_toml()] writes its bytes unchanged (line endings and byte-order mark
#' included). A document is checked whole when it is read (a fault is an
#' error then, as in [parse_toml()]); read with every default, its value is
#' built only when something asks for it, so that opening a large file to
#' change a few values and write it back costs about one parse.
#'
#' These guarantees hold for every edit ([toml_patch()], [toml_set()],
#' [toml_remove()], [toml_append()], [edit_toml()]):
#' * without a change, the text is the input, byte for byte;
#' * after an edit, the text is valid TOML and reads as exactly the edited
#'   value (the edited text is read again to make sure; where the edit only
#'   replaced values by others of one token each, those tokens are read,
#'   the rest being the document's own bytes, which TOML reads as before);
#' * after an edit, the text keeps every TOML type (a local date-time stays
#'   local, a date a date, a float a float) and is valid under both TOML
#'   versions where the original was;
#' * bytes outside the edited entries are unchanged: only the lines of the
#'   entries that changed are rewritten (a comment moves only with its
#'   entry or array element), and new entries are inserted in their table,
#'   in the style of their neighbours (see [toml_set()] for what is kept and
#'   where new entries go).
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
#' @param front_matter If `TRUE`, `x` or `file` is a Markdown or HTML page,
#'   and the document is its TOML front matter (see "Front matter" in
#'   [parse_toml()] for where the block is and the errors of a page without
#'   one).
#' @section Front matter:
#' A document read with `front_matter = TRUE` is the TOML between the
#' page's `+++` lines, and keeps the rest of the page beside it. The
#' verbs ([toml_set()], [toml_patch()], [toml_comment()], ...) edit that
#' TOML, and `print()`, `format()`, [as.list()] and `names()` show it and
#' its value; [write_toml()] and [edit_toml()] write the whole page, with
#' everything before, after and around the block, the `+++` lines included,
#' byte for byte. An edit that would put a line `+++` into the block (in a
#' multi-line string) is refused, since the page would read back otherwise.
#' @return An object of class `"toml_document"`.
#' @seealso [toml_patch()] to write back an edited value, [toml_set()] and
#'   its siblings to edit by path, [edit_toml()] to edit a file in one call,
#'   [toml_comment()] for the comments of an entry.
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
#'
#' # The front matter of a page, edited; the page's text stays as it is
#' page <- tempfile(fileext = ".md")
#' writeLines(c("+++", 'title = "Draft"', "draft = true  # not yet", "+++",
#'              "", "The page's text."), page)
#' post <- read_toml_document(page, front_matter = TRUE)
#' post <- toml_set(post, "draft", FALSE)
#' write_toml(post, page)
#' readLines(page)
#' @export
toml_document <- function(x, ..., front_matter = FALSE) {
  required(x)
  if (check_flag(front_matter, "front_matter")) {
    return(front_matter_document(document_bytes(x), NULL, list(...)))
  }
  new_document(document_bytes(x), NULL, list(...))
}

#' @rdname toml_document
#' @export
read_toml_document <- function(file, ..., front_matter = FALSE) {
  required(file)
  front_matter <- check_flag(front_matter, "front_matter")
  src <- read_source(file)
  if (front_matter) return(front_matter_document(src$bytes, src$label, list(...)))
  new_document(src$bytes, src$label, list(...))
}

# The reading options are checked once, into the record the read routine
# takes, which the document keeps for every later read of its text. `page`,
# the head and body of the page whose front matter `bytes` are.
new_document <- function(bytes, label, opts, page = NULL) {
  if (length(opts)) {
    check_dots_named(opts, setdiff(read_option_names, c("select", "default", "positions")),
                     "toml_document")
    opts <- do.call(read_options, opts)
    is_default <- FALSE
  } else {
    opts <- default_read_options()
    is_default <- TRUE
  }
  # A document read with every default is checked whole but its value is
  # built only when it is asked for: a script that edits and writes never
  # asks (korvel_open_layout() rules out what a build could refuse).
  if (is_default && is.null(page)) {
    count <- .Call(korvel_open_layout, bytes, opts)
    if (!is.null(count)) return(.Call(korvel_document, bytes, label, opts, page, NULL, count))
  }
  res <- .Call(korvel_read, bytes, opts)
  value <- if (is.null(res$fault) && !res$has_local) res$value
           else read_result(res, bytes, label, opts, NULL)
  .Call(korvel_document, bytes, label, opts, page, value, res$count)
}

# A document of `bytes`: list(bytes, label, opts, cache, page), its cache an
# environment that holds `value` (what the bytes read as with `opts`) and
# `count` (their node count) once known.
document_of <- function(bytes, label, opts, page = NULL, value = NULL, count = NULL) {
  .Call(korvel_document, bytes, label, opts, page, value, count)
}

# Internal functions read a document's fields from the unclassed list: `$`
# on the classed one looks for a method first, which costs more than the
# rest of a small edit.
document_value <- function(doc, opts = NULL) {
  kept <- .subset2(doc, "opts")
  cache <- .subset2(doc, "cache")
  value <- cache$value
  same <- is.null(opts) || identical(opts, kept)
  if (!is.null(value) && same) return(value)
  value <- read_document(.subset2(doc, "bytes"), .subset2(doc, "label"),
                         if (is.null(opts)) kept else opts)
  # A document opened without its value keeps it once built.
  if (same) cache$value <- value
  value
}

#' A document as an R object
#'
#' A [toml_document()] prints as its text and otherwise answers as the value
#' it reads as: `names()`, `length()`, `$` and `[[` give its top-level keys,
#' their number and their values, and `str()` shows the value. It is
#' read-only: `doc$key <- value` (and every other assignment into it) is
#' refused with a `"korvel_edit_error"`, and a document is changed with
#' [toml_set()] and the other editing verbs, which keep its text. `[` gives
#' a list of the chosen entries.
#'
#' `print()` shows the first `n` lines of the text, ending the last one, and
#' says how many more there are; `print(doc, n = Inf)` shows all of them.
#' `format()` and `as.character()` give the whole text as one string.
#' `summary()` gives one line: the file, the size in bytes, the TOML version
#' the document was read as and the number of top-level entries.
#'
#' @param x,object A [toml_document()].
#' @param n The most lines to print: a non-negative whole number, or `Inf`
#'   for the whole text.
#' @param name,i A top-level key (for `[[`, or its position).
#' @param value Not used: a document is not changed by assignment.
#' @param ... Not used (for `str()`, passed on to [utils::str()]).
#' @return `print()` returns `x` invisibly; `format()` and `as.character()`
#'   one string; `names()` a character vector; `length()` an integer; `$` and
#'   `[[` the value of the entry (`NULL` for `$` when there is none, as for a
#'   list); `summary()` an object of class `"summary_toml_document"` that
#'   prints as its line.
#' @examples
#' doc <- toml_document('
#' title = "demo"
#' [server]
#' port = 8080
#' ')
#' names(doc)
#' doc$server$port
#' summary(doc)
#' print(doc, n = 2)
#' @name toml_document_object
#' @importFrom utils str
NULL

#' @rdname toml_document_object
#' @export
print.toml_document <- function(x, n = 40, ...) {
  n <- check_count(n, "n", inf = .Machine$integer.max)
  bytes <- .subset2(x, "bytes")
  feeds <- which(bytes == as.raw(10L))
  lines <- length(feeds) + (length(bytes) && bytes[length(bytes)] != as.raw(10L))
  if (lines > n) {
    # Cut after the n-th line feed, which keeps a CRLF document's own ends.
    shown <- if (n) bytes[seq_len(feeds[n])] else raw()
    cat(bytes_text(shown))
    more <- lines - n
    cat("# ... ", format_count(more), " more line", if (more != 1) "s",
        " (print(x, n = Inf) shows all)\n", sep = "")
  } else {
    cat(bytes_text(bytes))
    if (lines > length(feeds)) cat("\n")
  }
  invisible(x)
}

#' @rdname toml_document_object
#' @export
format.toml_document <- function(x, ...) {
  bytes_text(.subset2(x, "bytes"))
}

#' @rdname toml_document_object
#' @export
as.character.toml_document <- function(x, ...) {
  bytes_text(.subset2(x, "bytes"))
}

bytes_text <- function(bytes) .Call(korvel_bytes_text, bytes)

#' @export
as.list.toml_document <- function(x, ...) {
  document_value(x)
}

#' @rdname toml_document_object
#' @export
names.toml_document <- function(x) names(document_value(x))

#' @rdname toml_document_object
#' @export
length.toml_document <- function(x) length(document_value(x))

# `$` matches exactly, as `[[` does: a partial match on a configuration's
# keys would answer for a key the file does not have.
#' @rdname toml_document_object
#' @export
`$.toml_document` <- function(x, name) {
  document_value(x)[[name, exact = TRUE]]
}

#' @rdname toml_document_object
#' @export
`[[.toml_document` <- function(x, i, ...) {
  document_value(x)[[i, exact = TRUE]]
}

#' @rdname toml_document_object
#' @export
`[.toml_document` <- function(x, i, ...) {
  document_value(x)[i]
}

# Every assignment is refused: one into the object's own list would lose the
# text it stands for.
#' @rdname toml_document_object
#' @export
`$<-.toml_document` <- function(x, name, value) {
  read_only_document(name)
}

#' @rdname toml_document_object
#' @export
`[[<-.toml_document` <- function(x, i, ..., value) {
  read_only_document(i)
}

#' @rdname toml_document_object
#' @export
`[<-.toml_document` <- function(x, i, ..., value) {
  read_only_document(if (!missing(i) && length(i) == 1L) i)
}

#' @rdname toml_document_object
#' @export
`names<-.toml_document` <- function(x, value) {
  read_only_document(NULL)
}

read_only_document <- function(key) {
  path <- if (is.character(key) && length(key) == 1L) list(key) else list()
  edit_error(path, paste0("a toml_document is read-only; change it with toml_set(), ",
                          "toml_remove() or toml_append(), which keep its text"))
}

#' @rdname toml_document_object
#' @export
str.toml_document <- function(object, ...) {
  cat("toml_document: ")
  utils::str(document_value(object), ...)
}

#' @rdname toml_document_object
#' @export
summary.toml_document <- function(object, ...) {
  label <- .subset2(object, "label")
  version <- if (.subset2(object, "opts")$version == 10L) "1.0" else "1.1"
  entries <- length(document_value(object))
  size <- length(.subset2(object, "bytes"))
  # A page's front matter: the block's size, and the page's beside it.
  page <- if (!is.null(.subset2(object, "page"))) length(document_output(object))
  line <- paste0(if (is.null(page)) "TOML document " else "TOML front matter ",
                 if (is.null(label)) "(text)" else encodeString(label, quote = "\""),
                 ": ", format_count(size), " byte", if (size != 1) "s",
                 if (!is.null(page)) paste0(" of a ", format_count(page), "-byte page"),
                 ", TOML ", version, ", ", entries, " top-level entr",
                 if (entries == 1) "y" else "ies")
  structure(list(file = label, bytes = size, page_bytes = page, version = version,
                 entries = entries, line = line), class = "summary_toml_document")
}

#' @export
print.summary_toml_document <- function(x, ...) {
  cat(x$line, "\n", sep = "")
  invisible(x)
}

check_document <- function(doc) {
  if (!inherits(doc, "toml_document")) {
    arg_error("`doc` must be a toml_document(), as read_toml_document() gives.")
  }
}

# The document of the edited `bytes` once they read as `value`: the check
# that keeps every edit faithful, made with the reading routine and the
# document's options record; what it reads is the value the new document
# holds. An edit of the single value at `index` checks that value as TOML
# sees it and everything else as the same bit for bit, or else as TOML
# sees it.
edited_document <- function(doc, opts, bytes, value, index = NULL, leaf = NULL,
                            path = list()) {
  label <- .subset2(doc, "label")
  res <- .Call(korvel_read, bytes, opts)
  reread <- if (is.null(res$fault)) {
    if (res$has_local) read_result(res, bytes, label, opts, NULL)
    else res$value
  }
  same <- !is.null(reread) && (same_bits(reread, value) || if (is.null(index)) {
    same_value(reread, value)
  } else {
    tryCatch({
      near <- reread
      near[[index]] <- leaf
      same_value(reread[[index]], leaf) && same_value(near, value)
    }, error = function(e) FALSE)
  })
  if (!same) {
    unfaithful_edit(path, res$fault, bytes)
  }
  edited_of(doc, opts, bytes, reread, res$count)
}

# The refusal of an edit whose text would not read as the value it makes;
# where the text would not read because it passes one of the document's
# limits (`fault`, the read-back's), the refusal names that limit.
unfaithful_edit <- function(path, fault = NULL, bytes = NULL) {
  if (!is.null(fault) && !is.na(fault$limit)) {
    limit <- paste0("the document's ", fault$limit, " = ", format_limit(fault$limit_value))
    why <- if (fault$limit == "max_size") {
      paste0("the edited text would be ", format_limit(length(bytes)), " bytes, past ", limit)
    } else {
      paste0("the edited document would pass ", limit)
    }
    stop(edit_refusal(path, why, limit = fault$limit_value, option = fault$limit))
  }
  edit_error(path, "the edit could not be made faithfully (the edited text would not read as the value)")
}

# The edited document: its bytes, and what they read as with `opts`.
edited_of <- function(doc, opts, bytes, value, count) {
  kept <- .subset2(doc, "opts")
  # Edits read with the document's options but for frames (path_opts()).
  if (kept$frames && !identical(opts, kept)) value <- count <- NULL
  page <- .subset2(doc, "page")
  if (!is.null(page)) check_front_matter_edit(bytes)
  .Call(korvel_document, bytes, .subset2(doc, "label"), kept, page, value, count)
}

# The check of an edit that replaced the token of the single value at
# `steps` (positions `index`) by the text of `leaf`: `done`, the edited bytes
# and their read that selects `steps` (korvel_splice_read()); `wanted`, the
# value the edit makes, or NULL for `old` with `leaf` in place. The edited
# text must parse, have as many nodes as before, and its value at `steps`
# must read as `leaf` (else the whole text is checked, as edited_document()
# checks it). Every other byte is the document's own, and with the shape
# kept, so is every other value: only that one is built, and the document's
# value is the old one with it in place.
edited_leaf <- function(doc, opts, done, wanted, index, leaf, steps, path = list(),
                        old = NULL) {
  count <- .subset2(doc, "cache")$count
  res <- done$read
  read <- if (!is.null(count) && is.null(res$fault) && is.null(res$missing) &&
              identical(res$count, count)) {
    if (res$has_local) {
      one <- opts
      one$select <- as.list(steps)
      read_result(res, done$bytes, .subset2(doc, "label"), one, NULL)
    } else res$value
  }
  if (is.null(wanted)) wanted <- old
  # Else the whole text is read and checked: a value whose text is of
  # another shape (an array where a single value stood) may still be right.
  # (Bit for bit first, written out: the common case of the commonest edit,
  # which a call of same_bits() and same_value() would cost a microsecond.)
  if (is.null(read) || !(identical(read, leaf, num.eq = FALSE, single.NA = FALSE) ||
                         same_value(read, leaf))) {
    # (A document opened without its value has it built for the check.)
    if (is.null(wanted)) {
      wanted <- document_value(doc, opts)
      index <- if (is.character(steps)) steps else leaf_index(wanted, steps)
      if (is.null(index)) unfaithful_edit(path, res$fault, done$bytes)
    }
    wanted[[index]] <- leaf
    return(edited_document(doc, opts, done$bytes, wanted, index, leaf, path))
  }
  # Without the old value, the edited document's is built when asked for.
  if (!is.null(wanted)) wanted[[index]] <- read
  edited_of(doc, opts, done$bytes, wanted, count)
}

# `unchanged`, for a write that replaces a file it read (file_unchanged()):
# the native write checks in its last steps that the file is still the one
# read with the same bytes, and leaves it alone when it is not.
write_document <- function(doc, file, unchanged = NULL) {
  target <- write_target(file)
  bytes <- document_output(doc)
  if (inherits(target, "connection")) {
    write_bytes(bytes, target)
  } else if (is.null(unchanged)) {
    check_not_directory(target, file)
    check_file_written(.Call(korvel_write_bytes, bytes, target, NULL), file)
  } else {
    res <- .Call(korvel_write_bytes, bytes, target, unchanged)
    if (isFALSE(res)) {
      stop(korvel_file_error(file, paste("the file changed while it was", unchanged$why)))
    }
    check_file_written(res, file)
  }
  invisible(doc)
}

# What the file at a path is, noted before it is read: its device and
# inode (links followed), size, times of the last change to its content and
# to the file, and whether the path is a link; NULL where there is none.
file_state <- function(file) .Call(korvel_file_identity, path.expand(file))

# The condition of a write over a file noted as `before` and read as
# `bytes`: the same file with the same bytes, or another process's change
# would be lost (and a path that became a link written through); `why`
# says what ran, for the refusal.
file_unchanged <- function(before, bytes, why) {
  list(id = before, bytes = bytes, why = why)
}
