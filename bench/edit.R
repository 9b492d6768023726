# Times one edit of a document against reading it, in one R process:
#   parse  parse_toml(bytes): reading the document once, the yardstick;
#   edit   toml_set(doc, path, value), each on the document the edit
#          before made (a chain of edits, as a script makes them): where
#          the value stands, the splice, and the edited text read again to
#          check it, which is also the value the edited document then holds;
#   patch  toml_patch(doc, value) of a value with that one entry changed,
#          on the document as opened;
#   open   toml_document(bytes): reading a document to edit it.
# on mixed at 20 MB (one value in one server block) and on a hand-written
# config of about 600 bytes. Rounds take turns between parse and edit after a
# collection; a figure is the median over the rounds, a ratio the median of
# the rounds' edit/parse ratios (elapsed time; CPU time beside it, which a
# shared machine disturbs less). Targets: edit <= 2 x parse at 20 MB,
# <= 3 x parse on the config. Memory: bench::mark's allocations in R for one
# edit, and the peak resident size of a fresh process that opens and edits
# the document, beside one that only parses it.
#
# Then what a script pays for an edit, each from the text (a string) to
# the text out, against parse_toml() of the same text, one line each:
#   config  toml_document(text), one toml_set() of a version, as.character(),
#           on a config of about 1 KB (target <= 4 x parse);
#   lock    the same on a lock file of about 1 MB, 4800 [[package]] blocks
#           (target <= 2 x parse);
#   patch   toml_document(text), as.list(), 100 versions bumped in the
#           value, toml_patch(), as.character(), on the lock file (target
#           <= 3 x parse);
#   frames  the same two with the lock file opened with frames = TRUE (its
#           packages a data frame): one version changed in the frame, and
#           the 100, each patched (no target of their own; the list's are
#           the ones above);
# and the peak resident size of a fresh process that opens the lock file and
# edits it once, beside one that only parses it.
#
# Use: Rscript bench/edit.R [size_mb]   (default 20); BENCH_ROUNDS (default 7).

bench_dir <- if (file.exists("bench/generate.R")) "bench" else "."
source(file.path(bench_dir, "generate.R"))
source(file.path(bench_dir, "common.R"))

suppressPackageStartupMessages({
  library(bench)
  library(korvel)
})

args <- commandArgs(trailingOnly = TRUE)
size_mb <- if (length(args)) as.numeric(args[1]) else 20
rounds <- max(1L, as.integer(Sys.getenv("BENCH_ROUNDS", "7")))

config <- bench_config()

# The script measures' config: the one above and what a service's grows to,
# about 1 KB.
config_kb <- bench_config_kb()

cpu <- function() sum(proc.time()[c("user.self", "sys.self")])

# Times under a millisecond in microseconds.
fmt_short <- function(s) ifelse(s < 1e-3, sprintf("%.1f us", s * 1e6), fmt_time(s))

# Alternating rounds of parse, edit, patch and open; medians and the median
# ratios. A small document is edited thousands of times a round, so that
# the clock's millisecond steps do not matter.
time_edit <- function(bytes, path) {
  doc <- toml_document(bytes)
  steps <- strsplit(path, ".", fixed = TRUE)[[1]]
  changed <- as.list(doc)
  changed[[steps]] <- 1L
  toml_set(doc, path, 1L)  # once, so that no round pays for first use
  toml_patch(doc, changed)
  reps <- if (length(bytes) < 1e5) 3000L else 1L
  what <- c("parse", "edit", "patch", "open")
  el <- matrix(NA_real_, rounds, 4, dimnames = list(NULL, what))
  cp <- el
  for (r in seq_len(rounds)) {
    for (w in sample(what)) {
      chain <- doc
      gc()
      t0 <- proc.time()[["elapsed"]]
      c0 <- cpu()
      for (i in seq_len(reps)) switch(w,
        parse = parse_toml(bytes),
        edit = chain <- toml_set(chain, path, r + i),
        patch = toml_patch(doc, changed),
        open = toml_document(bytes))
      el[r, w] <- (proc.time()[["elapsed"]] - t0) / reps
      cp[r, w] <- (cpu() - c0) / reps
    }
  }
  mem <- bench::mark(toml_set(doc, path, 2L), iterations = 1, check = FALSE)$mem_alloc
  ratio <- function(m, w) sprintf("%.2f", median(m[, w] / m[, "parse"]))
  data.frame(
    parse = fmt_short(median(el[, "parse"])),
    edit = fmt_short(median(el[, "edit"])),
    patch = fmt_short(median(el[, "patch"])),
    open = fmt_short(median(el[, "open"])),
    `edit/parse` = ratio(el, "edit"),
    `patch/parse` = ratio(el, "patch"),
    `edit/parse (CPU)` = ratio(cp, "edit"),
    `patch/parse (CPU)` = ratio(cp, "patch"),
    `R allocations of one edit` = fmt_mem(as.numeric(mem)),
    check.names = FALSE)
}

big <- bench_document("mixed", size_mb)
big_bytes <- readBin(big, "raw", file.size(big))
rows <- rbind(
  cbind(document = sprintf("mixed, %g MB", size_mb), target = "2",
        time_edit(big_bytes, "server.s100.port")),
  cbind(document = sprintf("config, %d bytes", length(config)), target = "3",
        time_edit(config, "server.port")))
print_md(rows)

if (file.exists("/usr/bin/time")) {
  lib <- paste(deparse(.libPaths()), collapse = "")
  code_parse <- sprintf(".libPaths(%s); x <- korvel::parse_toml(readBin('%s', 'raw', %.0f))",
                        lib, big, file.size(big))
  code_edit <- sprintf(paste0(".libPaths(%s); d <- korvel::toml_document(readBin('%s', 'raw', %.0f)); ",
                              "d <- korvel::toml_set(d, 'server.s100.port', 1L)"),
                       lib, big, file.size(big))
  cat("\nPeak resident size of a fresh process (mixed, ", size_mb, " MB):\n\n", sep = "")
  print_md(data.frame(parse = sprintf("%.0f MB", peak_rss(code_parse)),
                      `open and edit once` = sprintf("%.0f MB", peak_rss(code_edit)),
                      check.names = FALSE))
}

# ---------------------------------------------------------------------------
# What a script pays for an edit, from the text to the text out.

# Rounds take turns between parse_toml(text) and `work()` after a
# collection, each repeated `reps` times, enough for some 0.2 s of parsing
# a round, so that the clock's steps do not matter; the ratios are the
# medians of the rounds' ratios, elapsed and CPU time.
time_script <- function(text, work) {
  parse_toml(text)
  work()  # once, so that no round pays for first use
  t0 <- proc.time()[["elapsed"]]
  n <- 0L
  while (proc.time()[["elapsed"]] - t0 < 0.05 || n < 1L) {
    parse_toml(text)
    n <- n + 1L
  }
  reps <- max(1L, as.integer(ceiling(0.2 * n / (proc.time()[["elapsed"]] - t0))))
  what <- c("parse", "work")
  el <- matrix(NA_real_, rounds, 2, dimnames = list(NULL, what))
  cp <- el
  for (r in seq_len(rounds)) {
    for (w in sample(what)) {
      gc()
      t0 <- proc.time()[["elapsed"]]
      c0 <- cpu()
      if (w == "parse") for (i in seq_len(reps)) parse_toml(text)
      else for (i in seq_len(reps)) work()
      el[r, w] <- (proc.time()[["elapsed"]] - t0) / reps
      cp[r, w] <- (cpu() - c0) / reps
    }
  }
  list(parse = median(el[, "parse"]), work = median(el[, "work"]),
       ratio = median(el[, "work"] / el[, "parse"]),
       cpu_ratio = median(cp[, "work"] / cp[, "parse"]), reps = reps)
}

script_line <- function(label, target, res) {
  verdict <- if (is.na(target)) "no target" else
    sprintf("target <= %g: %s", target, if (res$ratio <= target) "met" else "MISSED")
  cat(sprintf("%-44s %5.2f x parse (CPU %5.2f x), %s   [parse %s, script %s; %d rounds of %d]\n",
              label, res$ratio, res$cpu_ratio, verdict,
              fmt_short(res$parse), fmt_short(res$work), rounds, res$reps))
}

lock <- bench_document("lock", 1)
lock_text <- rawToChar(readBin(lock, "raw", file.size(lock)))
Encoding(lock_text) <- "UTF-8"

plan <- lock_bumps(lock_text)
mid <- plan$mid
lock_path <- plan$path
mid_version <- plan$version
bumped <- plan$bumped
new_versions <- plan$versions

edit_config <- function() as.character(toml_set(toml_document(config_kb), "version", "2.4.2"))
edit_lock <- function() as.character(toml_set(toml_document(lock_text), lock_path, mid_version))
patch_lock <- function() {
  doc <- toml_document(lock_text)
  value <- as.list(doc)
  for (k in seq_along(bumped)) value$package[[bumped[k]]]$version <- new_versions[k]
  as.character(toml_patch(doc, value))
}

patch_frame <- function(at, versions) {
  doc <- toml_document(lock_text, frames = TRUE)
  value <- as.list(doc)
  value$package$version[at] <- versions
  as.character(toml_patch(doc, value))
}
patch_frame_one <- function() patch_frame(mid, mid_version)
patch_frame_many <- function() patch_frame(bumped, new_versions)

# The edits do what they say before they are timed.
local({
  v <- parse_toml(patch_lock())$package
  stopifnot(identical(vapply(v[bumped], `[[`, "", "version"), new_versions),
            identical(parse_toml(edit_lock())$package[[mid]]$version, mid_version),
            identical(parse_toml(edit_config())$version, "2.4.2"),
            identical(patch_frame_one(), edit_lock()), identical(patch_frame_many(), patch_lock()))
})

cat("\nWhat a script pays for an edit, from the text to the text out:\n\n")
script_line(sprintf("config (%d bytes): open, set, text", nchar(config_kb, "bytes")), 4,
            time_script(config_kb, edit_config))
script_line(sprintf("lock (%.2f MB): open, set, text", file.size(lock) / 1e6), 2,
            time_script(lock_text, edit_lock))
script_line(sprintf("lock (%.2f MB): open, patch of %d, text", file.size(lock) / 1e6,
                    length(bumped)), 3,
            time_script(lock_text, patch_lock))
script_line("lock as frames: open, patch of 1, text", NA,
            time_script(lock_text, patch_frame_one))
script_line(sprintf("lock as frames: open, patch of %d, text", length(bumped)), NA,
            time_script(lock_text, patch_frame_many))

if (file.exists("/usr/bin/time")) {
  lib <- paste(deparse(.libPaths()), collapse = "")
  read_lock <- sprintf(".libPaths(%s); t <- rawToChar(readBin('%s', 'raw', %.0f)); Encoding(t) <- 'UTF-8'; ",
                       lib, lock, file.size(lock))
  code_parse <- paste0(read_lock, "x <- korvel::parse_toml(t)")
  code_edit <- paste0(read_lock, sprintf(paste0(
    "d <- korvel::toml_set(korvel::toml_document(t), '%s', '%s'); ",
    "out <- as.character(d)"), lock_path, mid_version))
  cat("\nPeak resident size of a fresh process (lock, ", sprintf("%.2f", file.size(lock) / 1e6),
      " MB):\n\n", sep = "")
  print_md(data.frame(parse = sprintf("%.0f MB", peak_rss(code_parse)),
                      `open, edit once, text` = sprintf("%.0f MB", peak_rss(code_edit)),
                      check.names = FALSE))
}
