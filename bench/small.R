# Everyday latency: the reading verbs on small documents, against the peer
# (RcppTOML::parseTOML) and against korvel's own bare native calls, all in
# one process so that the ratios hold on a noisy machine.
#
# Documents: "a = 1", and the bundled inst/examples/config.toml (about 1 KB)
# as text and as a file. Every expression runs in bench::mark (at least
# BENCH_ITER iterations, default 2000, garbage collections included), in
# BENCH_ROUNDS rounds; memory is bench::mark's mem_alloc, what R allocated
# for one call.
#
# Targets: parse_toml("a = 1") no slower than the peer; parse_toml() of the
# config text at most 0.4 times the peer; read_toml() of the config file at
# most 0.5 times the peer's parseTOML(path); validate_toml(), toml_tokens()
# and format_toml() (of list(a = 1L) and of the config's value as
# parse_toml() reads it) at most twice their bare native calls; read_toml() of the file allocating
# at most 10 times its size; the bare parse of "a = 1" allocating a few KB.
#
# Use: Rscript bench/small.R   (or make bench-small)

suppressPackageStartupMessages({
  library(bench)
  library(korvel)
  library(RcppTOML)
})
bench_dir <- if (file.exists("bench/common.R")) "bench" else "."
source(file.path(bench_dir, "common.R"))

iterations <- as.integer(Sys.getenv("BENCH_ITER", "2000"))
path <- system.file("examples", "config.toml", package = "korvel")
text <- readChar(path, file.size(path), useBytes = TRUE)
bytes <- charToRaw(text)
tiny <- charToRaw("a = 1")
check_bare <- function(b) .Call(korvel:::korvel_check, b, 11L, NULL, 1023, NULL, NULL)
tokens_bare <- function(b) .Call(korvel:::korvel_tokens, b, 11L, NULL, NULL)
config <- parse_toml(text)
small <- list(a = 1L)
emit_bare <- function(x) .Call(korvel:::korvel_emit, x, 2L, 0L, 80L, FALSE, FALSE, 1023L)
parse_bare <- function(b) {
  .Call(korvel:::korvel_parse, b, 11L, NULL, 1023, NULL, NULL, TRUE, 0L, 0L, 0L, FALSE, NULL)
}

# Every call runs before timing, so that R has loaded each function from
# the package's lazy-load database and compiled the helpers here, and
# mem_alloc counts the call alone.
for (i in 1:3) {
  parse_bare(tiny); parse_bare(bytes); check_bare(bytes); tokens_bare(bytes)
  parse_toml("a = 1"); parse_toml(text); read_toml(path); validate_toml(text); toml_tokens(text)
  format_toml(small); format_toml(config); emit_bare(small); emit_bare(config)
  parseTOML("a = 1", fromFile = FALSE); parseTOML(text, fromFile = FALSE); parseTOML(path)
}

# The machine may be busy: bench::mark runs one expression after another,
# so a burst of other work lands on whichever runs then. The marks are
# repeated in BENCH_ROUNDS rounds (default 5) and each figure is the median
# of its round medians; memory is from the first round.
rounds <- as.integer(Sys.getenv("BENCH_ROUNDS", "5"))
marks <- lapply(seq_len(rounds), function(r) bench::mark(
  tiny_korvel = parse_toml("a = 1"),
  tiny_peer = parseTOML("a = 1", fromFile = FALSE),
  tiny_bare = parse_bare(tiny),
  text_korvel = parse_toml(text),
  text_peer = parseTOML(text, fromFile = FALSE),
  text_bare = parse_bare(bytes),
  file_korvel = read_toml(path),
  file_peer = parseTOML(path),
  validate = validate_toml(text),
  validate_bare = check_bare(bytes),
  tokens = toml_tokens(text),
  tokens_bare = tokens_bare(bytes),
  format_small = format_toml(small),
  format_small_bare = emit_bare(small),
  format_config = format_toml(config),
  format_config_bare = emit_bare(config),
  check = FALSE, min_iterations = iterations, time_unit = "us"
))
exprs <- as.character(marks[[1]]$expression)
med <- setNames(apply(sapply(marks, function(m) as.numeric(m$median)), 1, median), exprs)
mem <- setNames(as.numeric(marks[[1]]$mem_alloc), exprs)

us <- function(x) sprintf("%.1f us", x)
cat(sprintf("korvel %s, RcppTOML %s; config.toml %d bytes; median of %d rounds, each the median of %d or more runs\n\n",
            packageVersion("korvel"), packageVersion("RcppTOML"), length(bytes), rounds, iterations))
mine <- c("tiny_korvel", "text_korvel", "file_korvel", "validate", "tokens",
          "format_small", "format_config")
theirs <- c("tiny_peer", "text_peer", "file_peer", "validate_bare", "tokens_bare",
            "format_small_bare", "format_config_bare")
rows <- data.frame(
  call = c('`parse_toml("a = 1")`', "`parse_toml(<config text>)`", "`read_toml(<config path>)`",
           "`validate_toml(<config text>)`", "`toml_tokens(<config text>)`",
           "`format_toml(list(a = 1L))`", "`format_toml(<config value>)`"),
  korvel = us(med[mine]),
  against = c("peer", "peer", "peer", "bare `korvel_check`", "bare `korvel_tokens`",
              "bare `korvel_emit`", "bare `korvel_emit`"),
  other = us(med[theirs]),
  ratio = sprintf("%.2f", med[mine] / med[theirs]),
  target = c("<= 1", "<= 0.4", "<= 0.5", "<= 2", "<= 2", "<= 2", "<= 2"),
  allocated = fmt_mem(mem[mine])
)
rows$met <- ifelse(as.numeric(rows$ratio) <= as.numeric(sub("<= ", "", rows$target)), "yes", "NO")
print_md(rows)

file_mem <- mem[["file_korvel"]] / length(bytes)
cat(sprintf("\nread_toml() of the %d-byte file allocates %s, %.1f times its size (target <= 10): %s\n",
            length(bytes), fmt_mem(mem[["file_korvel"]]), file_mem, if (file_mem <= 10) "met" else "NOT met"))
cat(sprintf("the bare parse of \"a = 1\" allocates %s (%s); of the config text %s (%s)\n",
            fmt_mem(mem[["tiny_bare"]]), us(med[["tiny_bare"]]),
            fmt_mem(mem[["text_bare"]]), us(med[["text_bare"]])))
