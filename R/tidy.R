# The formatter: tidy_toml() and its options. The layout is the library's
# (one pass over the tokens, src/form/tidy.cpp); here are the options and
# where they come from, files, the check mode and key sorting.

#' Tidy TOML text, keeping every comment
#'
#' `tidy_toml()` lays a TOML document out anew, the way code formatters tidy
#' code: `key = value` with one space around the equals sign, one space after
#' commas and inside inline-table braces (`{ a = 1 }`), headers without inner
#' spaces (`[a.b]`), no trailing whitespace, at most `allowed_blank_lines`
#' blank lines in a row, one blank line before each header (before the
#' comments directly above it; none at the top), a final line ending, arrays
#' on one line when they fit in `column_width` and hold no comment and one
#' element per line otherwise, and trailing comments aligned.
#'
#' The formatter changes layout only. The output reads as exactly the same
#' value as the input; every comment of the input appears once in the
#' output, in the same order and attached to the same entry or element (a
#' comment on an entry's line stays on it, a comment on lines of its own
#' stays above the entry that follows it); strings, numbers, dates and keys
#' keep their spelling, byte for byte; tidying twice gives the same bytes as
#' tidying once; and a tidy document comes back byte for byte. Each result
#' is read back before it is returned: it must be valid and cut into the
#' same tokens (line endings and last commas aside) and the same comments,
#' or `tidy_toml()` fails with an error of class `"korvel_error"` rather
#' than return it. Line endings are those of the document (its first one
#' outside multi-line strings, whose own are part of their value) unless
#' `crlf` asks for CRLF (`TRUE`) or LF (`FALSE`).
#'
#' Options are those the TOML tooling's `[formatting]` table names, with its
#' defaults, given in `...` by name or as lists of them (later ones win):
#' * `align_entries` (`FALSE`): align the `=` of consecutive entries (a run
#'   ends at a blank line or a header);
#' * `align_comments` (`TRUE`): align the trailing comments of consecutive
#'   lines;
#' * `array_trailing_comma` (`TRUE`): a comma after the last element of an
#'   array laid out one element per line;
#' * `array_auto_expand` (`TRUE`): an array longer than `column_width` goes
#'   one element per line;
#' * `array_auto_collapse` (`TRUE`): an array on several lines that fits on
#'   one and holds no comment is joined;
#' * `compact_arrays` (`TRUE`): `[1, 2]` rather than `[ 1, 2 ]`;
#' * `compact_inline_tables` (`FALSE`): `{a = 1}` rather than `{ a = 1 }`;
#' * `column_width` (80): the width arrays must fit in;
#' * `indent_tables` (`FALSE`): indent a header by its depth (`[a.b]` one
#'   level);
#' * `indent_entries` (`FALSE`): indent entries one level below their header;
#' * `indent_string` (two spaces): one level of indentation, blanks only;
#' * `reorder_keys` (`FALSE`): sort the entries of each table by key (see
#'   below);
#' * `allowed_blank_lines` (2): the most blank lines kept in a row;
#' * `trailing_newline` (`TRUE`): end with a line ending;
#' * `crlf` (`NA`): `TRUE` for CRLF line endings, `FALSE` for LF; `NA` keeps the
#'   document's own (the tooling's default, LF, would change a CRLF file whole).
#'
#' `version` may be given too: `"1.1"` lets an inline table that does not
#' fit break over lines, as TOML 1.1 allows; by default (`NULL`) an inline
#' table stays on one line unless it is over lines already (which only a
#' TOML 1.1 reader accepts), so that a TOML 1.0 document stays TOML 1.0.
#' The document is read as TOML 1.1 unless `version = "1.0"`.
#'
#' With `reorder_keys = TRUE` the entries of each table (the `key = value`
#' lines under a header, or at the top) are sorted by key within each group
#' of entries that no blank line divides, each moving with the comment lines
#' directly above it, its comment and all its lines (a value over several
#' lines moves whole); entries whose dotted keys start with the same key stay
#' together, in their order. Blank lines stay where they are, and tables and
#' arrays of tables are never reordered.
#'
#' With `file =`, each file is read, tidied and rewritten in place (through a
#' new file renamed over it) only where its text changes. Options are read
#' first from the `[formatting]` table of a `.taplo.toml` or `taplo.toml` in
#' the file's folder or the nearest folder above it (the search stops at a
#' folder holding `.git`, or at the root), then from `...`. Option names of
#' the config that korvel does not know are ignored; in `...` they are an
#' error of class `"korvel_argument_error"`.
#'
#' With `check = TRUE`, nothing is written: for each file that is not tidy,
#' the unified diff of what would change is printed, and the result is
#' (invisibly) a logical vector named by file, `TRUE` where the file is
#' tidy. For CI: `stopifnot(all(tidy_toml(file = files, check = TRUE)))`.
#'
#' @param x TOML text or bytes, as for [parse_toml()], or a
#'   [toml_document()].
#' @param ... Formatting options by name, or lists of them; `version`.
#' @param file Paths of files to tidy in place, instead of `x`.
#' @param check `TRUE` to change nothing and report, with a diff, whether
#'   each file (or `x`) is tidy.
#' @return A [toml_document()] of the tidy text; with `file =`, the paths
#'   (invisibly); with `check = TRUE`, a named logical vector (invisibly).
#' @examples
#' messy <- '
#' [package]
#' name="demo"   # the crate
#' version =   "0.1.0"
#' authors = [ "Ann",
#'   "Bo" ]
#'
#'
#'
#' [dependencies]
#' serde={version="1.0",features=["derive"]}  # serialisation
#' rand = "0.8"
#' '
#' tidy_toml(messy)
#' tidy_toml(messy, align_entries = TRUE, reorder_keys = TRUE)
#' tidy_toml(tidy_toml(messy), check = TRUE)
#' @export
tidy_toml <- function(x, ..., file = NULL, check = FALSE) {
  check_flag(check, "check")
  given <- tidy_dots(list(...))
  if (!is.null(file)) {
    if (!missing(x)) arg_error("give `x` or `file`, not both.")
    if (!is.character(file) || !length(file) || anyNA(file) || !all(nzchar(file))) {
      arg_error("`file` must be paths of files (a character vector).")
    }
    return(tidy_files(file, given, check))
  }
  if (missing(x)) arg_error("`x` (TOML text or a document) or `file` is needed.")
  opts <- tidy_options(given)
  if (inherits(x, "toml_document")) {
    bytes <- .subset2(x, "bytes")
    label <- .subset2(x, "label")
    read_opts <- .subset2(x, "opts")
  } else {
    bytes <- document_bytes(x)
    label <- NULL
    read_opts <- default_read_options()
  }
  if (!is.null(opts$version)) read_opts$version <- opts$version
  out <- tidy_bytes(bytes, label, opts, read_opts)
  if (check) {
    same <- identical(out, bytes)
    if (!same) print_diff(bytes, out, if (is.null(label)) "x" else label)
    return(invisible(structure(same, names = if (is.null(label)) "x" else label)))
  }
  document_of(out, label, read_opts)
}

# The tidy bytes of a document, sorted first where asked.
tidy_bytes <- function(bytes, label, opts, read_opts) {
  if (isTRUE(opts$reorder_keys)) bytes <- reorder_keys(bytes, label, read_opts)
  res <- .Call(korvel_tidy, bytes, read_opts$version, read_opts$max_size,
               read_opts$max_depth, read_opts$max_items, read_opts$max_string, opts)
  if (!is.null(res$fault)) signal_parse_error(res$fault, bytes, label)
  # The layout is read back natively; a text that does not give the same
  # tokens and comments is never handed out.
  if (!isTRUE(res$faithful)) {
    stop(structure(class = c("korvel_error", "error", "condition"), list(
      message = paste0("the tidy layout of ", if (is.null(label)) "the text" else label,
                       " did not read back as the same tokens and comments; ",
                       "this is a fault of korvel's formatter: please report it"),
      call = NULL)))
  }
  res$text
}

tidy_files <- function(files, given, check) {
  tidy <- logical(length(files))
  for (i in seq_along(files)) {
    f <- files[[i]]
    opts <- tidy_options(c(taplo_options(dirname(normalizePath(f, mustWork = FALSE))), given))
    read_opts <- default_read_options()
    if (!is.null(opts$version)) read_opts$version <- opts$version
    before <- file_state(f)
    bytes <- read_source(f)$bytes
    out <- tidy_bytes(bytes, f, opts, read_opts)
    tidy[[i]] <- identical(out, bytes)
    if (tidy[[i]]) next
    if (check) {
      print_diff(bytes, out, f)
      next
    }
    # As edit_toml(): a file that changed since it was read is left alone.
    write_document(document_of(out, f, read_opts), f, file_unchanged(before, bytes, "tidied"))
  }
  names(tidy) <- files
  if (check) invisible(tidy) else invisible(files)
}

# ---------------------------------------------------------------------------
# Options
# ---------------------------------------------------------------------------

# The defaults, once; `version` is korvel's own.
tidy_defaults <- list(
  align_entries = FALSE, align_comments = TRUE, array_trailing_comma = TRUE,
  array_auto_expand = TRUE, array_auto_collapse = TRUE, compact_arrays = TRUE,
  compact_inline_tables = FALSE, column_width = 80, indent_tables = FALSE,
  indent_entries = FALSE, indent_string = "  ", reorder_keys = FALSE,
  allowed_blank_lines = 2, trailing_newline = TRUE, crlf = NA)

# `...` of tidy_toml(): options by name and lists of them, flattened in
# order; every name must be an option.
tidy_dots <- function(dots) {
  out <- list()
  nm <- names(dots) %||% rep("", length(dots))
  for (i in seq_along(dots)) {
    if (!nzchar(nm[[i]])) {
      d <- dots[[i]]
      if (!is.list(d) || (length(d) && (is.null(names(d)) || any(!nzchar(names(d)))))) {
        arg_error("unnamed arguments in `...` must be lists of named options.",
                  argument = "...")
      }
      out[names(d)] <- d
    } else {
      out[nm[[i]]] <- list(dots[[i]])
    }
  }
  unknown <- setdiff(names(out), c(names(tidy_defaults), "version"))
  if (length(unknown)) {
    arg_error("`", unknown[[1L]], "` is not a formatting option; the options are ",
              paste(names(tidy_defaults), collapse = ", "), ".", argument = unknown[[1L]])
  }
  out
}

# The options record the library reads (api/tidy_call.cpp), each checked.
tidy_options <- function(given) {
  o <- tidy_defaults
  o[names(given)] <- given
  flags <- c("align_entries", "align_comments", "array_trailing_comma",
             "array_auto_expand", "array_auto_collapse", "compact_arrays",
             "compact_inline_tables", "indent_tables", "indent_entries",
             "reorder_keys", "trailing_newline")
  for (f in flags) o[[f]] <- check_flag(o[[f]], f)
  if (!(is.logical(o$crlf) && length(o$crlf) == 1L)) {
    arg_error("`crlf` must be TRUE (CRLF), FALSE (LF) or NA (the document's own).")
  }
  o$column_width <- whole_option(o$column_width, "column_width", 1)
  o$allowed_blank_lines <- whole_option(o$allowed_blank_lines, "allowed_blank_lines", 0)
  s <- o$indent_string
  if (!is.character(s) || length(s) != 1L || is.na(s) ||
      !all(strsplit(s, "", fixed = TRUE)[[1L]] %in% c(" ", "\t"))) {
    arg_error("`indent_string` must be one string of spaces and tabs.")
  }
  version <- given$version
  o$version <- if (is.null(version)) NULL else toml_version_code(version)
  o$inline_breaks <- identical(o$version, 11L)
  o
}

whole_option <- function(x, name, least) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x != floor(x) || x < least ||
      x > 1e9) {
    arg_error("`", name, "` must be a whole number of at least ", least, ".")
  }
  as.double(x)
}

# The `[formatting]` table of the nearest TOML tooling config at or above
# `dir`: the search stops at a folder holding `.git`, or at the root. Names
# korvel does not know are left out: a config shared with other tools may
# hold their options too.
taplo_options <- function(dir) {
  repeat {
    for (name in c(".taplo.toml", "taplo.toml")) {
      path <- file.path(dir, name)
      if (file.exists(path) && !dir.exists(path)) {
        fmt <- read_toml(path)$formatting
        if (!is.list(fmt)) return(list())
        return(fmt[names(fmt) %in% names(tidy_defaults)])
      }
    }
    up <- dirname(dir)
    if (file.exists(file.path(dir, ".git")) || identical(up, dir)) return(list())
    dir <- up
  }
}
