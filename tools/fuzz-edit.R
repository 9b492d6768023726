# Random edits of random documents: the fuzz driver of the editing layer,
# which is R code that a libFuzzer binary cannot host. `make fuzz` runs it
# for FUZZ_SECONDS beside the native targets:
#
#   Rscript tools/fuzz-edit.R SECONDS [SEED]
#
# Documents are the valid documents of the conformance suite
# ($KORVEL_TOML_TEST) that korvel reads, and small documents of its own.
# Each edit is one of toml_set() on a value that is there or on a new key,
# toml_remove(), toml_append() to an array, toml_patch() of the value with
# one change, or an edit that changes nothing; its value is a random
# scalar, vector or table. Properties:
#   - an edit that changes nothing leaves the text as it was;
#   - the edited text reads as the edited value (as TOML sees values);
#   - both TOML versions accept the text where they accepted the original;
#   - setting a single value on a line of its own changes its own lines
#     alone;
#   - a refusal is a korvel_error and leaves the document as it was;
#   - no other error and no warning.
# A finding prints the document, the edit and the property, saves them to
# .fuzz/crashes/edit-<time>.rds (readRDS() gives list(text, edit)), and
# the script exits with status 1.

args <- commandArgs(trailingOnly = TRUE)
seconds <- if (length(args) >= 1) as.numeric(args[[1]]) else 60
seed <- if (length(args) >= 2) as.integer(args[[2]]) else as.integer(Sys.time()) %% 100000L
set.seed(seed)
suppressPackageStartupMessages(library(korvel))

text_of <- function(d) rawToChar(.subset2(d, "bytes"))
same <- function(a, b) korvel:::same_value(a, b)

own_documents <- c(
  "a = 1\nb = 'x'\n\n[t]\nc = [1, 2, 3]\nd = { e = true }\n",
  "# lead\n[[rows]]\nname = \"a\" # one\n[[rows]]\nname = \"b\"\n\n[x.y]\nz = 1979-05-27T07:32:00Z\n",
  "list = [\n  1, # one\n  2,\n  3, # three\n]\nf = 2.5e3\nh = 0xff\n",
  "t = {a = 1, b = {c = 'd'}}\nu.v.w = \"dotted\"\nwhen = 07:30:00\nday = 2024-01-01\n")

suite_documents <- function() {
  dir <- Sys.getenv("KORVEL_TOML_TEST")
  if (!nzchar(dir) || !dir.exists(file.path(dir, "valid"))) return(character())
  files <- list.files(file.path(dir, "valid"), pattern = "\\.toml$", recursive = TRUE,
                      full.names = TRUE)
  texts <- vapply(files, function(f) {
    b <- readBin(f, "raw", file.size(f))
    if (any(b == as.raw(0))) NA_character_ else rawToChar(b)
  }, "")
  texts[!is.na(texts)]
}

documents <- c(own_documents, suite_documents())
documents <- documents[vapply(documents, function(t) {
  isTRUE(validate_toml(t)) && !inherits(tryCatch(toml_document(t), error = identity), "error")
}, TRUE)]

# ---------------------------------------------------------------------------
# Random values and paths

random_key <- function() {
  sample(c("k", "new", "a b", "\u00fc", "x.y", "1", "-", "q\"", "tab\tkey", "z9"), 1)
}

random_scalar <- function() {
  switch(sample(9, 1),
    sample(c(-3L, 0L, 7L, .Machine$integer.max), 1),
    sample(c(0, -0, 2.5, 1e300, -Inf, NaN, 3), 1),
    sample(c("", "x", "two\nlines", "quote \" and '", "tab\there", "\u00e9t\u00e9", "#"), 1),
    sample(c(TRUE, FALSE), 1),
    as.Date("2024-02-29") + sample(-1000:1000, 1),
    as.POSIXct(1.7e9 + sample(1e6, 1), origin = "1970-01-01", tz = "UTC"),
    toml_local_time(sample(c("07:30:00", "23:59:59.5"), 1)),
    toml_float(sample(c(1, 30), 1)),
    sample(c(5000000000, 9007199254740993), 1))
}

random_value <- function(depth = 0) {
  r <- sample(10, 1)
  if (depth > 2 || r <= 6) return(random_scalar())
  if (r == 7) return(sample(list(1:3, c("a", "b"), c(1.5, 2), I(1L), integer(0)), 1)[[1]])
  if (r == 8) return(setNames(list(random_value(depth + 1), random_value(depth + 1)), c("p", "q")))
  if (r == 9) return(list(random_value(depth + 1), random_value(depth + 1)))
  list(list(n = random_scalar()), list(n = random_scalar()))
}

# Every path of the value, as lists of steps, with what stands there.
value_paths <- function(x, at = list(), out = list()) {
  if (length(at)) out[[length(out) + 1L]] <- list(steps = at, value = x)
  if (is.list(x) && !is.data.frame(x)) {
    keys <- names(x)
    for (i in seq_along(x)) {
      step <- if (is.null(keys)) i else keys[[i]]
      out <- value_paths(x[[i]], c(at, list(step)), out)
    }
  } else if (is.atomic(x) && (length(x) != 1L || inherits(x, "AsIs"))) {
    for (i in seq_along(x)) out[[length(out) + 1L]] <- list(steps = c(at, list(i)), value = x[[i]])
  }
  out
}

set_in <- function(x, steps, value) {
  if (!length(steps)) return(value)
  s <- steps[[1]]
  # An array read as an atomic vector takes the new element as a list.
  if (is.atomic(x) && !is.null(x)) x <- as.list(x)
  # Keys by position: "" and NA are keys too.
  at <- if (is.character(s)) match(s, names(x)) else s
  if (is.na(at)) {
    if (is.null(value)) return(x)
    x <- c(x, setNames(list(set_in(NULL, steps[-1], value)), s))
    return(x)
  }
  if (length(steps) == 1L && is.null(value)) return(x[-at])
  inner <- if (at <= length(x)) x[[at]]
  x[[at]] <- set_in(inner, steps[-1], value)
  x
}

# ---------------------------------------------------------------------------
# One edit: a list(kind, path, value, expect), where expect is the value
# the edited document must read as (NULL: not known beforehand).

random_edit <- function(d, value) {
  paths <- value_paths(value)
  pick <- if (length(paths)) paths[[sample(length(paths), 1)]]
  tables <- Filter(function(p) is.list(p$value) && !is.null(names(p$value)) &&
                     !is.data.frame(p$value), paths)
  arrays <- Filter(function(p) (is.list(p$value) && is.null(names(p$value))) ||
                     (is.atomic(p$value) && (length(p$value) != 1L || inherits(p$value, "AsIs"))),
                   paths)
  kind <- sample(c("same", "set", "set_new", "remove", "append", "patch"), 1)
  if (is.null(pick) && kind %in% c("same", "set", "remove")) kind <- "set_new"
  switch(kind,
    same = list(kind = "same", path = pick$steps, value = pick$value, expect = value),
    set = {
      v <- random_value()
      list(kind = "set", path = pick$steps, value = v, old = pick$value,
           expect = set_in(value, pick$steps, v))
    },
    set_new = {
      base <- if (length(tables) && runif(1) < 0.5) tables[[sample(length(tables), 1)]]$steps else list()
      key <- random_key()
      holder <- if (length(base)) Reduce(function(x, s) x[[s]], base, value) else value
      if (key %in% names(holder)) key <- paste0(key, "_", sample(1e6, 1))
      v <- random_value()
      list(kind = "set", path = c(base, list(key)), value = v, expect = set_in(value, c(base, list(key)), v))
    },
    remove = list(kind = "remove", path = pick$steps, expect = NULL),
    append = {
      if (!length(arrays)) return(random_edit(d, value))
      a <- arrays[[sample(length(arrays), 1)]]
      v <- random_scalar()
      list(kind = "append", path = a$steps, value = v, expect = NULL)
    },
    patch = {
      v <- random_value()
      target <- if (!is.null(pick) && runif(1) < 0.7) pick$steps else list(random_key())
      # (a patch keeps an array where the new value is a vector of one
      # element, as toml_patch() documents)
      list(kind = "patch", path = target, value = v,
           expect = korvel:::keep_arrays(value, set_in(value, target, v)))
    })
}

apply_edit <- function(d, e) {
  switch(e$kind,
    same = toml_set(d, e$path, e$value),
    set = toml_set(d, e$path, e$value),
    remove = toml_remove(d, e$path),
    append = toml_append(d, e$path, e$value),
    patch = toml_patch(d, e$expect))
}

# ---------------------------------------------------------------------------
# Properties

finding <- function(what, text, e, detail = NULL) {
  dir.create(".fuzz/crashes", recursive = TRUE, showWarnings = FALSE)
  file <- file.path(".fuzz/crashes", sprintf("edit-%s.rds", format(Sys.time(), "%Y%m%d%H%M%OS3")))
  saveRDS(list(text = text, edit = e), file)
  cat("\n== korvel edit property violated: ", what, "\n", sep = "")
  if (!is.null(detail)) cat(detail, "\n", sep = "")
  cat("== document:\n", text, "\n== edit: ", sep = "")
  str(e[setdiff(names(e), "expect")])
  cat("== saved to ", file, "\n", sep = "")
  quit(status = 1)
}

# Whether, of the lines before and after an edit of the value that begins
# on line `line`, only that value's own lines changed: those before it are
# the same, and so are those from the line of the next value (`next_line`,
# NA for none) on, which the edit may only have moved.
one_line_changed <- function(before, after, line, next_line) {
  a <- strsplit(before, "\n", fixed = TRUE)[[1]]
  b <- strsplit(after, "\n", fixed = TRUE)[[1]]
  if (!identical(a[seq_len(line - 1)], b[seq_len(line - 1)])) return(FALSE)
  if (is.na(next_line)) return(TRUE)
  shift <- length(b) - length(a)
  identical(a[next_line:length(a)], b[(next_line:length(a)) + shift])
}

single_line_scalar <- function(x) {
  is.atomic(x) && length(x) == 1L && !inherits(x, "AsIs") && is.null(names(x)) &&
    !(is.character(x) && grepl("\n", x, fixed = TRUE))
}

check_edit <- function(text, e) {
  d <- toml_document(text)
  value <- as.list(d)
  if (is.null(e)) e <- random_edit(d, value)
  v10 <- isTRUE(validate_toml(text, version = "1.0"))
  warned <- NULL
  out <- withCallingHandlers(
    tryCatch(apply_edit(d, e), error = identity),
    warning = function(w) {
      warned <<- conditionMessage(w)
      invokeRestart("muffleWarning")
    })
  if (!is.null(warned)) finding("no warning", text, e, warned)
  if (inherits(out, "error")) {
    if (!inherits(out, "korvel_error")) finding("refusals are classed", text, e, conditionMessage(out))
    if (!identical(text_of(d), text) || !same(as.list(d), value)) {
      finding("a refusal leaves the document as it was", text, e)
    }
    return("refused")
  }
  new <- text_of(out)
  if (e$kind == "same" && !identical(new, text)) {
    finding("an edit that changes nothing leaves the text", text, e, new)
  }
  read <- tryCatch(parse_toml(new), error = identity)
  if (inherits(read, "error")) finding("the edited text reads", text, e, paste(new, conditionMessage(read)))
  if (!same(read, as.list(out))) finding("the document's value is what its text reads as", text, e, new)
  if (!is.null(e$expect) && !same(read, e$expect)) {
    finding("the edited text reads as the edited value", text, e, new)
  }
  if (v10 && !isTRUE(validate_toml(new, version = "1.0"))) {
    finding("TOML 1.0 accepts the edited text where it accepted the original", text, e, new)
  }
  if (e$kind == "set" && !is.null(e$old) && single_line_scalar(e$old) && single_line_scalar(e$value) &&
      !grepl("\r", text, fixed = TRUE)) {
    pos <- parse_toml(text, positions = TRUE)
    pos <- attr(pos, "positions")
    line <- pos$line[match(korvel:::format_path(e$path), pos$path)]
    standalone <- !is.na(line) && sum(pos$line == line) == 1L
    later <- pos$line[pos$line > line]
    next_line <- if (length(later)) min(later) else NA
    if (standalone && !one_line_changed(text, new, line, next_line)) {
      finding("setting a single value changes its line alone", text, e, new)
    }
  }
  "edited"
}

# ---------------------------------------------------------------------------

replay <- Sys.getenv("KORVEL_FUZZ_EDIT_REPLAY")
if (nzchar(replay)) {
  case <- readRDS(replay)
  print(check_edit(case$text, case$edit))
  quit(status = 0)
}

start <- proc.time()[["elapsed"]]
counts <- c(edited = 0, refused = 0)
docs_seen <- integer()
while (proc.time()[["elapsed"]] - start < seconds) {
  i <- sample(length(documents), 1)
  docs_seen <- union(docs_seen, i)
  what <- check_edit(documents[[i]], NULL)
  counts[[what]] <- counts[[what]] + 1
}
cat(sprintf("fuzz edit: %d edits (%d refused) of %d documents in %g s (seed %d), no finding\n",
            as.integer(sum(counts)), as.integer(counts[["refused"]]), length(docs_seen),
            seconds, seed))
