# Every fault of a document in one pass, for validate_toml(all = TRUE).
#
# The check routine stops at the first fault, as it must. To list the
# others, the rest of the document is checked again from the next line that
# can start an entry (a key and "=") or a header, as a document of its own:
# one mistake then gives one row, since the lines it spoils (an array left
# open, the rest of a broken line) cannot start one, and a fault that
# depends on the lost part (a key defined there again) is not reported. A
# fault of a limit ends the list: it is the document's, not a line's.

all_faults <- function(bytes, version, limits) {
  n <- length(bytes)
  ends <- NULL  # 1-based positions of the line feeds, found at the first fault
  rows <- list()
  start <- 0  # offset of the part being checked
  line0 <- 0L  # lines before it
  repeat {
    part <- if (start == 0) bytes else bytes[(start + 1):n]
    fault <- .Call(korvel_check, part, version, limits$max_size, limits$max_depth,
                   limits$max_items, limits$max_string)
    if (is.null(fault)) break
    # The hint is read in the part checked, whose earlier faults are gone;
    # the lines it names are the document's.
    hint <- fault_hint(fault, part)
    if (!is.null(hint) && line0 > 0L) hint <- shift_line_numbers(hint, line0)
    fault$line <- as.integer(fault$line) + line0
    fault$offset <- fault$offset + start
    rows[[length(rows) + 1L]] <- data.frame(
      status = fault$status, message = fault_words(fault), hint = hint %||% NA_character_,
      line = fault$line, column = as.integer(fault$column), offset = fault$offset,
      stringsAsFactors = FALSE)
    if (!is.na(fault$limit) || is.na(fault$line) || is.na(fault$offset)) break
    if (is.null(ends)) ends <- which(bytes == as.raw(10L))
    resume <- resume_line(bytes, ends, fault$line)
    if (is.na(resume)) break
    start <- if (resume == 1L) 0 else ends[resume - 1L]
    line0 <- resume - 1L
    if (start >= n) break
  }
  if (!length(rows)) {
    return(data.frame(status = character(), message = character(), hint = character(),
                      line = integer(), column = integer(), offset = numeric(),
                      stringsAsFactors = FALSE))
  }
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

# A hint's "line N" as the document counts lines, `by` more than the part's.
shift_line_numbers <- function(hint, by) {
  at <- gregexpr("line [0-9]+", hint)[[1L]]
  if (at[1L] < 0) return(hint)
  found <- regmatches(hint, list(at))[[1L]]
  regmatches(hint, list(at)) <- list(paste("line", as.integer(substring(found, 6L)) + by))
  hint
}

# The description of a fault and its status, as the parser's message says.
fault_words <- function(fault) {
  paste0(status_words(fault$status), " (", fault$status, ")")
}

# The first line after line `after` (1-based) that can start an entry or a
# header, or NA.
resume_line <- function(bytes, ends, after) {
  if (after > length(ends)) return(NA_integer_)
  rest <- bytes[(ends[after] + 1):length(bytes)]
  rest[rest == as.raw(0L)] <- as.raw(1L)  # a NUL is no character of R's
  text <- rawToChar(rest)
  lines <- strsplit(text, "\n", fixed = TRUE)[[1L]]
  hit <- which(grepl(entry_start_pattern, lines, perl = TRUE, useBytes = TRUE) |
                 grepl(header_line_pattern, lines, perl = TRUE, useBytes = TRUE))
  if (!length(hit)) NA_integer_ else after + hit[1L]
}

key_part_pattern <- "(?:[A-Za-z0-9_-]+|\"(?:[^\"\\\\]|\\\\.)*\"|'[^']*')"
key_path_pattern <- paste0(key_part_pattern, "(?:[ \t]*\\.[ \t]*", key_part_pattern, ")*")
entry_start_pattern <- paste0("^[ \t]*", key_path_pattern, "[ \t]*=")
# (A header left open counts: "[server" starts a table all the same.)
header_line_pattern <- paste0("^[ \t]*\\[\\[?[ \t]*", key_path_pattern,
                              "[ \t]*(?:\\]\\]?[ \t]*(?:#.*)?)?\r?$")
