# The token listing: a document as the lexer sees it, one row per token.
#
# The library cuts and decodes the whole document in one call and hands back
# eight equal-length columns; here they only become a data frame, and a
# fault becomes the same condition that parse_toml() raises.

#' List the tokens of a TOML document
#'
#' Cuts a document into its tokens, the way korvel's reader sees it, and
#' returns one row per token in source order: its kind, where it stands, and
#' for values what it decodes to. Useful to find the exact source text and
#' position of every value, to find the comments, to highlight TOML, or to
#' see why a document does not read as expected.
#'
#' The document is not parsed: a document with grammar errors (a duplicate
#' key, a missing value) still lists, and only faults in the tokens
#' themselves (an unterminated string, a bad escape, invalid UTF-8, a
#' malformed number or date) are raised. Whether a token stands where a key
#' or where a value is expected is predicted from the tokens before it, as
#' the parser would read a valid document: inside an array, `]]` closes two
#' arrays and lists as two `"rbracket"` tokens, while at the start of a line
#' it closes an array-of-tables header (`"rbracket2"`).
#'
#' Comments and blanks are not tokens: they fill the gaps between one
#' token's end (`offset + len`) and the next token's `offset`. Line breaks
#' are tokens (`"newline"`), except inside multi-line strings, and the last
#' row is always the end of input (`"eof"`).
#'
#' @param x TOML text (a character vector, joined by line feeds) or a raw
#'   vector of its bytes, as for [parse_toml()]; leave it out when `file` is
#'   given.
#' @param ... Not used; the options that follow must be named. (Giving
#'   them by position is deprecated: it still works, with a warning.)
#' @param file A path or a connection to read the document from, instead of
#'   `x`.
#' @param version The TOML version to accept: `"1.1"` (default) or `"1.0"`.
#' @param max_size Largest document accepted, in bytes.
#' @param max_string Longest key or string accepted, in bytes once decoded.
#' @return A data frame with one row per token, in source order, and the
#'   columns:
#'   * `type`: the token kind: `"newline"`, `"equals"`, `"dot"`, `"comma"`,
#'     `"lbracket"`, `"rbracket"`, `"lbracket2"` (`[[`, which opens
#'     `[[name]]`), `"rbracket2"` (its `]]`), `"lbrace"`, `"rbrace"`,
#'     `"bare_key"`, `"basic_string"`, `"literal_string"`, `"ml_basic_string"`, `"ml_literal_string"`,
#'     `"integer"`, `"float"`, `"bool"`, `"datetime"`, `"local_datetime"`,
#'     `"local_date"`, `"local_time"` or `"eof"`. Quoted keys have a string
#'     kind.
#'   * `offset`, `len`: the token's first byte (from 0) and its length in
#'     bytes, quotes included.
#'   * `line`, `column`: where the token starts, from 1; columns count
#'     characters.
#'   * `decoded`: for keys and strings, the length in bytes of the decoded
#'     text; else 0.
#'   * `value`: for a value, what it decodes to, as text: the string itself,
#'     an integer in decimal, a float in the fewest digits that read back as
#'     the same double (`"2"`, `"0.1"`, `"1e+21"`, `"-0"`, `"Inf"`, `"NaN"`),
#'     `"true"` or `"false"`, a date or time in its canonical TOML form. `NA`
#'     for keys, punctuation, and strings that R cannot hold. The texts are
#'     made when first read (the column keeps the document's bytes), so
#'     listing a large document whose values are not all looked at stays
#'     quick and small.
#'   * `class`: a word on how R can hold the value, else `""`: for integers
#'     `"integer"`, `"double"` (exact, beyond R's integer range) or
#'     `"bigint"` (beyond 2^53); for a float too large for a double,
#'     `"overflow"`; for a string holding a NUL character, `"nul"`; for a
#'     string longer than an R string can be, `"too_long"`.
#' @section Errors:
#' A document with a faulty token raises the `korvel_parse_error` condition
#' that [parse_toml()] raises for it, with the same fields and message.
#' @seealso [parse_toml()] to read the values, whose positions table
#'   (`positions = TRUE`) tells where each value of the built result came
#'   from.
#' @examples
#' doc <- c('title = "demo"  # shown in the title bar',
#'          'ports = [8080, 8081]',
#'          'started = 1979-05-27T07:32:00-08:00')
#' tok <- toml_tokens(doc)
#' tok[, c("type", "line", "column", "value", "class")]
#'
#' # the exact source text of every value
#' bytes <- charToRaw(paste(doc, collapse = "\n"))
#' vals <- tok[!is.na(tok$value), ]
#' mapply(function(at, n) rawToChar(bytes[at + seq_len(n)]),
#'        vals$offset, vals$len)
#'
#' # comments lie in the gaps between tokens
#' ends <- head(tok$offset + tok$len, -1)
#' gaps <- mapply(function(a, b) rawToChar(bytes[a + seq_len(b - a)]),
#'                ends, tok$offset[-1])
#' trimws(gaps[grepl("#", gaps)])
#' @export
toml_tokens <- function(x, ..., file = NULL, version = "1.1", max_size = Inf,
                        max_string = Inf) {
  if (nargs() == 1L && !missing(x)) {
    # The text alone: every option at its default, nothing to check.
    src <- list(bytes = document_bytes(x), label = NULL)
    res <- .Call(korvel_tokens, src$bytes, 11L, NULL, NULL)
    return(token_frame(res, src))
  }
  if (...length()) {
    old <- positional_args(list(...), c("file", "version", "max_size", "max_string"),
                           "toml_tokens")
    if (length(old) >= 1) file <- old[[1]]
    if (length(old) >= 2) version <- old[[2]]
    if (length(old) >= 3) max_size <- old[[3]]
    if (length(old) >= 4) max_string <- old[[4]]
  }
  src <- text_or_file(if (!missing(x)) x, file, missing(x))
  res <- .Call(korvel_tokens, src$bytes, toml_version_code(version),
               limit_value(max_size, "max_size"),
               limit_value(max_string, "max_string"))
  token_frame(res, src)
}

token_frame <- function(res, src) {
  if (!is.null(res$fault)) signal_parse_error(res$fault, src$bytes, src$label)
  # R's compact form of row names 1..n; every listing has a row (the end).
  attr(res, "row.names") <- c(NA_integer_, -length(res$type))
  oldClass(res) <- "data.frame"
  res
}
