# The parser: grammar, the rules on defining keys and tables once, version
# differences, and exact fault positions.

# Each case: document, status, line, column, offset.
expect_fault_table <- function(cases, version = 11) {
  for (cs in cases) {
    expect_identical(check_doc(cs[[1]], version = version),
                     fault_list(cs[[2]], cs[[3]], cs[[4]], cs[[5]]),
                     info = paste0("v", version, ": ", encodeString(cs[[1]])))
  }
}

expect_all_valid <- function(docs, version = 11) {
  for (doc in docs) {
    expect_null(check_doc(doc, version = version),
                info = paste0("v", version, ": ", encodeString(doc)))
  }
}

test_that("documents without definitions parse", {
  expect_all_valid(c("", "\n", "# comment\n\n  # another\n", "\r\n",
                     "\xef\xbb\xbf", "\xef\xbb\xbfa = 1"))
})

test_that("tokens the grammar does not allow fail where they stand", {
  expect_fault_table(list(
    list("a = 1 b = 2", "unexpected_token", 1, 7, 6),
    list("[a] x = 1", "unexpected_token", 1, 5, 4),
    list("= 1", "unexpected_token", 1, 1, 0),
    list("{a = 1}", "unexpected_token", 1, 1, 0),
    list("[]", "unexpected_token", 1, 2, 1),
    list("[a]]", "unexpected_token", 1, 3, 2),
    list("[[a]", "unexpected_token", 1, 4, 3),
    list("[a\n]", "unexpected_token", 1, 3, 2),
    list("a.= 1", "unexpected_token", 1, 3, 2),
    list("a b = 1", "unexpected_token", 1, 3, 2),
    list("a\n= 1", "unexpected_token", 1, 2, 1),
    list("a =", "unexpected_token", 1, 4, 3),
    list("a = \n1", "unexpected_token", 1, 5, 4),
    list("a = ]", "unexpected_token", 1, 5, 4),
    list("a = 1 # c\n[t]\nb = 2 c", "unexpected_token", 3, 7, 20),
    list("a = 1\r\nb = 2 c", "unexpected_token", 2, 7, 13),
    list("\"\u00e9\u00e9\" = 1 x", "unexpected_token", 1, 10, 11),
    # arrays
    list("x = [,]", "unexpected_token", 1, 6, 5),
    list("x = [1,,2]", "unexpected_token", 1, 8, 7),
    list("x = [1 2]", "unexpected_token", 1, 8, 7),
    list("x = [1, 2", "unexpected_token", 1, 10, 9),
    list("x = [[1]]]", "unexpected_token", 1, 10, 9),
    list("[ [a] ]", "unexpected_token", 1, 3, 2),
    list("x = [\n1,\n2\n", "unexpected_token", 4, 1, 11),
    # inline tables
    list("x = {a = 1", "unexpected_token", 1, 11, 10),
    list("x = {a = 1 b = 2}", "unexpected_token", 1, 12, 11),
    list("x = {,}", "unexpected_token", 1, 6, 5),
    list("x = {a = 1,,}", "unexpected_token", 1, 12, 11),
    list("x = {a}", "unexpected_token", 1, 7, 6),
    list("x = {a =\n1}", "unexpected_token", 1, 9, 8),
    list("x = {a\n= 1}", "unexpected_token", 1, 7, 6),
    list("x = {a.\nb = 1}", "unexpected_token", 1, 8, 7),
    list("x = {a = [1}", "unexpected_token", 1, 12, 11),
    list("x = [{a = 1]", "unexpected_token", 1, 12, 11)
  ))
})

test_that("a key defined twice is a duplicate, reported at the second", {
  expect_fault_table(list(
    list("a = 1\na = 2", "duplicate_key", 2, 1, 6),
    list("a.b = 1\n[a.b]", "duplicate_key", 2, 4, 11),
    list("a = 1\n[a]", "duplicate_key", 2, 2, 7),
    list("a = 1\na.b = 1", "duplicate_key", 2, 1, 6),
    list("a = 1\n[a.b]", "duplicate_key", 2, 2, 7),
    list("a = 1\n[[a]]", "duplicate_key", 2, 3, 8),
    list("[a]\nb = 1\n[a.b.c]", "duplicate_key", 3, 4, 13),
    list("[t]\nx.y = 1\nx.y = 2", "duplicate_key", 3, 3, 14),
    list("x = {a = 1, a = 2}", "duplicate_key", 1, 13, 12),
    list("\"\" = 1\n'' = 2", "duplicate_key", 2, 1, 7),
    list("\"a\" = 1\na = 2", "duplicate_key", 2, 1, 8),
    list("\"\\u0061\" = 1\n'a' = 2", "duplicate_key", 2, 1, 13),
    list("a = [{b = [{c = 1, c = 2}]}]", "duplicate_key", 1, 20, 19),
    list("a = 1\n\"a\".b = 2", "duplicate_key", 2, 1, 6)
  ))
})

test_that("a table defined twice, or an array extended as a table, is refused", {
  expect_fault_table(list(
    list("[a]\n[a]", "table_redefined", 2, 2, 5),
    list("[a.b]\n[a]\n[a]", "table_redefined", 3, 2, 11),
    list("a.b = 1\n[a]", "table_redefined", 2, 2, 9),
    list("[a]\nb.c = 1\n[a.b]", "table_redefined", 3, 4, 15),
    list("[a.b.c]\n[a]\nb.d = 1\n[a.b]", "table_redefined", 4, 4, 23),
    list("[a]\nb = 1\n[a]\nc = 2", "table_redefined", 3, 2, 11),
    list("[a.b]\nc = 1\n[a]\nb.d = 1", "table_redefined", 4, 1, 16),
    list("a = {}\n[[a]]", "table_redefined", 2, 3, 9),
    list("a = [1]\n[[a]]", "table_redefined", 2, 3, 10),
    list("a = [1]\n[a]", "table_redefined", 2, 2, 9),
    list("a = [1]\n[a.b]", "table_redefined", 2, 2, 9),
    list("a = [1]\na.b = 1", "table_redefined", 2, 1, 8),
    list("[[a]]\n[a]", "table_redefined", 2, 2, 7),
    list("[a]\n[[a]]", "table_redefined", 2, 3, 6),
    list("[[a]]\nb = 1\n[t]\na.c = 1\n[x]\n[t.a]",
         "table_redefined", 6, 4, 31)
  ))
})

test_that("an inline table is closed to every later addition", {
  expect_fault_table(list(
    list("a = {}\n[a]", "inline_table_extended", 2, 2, 8),
    list("a = {}\na.b = 1", "inline_table_extended", 2, 1, 7),
    list("a = {}\n[a.b]", "inline_table_extended", 2, 2, 8),
    list("a = {b = {}}\n[a.b.c]", "inline_table_extended", 2, 2, 14),
    list("x = {a = {b = 1}, a.c = 2}", "inline_table_extended", 1, 19, 18),
    list("[[t]]\na = {}\n[t.a.b]", "inline_table_extended", 3, 4, 16)
  ))
})

test_that("tables may be built up in the orders TOML allows", {
  docs <- c(
    "[a.b]\n[a]",
    "a.b = 1\n[a.c]",
    "[a.b.c]\n[a]\nb.d = 1",
    "[a]\nb.c = 1\nb.d = 2\n[a.b.e]",
    "[[a]]\n[a.b]\n[[a]]\n[a.b]",
    "[[a]]\nb = 1\n[[a]]\nb = 2",
    "[[a.b]]\n[[a.b]]\n[a]\nc = 1",
    "[a]\nx = 1\n[b]\nx = 1",
    "x = {a.b = 1, a.c = 2}",
    "x = {}",
    "x = [1, 2,]",
    "x = [\n  1, # one\n  2, # two\n] # end",
    "x = [[1], [2, [3]], {a = [{}]}]",
    "x = [ ]",
    "x = [[1], [2]]",
    "x = [[[1]]]",
    "x = {a = [[1]]}",
    "a = [[{b = [[]]}]]\n[[c]]",
    "x = [\n  \"\"\"\nmulti\nline\"\"\",\n  '''lit''',\n]",
    "\"\" = 1",
    "a.\"\".b = 1\na.\"\".c = 2",
    "'a b'.\"c.d\" = 1\n[\"a b\".x]\ne = 2",
    "a = 1 # comment",
    "[a] # comment\n[[b]] # comment"
  )
  expect_all_valid(docs, version = 10)
  expect_all_valid(docs, version = 11)
})

test_that("headers that repeat earlier parts land in the right tables", {
  v <- parse_value(paste(
    "[[a]]", "[a.b]", "x = 1", "[[a]]", "[a.b]", "x = 2",
    "[c.d.e]", "y = 1", "[c.d.f]", "y = 2", "[c]", "z = 3", sep = "\n"))
  expect_identical(v$a[[1]]$b$x, 1L)
  expect_identical(v$a[[2]]$b$x, 2L)
  expect_identical(v$c$d$e$y, 1L)
  expect_identical(v$c$d$f$y, 2L)
  expect_identical(v$c$z, 3L)
  expect_identical(check_doc("[a.b]\n[c]\n[a.b]"),
                   fault_list("table_redefined", 3, 4, 13))
})

test_that("inline tables take newlines and a trailing comma only in TOML 1.1", {
  v11_only <- list(
    list("x = {a = 1,}", "unexpected_token", 1, 12, 11),
    list("x = {\na = 1}", "unexpected_token", 1, 6, 5),
    list("x = {a = 1\n}", "unexpected_token", 1, 11, 10),
    list("x = {a = 1,\nb = 2}", "unexpected_token", 1, 12, 11),
    list("x = { # c\n}", "unexpected_token", 1, 10, 9)
  )
  expect_fault_table(v11_only, version = 10)
  expect_all_valid(vapply(v11_only, `[[`, "", 1), version = 11)
  expect_fault_table(list(
    list("x = {a = 1,\n,}", "unexpected_token", 2, 1, 12),
    list("x = {a = 1\n\nb = 2}", "unexpected_token", 3, 1, 12)
  ), version = 11)
})

test_that("a definition deep inside containers is checked like any other", {
  doc <- "a = [{b = [{c = {d = [1, {e = 1, e = 2}]}}]}]"
  expect_identical(check_doc(doc), fault_list("duplicate_key", 1, 34, 33))
})

test_that("the key index keeps finding keys as it grows", {
  keys <- sprintf("k%03d = %d", 1:200, 1:200)
  expect_null(check_doc(paste(keys, collapse = "\n")))
  dup <- paste(c(keys, "k007 = 0"), collapse = "\n")
  expect_identical(check_doc(dup),
                   fault_list("duplicate_key", 201, 1, sum(nchar(keys) + 1)))
  # the same keys under many parents stay apart
  tables <- sprintf("[t%03d]\nk = 1\nj = 2", 1:100)
  expect_null(check_doc(paste(tables, collapse = "\n")))
  dup <- paste(c(tables, "[t050]"), collapse = "\n")
  expect_identical(check_doc(dup), fault_list("table_redefined", 301, 2,
                                                sum(nchar(tables) + 1) + 1))
})

test_that("tables of every size around the index threshold find their keys", {
  skip_under_valgrind()
  # Small tables are searched child by child, larger ones through the
  # index; a duplicate, a dotted key into a child and a header reopening a
  # child must be found on both sides of the switch, in both kinds of table.
  for (n in c(1, 7, 15, 16, 17, 18, 33)) {
    keys <- sprintf("k%02d", seq_len(n))
    kv <- sprintf("%s = %d", keys, seq_len(n))
    for (first in c("[t]", "t = {")) {
      inline <- first != "[t]"
      body <- if (inline) paste0("t = {", paste(kv, collapse = ", "), "}")
              else paste(c("[t]", kv), collapse = "\n")
      v <- parse_value(body)
      expect_identical(names(v$t), keys, info = paste(n, first))
      expect_identical(unname(unlist(v$t)), seq_len(n), info = paste(n, first))
      if (inline) next
      for (k in unique(c(1, n))) {
        dup <- paste0(body, "\n", keys[k], " = 0")
        expect_identical(check_doc(dup)$status, "duplicate_key",
                         info = paste(n, k))
        expect_identical(check_doc(paste0(body, "\n", keys[k], ".x = 0"))$status,
                         "duplicate_key", info = paste(n, k))
        expect_identical(check_doc(paste0(body, "\n[t.", keys[k], "]"))$status,
                         "duplicate_key", info = paste(n, k))
      }
      expect_null(check_doc(paste0(body, "\nnew = 0\n[t.sub]\nx = 1")))
    }
  }
  # The index switch happens under one parent while others stay small.
  doc <- paste0("[a]\n", paste(sprintf("k%d = 1", 1:20), collapse = "\n"),
                "\n[b]\nk1 = 1\n[a.k21]\n[b.k2]\n[a.k21.q]")
  expect_null(check_doc(doc))
  expect_identical(check_doc(paste0(doc, "\n[a.k21]"))$status,
                   "table_redefined")
})

test_that("the node table grows past its reservation", {
  skip_unless_full()
  skip_under_valgrind()
  # Nodes are reserved from a byte count, capped at a few million; a
  # document with more nodes than the cap must still read whole.
  n <- 4500000
  doc <- charToRaw(paste0("a = [", strrep("7,", n), "7]"))
  expect_null(check_doc(doc))
  v <- parse_value(doc)$a
  expect_identical(length(v), as.integer(n + 1))
  expect_true(all(v == 7L))
  # a reservation met exactly: root, a and three elements
  expect_identical(parse_value("a=[1,2,3]")$a, 1:3)
  expect_null(check_doc("a=[1,2,3]", max_items = 4))
  expect_identical(check_doc("a=[1,2,3]", max_items = 3),
                   fault_list("item_limit", 1, 8, 7, "max_items", 3))
})

test_that("limit faults point at the token that asked for the node", {
  cases <- list(
    # header nodes: the closing bracket
    list("[a.b]", list(max_depth = 1), "depth_limit", 1, 5, 4),
    list("[[a]]", list(max_depth = 1), "depth_limit", 1, 4, 3),
    list("[[a]]", list(max_items = 1), "item_limit", 1, 4, 3),
    list("[a]\n[b.c]", list(max_items = 2), "item_limit", 2, 5, 8),
    # key/value nodes: the equals sign
    list("x = {a = 1}", list(max_items = 1), "item_limit", 1, 8, 7),
    list("x = {a.b = 1}", list(max_depth = 2), "depth_limit", 1, 10, 9),
    # array elements: their first token
    list("a = [1, [2]]", list(max_depth = 2), "depth_limit", 1, 10, 9),
    list("a = [1, \"s\"]", list(max_items = 2), "item_limit", 1, 9, 8)
  )
  for (cs in cases) {
    args <- c(list(cs[[1]]), cs[[2]])
    lim <- names(cs[[2]])
    expect_identical(do.call(check_doc, args),
                     fault_list(cs[[3]], cs[[4]], cs[[5]], cs[[6]], lim,
                                cs[[2]][[1]]),
                     info = cs[[1]])
  }
})

test_that("nodes inside closed arrays and inline tables still count toward the item limit", {
  cases <- list(
    list("a = [1, 2]\nb = [3]", 4, 2, 6, 16),
    list("x = {a = 1, b = 2}\ny = 1", 3, 2, 3, 21),
    list("a = [[1], {b = [2]}]\nc = 1", 6, 2, 3, 23)
  )
  for (cs in cases) {
    want <- fault_list("item_limit", cs[[3]], cs[[4]], cs[[5]], "max_items", cs[[2]])
    expect_identical(check_doc(cs[[1]], max_items = cs[[2]]), want, info = cs[[1]])
    parsed <- .Call(korvel:::korvel_parse, charToRaw(cs[[1]]), 11L, NULL, NULL,
                    cs[[2]], NULL, TRUE, 0L, 0L, 0L, FALSE, NULL)
    expect_identical(parsed$fault, want, info = cs[[1]])
    expect_null(check_doc(cs[[1]], max_items = cs[[2]] + 1), info = cs[[1]])
  }
})

test_that("faults of the lexer and decoders pass through unchanged", {
  expect_fault_table(list(
    list("a = 0x", "invalid_integer", 1, 5, 4),
    list("a = 1979-02-30", "invalid_datetime", 1, 5, 4),
    list("a = [1, 01]", "invalid_integer", 1, 9, 8),
    list("x = {a = \"\\q\"}", "bad_escape", 1, 11, 10),
    list("a = tru", "invalid_value", 1, 5, 4),
    list("a = 1\r", "control_character", 1, 6, 5)
  ))
})

test_that("malformed bytes give a fault list and nothing else", {
  cases <- list(
    list(c(charToRaw("a = \""), as.raw(c(0xe2, 0x82))), "invalid_utf8", 1, 6, 5),
    list(c(charToRaw("a = 1"), as.raw(0)), "control_character", 1, 6, 5),
    list(c(charToRaw("a = \"x"), as.raw(0), charToRaw("\"")),
         "control_character", 1, 7, 6),
    list(as.raw(0), "control_character", 1, 1, 0),
    list(as.raw(c(0xff, 0xfe)), "invalid_utf8", 1, 1, 0),
    list(charToRaw("a = \"abc"), "unterminated_string", 1, 9, 8),
    list(charToRaw("a = \"\"\"abc\n"), "unterminated_string", 2, 1, 11),
    list(charToRaw("a = [{b = [\"x"), "unterminated_string", 1, 14, 13)
  )
  for (cs in cases) {
    expect_identical(check_doc(cs[[1]]),
                     fault_list(cs[[2]], cs[[3]], cs[[4]], cs[[5]]),
                     info = paste(cs[[1]], collapse = " "))
  }
})

test_that("a ten megabyte string is read in one piece", {
  body <- strrep("x", 1e7)
  expect_null(check_doc(paste0("s = \"", body, "\"\n")))
  expect_identical(check_doc(paste0("s = '", body)),
                   fault_list("unterminated_string", 1, 1e7 + 6, 1e7 + 5))
  expect_identical(check_doc(paste0("s = '", body, "'"), max_string = 1e7 - 1),
                   fault_list("string_limit", 1, 5, 4, "max_string", 1e7 - 1))
})
