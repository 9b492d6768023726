# Times tidy_toml() against parse_toml() of the same text, in one R process:
#   parse  parse_toml(bytes), the yardstick;
#   tidy   tidy_toml(bytes): the layout pass and the document it returns;
#   again  tidy_toml() of its own output (a tidy file, given back as it is);
#   sort   tidy_toml(bytes, reorder_keys = TRUE);
# on a lock file of 1 MB (bench/generate.R's "lock" shape, 4000 [[package]]
# blocks whose dependency lists stand one to a line) and, for growth, at 4
# and 16 MB. Rounds take turns between parse and the others after a
# collection; a figure is the median over the rounds, a ratio the median of
# the rounds' ratios to parse (elapsed time). Target: tidy <= 3 x parse at
# 1 MB, and the ratio flat as the size grows.
#
# Use: Rscript bench/tidy.R [sizes_mb...]   (default 1 4 16); BENCH_ROUNDS
# (default 11).

bench_dir <- if (file.exists("bench/generate.R")) "bench" else "."
source(file.path(bench_dir, "generate.R"))
suppressPackageStartupMessages(library(korvel))

args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args)) as.numeric(args) else c(1, 4, 16)
rounds <- max(1L, as.integer(Sys.getenv("BENCH_ROUNDS", "11")))

# Seconds a call takes, from enough calls in a row to last 0.2 s.
elapsed <- function(f) {
  gc(FALSE)
  reps <- 0L
  t <- proc.time()[["elapsed"]]
  repeat {
    f()
    reps <- reps + 1L
    spent <- proc.time()[["elapsed"]] - t
    if (spent >= 0.2) return(spent / reps)
  }
}

cat(sprintf("%-8s %8s %9s %9s %9s %9s %7s %7s %7s\n", "size", "bytes", "parse ms", "tidy ms",
            "again ms", "sort ms", "tidy x", "again x", "sort x"))
for (size in sizes) {
  path <- bench_document("lock", size)
  bytes <- readBin(path, "raw", file.size(path))
  tidy <- unclass(tidy_toml(bytes))$bytes
  stopifnot(identical(parse_toml(tidy), parse_toml(bytes)))
  runs <- list(parse = function() parse_toml(bytes),
               tidy = function() tidy_toml(bytes),
               again = function() tidy_toml(tidy),
               sort = function() tidy_toml(bytes, reorder_keys = TRUE))
  times <- matrix(NA_real_, rounds, length(runs), dimnames = list(NULL, names(runs)))
  for (r in seq_len(rounds)) {
    for (k in sample(names(runs))) times[r, k] <- elapsed(runs[[k]])
  }
  med <- apply(times, 2, stats::median) * 1000
  ratio <- function(k) stats::median(times[, k] / times[, "parse"])
  cat(sprintf("%-8s %8d %9.1f %9.1f %9.1f %9.1f %7.2f %7.2f %7.2f\n", paste0(size, " MB"),
              length(bytes), med[["parse"]], med[["tidy"]], med[["again"]], med[["sort"]],
              ratio("tidy"), ratio("again"), ratio("sort")))
}
