# Splices: byte ranges of the text and what replaces them, gathered by an
# edit and applied at once by the library. A splice that replaces the token
# of a single value notes its path and the value (`replaced`), so that a
# patch made only of such splices is checked by reading those values alone
# (edited_values()).

splice <- function(ctx, start, end, text = "", replaced = NULL) {
  ctx$splices[[length(ctx$splices) + 1L]] <- list(start = start, end = end,
                                                  text = text, replaced = replaced)
}

# Splices in order; overlapping deletions merge, any other overlap is a
# fault of the edit, refused rather than guessed at.
apply_splices <- function(bytes, splices) {
  if (!length(splices)) return(bytes)
  start <- vapply(splices, `[[`, 0, "start")
  end <- vapply(splices, `[[`, 0, "end")
  text <- vapply(splices, `[[`, "", "text")
  # Text inserted where text is removed goes in at the start of the removal.
  cut <- which(start < end & !nzchar(text))
  for (i in which(start == end)) {
    inside <- cut[start[cut] < start[i] & start[i] < end[cut]]
    if (length(inside)) start[i] <- end[i] <- min(start[inside])
  }
  o <- order(start, end)
  start <- start[o]; end <- end[o]; text <- text[o]
  keep <- rep(TRUE, length(start))
  at <- 0
  wrote <- FALSE  # the last splice inserted text
  for (i in seq_along(start)) {
    if (start[i] < at) {
      if (nzchar(text[i]) || wrote) edit_error(list(), "two changes overlap")
      # A deletion overlapping the one before: the two become one.
      j <- max(which(keep[seq_len(i - 1L)]))
      end[j] <- max(end[j], end[i])
      keep[i] <- FALSE
    } else {
      wrote <- nzchar(text[i])
    }
    at <- max(at, end[i])
  }
  text <- enc2utf8(text[keep])
  .Call(korvel_splice, bytes, as.double(start[keep]), as.double(end[keep]), text)
}

