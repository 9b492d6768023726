# The unified diff that tidy_toml(check = TRUE) prints: lines of the old
# and the new text matched by a longest common subsequence, after their
# common head and tail, and shown in hunks with three lines of context.

# The lines of bytes, without their line endings (a final one gives no
# empty last line).
text_lines <- function(bytes) {
  text <- rawToChar(bytes)
  Encoding(text) <- "UTF-8"
  lines <- strsplit(text, "\n", fixed = TRUE)[[1L]]
  sub("\r$", "", lines)
}

# For lines a and b: the pairs (i, j) of a longest common subsequence, by
# the table of its lengths. The middle left once head and tail are off is
# what a formatter changes, and is measured only up to a size; past it the
# middle is one change.
lcs_pairs <- function(a, b, limit = 4e6) {
  n <- length(a)
  m <- length(b)
  if (!n || !m || as.double(n) * m > limit) return(matrix(integer(), 0L, 2L))
  ia <- match(a, c(a, b))
  ib <- match(b, c(a, b))
  len <- matrix(0L, n + 1L, m + 1L)
  for (i in n:1) {
    same <- ia[[i]] == ib
    row <- len[i + 1L, ]
    cur <- integer(m + 1L)
    for (j in m:1) {
      cur[[j]] <- if (same[[j]]) row[[j + 1L]] + 1L else max(row[[j]], cur[[j + 1L]])
    }
    len[i, ] <- cur
  }
  pairs <- matrix(0L, len[1L, 1L], 2L)
  i <- 1L
  j <- 1L
  k <- 0L
  while (i <= n && j <= m) {
    if (ia[[i]] == ib[[j]]) {
      k <- k + 1L
      pairs[k, ] <- c(i, j)
      i <- i + 1L
      j <- j + 1L
    } else if (len[i + 1L, j] >= len[i, j + 1L]) {
      i <- i + 1L
    } else {
      j <- j + 1L
    }
  }
  pairs
}

# The edit script as one row per line: its kind (" ", "-", "+") and its
# line numbers in a and b (NA where it has none).
diff_script <- function(a, b) {
  n <- length(a)
  m <- length(b)
  head <- 0L
  while (head < min(n, m) && a[[head + 1L]] == b[[head + 1L]]) head <- head + 1L
  tail <- 0L
  while (tail < min(n, m) - head && a[[n - tail]] == b[[m - tail]]) tail <- tail + 1L
  mid_a <- seq_len(n - head - tail) + head
  mid_b <- seq_len(m - head - tail) + head
  pairs <- lcs_pairs(a[mid_a], b[mid_b])
  kind <- character()
  la <- integer()
  lb <- integer()
  add <- function(k, x, y) {
    kind <<- c(kind, k)
    la <<- c(la, x)
    lb <<- c(lb, y)
  }
  for (i in seq_len(head)) add(" ", i, i)
  i <- 1L
  j <- 1L
  for (p in c(seq_len(nrow(pairs)), NA)) {
    to_i <- if (is.na(p)) length(mid_a) + 1L else pairs[p, 1L]
    to_j <- if (is.na(p)) length(mid_b) + 1L else pairs[p, 2L]
    while (i < to_i) { add("-", mid_a[[i]], NA); i <- i + 1L }
    while (j < to_j) { add("+", NA, mid_b[[j]]); j <- j + 1L }
    if (!is.na(p)) {
      add(" ", mid_a[[i]], mid_b[[j]])
      i <- i + 1L
      j <- j + 1L
    }
  }
  for (k in seq_len(tail)) add(" ", n - tail + k, m - tail + k)
  list(kind = kind, a = la, b = lb)
}

# The unified diff of two texts, as lines.
unified_diff <- function(old, new, label, context = 3L) {
  a <- text_lines(old)
  b <- text_lines(new)
  s <- diff_script(a, b)
  changed <- which(s$kind != " ")
  out <- c(paste0("--- ", label), paste0("+++ ", label, " (tidy)"))
  if (!length(changed)) {
    # Only the line endings or the final one differ.
    return(c(out, "@@ line endings or the final line ending differ @@"))
  }
  # Hunks: changed rows closer than twice the context join.
  starts <- changed[c(TRUE, diff(changed) > 2L * context)]
  ends <- changed[c(diff(changed) > 2L * context, TRUE)]
  for (h in seq_along(starts)) {
    rows <- max(1L, starts[[h]] - context):min(length(s$kind), ends[[h]] + context)
    ka <- rows[s$kind[rows] != "+"]
    kb <- rows[s$kind[rows] != "-"]
    from_a <- if (length(ka)) s$a[[ka[[1L]]]] else hunk_start(s$a, rows[[1L]])
    from_b <- if (length(kb)) s$b[[kb[[1L]]]] else hunk_start(s$b, rows[[1L]])
    out <- c(out, sprintf("@@ -%d,%d +%d,%d @@", from_a, length(ka), from_b, length(kb)))
    text <- ifelse(s$kind[rows] == "+", b[s$b[rows]], a[s$a[rows]])
    out <- c(out, paste0(s$kind[rows], text))
  }
  out
}

# A hunk without lines on one side starts after the line before it there.
hunk_start <- function(lines, row) {
  before <- lines[seq_len(row - 1L)]
  if (all(is.na(before))) 0L else max(before, na.rm = TRUE)
}

print_diff <- function(old, new, label) cat(unified_diff(old, new, label), sep = "\n")
