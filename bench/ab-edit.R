# Compares what a script pays for an edit (bench/edit.R's three script
# measures) under two builds of korvel in one R process, as bench/ab.R does
# for the native routines.
#
# Each build is its shared object (a copy, loaded apart) and its R code,
# sourced from the build's source tree into an environment of its own that
# holds the build's registered routines; the scripts run inside that
# environment, so that the document methods they call are the build's.
# Rounds alternate between the builds in shuffled pairs after a collection,
# each timing parse_toml() and the script of its build; the figure to read
# is the median of the rounds' script/parse ratios, and B/A the median of
# the pairwise ratios of the scripts' times.
#
# Use: Rscript bench/ab-edit.R LIB_A SRC_A LIB_B SRC_B [rounds]
# where LIB_x is a library with that build installed and SRC_x its source
# tree (the folder holding R/). Default: 15 rounds.

bench_dir <- if (file.exists("bench/generate.R")) "bench" else "."
source(file.path(bench_dir, "generate.R"))
source(file.path(bench_dir, "common.R"))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 4) stop("usage: Rscript bench/ab-edit.R LIB_A SRC_A LIB_B SRC_B [rounds]")
rounds <- if (length(args) > 4) as.integer(args[5]) else 15L

load_build <- function(lib, src) {
  dir <- tempfile()
  dir.create(dir)
  copy <- file.path(dir, paste0("korvel", .Platform$dynlib.ext))
  file.copy(file.path(lib, "korvel", "libs", paste0("korvel", .Platform$dynlib.ext)), copy)
  dll <- dyn.load(copy, local = TRUE)
  env <- new.env(parent = globalenv())
  routines <- getDLLRegisteredRoutines(dll)$.Call
  for (name in names(routines)) assign(name, routines[[name]], envir = env)
  files <- sort(list.files(file.path(src, "R"), pattern = "[.]R$", full.names = TRUE), method = "radix")
  for (f in files) sys.source(f, envir = env, keep.source = FALSE)
  env
}
builds <- list(A = load_build(args[1], args[2]), B = load_build(args[3], args[4]))

config <- bench_config_kb()
lock <- bench_document("lock", 1)
lock_text <- rawToChar(readBin(lock, "raw", file.size(lock)))
Encoding(lock_text) <- "UTF-8"

# The scripts of bench/edit.R, made in each build's environment.
scripts <- function(env) {
  local(envir = new.env(parent = env), {
    plan <- lock_bumps(lock_text, parse_toml)
    lock_path <- plan$path
    mid_version <- plan$version
    bumped <- plan$bumped
    new_versions <- plan$versions
    list(
      config = list(text = config, work = function()
        as.character(toml_set(toml_document(config), "version", "2.4.2"))),
      lock = list(text = lock_text, work = function()
        as.character(toml_set(toml_document(lock_text), lock_path, mid_version))),
      patch = list(text = lock_text, work = function() {
        doc <- toml_document(lock_text)
        value <- as.list(doc)
        for (k in seq_along(bumped)) value$package[[bumped[k]]]$version <- new_versions[k]
        as.character(toml_patch(doc, value))
      }),
      parse = function(text) parse_toml(text))
  })
}
made <- lapply(builds, scripts)

for (m in c("config", "lock", "patch")) {
  a <- made$A[[m]]
  b <- made$B[[m]]
  if (!identical(a$work(), b$work())) stop("the two builds write different texts: ", m)
  # Repetitions for some 0.1 s of parsing a round.
  t0 <- proc.time()[["elapsed"]]
  n <- 0L
  while (proc.time()[["elapsed"]] - t0 < 0.05) {
    made$A$parse(a$text)
    n <- n + 1L
  }
  reps <- max(1L, as.integer(ceiling(0.1 * n / (proc.time()[["elapsed"]] - t0))))
  ratio <- matrix(NA_real_, rounds, 2, dimnames = list(NULL, c("A", "B")))
  work <- ratio
  for (r in seq_len(rounds)) {
    for (k in sample(2)) {
      build <- made[[k]]
      gc()
      p <- system.time(for (i in seq_len(reps)) build$parse(build[[m]]$text))[["elapsed"]]
      w <- system.time(for (i in seq_len(reps)) build[[m]]$work())[["elapsed"]]
      ratio[r, k] <- w / p
      work[r, k] <- w / reps
    }
  }
  cat(sprintf("%-7s script/parse: A %.2f, B %.2f; script A %s, B %s; B/A %.3f (medians of %d rounds of %d)\n",
              m, median(ratio[, "A"]), median(ratio[, "B"]),
              format(signif(1e3 * median(work[, "A"]), 3)), format(signif(1e3 * median(work[, "B"]), 3)),
              median(work[, "B"] / work[, "A"]), rounds, reps))
}
cat("(script times in ms)\n")
