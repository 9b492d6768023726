# Compares the check routine (or, with AB_ROUTINE=parse, the parse routine
# with parse_toml()'s defaults, with AB_ROUTINE=emit, the emit routine, or
# with AB_ROUTINE=tokens, the token listing) of two builds of korvel in one R
# process.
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
# Defaults: mixed, 20 MB, 21 rounds. The emit routine writes the value that
# build A's parse routine makes of the document, with format_toml()'s
# layout options.

bench_dir <- if (file.exists("bench/generate.R")) "bench" else "."
source(file.path(bench_dir, "generate.R"))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2) stop("usage: Rscript bench/ab.R LIB_A LIB_B [shape] [size_mb] [rounds]")
shape <- if (length(args) > 2) args[3] else "mixed"
size_mb <- if (length(args) > 3) as.numeric(args[4]) else 20
rounds <- if (length(args) > 4) as.integer(args[5]) else 21L

path <- bench_document(shape, size_mb)
bytes <- readBin(path, "raw", file.size(path))

routine <- Sys.getenv("AB_ROUTINE", "check")
if (!routine %in% c("check", "parse", "emit", "tokens"))
  stop("AB_ROUTINE must be check, parse, emit or tokens")

# Each copy keeps the library's name, in a folder of its own, so that R
# runs its initialisation (which registers classes of vectors it makes).
load_build <- function(lib) {
  dir <- tempfile()
  dir.create(dir)
  copy <- file.path(dir, paste0("korvel", .Platform$dynlib.ext))
  file.copy(file.path(lib, "korvel", "libs", paste0("korvel", .Platform$dynlib.ext)), copy)
  dyn.load(copy, local = TRUE)
}
dlls <- list(A = load_build(args[1]), B = load_build(args[2]))
if (routine == "emit") {
  parse <- getNativeSymbolInfo("korvel_parse", dlls$A)$address
  value <- .Call(parse, bytes, 11L, NULL, 1023, NULL, NULL, TRUE, 0L, 0L, 0L, FALSE, NULL)$value
}
routine_of <- function(dll) {
  address <- getNativeSymbolInfo(paste0("korvel_", routine), dll)$address
  if (routine == "check") function() .Call(address, bytes, 11L, NULL, NULL, NULL, NULL)
  else if (routine == "tokens") function() .Call(address, bytes, 11L, NULL, NULL)
  else if (routine == "parse") {
    # parse_toml()'s defaults: simplified, local date-times marked. A build
    # from before the read routine has the positional marked parse instead.
    read <- tryCatch(getNativeSymbolInfo("korvel_read", dll)$address, error = function(e) NULL)
    if (!is.null(read)) return(function() .Call(read, bytes, NULL))
    marked <- getNativeSymbolInfo("korvel_parse_marked", dll)$address
    function() .Call(marked, bytes, 11L, NULL, 1023, NULL, NULL, TRUE, 0L, 0L, 0L, FALSE, NULL, 2L)
  }
  else function() .Call(address, value, 2L, 3L, 80L, FALSE, FALSE, 1023L)
}
builds <- lapply(dlls, routine_of)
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
cat(sprintf("%s %s-%g: A %.1f ms, B %.1f ms; B/A %.3f (median of pairwise ratios)\n",
            routine, shape, size_mb, 1000 * med[["A"]], 1000 * med[["B"]],
            median(times[, "B"] / times[, "A"])))
