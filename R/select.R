# Paths into a document, as `select` takes them and as messages print them.
#
# The text form is the one the positions table prints: keys joined by dots,
# written bare when they hold only ASCII letters, digits, "_" and "-", and
# otherwise between double quotes with \" \\ and \uXXXX escapes; array
# elements as 1-based indices in brackets, with no dot before them. The
# library takes a path as a list of keys (strings) and indices (numbers).

bare_key_pattern <- "^[A-Za-z0-9_-]+$"
bare_path_pattern <- "^[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)*$"

# `select` as the list the library takes, or NULL for the whole document.
select_path <- function(select) {
  if (is.null(select)) return(NULL)
  if (is.character(select) && length(select) == 1 && !is.na(select)) {
    return(parse_path(select))
  }
  if (is.list(select) && is.null(attr(select, "class"))) {
    for (i in seq_along(select)) select[[i]] <- path_element(select[[i]], i)
    return(unname(select))
  }
  arg_error("`select` must be a path such as \"servers.alpha.ports[2]\", ",
            "or a list of keys (strings) and 1-based indices (numbers).")
}

path_element <- function(x, i) {
  if (is.character(x) && length(x) == 1 && !is.na(x)) return(enc2utf8(x))
  if (is.numeric(x) && length(x) == 1 && is.finite(x) && x >= 1 && x == floor(x)) {
    return(as.double(x))
  }
  arg_error("`select` element ", i, " must be one key (a string) or one ",
            "1-based index (a positive whole number).")
}

parse_path <- function(text) {
  # The common case, bare keys joined by dots, split at once.
  if (grepl(bare_path_pattern, text)) return(as.list(strsplit(text, ".", fixed = TRUE)[[1]]))
  text <- enc2utf8(text)
  chars <- strsplit(text, "")[[1]]
  n <- length(chars)
  bad <- function(i, why) {
    arg_error("`select` is not a valid path: ", why, " at character ", i,
              " of \"", text, "\".")
  }
  if (n == 0) arg_error("`select` is an empty path; use NULL for the whole document.")
  path <- list()
  i <- 1L
  need_key <- TRUE # at the start and after a dot; an index may also start
  while (i <= n) {
    ch <- chars[i]
    if (ch == "[") {
      close <- match("]", chars[i:n]) + i - 1L
      digits <- if (is.na(close)) "" else paste(chars[seq_len(close - i - 1L) + i], collapse = "")
      if (!grepl("^[0-9]+$", digits)) bad(i, "expected an index such as [1]")
      index <- as.double(digits)
      if (index < 1) bad(i + 1L, "indices start at 1")
      path[[length(path) + 1L]] <- index
      i <- close + 1L
    } else if (!need_key && ch == ".") {
      i <- i + 1L
      if (i > n) bad(i, "expected a key after \".\"")
      ch <- chars[i]
      if (ch == "[" || ch == ".") bad(i, "expected a key after \".\"")
      need_key <- TRUE
      next
    } else if (need_key && ch == "\"") {
      key <- scan_quoted(chars, i, bad)
      path[[length(path) + 1L]] <- key$key
      i <- key$end + 1L
    } else if (need_key && grepl(bare_key_pattern, ch)) {
      j <- i
      while (j < n && grepl(bare_key_pattern, chars[j + 1L])) j <- j + 1L
      path[[length(path) + 1L]] <- paste(chars[i:j], collapse = "")
      i <- j + 1L
    } else if (need_key) {
      bad(i, paste0("unexpected \"", ch, "\" (quote keys holding other ",
                    "characters, as in site.\"x y\")"))
    } else {
      bad(i, paste0("expected \".\" or \"[\" but found \"", ch, "\""))
    }
    need_key <- FALSE
  }
  path
}

# A double-quoted key starting at chars[i]; returns the key and the index of
# its closing quote.
scan_quoted <- function(chars, i, bad) {
  n <- length(chars)
  out <- character()
  j <- i + 1L
  while (j <= n && chars[j] != "\"") {
    if (chars[j] == "\\") {
      esc <- if (j < n) chars[j + 1L] else ""
      if (esc == "\"" || esc == "\\") {
        out <- c(out, esc)
        j <- j + 2L
      } else if (esc == "u" || esc == "U") {
        len <- if (esc == "u") 4L else 8L
        hex <- paste(chars[seq_len(len) + j + 1L], collapse = "")
        if (!grepl(sprintf("^[0-9A-Fa-f]{%d}$", len), hex)) bad(j, "bad \\u escape")
        code <- strtoi(hex, 16L)
        if (is.na(code) || code == 0 || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF)) {
          bad(j, "escape names no character a key can hold")
        }
        out <- c(out, intToUtf8(code))
        j <- j + 2L + len
      } else {
        bad(j, "unknown escape (use \\\", \\\\ or \\uXXXX)")
      }
    } else {
      out <- c(out, chars[j])
      j <- j + 1L
    }
  }
  if (j > n) bad(i, "unterminated quoted key")
  list(key = enc2utf8(paste(out, collapse = "")), end = j)
}

# A path list as text, in the syntax above.
format_path <- function(path) {
  out <- ""
  for (el in path) {
    if (is.character(el)) {
      key <- if (grepl(bare_key_pattern, el)) el else quote_key(el)
      out <- if (nzchar(out)) paste0(out, ".", key) else key
    } else {
      out <- paste0(out, "[", format(el, scientific = FALSE), "]")
    }
  }
  out
}

quote_key <- function(key) {
  codes <- utf8ToInt(enc2utf8(key))
  chars <- vapply(codes, function(cp) {
    if (cp == 34L) "\\\"" else if (cp == 92L) "\\\\"
    else if (cp < 32L || cp == 127L) sprintf("\\u%04X", cp)
    else intToUtf8(cp)
  }, character(1))
  paste0("\"", paste(chars, collapse = ""), "\"")
}
