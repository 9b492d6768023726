# Times korvel against RcppTOML and against R's own floor on the generated
# documents, each part of the run in a fresh R process of its own.
#
# For each shape, bench::mark runs these readers on the same bytes:
#   check  korvel's check routine (parse into the node table, build nothing);
#   parse  korvel's parse with default options (parse_toml once the package
#          exports it, else the parse routine with the same defaults);
#   tokens korvel's token listing (the korvel_tokens routine behind
#          toml_tokens()): every token with its decoded value as text;
#   peer   RcppTOML::parseTOML on the same content as one string;
#   floor  unserialize() of korvel's parse result: what R alone needs to make
#          that value, a bound on any reader's time and R memory for it;
#   tfloor the same for the token listing's result.
# On records, two more: frames, parse_toml(frames = TRUE), and frame_floor,
# unserialize() of the data frame it returns.
# Every reader runs twice untimed, then in rounds (BENCH_ROUNDS, default 5)
# that take turns between the readers, each round running a reader, after a
# collection, for at least 0.4 s and once at least; a figure is the median
# over all rounds,
# garbage collections included (the readers allocate R objects, so
# collections are part of their cost). Memory is what R allocated in the
# first round, as bench::mark reports it (R's profiler logs every large
# vector, but small ones only when a new page is needed, so readers that
# allocate many small R objects show less than they use).
# A second run times parse and floor again at four times the size, the peer
# left out.
# Peak memory is the peak resident size (GNU time's %M) of a fresh R process
# that reads mixed with parse_toml(), or with the peer, or that only makes
# the value with unserialize() from a file written beforehand, at the main
# size and at four times it; each first loads the same packages and reads
# the document's bytes.
# A last run times check, parse and tokens at half, full and double the
# size, in rounds that take turns between the sizes: time linear in size
# means a ratio near 2 for each doubling.
#
# Targets: parse at most 1.2 times the floor on every shape, at both sizes;
# on floats, parse at most 1.5 times the check; korvel's peak memory at most
# the peer's and at most 1.3 times unserialize() alone; check 40 times the
# peer on mixed and 20 times on the others; the token listing at most 1.5
# times the parse; records as data frames 3 times the list read and 30 times
# the peer; at most 2.2 times the time per doubling of size.
#
# Use: Rscript bench/run.R [size_mb] [shape ...]   (default 20, all shapes)
# Set BENCH_PEER_SCALING=1 to time the peer at every size as well,
# BENCH_SCALING=0 to skip the half and double sizes, BENCH_BIG=0 to skip the
# four-times size (its timings and its peak memory), or BENCH_PEER=0 to leave
# the peer out (and RcppTOML uninstalled): korvel's readers alone, with the
# targets that do not need the peer.

bench_dir <- if (file.exists("bench/generate.R")) "bench" else "."
source(file.path(bench_dir, "generate.R"))
source(file.path(bench_dir, "common.R"))

with_peer <- !identical(Sys.getenv("BENCH_PEER"), "0")
suppressPackageStartupMessages({
  library(bench)
  library(korvel)
  if (with_peer) library(RcppTOML)
})

args <- commandArgs(trailingOnly = TRUE)
size_mb <- if (length(args) && !is.na(suppressWarnings(as.numeric(args[1])))) as.numeric(args[1]) else 20
shapes <- intersect(args, bench_shapes)
if (!length(shapes)) shapes <- bench_shapes
peer_scaling <- with_peer && identical(Sys.getenv("BENCH_PEER_SCALING"), "1")
scaling <- !identical(Sys.getenv("BENCH_SCALING"), "0")
big_mb <- if (!identical(Sys.getenv("BENCH_BIG"), "0")) size_mb * 4

has_parse_toml <- "parse_toml" %in% getNamespaceExports("korvel")

korvel_check_bytes <- function(bytes) {
  .Call(korvel:::korvel_check, bytes, 11L, NULL, NULL, NULL, NULL)
}

korvel_parse_bytes <- if (has_parse_toml) {
  function(bytes) korvel::parse_toml(bytes)
} else {
  function(bytes) {
    .Call(korvel:::korvel_parse, bytes, 11L, NULL, 1023, NULL, NULL, TRUE,
          0L, 0L, 0L, FALSE, NULL)
  }
}

korvel_tokens_bytes <- function(bytes) {
  .Call(korvel:::korvel_tokens, bytes, 11L, NULL, NULL)
}

peer_parse_text <- function(text) RcppTOML::parseTOML(text, fromFile = FALSE)

read_doc <- function(shape, size) {
  path <- bench_document(shape, size)
  bytes <- readBin(path, "raw", file.size(path))
  fault <- korvel_check_bytes(bytes)
  if (!is.null(fault)) {
    stop(sprintf("korvel rejects %s: %s", path, paste(format(fault), collapse = " ")))
  }
  list(path = path, bytes = bytes, text = rawToChar(bytes), mb = length(bytes) / 1e6)
}

# Times the readers on each document. On a shared virtual machine the speed
# drifts, by up to a factor of two for seconds at a time, so the timings are
# taken in rounds: each round runs every reader on every document in turn,
# and a figure is the median of all of that reader's timings on that
# document over all rounds, which exposes every reader and size to the same
# drift. Memory is what bench::mark reports in the first round.
# Returns one row per document and reader; medians in seconds, memory in
# bytes.
bench_rounds <- max(1L, as.integer(Sys.getenv("BENCH_ROUNDS", "5")))

time_docs <- function(docs, readers, rounds = bench_rounds) {
  setups <- lapply(docs, function(doc) {
    env <- new.env()
    env$bytes <- doc$bytes
    env$text <- doc$text
    # floor: R rebuilding korvel's parse result from its serialized bytes,
    # the least time and R memory in which any reader can hand back that
    # value.
    if ("floor" %in% readers) env$value_bytes <- serialize(korvel_parse_bytes(doc$bytes), NULL)
    if ("tfloor" %in% readers) env$tokens_bytes <- serialize(korvel_tokens_bytes(doc$bytes), NULL)
    if ("frame_floor" %in% readers) {
      env$frame_bytes <- serialize(korvel::parse_toml(doc$bytes, frames = TRUE), NULL)
    }
    env
  })
  exprs <- list(
    check = quote(korvel_check_bytes(bytes)),
    parse = quote(korvel_parse_bytes(bytes)),
    tokens = quote(korvel_tokens_bytes(bytes)),
    peer = quote(peer_parse_text(text)),
    floor = quote(unserialize(value_bytes)),
    tfloor = quote(unserialize(tokens_bytes)),
    frames = quote(korvel::parse_toml(bytes, frames = TRUE)),
    frame_floor = quote(unserialize(frame_bytes))
  )[readers]
  # Two untimed runs first: the C library's allocator settles its thresholds
  # for large blocks on the first frees, so the first runs of a size are
  # slower than every later one.
  for (env in setups) for (e in exprs) for (k in 1:2) eval(e, env)
  invisible(gc())
  times <- lapply(docs, function(d) setNames(vector("list", length(readers)), readers))
  mem <- lapply(docs, function(d) numeric(length(readers)))
  # Each reader starts from a collected heap, so that none pays for
  # collecting the values the reader before it left behind.
  for (r in seq_len(rounds)) {
    for (d in seq_along(docs)) {
      for (k in seq_along(readers)) {
        invisible(gc())
        res <- bench::mark(exprs = exprs[k], env = setups[[d]], min_time = 0.4,
                           min_iterations = 1, max_iterations = 20,
                           check = FALSE, filter_gc = FALSE, memory = r == 1)
        times[[d]][[k]] <- c(times[[d]][[k]], as.numeric(res$time[[1]]))
        if (r == 1) mem[[d]][k] <- as.numeric(res$mem_alloc)
      }
    }
  }
  do.call(rbind, lapply(seq_along(docs), function(d) {
    data.frame(doc = d, reader = readers,
               median = vapply(times[[d]], stats::median, 0),
               mem = mem[[d]], n = lengths(times[[d]]))
  }))
}




# One part of the run, in a fresh R process of its own: a shape's main
# timings, its parse and floor at four times the size, or its growth with
# size. Each part starts from a fresh process, as
# a user's session would, rather than from the heap the shapes before it
# left behind (which slowed later shapes by up to a factor of five, the peer
# included). The child writes its rows to the file named by BENCH_OUT.
run_part <- function(part, shape) {
  if (part == "main") {
    doc <- read_doc(shape, size_mb)
    frames <- if (shape == "records") c("frames", "frame_floor")
    t <- time_docs(list(doc), c("check", "parse", frames, "tokens", if (with_peer) "peer",
                                "floor", "tfloor"))
    t$mb <- doc$mb
    t$size <- size_mb
  } else if (part == "big") {
    doc <- read_doc(shape, big_mb)
    t <- time_docs(list(doc), c("parse", "floor"))
    t$mb <- doc$mb
    t$size <- big_mb
  } else {
    sizes <- c(size_mb / 2, size_mb, size_mb * 2)
    docs <- lapply(sizes, function(s) read_doc(shape, s))
    t <- time_docs(docs, c("check", "parse", "tokens", if (peer_scaling) "peer"))
    t$mb <- vapply(docs, `[[`, 0, "mb")[t$doc]
    t$size <- sizes[t$doc]
  }
  t$shape <- shape
  t
}

child_out <- Sys.getenv("BENCH_OUT")
if (nzchar(child_out)) {
  saveRDS(run_part(Sys.getenv("BENCH_PART"), shapes[1]), child_out)
  quit(save = "no")
}

run_child <- run_child_of("run.R", size_mb)

cat(sprintf("korvel %s (%s), RcppTOML %s, bench %s, %s\n",
            packageVersion("korvel"),
            if (has_parse_toml) "parse_toml" else "korvel_parse routine",
            if (with_peer) format(packageVersion("RcppTOML")) else "not run",
            packageVersion("bench"), R.version.string))
cat(sprintf("%s; %d cores; %.0f GiB memory\n\n", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
            parallel::detectCores(),
            as.numeric(sub(".*:\\s*(\\d+).*", "\\1",
                           grep("^MemTotal", readLines("/proc/meminfo"), value = TRUE))) / 2^20))

# What first-touch memory costs here: korvel's node table is written into
# fresh blocks, so on machines (virtual ones especially) where a page fault
# is dear, this figure bounds its speed more than the parsing does.
fresh_ms_per_mb <- local({
  t <- vapply(1:3, function(i) {
    invisible(gc())
    system.time(x <- raw(256e6))[["elapsed"]]
  }, 0)
  median(t) * 1e3 / 256
})
cat(sprintf("Fresh memory (R's raw(256e6), zero-filled): %.2f ms per MB\n\n", fresh_ms_per_mb))

# Main run: every shape at the full size, every reader.
main <- do.call(rbind, lapply(shapes, function(shape) run_child("main", shape)))

peer_median <- main$median[main$reader == "peer"][match(main$shape, main$shape[main$reader == "peer"])]
peer_mem <- main$mem[main$reader == "peer"][match(main$shape, main$shape[main$reader == "peer"])]
cat(sprintf("Median time, throughput and R memory at %g MB%s\n\n", size_mb,
            if (with_peer) " (ratio: peer time / reader time)" else ""))
table_main <- data.frame(
  shape = main$shape,
  MB = sprintf("%.1f", main$mb),
  reader = main$reader,
  median = fmt_time(main$median),
  `MB/s` = sprintf("%.1f", main$mb / main$median),
  memory = fmt_mem(main$mem),
  `mem / peer` = sprintf("%.2f", main$mem / peer_mem),
  `x peer` = ifelse(main$reader == "peer", "1", sprintf("%.1f", peer_median / main$median)),
  check.names = FALSE)
if (!with_peer) table_main[c("mem / peer", "x peer")] <- NULL
print_md(table_main)
cat("\n(floor, tfloor: unserialize() of korvel's parse result and token listing, R's own fastest way",
    "to make those values)\n")

# Check against the peer. (Parse is held to the floor below: no reader
# that returns the value can be faster than R making it.)
target <- function(shape) if (shape == "mixed") 40 else 20
if (with_peer) cat("\nTargets for check (speed-up over the peer):\n")
for (i in which(with_peer & main$reader == "check")) {
  want <- target(main$shape[i])
  got <- peer_median[i] / main$median[i]
  cat(sprintf("  %-8s %-6s %6.1fx (want %2.0fx)  %s\n", main$shape[i], main$reader[i], got, want,
              if (got >= want) "met" else "MISSED"))
}

# The token listing against parse_toml() on the same document.
cat("\nTarget for the token listing: at most 1.5 times the time of parse:\n")
for (i in which(main$reader == "tokens")) {
  p <- which(main$reader == "parse" & main$shape == main$shape[i])
  f <- which(main$reader == "tfloor" & main$shape == main$shape[i])
  ratio <- main$median[i] / main$median[p]
  cat(sprintf("  %-8s tokens %s, parse %s: %.2f times  %s (R alone makes the listing in %s)\n",
              main$shape[i], fmt_time(main$median[i]), fmt_time(main$median[p]), ratio,
              if (ratio <= 1.5) "met" else "MISSED", fmt_time(main$median[f])))
}

# Records as data frames, against the same document read as lists.
for (i in which(main$reader == "frames")) {
  at <- function(r) main$median[main$reader == r & main$shape == main$shape[i]]
  vs_parse <- at("parse") / main$median[i]
  vs_peer <- peer_median[i] / main$median[i]
  cat(sprintf("  %-8s %-6s %6.1fx parse (want  3x)  %s\n", main$shape[i], "frames", vs_parse,
              if (vs_parse >= 3) "met" else "MISSED"))
  # Without the peer (BENCH_PEER=0) only the ratio to the parse applies.
  if (is.na(vs_peer)) next
  cat(sprintf("  %-8s %-6s %6.1fx peer  (want 30x)  %s\n", "", "frames", vs_peer,
              if (vs_peer >= 30) "met" else "MISSED"))
  cat(sprintf("  %-8s %-6s %6.1fx at most: R itself makes the data frame in %s\n", "", "floor",
              peer_median[i] / at("frame_floor"), fmt_time(at("frame_floor"))))
}

# Parse against the floor, at the main size and at four times it, where
# the collector has the most to trace: R making the same value from its
# serialized bytes, timed in the same process.
big <- if (length(big_mb)) do.call(rbind, lapply(shapes, function(shape) run_child("big", shape)))
pf <- rbind(main, big)
cat(sprintf("\nTarget for parse: at most 1.2 times the floor, at %s MB\n\n",
            paste(c(size_mb, big_mb), collapse = " and ")))
rows <- NULL
for (shape in shapes) for (size in c(size_mb, big_mb)) {
  x <- pf[pf$shape == shape & pf$size == size, ]
  at <- function(r) x$median[x$reader == r]
  ratio <- at("parse") / at("floor")
  rows <- rbind(rows, data.frame(
    shape = shape, size = sprintf("%.1f MB", x$mb[1]), parse = fmt_time(at("parse")),
    floor = fmt_time(at("floor")), `parse / floor` = sprintf("%.2f", ratio),
    target = if (ratio <= 1.2) "met" else "MISSED", check.names = FALSE))
}
print_md(rows)

# On floats the value is a few numeric vectors, so R makes it in almost no
# time and parse is held to the check instead: converting the digits is all
# it adds.
for (i in which(main$reader == "parse" & main$shape == "floats")) {
  check <- main$median[main$reader == "check" & main$shape == "floats"]
  ratio <- main$median[i] / check
  cat(sprintf("\nTarget on floats: parse at most 1.5 times the check: parse %s, check %s: %.2f times  %s\n",
              fmt_time(main$median[i]), fmt_time(check), ratio, if (ratio <= 1.5) "met" else "MISSED"))
}

# Peak memory as a user sees it, on mixed: the peak resident size of a fresh
# R process that reads the document with korvel, with the peer, or that only
# makes the value with unserialize() from a file written beforehand. Every
# process loads the same packages and reads the document's bytes first, so
# that they differ in the reader alone.
peak_code <- function(path, reader, value_path) {
  read <- switch(reader,
    korvel = "x <- korvel::parse_toml(bytes)",
    # The peer takes the content as one string; the bytes go before it reads,
    # so that it holds the document once, as the others do.
    peer = "text <- rawToChar(bytes); rm(bytes); invisible(gc()); x <- RcppTOML::parseTOML(text, fromFile = FALSE)",
    # From a connection, unserialize() reads the file in pieces, so the
    # process holds the value and not its serialized bytes too.
    floor = sprintf("con <- file('%s', 'rb'); x <- unserialize(con); close(con)", value_path))
  sprintf("suppressPackageStartupMessages({library(korvel); %s}); bytes <- readBin('%s', 'raw', %.0f); %s",
          if (with_peer) "library(RcppTOML)" else "", path, file.size(path), read)
}

if ("mixed" %in% shapes) {
  cat("\nTargets for peak memory on mixed (MB, peak resident size of a fresh process):",
      "korvel at most the peer's and at most 1.3 times unserialize() alone\n\n")
  rows <- NULL
  for (size in c(size_mb, big_mb)) {
    path <- bench_document("mixed", size)
    value_path <- tempfile(fileext = ".bin")
    local({
      con <- file(value_path, "wb")
      on.exit(close(con))
      serialize(korvel_parse_bytes(readBin(path, "raw", file.size(path))), con)
    })
    invisible(gc())
    # A process that stops with an error shows as failed, and the run goes
    # on: at 80 MB the peer's stops in some runs and not others (inside its
    # conversion of its tree to R lists, with the state of R's heap).
    rss <- vapply(c("korvel", if (with_peer) "peer", "floor"), function(r) {
      tryCatch(peak_rss(peak_code(path, r, value_path)), error = function(e) NA_real_)
    }, 0)
    unlink(value_path)
    mb <- function(r) if (is.na(rss[r])) "failed" else sprintf("%.0f", rss[r])
    vs <- function(r, most) {
      ratio <- rss[["korvel"]] / rss[r]
      c(if (is.na(ratio)) "" else sprintf("%.2f", ratio),
        if (is.na(ratio)) "n/a" else if (ratio <= most) "met" else "MISSED")
    }
    rows <- rbind(rows, data.frame(
      size = sprintf("%.1f MB", file.size(path) / 1e6), `korvel MB` = mb("korvel"),
      `peer MB` = mb("peer"), `unserialize MB` = mb("floor"),
      `korvel / peer` = vs("peer", 1)[1], `korvel / unserialize` = vs("floor", 1.3)[1],
      `<= peer` = vs("peer", 1)[2], `<= 1.3 unserialize` = vs("floor", 1.3)[2],
      check.names = FALSE))
  }
  if (!with_peer) rows[c("peer MB", "korvel / peer", "<= peer")] <- NULL
  print_md(rows)
}

if (!scaling) quit(save = "no")

# Scaling run: the half, full and double size of each shape, timed in
# the same rounds.
readers <- c("check", "parse", "tokens", if (peer_scaling) "peer")
scale <- do.call(rbind, lapply(shapes, function(shape) run_child("scale", shape)))

cat(sprintf("\nGrowth with size: median at %g, %g and %g MB; time ratio per doubling (linear: 2, target <= 2.2)\n\n",
            size_mb / 2, size_mb, size_mb * 2))
rows <- NULL
for (shape in shapes) for (r in readers) {
  x <- scale[scale$shape == shape & scale$reader == r, ]
  x <- x[order(x$size), ]
  # Documents end at chunk boundaries, so scale each ratio to an exact doubling of bytes.
  g1 <- (x$median[2] / x$median[1]) / (x$mb[2] / x$mb[1]) * 2
  g2 <- (x$median[3] / x$median[2]) / (x$mb[3] / x$mb[2]) * 2
  rows <- rbind(rows, data.frame(
    shape = shape, reader = r,
    half = fmt_time(x$median[1]), full = fmt_time(x$median[2]), double = fmt_time(x$median[3]),
    `half->full` = sprintf("%.2f", g1), `full->double` = sprintf("%.2f", g2),
    target = if (r == "peer") "" else if (max(g1, g2) <= 2.2) "met" else "MISSED",
    check.names = FALSE))
}
print_md(rows)
