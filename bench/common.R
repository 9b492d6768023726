# Helpers shared by the benchmark runners (run.R, write.R): each part of a
# run happens in a fresh R process of its own, figures print as Markdown
# tables, and peak memory is that of a fresh process as GNU time sees it.

fmt_time <- function(s) {
  ifelse(s >= 1, sprintf("%.2f s", s), sprintf("%.1f ms", s * 1e3))
}

fmt_mem <- function(b) {
  ifelse(b >= 1e9, sprintf("%.2f GB", b / 1e9),
         ifelse(b >= 1e6, sprintf("%.1f MB", b / 1e6), sprintf("%.1f kB", b / 1e3)))
}

print_md <- function(df) {
  cat("| ", paste(names(df), collapse = " | "), " |\n", sep = "")
  cat("|", paste(rep("---", ncol(df)), collapse = "|"), "|\n", sep = "")
  for (i in seq_len(nrow(df))) {
    cat("| ", paste(vapply(df[i, ], as.character, ""), collapse = " | "), " |\n", sep = "")
  }
}

# Runs `script` again in a fresh R process for one part of a shape and
# returns the rows that the child saved to the file named by BENCH_OUT.
run_child_of <- function(script, size_mb) {
  function(part, shape) {
    out <- tempfile(fileext = ".rds")
    on.exit(unlink(out))
    status <- system2(file.path(R.home("bin"), "Rscript"),
                      c(file.path(bench_dir, script), size_mb, shape),
                      env = c(paste0("BENCH_OUT=", out), paste0("BENCH_PART=", part)))
    if (status != 0 || !file.exists(out)) stop(sprintf("the %s run of %s failed", part, shape))
    readRDS(out)
  }
}

# Peak resident size, in MB, of a fresh R process that runs `code`: GNU
# time's %M, the most the process held at once (R's heap, the C library's
# blocks and the packages' code), which is what a user sees and R's memory
# profiler does not.
peak_rss <- function(code) {
  if (!file.exists("/usr/bin/time")) stop("peak memory needs GNU time: apt-get install time")
  out <- tempfile()
  on.exit(unlink(out))
  status <- system2("/usr/bin/time", c("-f", "%M", "-o", out, file.path(R.home("bin"), "Rscript"),
                                       "-e", shQuote(code)), stdout = FALSE)
  if (status != 0) stop(sprintf("the process for peak memory failed: %s", code))
  as.numeric(utils::tail(readLines(out), 1)) / 1024
}
