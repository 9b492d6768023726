# Growth with size of the writer and the token listing: write_toml() to a
# file, format_toml(), toml_tokens() and, for reference, parse_toml(), on
# each shape at 10, 20, 40 and 80 MB, in a fresh R process per shape. A
# figure is the median of the rounds (each after a collection), given as
# nanoseconds per byte of TOML text, elapsed and in CPU time (which a shared
# machine disturbs less, and which leaves out waiting for the disk); the
# growth is the time per byte at the largest size over that at the
# smallest, 1.00 for linear time. The readers run before the value is made:
# holding it would slow their collections.
#
# Use: Rscript bench/growth.R [shape ...]   (default all shapes)
# BENCH_SIZES sets the sizes in MB ("10 20 40 80"), BENCH_ROUNDS the rounds (3).

bench_dir <- if (file.exists("bench/generate.R")) "bench" else "."
source(file.path(bench_dir, "generate.R"))
source(file.path(bench_dir, "common.R"))

sizes <- as.numeric(strsplit(Sys.getenv("BENCH_SIZES", "10 20 40 80"), " +")[[1]])
rounds <- max(1L, as.integer(Sys.getenv("BENCH_ROUNDS", "3")))
part <- Sys.getenv("BENCH_PART")

time_shape <- function(shape) {
  suppressPackageStartupMessages(library(korvel))
  out <- tempfile(fileext = ".toml")
  on.exit(unlink(out))
  rows <- NULL
  time_it <- function(what, f, bytes) {
    t <- vapply(seq_len(rounds), function(r) {
      gc()
      s <- system.time(f())
      c(s[["elapsed"]], s[["user.self"]] + s[["sys.self"]])
    }, c(0, 0))
    data.frame(shape = shape, size = size, bytes = length(bytes), routine = what,
               median = median(t[1, ]), cpu = median(t[2, ]))
  }
  for (size in sizes) {
    path <- bench_document(shape, size)
    bytes <- readBin(path, "raw", file.size(path))
    # The readers first, with no value held: a value of many R objects held
    # alive would make each of their collections slower, the more so the
    # larger the document.
    rows <- rbind(rows,
                  time_it("toml_tokens", function() toml_tokens(bytes), bytes),
                  time_it("parse_toml", function() parse_toml(bytes), bytes))
    value <- parse_toml(bytes)
    rows <- rbind(rows,
                  time_it("write_toml", function() write_toml(value, out), bytes),
                  time_it("format_toml", function() format_toml(value), bytes))
    rm(value, bytes)
    gc()
  }
  rows
}

if (nzchar(part)) {
  saveRDS(time_shape(part), Sys.getenv("BENCH_OUT"))
  quit(save = "no")
}

args <- commandArgs(trailingOnly = TRUE)
shapes <- intersect(args, bench_shapes)
if (!length(shapes)) shapes <- bench_shapes
cat(sprintf("Growth: korvel %s, %s, %s; %d cores\n\n",
            packageVersion("korvel"), R.version.string,
            format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), parallel::detectCores()))
run_child <- function(shape) {
  out <- tempfile(fileext = ".rds")
  on.exit(unlink(out))
  status <- system2(file.path(R.home("bin"), "Rscript"), file.path(bench_dir, "growth.R"),
                    env = c(paste0("BENCH_OUT=", out), paste0("BENCH_PART=", shape)))
  if (status != 0 || !file.exists(out)) stop(sprintf("the run of %s failed", shape))
  readRDS(out)
}
all <- do.call(rbind, lapply(shapes, run_child))
all$ns <- all$median / all$bytes * 1e9
all$cpu_ns <- all$cpu / all$bytes * 1e9
rows <- NULL
for (shape in shapes) for (what in unique(all$routine)) {
  x <- all[all$shape == shape & all$routine == what, ]
  x <- x[order(x$size), ]
  row <- data.frame(shape = shape, routine = what)
  for (i in seq_len(nrow(x))) {
    row[[sprintf("%g MB", x$size[i])]] <- sprintf("%.1f (%.1f)", x$ns[i], x$cpu_ns[i])
  }
  row$growth <- sprintf("%.2f (%.2f)", x$ns[nrow(x)] / x$ns[1], x$cpu_ns[nrow(x)] / x$cpu_ns[1])
  rows <- rbind(rows, row)
}
cat("Nanoseconds per byte of TOML text, elapsed (CPU time in brackets), and growth",
    "(time per byte at the largest size over the smallest; 1.00 is linear)\n\n")
print_md(rows)
