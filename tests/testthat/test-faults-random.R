# validate_toml(all = TRUE) on random documents: good lines and broken ones
# drawn at random, each on a line of its own, with keys that never clash.
# The native check it runs on each part is fuzzed by the "faults" target;
# here, the rules of the listing itself.

good_lines <- c("k%d = 1", "k%d = 'text'", "k%d = [1, 2]", "k%d = { a = 1 }",
                "k%d = 1979-05-27T07:32:00Z", "# a comment %d", "", "[t%d]", "[[rows%d]]",
                "k%d = \"\"\"\nmulti\nline\"\"\"", "k%d = [\n  1,\n  2,\n]")
# (Each starts an entry or a header, where the listing resumes: a line
# such as "= 1" may be the rest of a broken line, and is not resumed at.)
bad_lines <- c("k%d = ", "[t%d", "k%d = tru", "k%d = 'open", "k%d = 1 2",
               "k%d = [1,, 2]", "k%d = {a = }", "k%d = 0x", "k%d = 1979-13-01", "k%d = 1.")

random_document <- function(n) {
  bad <- runif(n) < 0.3
  pool <- ifelse(bad, sample(bad_lines, n, TRUE), sample(good_lines, n, TRUE))
  lines <- sprintf(pool, seq_len(n))
  # a broken line's own line number, once the lines above are counted
  spans <- lengths(strsplit(paste0(lines, "x"), "\n", fixed = TRUE))
  first <- cumsum(c(1L, spans))[seq_len(n)]
  list(text = paste(lines, collapse = "\n"), bad_lines = first[bad])
}

# The line and column of a byte offset, as the listing counts them.
place_of <- function(bytes, offset) {
  before <- bytes[seq_len(offset)]
  feeds <- which(before == as.raw(10L))
  start <- if (length(feeds)) max(feeds) else 0L
  tail <- before[seq_along(before) > start]
  c(line = length(feeds) + 1L, column = sum(bitwAnd(as.integer(tail), 0xC0L) != 0x80L) + 1L)
}

test_that("every broken line is listed once, in order, where the first check puts the first", {
  set.seed(29)
  for (i in 1:300) {
    doc <- random_document(sample(1:25, 1))
    rows <- validate_toml(doc$text, all = TRUE)
    info <- doc$text
    expect_identical(rows$line, as.integer(doc$bad_lines), info = info)
    if (!length(doc$bad_lines)) {
      expect_true(validate_toml(doc$text), info = info)
      next
    }
    first <- attr(validate_toml(doc$text), "error")
    expect_identical(list(rows$status[1], rows$line[1], rows$column[1], rows$offset[1]),
                     list(first$status, first$line, first$column, first$offset), info = info)
    expect_true(all(diff(rows$offset) > 0), info = info)
    bytes <- charToRaw(doc$text)
    for (r in seq_len(nrow(rows))) {
      expect_identical(place_of(bytes, rows$offset[r]),
                       c(line = rows$line[r], column = rows$column[r]), info = info)
    }
  }
})
