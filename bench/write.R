# Times korvel's writer on the values its reader makes of the generated
# documents, beside two references on the same value, in one R process per
# shape:
#   emit       format_toml(x) with its default options: korvel's emit routine,
#              and the conversion of local date-times to their wall-clock
#              text that comes before it;
#   serialize  serialize(x, NULL): R's own walk over the same objects, the
#              floor for any writer that visits them;
#   toJSON     jsonlite::toJSON(x): the writer R users reach for.
# Rounds take turns between the writers, each running for at least 0.4 s
# after a collection; a figure is the median over all rounds. toJSON takes
# seconds to minutes on these values, so it runs once, in the first round. Memory is
# what bench::mark reports for the first round, and the peak resident size
# of a fresh process (/usr/bin/time -f %M) that reads the document and then
# writes it once, beside one that only reads it.
# A second run times emit at half, full and double the size.
#
#   write      write_toml(x, path): the same document written to a file,
#              with no R string made of it.
# Use: Rscript bench/write.R [size_mb] [shape ...]   (default 20, all shapes)
# BENCH_SCALING=0 skips the growth run; BENCH_ROUNDS sets the rounds (5);
# BENCH_TOJSON=0 leaves toJSON out (minutes a shape).

bench_dir <- if (file.exists("bench/generate.R")) "bench" else "."
source(file.path(bench_dir, "generate.R"))
source(file.path(bench_dir, "common.R"))

suppressPackageStartupMessages({
  library(bench)
  library(korvel)
  library(jsonlite)
})

args <- commandArgs(trailingOnly = TRUE)
size_mb <- if (length(args) && !is.na(suppressWarnings(as.numeric(args[1])))) as.numeric(args[1]) else 20
shapes <- intersect(args, bench_shapes)
if (!length(shapes)) shapes <- bench_shapes
scaling <- !identical(Sys.getenv("BENCH_SCALING"), "0")
rounds <- max(1L, as.integer(Sys.getenv("BENCH_ROUNDS", "5")))

emit <- function(x) korvel::format_toml(x)

value_of <- function(shape, size) {
  path <- bench_document(shape, size)
  korvel::parse_toml(readBin(path, "raw", file.size(path)))
}

out_path <- tempfile(fileext = ".toml")
writers <- list(
  emit = quote(emit(value)),
  write = quote(korvel::write_toml(value, out_path)),
  serialize = quote(serialize(value, NULL)),
  toJSON = quote(jsonlite::toJSON(value, force = TRUE, digits = NA))
)

time_values <- function(values, which) {
  envs <- lapply(values, function(v) { e <- new.env(); e$value <- v; e })
  for (e in envs) for (w in setdiff(which, "toJSON")) for (k in 1:2) eval(writers[[w]], e)
  times <- lapply(values, function(v) setNames(vector("list", length(which)), which))
  mem <- lapply(values, function(v) setNames(numeric(length(which)), which))
  for (r in seq_len(rounds)) {
    for (d in seq_along(envs)) for (w in which) {
      once <- w == "toJSON"
      if (once && r > 1) next
      invisible(gc())
      res <- bench::mark(exprs = writers[w], env = envs[[d]], min_time = if (once) 0 else 0.4,
                         min_iterations = 1, max_iterations = if (once) 1 else 20, check = FALSE,
                         filter_gc = FALSE, memory = r == 1)
      times[[d]][[w]] <- c(times[[d]][[w]], as.numeric(res$time[[1]]))
      if (r == 1) mem[[d]][[w]] <- as.numeric(res$mem_alloc)
    }
  }
  do.call(rbind, lapply(seq_along(values), function(d) {
    data.frame(doc = d, writer = which, median = vapply(times[[d]], stats::median, 0),
               mem = mem[[d]], text_mb = nchar(eval(writers$emit, envs[[d]]), "bytes") / 1e6)
  }))
}

# Peak resident size, in MB, of a fresh R process that reads the document
# and then runs `then` once.
read_write_rss <- function(shape, size, then) {
  peak_rss(sprintf(paste0("source('%s'); library(korvel); p <- bench_document('%s', %g); ",
                          "x <- parse_toml(readBin(p, 'raw', file.size(p))); %s"),
                   file.path(bench_dir, "generate.R"), shape, size, then))
}

child_out <- Sys.getenv("BENCH_OUT")
if (nzchar(child_out)) {
  shape <- shapes[1]
  part <- Sys.getenv("BENCH_PART")
  if (part == "main") {
    which <- names(writers)
    if (identical(Sys.getenv("BENCH_TOJSON"), "0")) which <- setdiff(which, "toJSON")
    t <- time_values(list(value_of(shape, size_mb)), which)
  } else {
    sizes <- c(size_mb / 2, size_mb, size_mb * 2)
    t <- time_values(lapply(sizes, function(s) value_of(shape, s)), "emit")
    t$size <- sizes[t$doc]
  }
  t$shape <- shape
  saveRDS(t, child_out)
  quit(save = "no")
}

run_child <- run_child_of("write.R", size_mb)



cat(sprintf("Writing: korvel %s, jsonlite %s, bench %s, %s\n%s; %d cores\n\n",
            packageVersion("korvel"), packageVersion("jsonlite"), packageVersion("bench"),
            R.version.string, format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
            parallel::detectCores()))

main <- do.call(rbind, lapply(shapes, function(s) run_child("main", s)))
ser <- main$median[main$writer == "serialize"][match(main$shape, main$shape[main$writer == "serialize"])]
cat(sprintf("Median time at %g MB of TOML read (throughput: MB of TOML text written per second)\n\n", size_mb))
print_md(data.frame(
  shape = main$shape, writer = main$writer, median = fmt_time(main$median),
  `text MB/s` = sprintf("%.0f", main$text_mb / main$median),
  `x serialize` = sprintf("%.2f", main$median / ser),
  `R memory` = sprintf("%.1f MB", main$mem / 1e6),
  `memory / text` = ifelse(main$writer %in% c("emit", "write"),
                           sprintf("%.2f", main$mem / 1e6 / main$text_mb), ""),
  check.names = FALSE))

cat("\nTargets:\n")
for (shape in unique(main$shape)) {
  e <- main[main$shape == shape & main$writer == "emit", ]
  w <- main[main$shape == shape & main$writer == "write", ]
  rate <- w$text_mb / w$median
  want <- switch(shape, mixed = 150, strings = 200, floats = 150, nested = , records = 100, NA)
  checks <- c(sprintf("write_toml %.0f MB/s (want >= %s)", rate, want), is.na(want) || rate >= want,
              sprintf("format_toml %.2f x write_toml (want <= 1.3)", e$median / w$median),
              e$median <= 1.3 * w$median,
              sprintf("write_toml memory %.2f x text (want <= 2)", w$mem / 1e6 / w$text_mb),
              w$mem / 1e6 <= 2 * w$text_mb,
              sprintf("format_toml memory %.2f x text (want <= 3)", e$mem / 1e6 / e$text_mb),
              e$mem / 1e6 <= 3 * e$text_mb)
  m <- matrix(checks, 2)
  cat(sprintf("  %-8s %s\n", shape, paste(sprintf("%s %s", m[1, ], ifelse(m[2, ] == "TRUE", "met", "MISSED")),
                                           collapse = "; ")))
}

cat("\nPeak resident size of a fresh process (MB): reading only, then format_toml(), then write_toml()\n\n")
rss <- do.call(rbind, lapply(shapes, function(s) {
  data.frame(shape = s, read = sprintf("%.0f", read_write_rss(s, size_mb, "")),
             `read + format_toml` = sprintf("%.0f", read_write_rss(s, size_mb, "t <- format_toml(x)")),
             `read + write_toml` = sprintf("%.0f", read_write_rss(s, size_mb,
                                                                 "write_toml(x, tempfile())")),
             check.names = FALSE)
}))
print_md(rss)

if (!scaling) quit(save = "no")
scale <- do.call(rbind, lapply(shapes, function(s) run_child("scale", s)))
cat(sprintf("\nGrowth of emit with size: %g, %g and %g MB; ratio per doubling of text (target <= 2.2)\n\n",
            size_mb / 2, size_mb, size_mb * 2))
rows <- NULL
for (shape in shapes) {
  x <- scale[scale$shape == shape, ]
  x <- x[order(x$size), ]
  g1 <- (x$median[2] / x$median[1]) / (x$text_mb[2] / x$text_mb[1]) * 2
  g2 <- (x$median[3] / x$median[2]) / (x$text_mb[3] / x$text_mb[2]) * 2
  rows <- rbind(rows, data.frame(shape = shape, half = fmt_time(x$median[1]),
                                 full = fmt_time(x$median[2]), double = fmt_time(x$median[3]),
                                 `half->full` = sprintf("%.2f", g1), `full->double` = sprintf("%.2f", g2),
                                 target = if (max(g1, g2) <= 2.2) "met" else "MISSED", check.names = FALSE))
}
print_md(rows)
