# The form table the library fills for the editor (korvel_form): where
# each node stands, the comments and blank lines around it, and how its
# value is spelled, found by lexing, never guessed from the text.

form_of <- function(text, paths = NULL, whole = NULL) {
  res <- .Call(korvel:::korvel_form, charToRaw(text), 11L, NULL, NULL, NULL, NULL,
               paths, whole)
  expect_null(res$fault)
  res$form
}

form_columns <- c("id", "parent", "kind", "origin", "key", "kstart", "kend", "vstart",
                  "vend", "lstart", "lend", "bend", "tend", "after", "line", "eq", "lead",
                  "gap", "cstart", "cend", "follows", "token", "base", "group",
                  "exponent", "zone")

# The row at `path` (keys, and positions among an array's elements) as a
# named list of its columns.
form_row <- function(form, path) {
  r <- 1L
  for (s in path) {
    kids <- which(form$parent == form$id[r])
    r <- if (is.character(s)) kids[match(s, form$key[kids])] else kids[is.na(form$key[kids])][s]
  }
  stopifnot(length(r) == 1L, !is.na(r))
  stats::setNames(lapply(form_columns, function(k) form[[k]][r]), form_columns)
}

size <- function(text) as.numeric(nchar(text, "bytes"))

# Byte offset (from 0) of the n-th `what` in `text`.
at <- function(text, what, n = 1L) {
  as.numeric(gregexpr(what, text, fixed = TRUE, useBytes = TRUE)[[1]][n] - 1L)
}

# The columns expected at some paths of a document ("." the root, "a/2" the
# second element of a).
expect_rows <- function(text, rows) {
  form <- form_of(text)
  for (path in names(rows)) {
    want <- rows[[path]]
    steps <- if (path == ".") list() else
      lapply(strsplit(path, "/", fixed = TRUE)[[1]],
             function(s) if (grepl("^[0-9]+$", s)) as.integer(s) else s)
    expect_identical(form_row(form, steps)[names(want)], want,
                     info = paste0(encodeString(text), " at ", path))
  }
  invisible(form)
}

test_that("the table has its columns in order, and its document fields", {
  form <- form_of("a = 1\r\n")
  expect_identical(names(form), c(form_columns, "first_header", "crlf", "bom"))
  expect_identical(form$crlf, TRUE)
  expect_identical(form$bom, FALSE)
  expect_identical(form$first_header, NA_real_)
  expect_identical(form_of("a = \"\"\"\nx\r\n\"\"\"\r\n")$crlf, FALSE)
  expect_identical(form_of("a = 1")$crlf, FALSE)
})

test_that("kinds and origins are named, and line starts only where a node has a line", {
  doc <- "[[arr]]\n[t.u]\nd.e = 1\n# i\ni = {}\np = [1]\nd.f.g = 2\n"
  expect_rows(doc, list(
    "arr" = list(kind = "array_of_tables", origin = NA_character_, line = 0),
    "arr/1" = list(kind = "table", origin = "header", line = 0, lead = 0, gap = 0),
    "t" = list(kind = "table", origin = "implicit", line = NA_real_, lead = NA_real_),
    "t/u" = list(kind = "table", origin = "header", line = at(doc, "[t.u]")),
    "t/u/d" = list(kind = "table", origin = "dotted", line = at(doc, "d.e"),
                   lead = at(doc, "d.e"), eq = NA_real_),
    "t/u/d/e" = list(kind = "value", origin = NA_character_, eq = at(doc, "= 1")),
    "t/u/i" = list(kind = "table", origin = "inline", eq = at(doc, "= {"),
                   lead = at(doc, "# i")),
    "t/u/d/f" = list(kind = "table", origin = "dotted", line = at(doc, "d.f"),
                     lead = NA_real_),
    "t/u/p" = list(kind = "array", origin = NA_character_, eq = at(doc, "= [")),
    "t/u/p/1" = list(line = at(doc, "p = "), lead = NA_real_, eq = NA_real_),
    "." = list(kind = "table", line = NA_real_, lead = NA_real_)))
  expect_identical(form_of(doc)$first_header, 0)
})

test_that("a byte-order mark stays before every line start", {
  doc <- "\ufeffa = 1\nb = 2\n"
  form <- expect_rows(doc, list(
    "a" = list(kstart = 3, lstart = 3, line = 3, lead = 3, gap = 3)))
  expect_identical(form$bom, TRUE)
  doc <- "\ufeff# top\n[t]\n"
  form <- expect_rows(doc, list("t" = list(lstart = 9, line = 9, lead = 3, gap = 3)))
  expect_identical(form$first_header, 3)
  expect_rows("\ufeff[t]\n", list("t" = list(lstart = 3, lead = 3)))
})

test_that("a line inside a multi-line string is no comment or blank line", {
  doc <- paste0("s = \"\"\"\n# not a comment\n\n\"\"\"\nk = 1\n",
                "m = '''\n# looks like one'''\nn = 2\n",
                "[a]\nx = '''\n\n# c'''\n[b]\n")
  expect_rows(doc, list(
    "s" = list(token = "ml_basic_string", cstart = NA_real_, follows = "entry"),
    "k" = list(line = at(doc, "k = "), lead = at(doc, "k = "), gap = at(doc, "k = ")),
    "n" = list(lead = at(doc, "n = "), gap = at(doc, "n = ")),
    "a" = list(bend = at(doc, "[b]"), follows = "header"),
    "b" = list(lead = at(doc, "[b]"), gap = at(doc, "[b]"))))
  # nor inside an array's string, above its next element
  doc <- "a = [\n  1, \"\"\"\n# x\"\"\",\n  # about 3\n  3]\n"
  expect_rows(doc, list(
    "a/3" = list(line = at(doc, "  3]"), lead = at(doc, "  # about"),
                 gap = at(doc, "  # about"))))
  doc <- "a = [\n  \"\"\"\n# x\"\"\",\n  2]\n"
  expect_rows(doc, list("a/2" = list(line = at(doc, "  2]"), lead = at(doc, "  2]"))))
})

test_that("comment lines and blank lines above a key and a header, and where a block ends", {
  doc <- paste0("a = 1\n\n\n# one\n# two\nb = 2\n\n# t\n[t]\nc = 3\n",
                "  # lone\n\n# about u\n# more\n[u]\n")
  expect_rows(doc, list(
    "a" = list(lead = 0, gap = 0, follows = "blank"),
    "b" = list(lead = at(doc, "# one"), gap = at(doc, "\n\n\n") + 1, follows = "blank"),
    "t" = list(line = at(doc, "[t]"), lead = at(doc, "# t\n"), gap = at(doc, "\n\n# t") + 1,
               bend = at(doc, "# about u"), tend = at(doc, "# about u"),
               follows = "comment"),
    "t/c" = list(lead = at(doc, "c = "), follows = "comment"),
    "u" = list(lead = at(doc, "# about u"), gap = at(doc, "\n\n# about u") + 1,
               bend = size(doc), tend = size(doc), follows = "end")))
  expect_identical(form_of(doc)$first_header, at(doc, "# t\n"))
  # a table's last block is that of its last header, by line
  doc <- "[a]\n[b]\n# c\n[a.x]\ny = 1\n# d\n[c]\n"
  expect_rows(doc, list(
    "a" = list(bend = at(doc, "[b]"), tend = at(doc, "# d")),
    "b" = list(bend = at(doc, "# c"), tend = at(doc, "# c"))))
})

test_that("the comment on a node's last line", {
  doc <- paste0("a = 1 # one\n[t] # tee\nb = [\n  1, # first\n  2 # second\n]\n",
                "c = [1, 2] # after\nd = \"\"\"\nx\"\"\" # ml\ne = [\n  3\n  , # late\n]\n",
                "f = 1 # last")
  end <- function(what) at(doc, what) + nchar(what)
  expect_rows(doc, list(
    "a" = list(cstart = at(doc, "# one"), cend = end("# one")),
    "t" = list(cstart = at(doc, "# tee"), cend = end("# tee")),
    "t/b" = list(cstart = NA_real_, cend = NA_real_),
    "t/b/1" = list(cstart = at(doc, "# first"), cend = end("# first"),
                   after = at(doc, ", # first")),
    "t/b/2" = list(cstart = at(doc, "# second"), cend = end("# second"),
                   after = at(doc, "]\nc")),
    "t/c" = list(cstart = at(doc, "# after"), cend = end("# after")),
    "t/c/2" = list(cstart = NA_real_, after = at(doc, "] # after")),
    "t/d" = list(cstart = at(doc, "# ml"), cend = end("# ml"), lend = end("# ml\n")),
    "t/e/1" = list(cstart = NA_real_, after = at(doc, ", # late")),
    "t/f" = list(cstart = at(doc, "# last"), cend = size(doc),
                 lend = size(doc), follows = "end")))
})

test_that("what follows a key/value line and a block", {
  cases <- list(
    list("a = 1\n", "end"), list("a = 1", "end"), list("a = 1\n\nb = 2\n", "blank"),
    list("a = 1\n  \t\n", "blank"), list("a = 1\n  # c\n", "comment"),
    list("a = 1\n  [t]\n", "header"), list("a = 1\n[[t]]\n", "header"),
    list("a = 1\nb = 2\n", "entry"), list("a = 1\n\"b\" = 2\n", "entry"))
  for (k in cases) expect_rows(k[[1]], list("a" = list(follows = k[[2]])))
  expect_rows("[a]\n\n[b]\n", list("a" = list(bend = 5, follows = "header")))
  expect_rows("[a]\n", list("a" = list(bend = 4, follows = "end"), "." = list(follows = NA_character_)))
})

test_that("each value token's kind and spelling", {
  cases <- list(
    list("\"s\"", "basic_string"), list("'s'", "literal_string"),
    list("\"\"\"s\"\"\"", "ml_basic_string"), list("'''s'''", "ml_literal_string"),
    list("1_000", "integer", base = 10L, group = 3L),
    list("+12", "integer", base = 10L, group = 0L),
    list("-1_2_345", "integer", base = 10L, group = 3L),
    list("0", "integer", base = 10L, group = 0L),
    list("0xdead_beef", "integer", base = 16L, group = 4L),
    list("0xDEADBEEF", "integer", base = 16L, group = 0L),
    list("0o7_55", "integer", base = 8L, group = 2L),
    list("0b1_0", "integer", base = 2L, group = 1L),
    list("10_000.5", "float", group = 3L, exponent = FALSE),
    list("6.02E23", "float", group = 0L, exponent = TRUE),
    list("1e3", "float", group = 0L, exponent = TRUE),
    list("-1_0.0e-1_0", "float", group = 1L, exponent = TRUE),
    list("1_000e3", "float", group = 3L, exponent = TRUE),
    list("0.5", "float", group = 0L, exponent = FALSE),
    list("inf", "float", group = 0L, exponent = FALSE),
    list("-nan", "float", group = 0L, exponent = FALSE),
    list("true", "bool"),
    list("1979-05-27T07:32:00Z", "datetime", zone = "Z"),
    list("1979-05-27t07:32:00z", "datetime", zone = "z"),
    list("1979-05-27 07:32:00.5-05:30", "datetime", zone = "-05:30"),
    list("1979-05-27T07:32+02:00", "datetime", zone = "+02:00"),
    list("1979-05-27T07:32:00", "local_datetime"), list("1979-05-27", "local_date"),
    list("07:32:00", "local_time"))
  for (k in cases) {
    doc <- paste0("v = ", k[[1]], " # c\n")
    want <- list(vstart = 4, vend = 4 + size(k[[1]]), token = k[[2]],
                 base = k$base %||% NA_integer_, group = k$group %||% NA_integer_,
                 exponent = k$exponent %||% NA, zone = k$zone %||% NA_character_)
    expect_rows(doc, list("v" = want))
  }
  expect_rows("t = {a = 1}\nl = [1]\n", list(
    "t" = list(token = NA_character_, base = NA_integer_, group = NA_integer_),
    "l" = list(token = NA_character_, exponent = NA),
    "l/1" = list(token = "integer", base = 10L)))
})

test_that("equals signs, nested line starts and the lines above elements", {
  doc <- "x = { y = 2, z.w = [3] }\na = [\n  1,\n  # about the next\n  [2,\n   3],\n]\n"
  expect_rows(doc, list(
    "x" = list(eq = 2, line = 0, lead = 0),
    "x/y" = list(eq = at(doc, "= 2"), line = 0, lead = NA_real_, lstart = NA_real_),
    "x/z/w" = list(eq = at(doc, "= ["), line = 0),
    "x/z/w/1" = list(eq = NA_real_, line = 0, after = at(doc, "] }")),
    "a/1" = list(line = at(doc, "  1,"), lead = at(doc, "  1,"), gap = at(doc, "  1,"),
                 cstart = NA_real_),
    "a/2" = list(line = at(doc, "  [2"), lead = at(doc, "  # about"),
                 gap = at(doc, "  # about")),
    "a/2/1" = list(line = at(doc, "  [2"), lead = NA_real_),
    "a/2/2" = list(line = at(doc, "   3"), lead = at(doc, "   3"))))
  # under TOML 1.1 an inline table may span lines
  doc <- "t = {\n  # first\n  a = 1, # one\n\n  b.c = 2,\n}\n"
  expect_rows(doc, list(
    "t/a" = list(line = at(doc, "  a ="), lead = at(doc, "  # first"),
                 gap = at(doc, "  # first"), cstart = at(doc, "# one")),
    "t/b" = list(line = at(doc, "  b.c"), lead = at(doc, "  b.c"), gap = at(doc, "\n\n  b") + 1),
    "t/b/c" = list(lead = NA_real_)))
})

test_that("CRLF line endings stay out of comments and count in line starts", {
  doc <- "a = 1 # c\r\n\r\n# d\r\nb = [\r\n  2, # e\r\n]\r\n[t]\r\n"
  expect_rows(doc, list(
    "a" = list(cstart = at(doc, "# c"), cend = at(doc, "\r\n"), lend = at(doc, "\r\n") + 2,
               follows = "blank"),
    "b" = list(lead = at(doc, "# d"), gap = at(doc, "\r\n\r\n") + 2, follows = "header"),
    "b/1" = list(line = at(doc, "  2"), cstart = at(doc, "# e"), cend = at(doc, "# e") + 3),
    "t" = list(lead = at(doc, "[t]"), bend = size(doc), follows = "end")))
})

test_that("rows of single values carry their own columns as the whole table does", {
  doc <- "a = 1 # c\n[t]\nb = [\n  0x1_0, # first\n  2.5e3 # second\n]\nc.d = 1979-05-27T07:32:00Z\n"
  whole <- form_of(doc)
  own <- c("key", "kstart", "kend", "eq", "vstart", "vend", "lstart", "lend", "after",
           "token", "base", "group", "exponent", "zone", "line", "cstart", "cend")
  for (path in list(list("a"), list("t", "b", 1), list("t", "b", 2), list("t", "c", "d"))) {
    want <- form_row(whole, path)
    one <- form_of(doc, list(path), NA)
    r <- match(want$id, one$id)
    expect_identical(lapply(one[own], `[[`, r), want[own])
  }
  # with children or subtrees asked for, every column matches
  for (w in c(TRUE, FALSE)) {
    some <- form_of(doc, list(list("t", "b")), w)
    expect_identical(form_row(some, list("t", "b", 2)), form_row(whole, list("t", "b", 2)))
    expect_identical(form_row(some, list("t")), form_row(whole, list("t")))
  }
})

test_that("the rows of many paths are the union of each path's rows", {
  # Paths into the elements of one array, in any order and mixed with
  # others, share their parent's children: the rows and their columns are
  # those that each path asks for alone, together.
  text <- edit_text(
    "[[p]]", "n = 1", "v = [1, 2]", "[[p]]", "n = 2", "[[p]]", "n = 3", "t = { a = 1 }",
    "[[p]]", "n = 4", "[q]", "x = [[1], [2, 3]]")
  paths <- list(list("p", 3), list("p", 1), list("q", "x", 2), list("p", 4), list("p", 2),
                list("p"), list("q", "x", 1))
  whole <- c(TRUE, FALSE, TRUE, TRUE, FALSE, FALSE, FALSE)
  all <- form_of(text, paths, whole)
  alone <- lapply(seq_along(paths), function(k) form_of(text, paths[k], whole[k]))
  ids <- sort(unique(unlist(lapply(alone, `[[`, "id"))))
  expect_identical(all$id, ids)
  for (f in alone) {
    rows <- match(f$id, all$id)
    for (col in c("kind", "key", "vstart", "vend", "lstart", "lend", "tend", "token")) {
      expect_identical(all[[col]][rows], f[[col]], label = col)
    }
  }
})
