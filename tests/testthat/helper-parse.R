# Calls the parse routine on TOML text with test-friendly defaults: no
# limits, simplified arrays, big integers as text, R date classes.
parse_raw <- function(text, version = 11L, simplify = TRUE, bigint_mode = 0L,
                      dates_as_text = 0L, time_mode = 0L, positions = FALSE,
                      path = NULL, max_depth = NULL) {
  doc <- if (is.raw(text)) text else charToRaw(enc2utf8(text))
  .Call(korvel:::korvel_parse, doc, version, NULL, max_depth, NULL, NULL,
        simplify, bigint_mode, dates_as_text, time_mode, positions, path)
}

# The value of a document that must build.
parse_value <- function(text, ...) {
  res <- parse_raw(text, ...)
  if (!is.null(res$fault)) stop("unexpected fault: ", res$fault$status)
  res$value
}

# A named empty list, as an empty table builds.
empty_table <- function() structure(list(), names = character(0))
