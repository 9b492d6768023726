# Hostile shapes: documents of sizes and forms only an attacker would
# write. Each must end in a value or a fault, never a crash, and in time
# proportional to its size.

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
