# Helpers for the tests that run the check routine.

# Runs korvel_check on a document given as text or raw bytes.
check_doc <- function(doc, version = 11, max_size = NULL, max_depth = NULL,
                      max_items = NULL, max_string = NULL) {
  if (is.character(doc)) doc <- charToRaw(doc)
  .Call(korvel:::korvel_check, doc, version, max_size, max_depth, max_items,
        max_string)
}

# The fault list the check routine returns, positions as doubles.
fault_list <- function(status, line = NA, column = NA, offset = NA,
                       limit = NA_character_, limit_value = NA_real_) {
  list(status = status, line = as.double(line), column = as.double(column),
       offset = as.double(offset), limit = limit,
       limit_value = as.double(limit_value))
}
