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

# The configs of the editing measures (edit.R, ab-edit.R, limits.R): a
# service's, about 600 bytes, and what it grows to, about 1 KB.
bench_config <- function() charToRaw(paste0(c(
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

bench_config_kb <- function() {
  text <- paste0(rawToChar(bench_config()), paste0(c(
    "",
    "[cache]",
    "backend = \"redis\"",
    "url = \"redis://cache.internal:6379/2\"",
    "ttl = 600          # seconds",
    "max_entries = 100_000",
    "",
    "[features]",
    "new_checkout = true",
    "beta_search = false",
    "regions = [\"eu-west\", \"us-east\", \"ap-south\"]",
    "",
    "[metrics]",
    "enabled = true",
    "endpoint = \"http://metrics.internal:9090/push\"",
    "interval = 15.0",
    "labels = { team = \"payments\", tier = \"gold\" }",
    "",
    "[[jobs]]",
    "name = \"reindex\"",
    "cron = \"30 2 * * 0\"",
    "timeout = 3600",
    ""), collapse = "\n"))
  Encoding(text) <- "UTF-8"
  text
}

# The lock file's edits of the scripts: a patch release of the middle
# package; for the patch, of 100 packages spread over the file (`parse`,
# the reader of the build at hand).
lock_bumps <- function(lock_text, parse = parse_toml) {
  bump <- function(version) {
    parts <- strsplit(version, ".", fixed = TRUE)[[1]]
    paste(c(parts[1:2], as.integer(parts[3]) + 1L), collapse = ".")
  }
  versions <- vapply(parse(lock_text)$package, `[[`, "", "version")
  mid <- length(versions) %/% 2L
  bumped <- unique(round(seq(1, length(versions), length.out = 100)))
  list(mid = mid, path = sprintf("package[%d].version", mid), version = bump(versions[mid]),
       bumped = bumped, versions = vapply(versions[bumped], bump, "", USE.NAMES = FALSE))
}
