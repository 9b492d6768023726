# Times one edit of a document against reading it, in one R process:
#   parse  parse_toml(bytes): reading the document once, the yardstick;
#   edit   toml_set(doc, path, value) on a document already read with
#          toml_document(): the layout of the text, the splice, and the
#          edited text read again to check it, which is also the value the
#          edited document then holds;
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

# Alternating rounds of parse and edit; medians and the median ratio.
time_edit <- function(bytes, path) {
  doc <- toml_document(bytes)
  toml_set(doc, path, 1L)  # once, so that no round pays for first use
  reps <- if (length(bytes) < 1e5) 200L else 1L
  el <- matrix(NA_real_, rounds, 3, dimnames = list(NULL, c("parse", "edit", "open")))
  cp <- el
  for (r in seq_len(rounds)) {
    for (what in sample(colnames(el))) {
      gc()
      t0 <- proc.time()[["elapsed"]]
      c0 <- cpu()
      for (i in seq_len(reps)) switch(what,
        parse = parse_toml(bytes),
        edit = toml_set(doc, path, r + i),
        open = toml_document(bytes))
      el[r, what] <- (proc.time()[["elapsed"]] - t0) / reps
      cp[r, what] <- (cpu() - c0) / reps
    }
  }
  mem <- bench::mark(toml_set(doc, path, 2L), iterations = 1, check = FALSE)$mem_alloc
  data.frame(
    parse = fmt_time(median(el[, "parse"])),
    edit = fmt_time(median(el[, "edit"])),
    open = fmt_time(median(el[, "open"])),
    `edit/parse` = sprintf("%.2f", median(el[, "edit"] / el[, "parse"])),
    `edit/parse (CPU)` = sprintf("%.2f", median(cp[, "edit"] / cp[, "parse"])),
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
