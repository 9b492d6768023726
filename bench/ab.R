# Compares the check routine of two builds of korvel in one R process.
#
# On a machine whose speed drifts, two builds timed in separate processes
# minutes apart differ by more than most changes do. Here both builds' shared
# objects are loaded side by side (each from a copy, so that R keeps them
# apart) and timed in alternating, shuffled pairs after a collection; the
# figure to read is the median of the pairwise ratios.
#
# Use: Rscript bench/ab.R LIB_A LIB_B [shape] [size_mb] [rounds]
# where LIB_A and LIB_B are libraries with korvel installed, for example by
#   R CMD INSTALL --preclean --no-test-load -l /tmp/libA .
# Defaults: mixed, 20 MB, 21 rounds.

bench_dir <- if (file.exists("bench/generate.R")) "bench" else "."
source(file.path(bench_dir, "generate.R"))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2) stop("usage: Rscript bench/ab.R LIB_A LIB_B [shape] [size_mb] [rounds]")
shape <- if (length(args) > 2) args[3] else "mixed"
size_mb <- if (length(args) > 3) as.numeric(args[4]) else 20
rounds <- if (length(args) > 4) as.integer(args[5]) else 21L

path <- bench_document(shape, size_mb)
bytes <- readBin(path, "raw", file.size(path))

check_of <- function(lib) {
  copy <- tempfile(fileext = .Platform$dynlib.ext)
  file.copy(file.path(lib, "korvel", "libs", paste0("korvel", .Platform$dynlib.ext)), copy)
  dll <- dyn.load(copy, local = TRUE)
  routine <- getNativeSymbolInfo("korvel_check", dll)$address
  function() .Call(routine, bytes, 11L, NULL, NULL, NULL, NULL)
}
builds <- list(A = check_of(args[1]), B = check_of(args[2]))
if (!identical(builds$A(), builds$B())) stop("the two builds give different verdicts")
for (b in builds) b()

times <- matrix(NA_real_, rounds, 2, dimnames = list(NULL, names(builds)))
for (r in seq_len(rounds)) {
  for (k in sample(2)) {
    gc()
    times[r, k] <- system.time(builds[[k]]())[["elapsed"]]
  }
}
med <- apply(times, 2, median)
cat(sprintf("%s-%g: A %.1f ms, B %.1f ms; B/A %.3f (median of pairwise ratios)\n",
            shape, size_mb, 1000 * med[["A"]], 1000 * med[["B"]],
            median(times[, "B"] / times[, "A"])))
