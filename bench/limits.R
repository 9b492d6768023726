# Every row of the table of limits, in one run: where korvel stands against
# its own floor at each size, each as a ratio of two measures taken in one
# process (or a rate), beside its target.
#
#   file     read_toml() of inst/examples/config.toml (about 1 KB) / parse_toml()
#            of its bytes in memory                                   <= 1.2
#   folder   read_toml() of each of 29 small files (bench_small_folder()) / parse_toml()
#            of their bytes in memory                                 <= 1.3
#   tiny     parse_toml("a = 1") / the bare native read of its bytes    <= 2
#   edit     edit.R's config line: toml_document(text), one toml_set(), as.character(),
#            on a config of about 1 KB / parse_toml(text)               <= 4
#   check    validate_toml() of mixed 20 MB, MB/s                      >= 1000
#   parse    parse_toml() of mixed 80 MB / unserialize() of its value   <= 1.2
#   memory   peak resident size of a fresh process that read_toml()s mixed 20 MB /
#            one that readRDS()s its value (uncompressed)              <= 1.3
#   write    write_toml() of mixed 20 MB's value, MB/s                  >= 150
#   format   format_toml() / serialize() of the value of a 1 MB lock file <= 1.0
#
# Small measures run in rounds that alternate the two sides, each side
# repeated for about 0.2 s after a collection, and a ratio is the median of
# the rounds' ratios; large ones in rounds of single timed runs, and a ratio
# is that of the medians. The edit row reproduces edit.R's script measure on
# the same text.
#
# Use: Rscript bench/limits.R   (or make bench-limits); BENCH_ROUNDS (default 7);
# BENCH_LIMITS=small for the four rows of small documents alone.

bench_dir <- if (file.exists("bench/generate.R")) "bench" else "."
source(file.path(bench_dir, "generate.R"))
source(file.path(bench_dir, "common.R"))

suppressPackageStartupMessages(library(korvel))

rounds <- max(1L, as.integer(Sys.getenv("BENCH_ROUNDS", "7")))
cpu <- function() sum(proc.time()[c("user.self", "sys.self")])

# The median over rounds of a / b, and the medians of each, for two
# expressions run alternately, each for about `each` seconds a round.
ratio_of <- function(a, b, each = 0.2) {
  a(); b()
  time_loop <- function(f, reps) {
    t0 <- proc.time()[["elapsed"]]
    for (i in seq_len(reps)) f()
    (proc.time()[["elapsed"]] - t0) / reps
  }
  # Enough repetitions for about `each` seconds of `b`, so that the clock's
  # millisecond steps do not matter.
  reps <- 1L
  while ((t1 <- time_loop(b, reps)) * reps < 0.02) reps <- reps * 4L
  reps <- max(1L, as.integer(each / t1))
  t <- matrix(NA_real_, rounds, 2)
  for (r in seq_len(rounds)) {
    for (k in sample(2)) {
      invisible(gc())
      t[r, k] <- time_loop(if (k == 1) a else b, reps)
    }
  }
  list(ratio = median(t[, 1] / t[, 2]), a = median(t[, 1]), b = median(t[, 2]))
}

fmt_short <- function(s) ifelse(s < 1e-3, sprintf("%.1f us", s * 1e6), fmt_time(s))
rows <- NULL
row <- function(measure, value, target, met, detail) {
  rows <<- rbind(rows, data.frame(measure = measure, now = value, target = target,
                                  met = if (met) "yes" else "NO", detail = detail,
                                  check.names = FALSE))
}
ratio_row <- function(measure, res, most, detail) {
  row(measure, sprintf("%.2f", res$ratio), sprintf("<= %g", most), res$ratio <= most,
      sprintf("%s, %s against %s", detail, fmt_short(res$a), fmt_short(res$b)))
}

# Small files.
config_path <- system.file("examples", "config.toml", package = "korvel")
config_bytes <- readBin(config_path, "raw", file.size(config_path))
ratio_row("`read_toml()` of a 1 KB file / `parse_toml()` of its bytes",
          ratio_of(function() read_toml(config_path), function() parse_toml(config_bytes)),
          1.2, sprintf("config.toml, %d bytes", length(config_bytes)))

folder <- list.files(bench_small_folder(), pattern = "[.]toml$", full.names = TRUE)
folder_bytes <- lapply(folder, function(p) readBin(p, "raw", file.size(p)))
ratio_row(sprintf("reading a folder of %d small files / parsing their bytes", length(folder)),
          ratio_of(function() for (p in folder) read_toml(p),
                   function() for (b in folder_bytes) parse_toml(b)),
          1.3, sprintf("%.1f KB in all", sum(lengths(folder_bytes)) / 1e3))

tiny <- charToRaw("a = 1")
read_routine <- korvel:::korvel_read
ratio_row('`parse_toml("a = 1")` / the bare native read',
          ratio_of(function() parse_toml("a = 1"), function() .Call(read_routine, tiny, NULL)),
          2, "`korvel_read` of its bytes")

# The edit of a 1 KB config, as edit.R's script line measures it.
edit_config <- bench_config_kb()
ratio_row("open a 1 KB document, `toml_set()` one value, text out / `parse_toml()`",
          ratio_of(function() as.character(toml_set(toml_document(edit_config), "version", "2.4.2")),
                   function() parse_toml(edit_config)),
          4, sprintf("edit.R's config, %d bytes", nchar(edit_config, "bytes")))

if (identical(Sys.getenv("BENCH_LIMITS"), "small")) {
  print_md(rows)
  quit(save = "no")
}

# Large documents: single runs in rounds.
timed <- function(f) {
  invisible(gc())
  system.time(f())[["elapsed"]]
}
rounds_of <- function(a, b, n = rounds) {
  a(); b()
  t <- t(vapply(seq_len(n), function(r) {
    o <- sample(2)
    x <- numeric(2)
    for (k in o) x[k] <- timed(if (k == 1) a else b)
    x
  }, numeric(2)))
  # A run of seconds varies with where R's full collections fall, more than
  # the machine drifts between two runs: the medians are compared.
  list(ratio = median(t[, 1]) / median(t[, 2]), a = median(t[, 1]), b = median(t[, 2]))
}

mixed20 <- bench_document("mixed", 20)
bytes20 <- readBin(mixed20, "raw", file.size(mixed20))
mb20 <- length(bytes20) / 1e6
check_t <- median(vapply(seq_len(rounds), function(r) timed(function() validate_toml(bytes20)), 0))
row("`validate_toml()` on mixed 20 MB", sprintf("%.0f MB/s", mb20 / check_t), ">= 1000 MB/s",
    mb20 / check_t >= 1000, sprintf("%s a run", fmt_time(check_t)))

local({
  path <- bench_document("mixed", 80)
  bytes <- readBin(path, "raw", file.size(path))
  value_bytes <- serialize(parse_toml(bytes), NULL)
  ratio_row("`parse_toml()` / `unserialize()` of its value, mixed 80 MB",
            rounds_of(function() parse_toml(bytes), function() unserialize(value_bytes)),
            1.2, sprintf("%.1f MB", length(bytes) / 1e6))
})
invisible(gc())

local({
  rds <- tempfile(fileext = ".rds")
  on.exit(unlink(rds))
  saveRDS(parse_toml(bytes20), rds, compress = FALSE)
  lib <- paste(deparse(.libPaths()), collapse = "")
  start <- sprintf(".libPaths(%s); suppressPackageStartupMessages(library(korvel)); ", lib)
  read <- peak_rss(paste0(start, sprintf("x <- read_toml('%s')", mixed20)))
  floor <- peak_rss(paste0(start, sprintf("x <- readRDS('%s')", rds)))
  row("peak resident size reading mixed 20 MB / the process that only `readRDS()`s the value",
      sprintf("%.2f", read / floor), "<= 1.3", read / floor <= 1.3,
      sprintf("%.0f / %.0f MB", read, floor))
})

value20 <- parse_toml(bytes20)
out <- tempfile(fileext = ".toml")
write_t <- median(vapply(seq_len(rounds), function(r) timed(function() write_toml(value20, out)), 0))
text_mb <- file.size(out) / 1e6
unlink(out)
row("`write_toml()` mixed 20 MB", sprintf("%.0f MB/s", text_mb / write_t), ">= 150 MB/s",
    text_mb / write_t >= 150, sprintf("%s for %.1f MB of text", fmt_time(write_t), text_mb))
rm(value20, bytes20)
invisible(gc())

local({
  path <- bench_document("lock", 1)
  value <- parse_toml(readBin(path, "raw", file.size(path)))
  ratio_row("`format_toml()` / `serialize()` on a 1 MB lock file",
            ratio_of(function() format_toml(value), function() serialize(value, NULL), each = 0.3),
            1.0, sprintf("%.2f MB", file.size(path) / 1e6))
})

cat(sprintf("korvel %s, %s, %s; %d rounds\n\n", packageVersion("korvel"), R.version.string,
            format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), rounds))
print_md(rows)
