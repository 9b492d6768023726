# Conditions raised for documents that cannot be read.
#
# A fault arrives from the library as a plain list (status name, line,
# column, byte offset, and the limit involved, if any). It becomes a classed
# R error whose message reads like a compiler's: "file:line:column: what
# (status)", a hint at the fix when one is plain (R/hints.R), then the
# offending source line with a caret under the fault.
# The caret is placed from the byte offset, not the column, so that it lines
# up with what is shown even around tabs, wide characters and bytes that are
# not valid UTF-8.

# The description of every status, named by status, as the library's own
# table gives it (asked only when an error is made).
status_descriptions <- function() .Call(korvel_status_descriptions)

# What a status is, in the words of the parser's message.
status_words <- function(status) {
  what <- unname(status_descriptions()[status])
  if (is.na(what)) "fault" else what
}

korvel_parse_error <- function(fault, bytes, file = NULL, hint = NULL) {
  if (is.null(hint)) hint <- fault_hint(fault, bytes)
  label <- if (is.null(file)) "<input>" else file
  status <- fault$status
  what <- status_words(status)
  detail <- status
  if (!is.na(fault$limit)) {
    detail <- paste0(status, ": ", fault$limit, " = ",
                     format_limit(fault$limit_value))
  }
  msg <- paste0(fault_place(label, fault$line, fault$column), ": ", what, " (", detail, ")")
  if (!is.null(hint)) msg <- paste0(msg, ". ", hint)
  if (!is.na(fault$line) && !is.na(fault$offset)) {
    msg <- paste0(msg, "\n", source_excerpt(bytes, fault$line, fault$offset))
  }
  structure(
    class = c("korvel_parse_error", "korvel_error", "error", "condition"),
    list(message = msg, call = NULL, status = status, line = as_count(fault$line),
         column = as_count(fault$column), offset = fault$offset, limit = fault$limit,
         limit_value = fault$limit_value, file = file, hint = hint)
  )
}

# A line or column as an integer, as R counts them; NA past R's largest
# integer, where the message still gives the number.
as_count <- function(x) {
  if (is.na(x) || x > .Machine$integer.max) NA_integer_ else as.integer(x)
}

# "file:line:column", or the file alone for a fault without a position.
fault_place <- function(label, line, column) {
  if (is.na(line)) return(label)
  paste0(label, ":", format_count(line), ":", format_count(column))
}

format_count <- function(x) {
  if (is.na(x)) "?" else format(x, scientific = FALSE, trim = TRUE)
}

format_limit <- function(x) {
  if (is.infinite(x)) "Inf" else format(x, scientific = FALSE, big.mark = "")
}

# The source line holding byte `offset` (0-based), and a caret line under it,
# each behind a gutter with the line number:
#    3 | name = "x"
#      |        ^
# Only a window of bytes around the fault is looked at, so a fault in a huge
# document (or on a huge line) costs no more than one on a short line.
source_excerpt <- function(bytes, line, offset, width = 100L) {
  n <- length(bytes)
  at <- min(max(offset, 0), n) + 1 # 1-based index of the fault's byte
  keep <- 4L * width
  lo <- max(1, at - keep)
  hi <- min(n, at + keep)
  lf <- which(bytes[seq_len(at - lo) + lo - 1] == as.raw(10L))
  start <- if (length(lf)) lo + lf[length(lf)] else lo
  cut_before <- !length(lf) && lo > 1
  lf <- which(bytes[seq_len(max(0, hi - at + 1)) + at - 1] == as.raw(10L))
  end <- if (length(lf)) at + lf[1] - 2 else hi
  cut_after <- !length(lf) && hi < n
  if (length(lf) && end >= start && bytes[end] == as.raw(13L)) end <- end - 1
  if (start == 1 && n >= 3 && identical(bytes[1:3], as.raw(c(0xEF, 0xBB, 0xBF)))) {
    start <- min(4, at) # a byte-order mark is not part of the text shown
  }
  while (cut_before && start < at && (as.integer(bytes[start]) %/% 64L) == 2L) {
    start <- start + 1 # do not start inside a UTF-8 sequence
  }
  stop_before <- min(at - 1, end)
  before <- display_chars(if (start <= stop_before) bytes[start:stop_before] else raw())
  after <- display_chars(if (at <= end) bytes[at:end] else raw())
  half <- width %/% 2L
  if (cut_before || length(before) > half) {
    before <- c("...", before[seq_len(min(half, length(before))) + max(0L, length(before) - half)])
  }
  if (cut_after || length(after) > half) {
    after <- c(after[seq_len(min(half, length(after)))], "...")
  }
  pad <- ifelse(before == "\t", "\t", strrep(" ", nchar(before, type = "width")))
  num <- format_count(line)
  gutter <- strrep(" ", nchar(num))
  paste0(" ", num, " | ", paste(c(before, after), collapse = ""), "\n",
         " ", gutter, " | ", paste(pad, collapse = ""), "^")
}

# Bytes as printable characters: valid UTF-8 as it stands, each invalid
# byte as "?", control characters other than tab as U+FFFD.
display_chars <- function(bytes) {
  if (!length(bytes)) return(character())
  bytes[bytes == as.raw(0L)] <- as.raw(1L) # a NUL cannot enter an R string
  text <- rawToChar(bytes)
  Encoding(text) <- "UTF-8"
  if (!validUTF8(text)) text <- iconv(text, "UTF-8", "UTF-8", sub = "?")
  chars <- strsplit(text, "", useBytes = FALSE)[[1]]
  codes <- vapply(chars, utf8ToInt, integer(1), USE.NAMES = FALSE)
  chars[(codes < 32L & codes != 9L) | codes == 127L] <- "\ufffd"
  chars
}

signal_parse_error <- function(fault, bytes, file = NULL, hint = NULL) {
  stop(korvel_parse_error(fault, bytes, file, hint))
}

# A path that cannot be followed: name the element that is missing and what
# exists at that level instead.
korvel_select_error <- function(path, missing, found) {
  prefix <- path[seq_len(missing - 1L)]
  element <- path[[missing]]
  where <- if (missing == 1L) "the document" else format_path(prefix)
  step <- format_path(path[missing])
  what <- if (is.character(element)) paste0("no key ", step) else paste0("no element ", step)
  msg <- paste0("cannot select ", format_path(path), ": ", where, " has ", what)
  if (!is.null(found)) msg <- paste0(msg, "; ", found)
  structure(
    class = c("korvel_select_error", "korvel_error", "error", "condition"),
    list(message = msg, call = NULL, path = format_path(path),
         missing = missing, element = element)
  )
}

# A file that could not be written, or was not written because it changed
# under an edit: the path as given and the system's (or korvel's) reason.
korvel_file_error <- function(path, reason, verb = "write") {
  structure(
    class = c("korvel_file_error", "korvel_error", "error", "condition"),
    list(message = paste0("cannot ", verb, " `file`: \"", path, "\": ", reason, "."),
         call = NULL, path = path, reason = reason)
  )
}

# A page whose TOML front matter cannot be found: the page's path (NULL for
# text), what is missing, and the message that says it.
korvel_front_matter_error <- function(path, reason, why) {
  label <- if (is.null(path)) "<input>" else path
  structure(
    class = c("korvel_front_matter_error", "korvel_error", "error", "condition"),
    list(message = paste0(label, ": ", why, "."), call = NULL, path = path,
         reason = reason)
  )
}
