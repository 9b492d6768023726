# Runs every R block of the README as a reader would paste it into R, and
# compares what each expression prints with the "#>" lines shown under it.
#
#   Rscript tools/check-readme.R [README.md]
#
# with korvel installed where R finds it (R_LIBS). The blocks run in order
# in one environment, in a fresh temporary folder (so that the files the
# tour writes land there, and the files it edits are made there from the
# diffs that show the edits), with the options of a plain R session: an
# expression shown raising an error goes on to the next, as at R's prompt.
# Prints each difference and exits with status 1 when there is one.

# The ```r blocks of a Markdown file, as character vectors of lines.
readme_blocks <- function(lines) {
  fence <- grepl("^```", lines)
  opens <- which(fence & grepl("^```r\\s*$", lines))
  lapply(opens, function(o) {
    close <- which(fence & seq_along(lines) > o)[1]
    lines[seq_len(close - o - 1L) + o]
  })
}

# Files the tour edits without making them. A ```diff block right after an
# R block shows that block's edit of the file it names ("x.toml"); the
# diff's old side (its context and "-" lines) is the file as it stood.
# Returns list(file, text) by R block number.
readme_fixtures <- function(lines) {
  fence <- grepl("^```", lines)
  opens <- which(fence & grepl("^```(r|diff)\\s*$", lines))
  kinds <- sub("^```(r|diff)\\s*$", "\\1", lines[opens])
  body <- function(o) {
    close <- which(fence & seq_along(lines) > o)[1]
    lines[seq_len(close - o - 1L) + o]
  }
  out <- list()
  for (k in seq_along(opens)[-1]) {
    if (kinds[k] != "diff" || kinds[k - 1L] != "r") next
    code <- body(opens[k - 1L])
    file <- regmatches(code, regexpr('"[^"/]+\\.toml"', code))
    if (!length(file)) next
    diff <- body(opens[k])
    old <- substring(diff[grepl("^[ -]", diff)], 2)
    out[[as.character(sum(kinds[seq_len(k - 1L)] == "r"))]] <-
      list(file = gsub('"', "", file[1]), text = old)
  }
  out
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
  fixtures <- readme_fixtures(lines)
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
  for (b in seq_along(blocks)) {
    fx <- fixtures[[as.character(b)]]
    if (!is.null(fx) && !file.exists(fx$file)) writeLines(fx$text, fx$file)
    for (e in block_expressions(blocks[[b]])) {
      got <- sub("\\s+$", "", printed(e$expr, env))
      want <- sub("\\s+$", "", e$shown)
      if (!identical(got, want)) {
        faults <- c(faults, paste0(
          "R block ", b, ": ", paste(e$code, collapse = "\n"),
          "\n  README shows:\n", shown_lines(want), "\n  R prints:\n", shown_lines(got)))
      }
    }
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
