# Helpers for the tests of the token listing.

# Runs korvel_tokens on a document given as text or raw bytes: the eight
# columns, or list(fault = ...).
tokens_raw <- function(doc, version = 11, max_size = NULL, max_string = NULL) {
  if (is.character(doc)) doc <- charToRaw(enc2utf8(doc))
  .Call(korvel:::korvel_tokens, doc, version, max_size, max_string)
}

# The listing of a document that must list, as a data frame.
token_frame <- function(doc, ...) {
  res <- tokens_raw(doc, ...)
  if (!is.null(res$fault)) stop("unexpected fault: ", res$fault$status)
  as.data.frame(res, stringsAsFactors = FALSE)
}

# Faults of the grammar, which only the parser finds.
grammar_statuses <- c("unexpected_token", "duplicate_key", "table_redefined",
                      "inline_table_extended")

# Whether `doc` lists, or faults, as a check of it implies. Up to the first
# grammar error the listing reads every token as the parser does: a valid
# document lists, and a fault in a token before any grammar error is the
# same fault. Past a grammar error the listing may go on to a fault that the
# parser never reached.
lists_as_checked <- function(doc, version = 11) {
  checked <- check_doc(doc, version = version)
  listed <- tokens_raw(doc, version = version)$fault
  if (is.null(checked)) return(is.null(listed))
  if (checked$status %in% grammar_statuses) {
    return(is.null(listed) || listed$offset >= checked$offset)
  }
  identical(listed, checked)
}
