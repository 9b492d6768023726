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
# config of about 1 KB. Rounds take turns between parse and edit after a
# collection; a figure is the median over the rounds, a ratio the median of
# the rounds' edit/parse ratios (elapsed time; CPU time beside it, which a
# shared machine disturbs less). Targets: edit <= 2 x parse at 20 MB,
# <= 3 x parse on the config. Memory: bench::mark's allocations in R for one
# edit, and the peak resident size of a fresh process that opens and edits
# the document, beside one that only parses it.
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

config <- charToRaw(paste0(c(
  "# Service configuration",
  "title = \"orders\"",
  "version = \"2.4.1\"   # bumped by release tooling",
  "",
  "[server]",
  "host = \"0.0.0.0\"",
  "port = 8443",
  "timeout = 30.0      # seconds",
  "workers = { min = 2, max = 16 }",
  "allowed = [",
  "  \"10.0.0.0/8\",     # internal",
  "  \"192.168.0.0/16\", # lab",
  "]",
  "",
  "[database]",
  "url = 'postgres://db.internal:5432/orders'",
  "pool = { size = 20, idle = 300 }",
  "migrate = true",
  "",
  "[logging]",
  "level = \"info\"",
  "file.path = \"/var/log/orders.log\"",
  "file.rotate = \"daily\"",
  "",
  "[[jobs]]",
  "name = \"cleanup\"",
  "cron = \"0 3 * * *\"",
  "",
  "[[jobs]]",
  "name = \"report\"",
  "cron = \"0 6 * * 1\"",
  "recipients = [\"ops@example.org\", \"finance@example.org\"]",
  ""), collapse = "\n"))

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
