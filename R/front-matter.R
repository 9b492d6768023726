# TOML front matter: the block between `+++` lines at the top of a Markdown
# or HTML page, as Hugo writes it, read as a value or as a document whose
# edits are written back with the rest of the page byte for byte.
#
# A page is three runs of bytes: the head (a byte-order mark, if any, and the
# opening `+++` line with its line ending), the TOML, and the body (the
# closing `+++` line and all that follows). The delimiter lines are found
# with comparisons over the page's bytes, never a pattern over its text.
#
# Faults and positions are given in the page's own lines, columns and byte
# offsets, as an editor shows the page: the library reads the head with its
# first `+` turned into `#`, a comment line of the same length, followed by
# the TOML, so that every count it makes is already the page's. A document
# keeps the TOML alone, since its edits place text against the entries
# around them, and the head, read as a comment, would belong to the first.

# The head, TOML and body of `bytes`, or the classed error that says what is
# missing. `label` names the page in messages (NULL for text).
front_matter_split <- function(bytes, label) {
  n <- length(bytes)
  bom <- n >= 3L && bytes[1L] == as.raw(0xEF) && bytes[2L] == as.raw(0xBB) &&
    bytes[3L] == as.raw(0xBF)
  first <- if (bom) 4L else 1L
  lf <- which(bytes == as.raw(10L))
  open_end <- lf[lf >= first][1L] # the opening line's line feed
  if (is.na(open_end)) open_end <- n + 1L
  if (!is_delimiter_line(bytes, first, open_end)) missing_opening(bytes, first, open_end, label)
  close <- first_delimiter_line(bytes, lf[lf >= open_end] + 1L, lf)
  if (is.na(close)) {
    front_matter_error(label, "no closing line", paste0(
      "the TOML front matter opened by `+++` on line 1 has no closing `+++` line"))
  }
  head <- bytes[seq_len(open_end)]
  comment_head <- head
  comment_head[first] <- as.raw(0x23)
  eol <- if (open_end > first && bytes[open_end - 1L] == as.raw(13L)) {
    as.raw(c(13L, 10L))
  } else as.raw(10L)
  list(toml = bytes[seq_len(close - open_end - 1L) + open_end],
       page = list(head = head, body = bytes[close:n], eol = eol,
                   comment_head = comment_head))
}

# Whether the line from byte `from` to its end `to` (the index of its line
# feed, or one past the page) is `+++` with nothing after it but spaces and
# tabs (and the carriage return of a CRLF).
is_delimiter_line <- function(bytes, from, to) {
  last <- to - 1L
  if (to <= length(bytes) && last >= from && bytes[last] == as.raw(13L)) last <- last - 1L
  if (last < from + 2L) return(FALSE)
  if (!all(bytes[from:(from + 2L)] == as.raw(0x2B))) return(FALSE)
  rest <- bytes[seq_len(last - from - 2L) + from + 2L]
  all(rest == as.raw(0x20) | rest == as.raw(0x09))
}

# The first of the line starts `starts` (in order) whose line is a delimiter
# line, or NA; `lf`, the positions of the line feeds of `bytes`. Only lines
# that begin with `+++` are looked at further.
first_delimiter_line <- function(bytes, starts, lf) {
  n <- length(bytes)
  starts <- starts[starts + 2L <= n]
  plus <- as.raw(0x2B)
  starts <- starts[bytes[starts] == plus & bytes[starts + 1L] == plus &
                     bytes[starts + 2L] == plus]
  ends <- lf[findInterval(starts, lf) + 1L]
  ends[is.na(ends)] <- n + 1L
  for (i in seq_along(starts)) {
    if (is_delimiter_line(bytes, starts[i], ends[i])) return(starts[i])
  }
  NA_integer_
}

# A page whose first line does not open a block: say so, and name the kind of
# front matter it has when it is YAML's.
missing_opening <- function(bytes, from, to, label) {
  line <- bytes[seq_len(max(0L, to - from)) + from - 1L]
  line <- line[line != as.raw(13L) & line != as.raw(0x20) & line != as.raw(0x09)]
  if (identical(line, charToRaw("---"))) {
    front_matter_error(label, "YAML front matter", paste0(
      "the page's front matter is YAML (between `---` lines); korvel reads TOML ",
      "front matter, which stands between `+++` lines"))
  }
  front_matter_error(label, "no opening line",
                     "the page has no TOML front matter: its first line is not `+++`")
}

front_matter_error <- function(label, reason, why) {
  stop(korvel_front_matter_error(label, reason, why))
}

# The bytes the library reads for the block of a page split by
# front_matter_split(): the head as a comment line, then the TOML.
front_matter_source <- function(toml, page) c(page$comment_head, toml)

# The value of the front matter of the page `bytes`, read with `opts` (NULL
# for the defaults): faults and the positions table count the page's lines.
read_front_matter <- function(bytes, label, opts) {
  split <- front_matter_split(bytes, label)
  read_document(front_matter_source(split$toml, split$page), label,
                block_options(opts, split$toml, label))
}

# The options `opts` (NULL for the defaults) for a block read behind its
# head: `max_size` is the block's limit, so it is checked on the block alone
# (its fault raised as the library gives it) and not again.
block_options <- function(opts, toml, label) {
  if (is.null(opts) || is.null(opts$max_size)) return(opts)
  if (length(toml) > opts$max_size) read_document(toml, label, opts)
  opts["max_size"] <- list(NULL)
  opts
}

# The document of the front matter of the page `bytes`: the TOML, with the
# page's head and body kept beside it. A fault is reported in the page's
# lines by reading the block once more as the page has it.
front_matter_document <- function(bytes, label, opts) {
  split <- front_matter_split(bytes, label)
  tryCatch(new_document(split$toml, label, opts, page = split$page),
           korvel_parse_error = function(e) {
             checked <- if (length(opts)) do.call(read_options, opts)
             again <- tryCatch(
               read_document(front_matter_source(split$toml, split$page), label,
                             block_options(checked, split$toml, label)),
               korvel_parse_error = identity)
             # A fault of the size limit has no place to move to.
             same <- inherits(again, "korvel_parse_error") && identical(again$status, e$status)
             stop(if (same) again else e)
           })
}

# The bytes a document stands for when written: a page's head, its TOML and
# its body, or the TOML alone. A TOML without its last line feed (an empty
# block given its first entry) gets one, so that the closing `+++` keeps a
# line of its own.
document_output <- function(doc) {
  bytes <- .subset2(doc, "bytes")
  page <- .subset2(doc, "page")
  if (is.null(page)) return(bytes)
  n <- length(bytes)
  eol <- if (n && bytes[n] != as.raw(10L)) page$eol
  c(page$head, bytes, eol, page$body)
}

# An edit of a page's TOML must not write a line that would close the block
# where it stands (a `+++` line in a multi-line string): the page would
# read back as another block and another body.
check_front_matter_edit <- function(bytes) {
  lf <- which(bytes == as.raw(10L))
  if (!is.na(first_delimiter_line(bytes, c(1L, lf + 1L), lf))) {
    edit_error(list(), paste0("the front matter's text would have a line `+++`, ",
                              "which would end the block there"))
  }
}

# The bytes read for a document's positions: for the front matter of a page,
# counted from the top of the page.
document_source <- function(doc) {
  bytes <- .subset2(doc, "bytes")
  page <- .subset2(doc, "page")
  if (is.null(page)) bytes else front_matter_source(bytes, page)
}
