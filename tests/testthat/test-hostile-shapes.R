# Hostile shapes: documents and values of sizes only an attacker would
# write, every limit at its smallest, and a call stopped in the middle.
# Each must end in a value, a fault or an R error of R's own, never a
# crash, and leave R as it was. (Nesting a million deep: test-deep-nesting.R.)

test_that("a 100 MB string reads, lists and writes back whole", {
  skip_unless_full()
  skip_under_valgrind()
  n <- 1e8
  forms <- list(
    # escaped, so decoded into a copy; its last character takes two bytes
    basic_string = list(open = 's = "', close = '\\u00e9"\n', len = n + 2, tail = "xx\u00e9"),
    # taken in place
    ml_literal_string = list(open = "s = '''\n", close = "'''\n", len = n, tail = "xx")
  )
  for (kind in names(forms)) {
    form <- forms[[kind]]
    doc <- charToRaw(paste0(form$open, strrep("x", n), form$close))
    expect_null(check_doc(doc), label = kind)
    listed <- tokens_raw(doc)
    expect_identical(listed$type, c("bare_key", "equals", kind, "newline", "eof"), label = kind)
    expect_identical(listed$decoded[3], form$len, label = kind)
    value <- parse_value(doc)
    rm(doc, listed)
    expect_identical(nchar(value$s, "bytes"), as.integer(form$len), label = kind)
    expect_identical(substr(value$s, n - 1, n + 1), form$tail, label = kind)
    expect_identical(parse_value(emit_text(value)), value, label = kind)
    rm(value)
  }
})

test_that("a million keys in one table read, list and write back", {
  skip_unless_full()
  skip_under_valgrind()
  n <- 1e6
  keys <- sprintf("k%d", seq_len(n))
  doc <- charToRaw(paste0(keys, " = ", seq_len(n), "\n", collapse = ""))
  expect_null(check_doc(doc))
  expect_length(tokens_raw(doc)$type, 4 * n + 1)
  value <- parse_value(doc)
  expect_identical(names(value), keys)
  expect_identical(unlist(value, use.names = FALSE), seq_len(n))
  expect_identical(parse_value(emit_text(value)), value)
  # The last key finds the first one again among all the others.
  again <- c(doc, charToRaw("k1 = 0\n"))
  expect_identical(check_doc(again), fault_list("duplicate_key", n + 1, 1, length(doc)))
})

# Twenty pairs of eight-character blocks from tools/colliding-keys.cpp:
# every key made of one block of each pair, in order, had the same slot in
# the parser's key index when that index was hashed by FNV-1a without a key.
# Then each of these 2^20 keys walked all keys before it, and this document
# took a quarter of an hour; the index is now keyed anew in every call.
colliding_blocks <- matrix(c(
  "WiJ3pGmA", "NdvoW9ru", "byBZIRyA", "sMENAvRb", "rt7tjP0N", "3tHDWmU-",
  "sytPqGtB", "zywiunHX", "bTHkAQTA", "goNvpNyU", "AmJQDH8B", "dIa_Bdy_",
  "syA8vdCD", "AEj3XwO9", "MTgu44QE", "3HQF9Ikz", "6i0jAjng", "y3R_5dZ-",
  "FCQcPUeA", "zEWhfZgY", "DfrptxMA", "q_RTcdmJ", "ADneZMud", "fZQFw0T8",
  "9MIJDpIA", "02w-Ysra", "c0f5yGbA", "GwMGCkOH", "07oXEQmA", "k69YVNPK",
  "MOFBrdEA", "ftj_0e6T", "yTfJtsxA", "nPG7fbkx", "HJq6zkXa", "tbWu3PK9",
  "QICxIs2A", "mYthdH3s", "THUlJ62a", "MxYJhDr8"), nrow = 2)

# Lines "<key>=1", one per key, the keys in binary order of their choices;
# built as columns of a byte matrix, since 2^20 strings of 160 characters
# would crowd R's string cache.
colliding_doc <- function(pairs) {
  n <- 2^pairs
  m <- matrix(as.raw(0), 8 * pairs + 3, n)
  choice <- seq_len(n) - 1
  for (j in seq_len(pairs)) {
    second <- choice %/% 2^(pairs - j) %% 2 == 1
    rows <- (j - 1) * 8 + 1:8
    m[rows, !second] <- charToRaw(colliding_blocks[1, j])
    m[rows, second] <- charToRaw(colliding_blocks[2, j])
  }
  m[8 * pairs + 1:3, ] <- charToRaw("=1\n")
  as.vector(m)
}

test_that("a million keys that shared one slot of an unkeyed index read in one pass", {
  skip_unless_full()
  skip_under_valgrind()
  doc <- colliding_doc(20)
  expect_null(check_doc(doc))
  value <- parse_value(doc)
  expect_length(value, 2^20)
  expect_identical(names(value)[c(1, 2^20)],
                   c(paste(colliding_blocks[1, ], collapse = ""),
                     paste(colliding_blocks[2, ], collapse = "")))
  expect_identical(unlist(value, use.names = FALSE), rep(1L, 2^20))
  rm(value)
  again <- c(doc, doc[1:163])
  expect_identical(check_doc(again), fault_list("duplicate_key", 2^20 + 1, 1, length(doc)))
})

test_that("keys that collided without a key read as one data frame in one pass", {
  skip_unless_full()
  skip_under_valgrind()
  # The frame's column lookup hashed keys with the same unkeyed FNV-1a, and
  # these keys all shared its slots too: 2^16 of them took 14 s to read.
  doc <- c(charToRaw("[[r]]\n"), colliding_doc(18))
  v <- parse_toml(doc, frames = TRUE)
  expect_identical(dim(v$r), c(1L, as.integer(2^18)))
  expect_identical(names(v$r)[2^18], paste(colliding_blocks[2, 1:18], collapse = ""))
})

# ---------------------------------------------------------------------------
# Every limit at 0 and at 1

test_that("at 0 and 1 every limit trips alike in check, parse and the listing", {
  skip_under_valgrind()
  docs <- c("", "\n", "a = 1", "\"\" = \"\"", "a = \"b\"", "a = \"bc\"", "ab = 1",
            "a.b = 1", "a = [1]", "a = {}", "a = {b = 1}", "[t]", "[[t]]\nx = 1",
            "a = 1\nb = 2", "a = [[], {}]", "# c")
  for (limit in c("max_size", "max_depth", "max_items", "max_string")) {
    for (at in 0:1) {
      for (doc in docs) {
        args <- list(doc)
        args[[limit]] <- at
        label <- sprintf("%s = %d on '%s'", limit, at, doc)
        checked <- do.call(check_doc, args)
        parsed <- .Call(korvel:::korvel_parse, charToRaw(doc), 11, args$max_size,
                        args$max_depth, args$max_items, args$max_string,
                        TRUE, 0L, 0L, 0L, FALSE, NULL)
        expect_identical(parsed$fault, checked, label = label)
        if (is.null(checked)) {
          expect_identical(parsed$value, parse_value(doc), label = label)
        } else {
          expect_identical(checked[c("limit", "limit_value")],
                           list(limit = limit, limit_value = as.double(at)), label = label)
        }
        if (limit %in% c("max_size", "max_string")) {
          listed <- tokens_raw(doc, max_size = args$max_size, max_string = args$max_string)
          expect_identical(listed$fault, checked, label = label)
        }
      }
    }
  }
  # What each limit lets through at 0 and 1.
  passes <- function(limit, at) {
    docs[vapply(docs, function(d) {
      args <- list(d)
      args[[limit]] <- at
      is.null(do.call(check_doc, args))
    }, NA)]
  }
  expect_identical(passes("max_size", 0), "")
  expect_identical(passes("max_size", 1), c("", "\n"))
  expect_identical(passes("max_depth", 0), c("", "\n", "# c"))
  expect_identical(passes("max_depth", 1), c("", "\n", "a = 1", "\"\" = \"\"", "a = \"b\"",
                                             "a = \"bc\"", "ab = 1", "a = {}", "[t]",
                                             "a = 1\nb = 2", "# c"))
  expect_identical(passes("max_items", 0), c("", "\n", "# c"))
  expect_identical(passes("max_items", 1), c("", "\n", "a = 1", "\"\" = \"\"", "a = \"b\"",
                                             "a = \"bc\"", "ab = 1", "a = {}", "[t]", "# c"))
  expect_identical(passes("max_string", 0), c("", "\n", "\"\" = \"\"", "# c"))
  expect_identical(passes("max_string", 1), c("", "\n", "a = 1", "\"\" = \"\"", "a = \"b\"",
                                              "a.b = 1", "a = [1]", "a = {}", "a = {b = 1}",
                                              "[t]", "[[t]]\nx = 1", "a = 1\nb = 2",
                                              "a = [[], {}]", "# c"))
})

test_that("the writer's depth and layout limits at 0 and 1 write what reads back", {
  value <- list(a = 1L, t = list(b = list(c = "x"), v = list(1L, list(d = 2L))))
  for (max_depth in 0:1) {
    expect_identical(emit_failure(value, max_depth = max_depth)[["status"]], "depth_limit")
  }
  for (indent in 0:1) for (inline_max in 0:1) for (width in 0:1) {
    text <- emit_text(value, indent = indent, inline_max = inline_max, width = width)
    expect_identical(sorted_keys(parse_value(text)), sorted_keys(value),
                     label = paste(indent, inline_max, width))
  }
})

# ---------------------------------------------------------------------------
# A call stopped in the middle
#
# The lexer asks R for interrupts every 65536 tokens and the writer every
# 65536 values; R answers with an interrupt or, as here, with the error of
# an elapsed time limit, which leaves the call the same way (a long jump,
# no return). A SIGINT sent to R before the call is taken by R itself before
# the call begins, so the limit is what reaches the call reliably: set
# 10 ms ahead, it passes during calls that last far longer, and not during
# the few R steps before them. The peak of R's memory shows that the call
# ran and had taken its working memory; after a collection all of it is
# back.

stopped_call <- function(call) {
  gc(reset = TRUE)
  before <- gc()[, 2]
  msg <- tryCatch({
    setTimeLimit(elapsed = 0.01, transient = TRUE)
    call()
    "finished"
  }, error = conditionMessage, finally = setTimeLimit())
  peak <- gc()[, 6]
  after <- gc()[, 2]
  list(msg = msg, took = sum(peak - before), kept = sum(after - before))
}

test_that("a long parse and a long emit stop at a limit and hold no memory", {
  skip_unless_full()
  skip_under_valgrind()
  doc <- charToRaw(paste0("a = [", strrep("1,", 1e7), "1]\nb = 2\n"))
  # The check's quick path reads that in a few milliseconds: it is stopped
  # on ten times as much, and the parser behind it on a document that the
  # quick path leaves to it (a dotted key at its end).
  long <- charToRaw(paste0("a = [", strrep("1,", 1e8), "1]\nb = 2\n"))
  dotted <- c(doc, charToRaw("c.d = 1\n"))
  # Long strings, so that even 65536 of them take megabytes of output.
  value <- list(v = rep(strrep("x", 100), 1e6))
  calls <- list(
    check = function() check_doc(long),
    `check by the parser` = function() check_doc(dotted),
    parse = function() parse_raw(doc),
    tokens = function() tokens_raw(doc),
    emit = function() emit_raw(value)
  )
  for (name in names(calls)) {
    res <- stopped_call(calls[[name]])
    expect_identical(res$msg, "reached elapsed time limit", label = name)
    # The listing counts its tokens before it takes any memory, the quick
    # path takes none for one array; the writer takes its buffer outside
    # R's heap (below).
    if (!name %in% c("check", "tokens", "emit")) expect_gt(res$took, 1)
    expect_lt(res$kept, 1)
  }
  # The writer's buffer, megabytes by the first interrupt check, is released
  # when the call is stopped: stopped five times, the process keeps none.
  if (file.exists("/proc/self/statm")) {
    resident_mb <- function() scan("/proc/self/statm", quiet = TRUE)[2] * 4096 / 2^20
    stopped_call(calls$emit)
    before <- resident_mb()
    for (k in 1:5) expect_identical(stopped_call(calls$emit)$msg, "reached elapsed time limit")
    expect_lt(resident_mb() - before, 16)
  }
  # The next calls work as if nothing had happened.
  expect_identical(parse_value(doc)$b, 2L)
  expect_identical(emit_text(list(v = value$v[1:2])),
                   paste0("v = [\"", value$v[1], "\", \"", value$v[1], "\"]\n"))
  expect_identical(tokens_raw("a = 1")$type, c("bare_key", "equals", "integer", "eof"))
})
