# Runs every R block of the README as a reader would paste it into R, and
# compares what each expression prints with the "#>" lines shown under it.
#
#   Rscript tools/check-readme.R [README.md]
#
# with korvel installed where R finds it (R_LIBS). The blocks run in order
# in one environment, in a fresh temporary folder (so that nothing lands in
# the working folder even if an example forgets tempfile(); a file left
# there is reported), with the
# options of a plain R session: an expression shown raising an error goes
# on to the next, as at R's prompt. A diff shown after a block must be that
# block's edit of the file at `path`, exactly. Prints each difference and
# exits with status 1 when there is one.

# The ```r blocks of a Markdown file, as character vectors of lines.
readme_blocks <- function(lines) {
  fence <- grepl("^```", lines)
  opens <- which(fence & grepl("^```r\\s*$", lines))
  lapply(opens, function(o) {
    close <- which(fence & seq_along(lines) > o)[1]
    lines[seq_len(close - o - 1L) + o]
  })
}

# The edits the tour shows as diffs. A ```diff block right after an R block
# shows that block's edit of the file at `path` (a variable of the tour):
# hunks separated by "@@" lines, each of context (" "), removed ("-") and
# added ("+") lines. Returns the diff's lines by R block number.
readme_diffs <- function(lines) {
  fence <- grepl("^```", lines)
  opens <- which(fence & grepl("^```(r|diff)\\s*$", lines))
  kinds <- sub("^```(r|diff)\\s*$", "\\1", lines[opens])
  out <- list()
  for (k in seq_along(opens)[-1]) {
    if (kinds[k] != "diff" || kinds[k - 1L] != "r") next
    close <- which(fence & seq_along(lines) > opens[k])[1]
    out[[as.character(sum(kinds[seq_len(k - 1L)] == "r"))]] <-
      lines[seq_len(close - opens[k] - 1L) + opens[k]]
  }
  out
}

# Whether `diff` turns the lines `before` into `after`: each hunk's old side
# found in order in `before` and replaced by its new side, the rest kept.
# NULL when it does, else what went wrong.
diff_fault <- function(diff, before, after) {
  diff[diff == ""] <- " "  # a blank context line whose space was trimmed
  hunk <- cumsum(startsWith(diff, "@@"))
  at <- 1L
  out <- character()
  for (h in split(diff[!startsWith(diff, "@@")], hunk[!startsWith(diff, "@@")])) {
    mark <- substr(h, 1, 1)
    old <- substring(h[mark %in% c(" ", "-")], 2)
    new <- substring(h[mark %in% c(" ", "+")], 2)
    starts <- seq_len(max(0L, length(before) - length(old) - at + 2L)) + at - 1L
    found <- starts[vapply(starts, function(i)
      identical(before[seq_along(old) + i - 1L], old), NA)][1]
    if (is.na(found)) return(paste0("a hunk's old lines are not in the file: ", old[1]))
    out <- c(out, before[seq_len(found - at) + at - 1L], new)
    at <- found + length(old)
  }
  out <- c(out, before[seq_len(length(before) - at + 1L) + at - 1L])
  if (!identical(out, after)) return("the file after the edit is not the diff's new side")
  NULL
}

# The expressions of a block, each with the "#>" lines that follow it up to
# the next expression: list(code, shown).
block_expressions <- function(block) {
  exprs <- parse(text = block, keep.source = TRUE)
  refs <- attr(exprs, "srcref")
  first <- vapply(refs, function(r) r[[1]], 0L)
  last <- vapply(refs, function(r) r[[3]], 0L)
  upto <- c(first[-1] - 1L, length(block))
  lapply(seq_along(exprs), function(k) {
    after <- block[seq_len(max(0L, upto[k] - last[k])) + last[k]]
    shown <- sub("^#> ?", "", after[startsWith(after, "#>")])
    list(expr = exprs[[k]], code = as.character(refs[[k]]), shown = shown)
  })
}

# What R prints for an expression at its prompt: its output, its value when
# visible, or its error message.
printed <- function(expr, env) {
  out <- tryCatch(
    utils::capture.output({
      res <- withVisible(eval(expr, env))
      if (res$visible) print(res$value)
    }),
    error = function(e) {
      # an error of the expression itself is reported at the prompt without a call
      call <- conditionCall(e)
      top <- is.null(call) || identical(call, quote(eval(expr, env)))
      head <- if (top) "Error: " else paste0("Error in ", deparse(call)[1], " : ")
      strsplit(paste0(head, conditionMessage(e)), "\n", fixed = TRUE)[[1]]
    })
  out
}

shown_lines <- function(x) {
  if (length(x)) paste0("    ", x, collapse = "\n") else "    (nothing)"
}

# The differences between what the README shows and what R prints.
readme_faults <- function(path) {
  lines <- readLines(path, encoding = "UTF-8")
  blocks <- readme_blocks(lines)
  diffs <- readme_diffs(lines)
  env <- new.env(parent = globalenv())
  dir <- tempfile("readme-")
  dir.create(dir)
  old <- setwd(dir)
  on.exit({
    setwd(old)
    unlink(dir, recursive = TRUE)
  })
  old_opts <- options(width = 80, digits = 7, useFancyQuotes = FALSE)
  on.exit(options(old_opts), add = TRUE)
  faults <- character()
  file_lines <- function() {
    if (exists("path", envir = env, inherits = FALSE) && file.exists(env$path))
      readLines(env$path, encoding = "UTF-8") else character()
  }
  for (b in seq_along(blocks)) {
    diff <- diffs[[as.character(b)]]
    before <- file_lines()
    for (e in block_expressions(blocks[[b]])) {
      got <- sub("\\s+$", "", printed(e$expr, env))
      want <- sub("\\s+$", "", e$shown)
      if (!identical(got, want)) {
        faults <- c(faults, paste0(
          "R block ", b, ": ", paste(e$code, collapse = "\n"),
          "\n  README shows:\n", shown_lines(want), "\n  R prints:\n", shown_lines(got)))
      }
    }
    if (!is.null(diff)) {
      fault <- diff_fault(diff, before, file_lines())
      if (!is.null(fault)) faults <- c(faults, paste0("R block ", b, " and its diff: ", fault))
    }
  }
  left <- list.files(dir, all.files = TRUE, no.. = TRUE)
  if (length(left)) {
    faults <- c(faults, paste0("the tour wrote into the working folder (not under tempfile()): ",
                               paste(left, collapse = ", ")))
  }
  faults
}

if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  path <- normalizePath(if (length(args)) args[1] else "README.md")
  suppressPackageStartupMessages(library(korvel))
  faults <- readme_faults(path)
  cat(faults, sep = "\n\n")
  cat(if (length(faults)) paste(length(faults), "differences\n") else "README: every R block runs as shown\n")
  quit(status = if (length(faults)) 1L else 0L)
}
