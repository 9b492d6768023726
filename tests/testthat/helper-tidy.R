# What the formatter must keep, read from a text by the tokenizer alone:
# the spelled tokens (everything but line endings and commas, whose places
# the formatter may change) and each comment with the tokens that stand on
# either side of it.
tidy_view <- function(bytes) {
  tok <- toml_tokens(bytes)
  text <- function(i) rawToChar(bytes[tok$offset[i] + seq_len(tok$len[i])])
  solid <- !tok$type %in% c("newline", "comma", "eof")
  spelled <- vapply(which(solid), text, character(1))
  spelled <- paste(tok$type[solid], spelled)
  # A comment stands between two tokens: after the end of one, it runs from
  # its "#" up to the next.
  ends <- c(0, tok$offset + tok$len)[seq_len(nrow(tok))]
  comments <- character()
  for (i in which(tok$type %in% c("newline", "eof"))) {
    gap <- bytes[seq_len(tok$offset[i] - ends[i]) + ends[i]]
    hash <- match(charToRaw("#"), gap)
    if (is.na(hash)) next
    body <- sub("[ \t]+$", "", rawToChar(gap[hash:length(gap)]))
    before <- max(c(0L, which(solid[seq_len(i - 1L)])))
    after <- which(solid)[which(solid) > i][1L]
    comments <- c(comments, paste(body, "| after", if (before) text(before) else "<top>",
                                  "| before", if (is.na(after)) "<end>" else text(after)))
  }
  list(spelled = spelled, comments = comments)
}

tidy_text <- function(x, ...) as.character(tidy_toml(x, ...))

# The guarantees of one tidying of `bytes`: the same value, the same
# spelled tokens, every comment once between the same neighbours, and a
# second tidying that changes nothing. A list of what fails, empty when
# all hold.
tidy_faults <- function(bytes, ..., version = "1.1") {
  out <- tryCatch(doc_bytes(tidy_toml(bytes, ...)), error = function(e) e)
  if (inherits(out, "error")) return(paste("tidy failed:", conditionMessage(out)))
  faults <- character()
  old <- parse_toml(bytes, version = version)
  new <- tryCatch(parse_toml(out, version = version), error = function(e) e)
  if (inherits(new, "error")) return(paste("output does not read:", conditionMessage(new)))
  if (!identical(old, new)) faults <- c(faults, "value differs")
  a <- tidy_view(bytes)
  b <- tidy_view(out)
  if (!identical(a$spelled, b$spelled)) faults <- c(faults, "spellings differ")
  if (!identical(a$comments, b$comments)) faults <- c(faults, "comments differ")
  if (!identical(doc_bytes(tidy_toml(out, ...)), out)) faults <- c(faults, "not idempotent")
  faults
}
