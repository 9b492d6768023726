# Deterministic benchmark documents.
#
# Each shape is written in chunks of a fixed number of units (a server
# block, a key, an array, ...). Chunk k draws from its own seed, so a
# document is the same on every machine and the document of size s is a
# prefix of the one of size 2s: the half, full and double sizes differ in
# length only, never in content mix. Generation stops at the first chunk
# boundary at or past the requested size. Every document is plain TOML 1.0
# (no 1.1 escapes, no newlines or trailing commas in inline tables), so the
# peer reads the same bytes.
#
# Use: source("bench/generate.R"); bench_document("mixed", 20) gives the path
# of bench/data/mixed-20.toml, writing it first when it is missing.
# From the shell: Rscript bench/generate.R [size_mb] writes all shapes.

bench_shapes <- c("mixed", "wide", "floats", "strings", "nested", "records")

# Shapes that only the editing benchmark asks for, outside the reading runs.
bench_edit_shapes <- "lock"

bench_seed <- 20261215L

# Characters drawn for names and plain string content.
alnum <- c(letters, LETTERS, 0:9)

rand_words <- function(n, len_min, len_max) {
  lens <- sample(len_min:len_max, n, replace = TRUE)
  pool <- sample(alnum, sum(lens), replace = TRUE)
  ends <- cumsum(lens)
  vapply(seq_len(n), function(i) {
    paste(pool[(ends[i] - lens[i] + 1L):ends[i]], collapse = "")
  }, "")
}

fmt_float <- function(x, digits = 17) {
  # %.17g can print integral values without a dot, which would be an
  # integer in TOML; keep those floats by adding ".0".
  s <- sprintf(paste0("%.", digits, "g"), x)
  plain <- !grepl("[.eEn]", s)
  s[plain] <- paste0(s[plain], ".0")
  s
}

fmt_datetime <- function(n) {
  secs <- sample.int(1.5e9, n, replace = TRUE) + 1e8
  t <- as.POSIXct(secs, origin = "1970-01-01", tz = "UTC")
  base <- format(t, "%Y-%m-%dT%H:%M:%S", tz = "UTC")
  frac <- sample(c("", ".5", ".123", ".999999"), n, replace = TRUE)
  zone <- sample(c("Z", "+02:00", "-07:30", ""), n, replace = TRUE)
  paste0(base, frac, zone)
}

# Basic-string content with escapes; valid in TOML 1.0.
escaped_content <- function(n) {
  a <- rand_words(n, 3, 12)
  b <- rand_words(n, 3, 12)
  esc <- sample(c("\\n", "\\t", "\\\"", "\\\\", "\\u00e9", "\\U0001F600",
                  "\\r", "\\b", "\\f"), n, replace = TRUE)
  paste0(a, esc, b, " \u00fcber ", esc)
}

# One chunk of each shape: `first` is the index of its first unit.
chunk_mixed <- function(first, n) {
  id <- first + seq_len(n) - 1L
  name <- rand_words(n, 4, 10)
  host <- sprintf("10.%d.%d.%d", sample(0:255, n, TRUE), sample(0:255, n, TRUE),
                  sample(0:255, n, TRUE))
  block <- paste0(
    "[server.s", id, "]\n",
    "name = \"", name, "\"\n",
    "host = '", host, "'\n",
    "port = ", sample(1024:65535, n, TRUE), "\n",
    "enabled = ", sample(c("true", "false"), n, TRUE), "\n",
    "weight = ", fmt_float(round(runif(n), 4), 6), "\n",
    "big = ", sprintf("%.0f", floor(runif(n) * 9e15)), "\n",
    "created = ", fmt_datetime(n), "\n",
    "day = ", format(as.Date(sample.int(20000, n, TRUE), origin = "1970-01-01")), "\n",
    "note = \"", escaped_content(n), "\"\n",
    "tags = [\"", rand_words(n, 2, 6), "\", \"", rand_words(n, 2, 6), "\", \"",
    rand_words(n, 2, 6), "\"]\n",
    "ratios = [", fmt_float(runif(n), 8), ", ", fmt_float(-runif(n) * 100, 8), "]\n",
    "limits = { cpu = ", fmt_float(round(runif(n) * 8, 1), 3), ", mem = ",
    sample(256:65536, n, TRUE), ", burst = ", sample(c("true", "false"), n, TRUE),
    ", zone = \"", rand_words(n, 2, 8), "\" }\n",
    "\n",
    "[[server.s", id, ".endpoint]]\n",
    "url = \"https://", name, ".example.org/api/v", sample(1:3, n, TRUE), "\"\n",
    "timeout = ", sample(1:120, n, TRUE), "\n",
    "retry = { count = ", sample(0:9, n, TRUE), ", backoff = ",
    fmt_float(round(runif(n) * 10, 2), 4), " }\n",
    "\n",
    "[[server.s", id, ".endpoint]]\n",
    "url = 'file:///var/lib/", name, "/socket'\n",
    "timeout = ", sample(1:120, n, TRUE), "\n",
    "checked = ", sprintf("%02d:%02d:%02d", sample(0:23, n, TRUE),
                          sample(0:59, n, TRUE), sample(0:59, n, TRUE)), "\n",
    "\n")
  block
}

# One table, one key per line, about 40 bytes a line (500 000 keys in 20 MB).
chunk_wide <- function(first, n) {
  id <- first + seq_len(n) - 1L
  kind <- sample.int(4L, n, TRUE)
  val <- character(n)
  k <- kind == 1L; val[k] <- sprintf("%.0f", floor(runif(sum(k)) * 1e15))
  k <- kind == 2L; val[k] <- paste0("\"", rand_words(sum(k), 12, 36), "\"")
  k <- kind == 3L; val[k] <- fmt_float(runif(sum(k)) * 1e4, 15)
  k <- kind == 4L; val[k] <- sample(c("true", "false"), sum(k), TRUE)
  body <- paste0("setting_key_", sprintf("%07d", id), " = ", val, "\n")
  if (first == 1L) body[1] <- paste0("[wide]\n", body[1])
  body
}

# Arrays of 1000 floats with 17 significant digits, 8 to a line.
chunk_floats <- function(first, n) {
  id <- first + seq_len(n) - 1L
  vapply(seq_len(n), function(i) {
    x <- (runif(1000) - 0.5) * 10^sample(-30:30, 1000, TRUE)
    s <- fmt_float(x, 17)
    lines <- vapply(split(s, rep(1:125, each = 8)), paste, "", collapse = ", ")
    paste0("series_", id[i], " = [\n  ", paste(lines, collapse = ",\n  "), ",\n]\n")
  }, "")
}

# Escaped basic strings, literal strings and both multi-line kinds.
chunk_strings <- function(first, n) {
  id <- first + seq_len(n) - 1L
  ml_lines <- function() paste(rand_words(4, 10, 40), collapse = "\n")
  mlb <- vapply(seq_len(n), function(i) ml_lines(), "")
  mll <- vapply(seq_len(n), function(i) ml_lines(), "")
  paste0(
    "[doc", id, "]\n",
    "plain = \"", rand_words(n, 20, 60), "\"\n",
    "escaped = \"", escaped_content(n), escaped_content(n), "\"\n",
    "literal = 'C:\\Users\\", rand_words(n, 5, 15), "\\AppData\\Local'\n",
    "multi = \"\"\"\n", mlb, " \\\n    continued \\t with \\\"escapes\\\" \\u00e9\n\"\"\"\n",
    "raw = '''\n", mll, "\n  kept \\n as is\n'''\n",
    "list = [\"", escaped_content(n), "\", '", rand_words(n, 5, 20), "']\n",
    "\n")
}

# Inline tables nested 50 deep, one per line, a scalar at each level.
chunk_nested <- function(first, n) {
  id <- first + seq_len(n) - 1L
  depth <- 50L
  vapply(seq_len(n), function(i) {
    v <- sample.int(1e6, depth, replace = TRUE)
    open <- paste0("{ v = ", v, ", a = ", collapse = "")
    paste0("nest_", id[i], " = ", open, "{ end = true }", strrep(" }", depth), "\n")
  }, "")
}

# One array of tables, records of eight scalar keys as a lock file or an
# export holds them: strings, integers, floats, booleans and dates, about
# 133 bytes a record (150 000 records in 20 MB).
chunk_records <- function(first, n) {
  id <- first + seq_len(n) - 1L
  paste0(
    "[[record]]\n",
    "id = ", id, "\n",
    "name = \"", rand_words(n, 4, 10), "\"\n",
    "city = '", rand_words(n, 3, 6), "'\n",
    "visits = ", sample.int(9999L, n, TRUE), "\n",
    "score = ", fmt_float(round(runif(n), 4), 4), "\n",
    "amount = ", fmt_float(round((runif(n) - 0.3) * 1e3, 2), 6), "\n",
    "active = ", sample(c("true", "false"), n, TRUE), "\n",
    "joined = ", format(as.Date(sample.int(20000, n, TRUE), origin = "1970-01-01")), "\n",
    "\n")
}

# A lock file as a package manager writes it: a format version, then one
# [[package]] block per package (name, version, source, checksum, and its
# dependencies one to a line), about 250 bytes a block (4000 in 1 MB). The
# versions are what an update bumps.
chunk_lock <- function(first, n) {
  id <- first + seq_len(n) - 1L
  name <- paste0(rand_words(n, 3, 9), "-", id)
  version <- sprintf("%d.%d.%d", sample(0:4, n, TRUE), sample(0:40, n, TRUE),
                     sample(0:30, n, TRUE))
  checksum <- vapply(seq_len(n), function(i) {
    paste(sample(c(0:9, letters[1:6]), 64, TRUE), collapse = "")
  }, "")
  ndeps <- sample(0:4, n, TRUE, prob = c(0.3, 0.25, 0.2, 0.15, 0.1))
  deps <- vapply(ndeps, function(k) {
    if (k == 0L) return("")
    paste0("dependencies = [\n", paste0(" \"", rand_words(k, 3, 12), "\",\n", collapse = ""), "]\n")
  }, "")
  source <- ifelse(runif(n) < 0.9, "source = \"registry+https://github.com/rust-lang/crates.io-index\"\n", "")
  block <- paste0(
    "[[package]]\n",
    "name = \"", name, "\"\n",
    "version = \"", version, "\"\n",
    source,
    ifelse(nzchar(source), paste0("checksum = \"", checksum, "\"\n"), ""),
    deps,
    "\n")
  if (first == 1L) {
    block[1] <- paste0("# This file is generated by the package manager.\n",
                       "# It is not meant to be edited by hand.\n",
                       "version = 3\n\n", block[1])
  }
  block
}

chunk_units <- c(mixed = 200L, wide = 5000L, floats = 5L, strings = 200L, nested = 200L,
                 records = 1000L, lock = 200L)

bench_data_dir <- function() {
  d <- file.path(if (file.exists("bench/generate.R")) "bench" else ".", "data")
  dir.create(d, showWarnings = FALSE, recursive = TRUE)
  d
}

bench_generate <- function(shape, size_mb, path) {
  shape <- match.arg(shape, c(bench_shapes, bench_edit_shapes))
  target <- size_mb * 1e6
  fun <- get(paste0("chunk_", shape))
  n <- chunk_units[[shape]]
  con <- file(path, "wb")
  on.exit(close(con))
  total <- 0
  chunk <- 0L
  while (total < target) {
    set.seed(bench_seed + chunk, kind = "Mersenne-Twister", normal.kind = "Inversion",
             sample.kind = "Rejection")
    text <- enc2utf8(paste(fun(chunk * n + 1L, n), collapse = ""))
    bytes <- charToRaw(text)
    writeBin(bytes, con)
    total <- total + length(bytes)
    chunk <- chunk + 1L
  }
  invisible(path)
}

# Path of the document of this shape and size, generated when missing.
bench_document <- function(shape, size_mb) {
  path <- file.path(bench_data_dir(), sprintf("%s-%g.toml", shape, size_mb))
  if (!file.exists(path)) {
    tmp <- paste0(path, ".part")
    bench_generate(shape, size_mb, tmp)
    file.rename(tmp, path)
  }
  path
}

# A folder of 29 small files as a project holds them (package manifests,
# tool settings, a service's configuration, a lock file), 150 bytes to 4 KB
# each, for the fixed cost of reading a file: written once from templates,
# the same on every machine.
small_templates <- list(
  manifest = function(name) paste0(
    "[package]\nname = \"", name, "\"\nversion = \"", sample(0:3, 1), ".", sample(0:20, 1), ".0\"\n",
    "edition = \"2021\"\nauthors = [\"", rand_words(1, 4, 9), " <", rand_words(1, 4, 9), "@example.org>\"]\n",
    "description = \"", paste(rand_words(6, 3, 9), collapse = " "), "\"\nlicense = \"MIT OR Apache-2.0\"\n\n",
    "[dependencies]\n", paste0(rand_words(8, 3, 10), " = \"", sample(0:2, 8, TRUE), ".", sample(0:30, 8, TRUE),
                               "\"\n", collapse = ""),
    "serde = { version = \"1.0\", features = [\"derive\"] }\n\n[dev-dependencies]\n",
    rand_words(1, 4, 8), " = \"0.", sample(1:9, 1), "\"\n\n[profile.release]\nlto = true\nopt-level = 3\n"),
  project = function(name) paste0(
    "[build-system]\nrequires = [\"setuptools>=61\", \"wheel\"]\nbuild-backend = \"setuptools.build_meta\"\n\n",
    "[project]\nname = \"", name, "\"\nversion = \"1.", sample(0:9, 1), ".", sample(0:9, 1), "\"\n",
    "requires-python = \">=3.9\"\ndependencies = [\n", paste0("  \"", rand_words(6, 3, 10), ">=", sample(1:5, 6, TRUE),
                                                          ".0\",\n", collapse = ""), "]\n\n",
    "[project.optional-dependencies]\ntest = [\"pytest>=7\", \"coverage\"]\n\n",
    "[tool.lint]\nline-length = 100\nselect = [\"E\", \"F\", \"I\"]\nignore = [\"E501\"]\n\n",
    "[tool.tests]\naddopts = \"-q\"\ntestpaths = [\"tests\"]\n"),
  settings = function(name) paste0(
    "# ", name, " settings\nmax_width = ", sample(80:120, 1), "\ntab_spaces = 4\nnewline_style = \"Unix\"\n",
    "reorder_imports = true\n"),
  service = function(name) paste0(
    "title = \"", name, "\"\n\n[server]\nhost = \"0.0.0.0\"\nport = ", sample(8000:9000, 1), "\n",
    "timeout = ", sample(5:60, 1), ".0\nstarted = 2024-0", sample(1:9, 1), "-1", sample(0:9, 1), "T08:30:00Z\n\n",
    "[database]\nurl = 'postgres://db.internal:5432/", name, "'\npool = { min = 2, max = ", sample(5:50, 1), " }\n\n",
    paste0("[[jobs]]\nname = \"", rand_words(3, 4, 10), "\"\ncron = \"", sample(0:59, 3, TRUE), " ",
           sample(0:23, 3, TRUE), " * * *\"\nretries = ", sample(0:5, 3, TRUE), "\n\n", collapse = "")),
  lock = function(name) paste(chunk_lock(1L, sample(6:14, 1)), collapse = ""),
  site = function(name) paste0(
    "baseURL = \"https://", name, ".example.org/\"\nlanguageCode = \"en-us\"\ntitle = \"",
    paste(rand_words(3, 3, 8), collapse = " "), "\"\n\n[params]\ndescription = \"",
    paste(rand_words(10, 2, 9), collapse = " "), "\"\nshow_dates = true\n\n",
    paste0("[[menu.main]]\nname = \"", rand_words(4, 4, 9), "\"\nurl = \"/", rand_words(4, 4, 9),
           "/\"\nweight = ", 1:4, "\n\n", collapse = ""))
)

# The folder's path, written when missing.
bench_small_folder <- function() {
  dir <- file.path(bench_data_dir(), "small-files")
  if (length(list.files(dir, pattern = "[.]toml$")) == 29L) return(dir)
  dir.create(dir, showWarnings = FALSE)
  kinds <- rep_len(names(small_templates), 29L)
  for (i in seq_along(kinds)) {
    set.seed(bench_seed + 1000L + i, kind = "Mersenne-Twister", normal.kind = "Inversion",
             sample.kind = "Rejection")
    name <- paste0(rand_words(1, 4, 10), "-", i)
    text <- enc2utf8(small_templates[[kinds[i]]](name))
    writeBin(charToRaw(text), file.path(dir, sprintf("%02d-%s.toml", i, kinds[i])))
  }
  dir
}

if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  size <- if (length(args)) as.numeric(args[1]) else 20
  for (s in bench_shapes) {
    p <- bench_document(s, size)
    cat(sprintf("%-8s %8.1f MB  %s\n", s, file.size(p) / 1e6, p))
  }
}
