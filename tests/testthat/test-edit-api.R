# The editing API beyond the path verbs: comments of an entry, and the matching
# of array elements by value that keeps each element with its text.

test_that("comments above and after an entry are read, set and removed", {
  doc <- toml_document(edit_text(
    "[package]",
    "# bump on release",
    "# (semver)",
    "version = \"0.1.0\"  # current",
    "name = \"demo\"",
    "",
    "tags = [",
    "  \"a\", # first",
    "  \"b\",",
    "]"))
  expect_identical(toml_comment(doc, "package.version"),
                   list(above = c("bump on release", "(semver)"), after = "current"))
  expect_identical(toml_comment(doc, "package.name"), list(above = character(), after = NA_character_))
  expect_identical(toml_comment(doc, "package.tags[1]")$after, "first")
  expect_edit_diff(doc, toml_set_comment(doc, "package.version", after = "released"),
                   c("@@ 4", "-version = \"0.1.0\"  # current", "+version = \"0.1.0\"  # released"))
  expect_edit_diff(doc, toml_set_comment(doc, "package.version", above = character(), after = NA),
                   c("@@ 2", "-# bump on release", "-# (semver)", "-version = \"0.1.0\"  # current",
                     "+version = \"0.1.0\""))
  expect_edit_diff(doc, toml_set_comment(doc, "package.name", above = "the crate", after = "short"),
                   c("@@ 5", "-name = \"demo\"", "+# the crate", "+name = \"demo\"  # short"))
  expect_edit_diff(doc, toml_set_comment(doc, "package.tags[2]", after = "second"),
                   c("@@ 9", "-  \"b\",", "+  \"b\", # second"))
  expect_edit_diff(doc, toml_set(doc, "package.version", "0.2.0", comment = "next"),
                   c("@@ 4", "-version = \"0.1.0\"  # current", "+version = \"0.2.0\"  # next"))
  expect_error(toml_set_comment(doc, "package.name", after = "a\nb"), class = "korvel_edit_error")
  expect_error(toml_comment(doc, "package.nope"), class = "korvel_edit_error")
})

test_that("a comment given with its mark is written as it stands", {
  doc <- toml_document(edit_text(
    "[package]",
    "version = \"0.1.0\"",
    "name = \"demo\"  #short",
    "tags = [",
    "  \"a\",",
    "]"))
  edited <- toml_set_comment(doc, "package.version", above = c("# bump on release", "(semver)", "#"),
                             after = "# current")
  edited <- toml_set_comment(edited, "package.name", after = "#shorter")
  edited <- toml_set_comment(edited, "package.tags[1]", above = "#first", after = "# one")
  edited <- toml_set(edited, "package.version", "0.2.0", comment = "## next")
  expect_identical(rawToChar(doc_bytes(edited)), edit_text(
    "[package]",
    "# bump on release",
    "#(semver)",
    "#",
    "version = \"0.2.0\"  ## next",
    "name = \"demo\"  #shorter",
    "tags = [",
    "  #first",
    "  \"a\",  # one",
    "]"))
  # Plain text takes the file's mark, "#" here, as before.
  expect_identical(rawToChar(doc_bytes(toml_set(doc, "package.name", "x", comment = "short"))), edit_text(
    "[package]",
    "version = \"0.1.0\"",
    "name = \"x\"  #short",
    "tags = [",
    "  \"a\",",
    "]"))
  # What toml_comment() reads is written back as it stood, marks doubled too.
  marked <- toml_document(edit_text("## Section", "# # nested", "a = 1  # # note", "# plain", "b = 2"))
  for (key in c("a", "b")) {
    got <- toml_comment(marked, key)
    expect_identical(as.character(toml_set_comment(marked, key, above = got$above, after = got$after)),
                     as.character(marked), info = key)
  }
  expect_identical(toml_comment(marked, "a"), list(above = c("## Section", "# # nested"), after = "# # note"))
  expect_identical(toml_comment(marked, "b")$above, "plain")
})

test_that("a patch's elements are known to pair in place without matching where that is so", {
  # Where it answers TRUE, the matching pairs every unchanged element with
  # itself and no changed one; where a changed element is the same as
  # another (old or new), it answers FALSE and the matching decides.
  pkg <- function(n, v) list(name = n, version = v)
  old <- list(pkg("a", "1"), pkg("b", "1"), pkg("a", "2"), pkg("c", "1"), pkg("b", "2"))
  cases <- list(
    list(2L, function(x) { x[[2]]$version <- "9"; x }, TRUE),
    list(c(1L, 4L), function(x) { x[[1]]$version <- "3"; x[[4]]$name <- "d"; x }, TRUE),
    # the new one is the same as an old one elsewhere, or the old one as a new one
    list(2L, function(x) { x[[2]] <- old[[3]]; x }, FALSE),
    list(5L, function(x) { x[[5]]$version <- "1"; x }, FALSE),
    list(c(2L, 5L), function(x) { x[[5]]$version <- "1"; x[[2]]$version <- "3"; x }, FALSE),
    list(c(2L, 5L), function(x) { x[[5]]$version <- "4"; x[[2]]$version <- "3"; x }, TRUE),
    list(1L, function(x) { x[[1]] <- pkg("c", "1"); x }, FALSE),
    # an element that is not changed must be the old one's object
    list(2L, function(x) { x[[2]]$version <- "9"; x[[3]] <- pkg("a", "2"); x }, FALSE))
  for (case in cases) {
    new <- case[[2]](old)
    got <- .Call(korvel:::korvel_pairs_in_place, old, new, case[[1]])
    expect_identical(got, case[[3]], label = deparse(case[[1]]))
    if (got) {
      at <- korvel:::match_elements(old, new)
      expect_identical(at[-case[[1]]], seq_along(old)[-case[[1]]])
      expect_true(all(is.na(at[case[[1]]])))
    }
  }
})

test_that("array elements are matched by value, in order", {
  match <- function(a, b) .Call(korvel:::korvel_match_elements, as.list(a), as.list(b))
  cases <- list(
    list(c("a", "c"), c("a", "b", "c"), c(1L, 3L)),                 # an insert
    list(c("a", "b", "c"), c("a", "c"), c(1L, NA, 2L)),             # a removal
    list(c(1, 1, 2), c(1, 2), c(1L, NA, 2L)),                       # equal neighbours
    list(c("d", "b", "a", "c"), c("a", "b", "c", "d"), c(NA, 2L, NA, 3L)),  # a sort
    list(c(-0, NaN), c(0, NA), c(NA_integer_, NA)),                 # -0 is not 0, NaN not NA
    list(c(-0, NaN, 0), c(-0, -NaN, 0), 1:3),                       # every NaN one
    list(character(), "a", integer()),
    list("a", character(), NA_integer_))
  for (case in cases) expect_identical(match(case[[1]], case[[2]]), case[[3]], label = deparse(case[[1]]))
  # Tables compare whole, names and all; 30 and 30L are not identical.
  expect_identical(match(list(list(a = 1), list(b = 1), 30L), list(list(a = 1), list(c = 1), 30)),
                   c(1L, NA, NA))
  # Past the table's size, in order, greedily: the unchanged elements stay.
  old <- as.list(1:6000)
  new <- old
  new[c(10, 3000, 5990)] <- list(-1L, -2L, -3L)
  at <- match(old, new)
  expect_identical(which(is.na(at)), c(10L, 3000L, 5990L))
  expect_identical(at[!is.na(at)], setdiff(1:6000, c(10L, 3000L, 5990L)))
  # Moves: each new element takes an identical old one, each old one once.
  expect_identical(.Call(korvel:::korvel_pair_equal, list("a", 1, "a"), list(1, "a", "b", "a")),
                   c(2L, 1L, NA, 3L))
  # Where two lists differ, position by position, and whether all are tables.
  expect_identical(.Call(korvel:::korvel_differing, list(1, "a", list(x = 1)),
                         list(1, "b", list(x = 1), 4)), 2L)
  expect_identical(.Call(korvel:::korvel_all_tables, list(list(a = 1), list(b = 2))), TRUE)
  expect_identical(.Call(korvel:::korvel_all_tables, list(list(a = 1), list(2))), FALSE)
  expect_identical(.Call(korvel:::korvel_all_tables, list(data.frame(a = 1))), FALSE)
})

test_that("a single value's edit is checked by its value and the document's shape", {
  doc <- toml_document("a = 1\nb = [2, 3]\n")
  opts <- korvel:::path_opts(doc)
  wanted <- list(a = 5L, b = 2:3)
  check <- function(text) {
    done <- .Call(korvel:::korvel_splice_read, charToRaw("a = 1\nb = [2, 3]\n"), 0, 16,
                  text, opts, "a", NULL)
    korvel:::edited_leaf(doc, opts, done, wanted, "a", 5L, "a", "a")
  }
  expect_identical(as.list(check("a = 5\nb = [2, 3]\n")), wanted)
  # Another key, another element, another value, a broken text: refused.
  for (text in c("a = 5\nc = 1\nb = [2, 3]\n", "a = 5\nb = [2, 3, 4]\n",
                 "a = 6\nb = [2, 3]\n", "a = 5\nb = [2, 3\n")) {
    expect_error(check(text), class = "korvel_edit_error", label = text)
  }
  # With the node count, a text that is one token is read alone; any other
  # (more tokens, more entries, a broken one) has the whole text read.
  token <- function(text) {
    done <- .Call(korvel:::korvel_splice_read, charToRaw("a = 1\nb = [2, 3]\n"), 4, 5,
                  text, opts, "a", 4)
    korvel:::edited_leaf(doc, opts, done, wanted, "a", 5L, "a", "a")
  }
  expect_identical(as.list(token("5")), wanted)
  expect_identical(as.character(token("5 # five")), "a = 5 # five\nb = [2, 3]\n")
  for (text in c("5\nc = 1", "5, 6", "\"5", "5\nb = 1", "[5]")) {
    expect_error(token(text), class = "korvel_edit_error", label = text)
  }
})

test_that("the single-value path's native steps agree with the general ones", {
  # A path of bare keys is split natively; every other one is read as
  # `select` reads it, and only those may fall to the general reader.
  bare <- list(list("version", "version"), list("a.b-c.d_1", c("a", "b-c", "d_1")),
               list("0.1", c("0", "1")))
  for (case in bare) {
    expect_identical(korvel:::checked_path(case[[1]]), case[[2]], label = case[[1]])
  }
  for (path in c("a..b", ".a", "a.", "", "a[1]", "\"a.b\".c", "k\u00e9y", "a b")) {
    expect_null(.Call(korvel:::korvel_bare_steps, path), label = path)
  }
  expect_identical(korvel:::checked_path("a[2].b"), list("a", 2, "b"))
  # A plain text is quoted natively as the writer quotes it; a text that
  # needs an escape, or is no valid UTF-8, is left to the writer.
  latin <- "caf\xe9"
  Encoding(latin) <- "latin1"
  for (x in list("2.4.2", "caf\u00e9 \u2713", latin, "")) {
    expect_identical(korvel:::plain_basic(x), korvel:::value_text(x), label = x)
  }
  for (x in c("tab\there", "a\"b", "back\\slash", "del\x7f", "line\n")) {
    expect_null(korvel:::plain_basic(x), label = x)
  }
  bytes <- "x\xff"
  Encoding(bytes) <- "bytes"
  expect_null(korvel:::plain_basic(bytes))
})

test_that("a patch of single values is checked by those values and the document's shape", {
  doc <- toml_document("a = 1\nb = { c = 'x' }\nd = [2, 3]\n")
  old <- as.list(doc)
  wanted <- old
  wanted$a <- 5L
  wanted$b$c <- "y"
  replaced <- list(list(path = list("a"), leaf = 5L), list(path = list("b", "c"), leaf = "y"))
  check <- function(text) {
    korvel:::edited_values(doc, korvel:::path_opts(doc), charToRaw(text), old, wanted, replaced)
  }
  good <- "a = 5\nb = { c = 'y' }\nd = [2, 3]\n"
  expect_identical(as.list(check(good)), wanted)
  # With the texts that replaced the tokens, those are read alone.
  replaced[[1]]$text <- "5"
  replaced[[2]]$text <- "'y'"
  expect_identical(as.list(check(good)), wanted)
  replaced[[2]]$text <- "'y' }"
  expect_identical(as.list(check(good)), wanted)
  replaced[[1]]$text <- replaced[[2]]$text <- NULL
  expect_identical(as.character(toml_patch(doc, wanted)), good)
  # Another key, another element, another value, a broken text: refused.
  for (text in c("a = 5\nb = { c = 'y', e = 1 }\nd = [2, 3]\n", "a = 5\nb = { c = 'y' }\nd = [2, 3, 4]\n",
                 "a = 6\nb = { c = 'y' }\nd = [2, 3]\n", "a = 5\nb = { c = 'y' \nd = [2, 3]\n")) {
    expect_error(check(text), class = "korvel_edit_error", label = text)
  }
})

test_that("an edited document holds the value its text reads as", {
  # The value an edit leaves in the document is built from the old one and
  # the values read back; it must be what reading the new text gives.
  src <- edit_text(
    "title = \"t\"", "n = 0x10", "when = 1979-05-27T07:32:00", "ports = [80, 443]",
    "[[bin]]", "name = \"a\"", "x = 1.5", "[[bin]]", "name = \"b\"", "x = 2.0")
  for (opts in list(list(), list(floats = "mark"), list(dates = "text"), list(frames = TRUE))) {
    doc <- do.call(toml_document, c(list(src), opts))
    lists <- opts
    lists$frames <- FALSE
    listed <- do.call(toml_document, c(list(src), lists))
    v <- as.list(listed)
    v$title <- 7L
    v$n <- 32L
    v$bin[[2]]$x <- 3
    v$bin[[1]]$name <- "z"
    # (An element of a vector is checked by reading the whole text.)
    w <- v
    w$ports[2] <- 8443L
    own <- as.list(doc)
    own$title <- 7L
    own$n <- 32L
    edits <- list(list(toml_patch(listed, v), lists), list(toml_patch(listed, w), lists),
                  list(toml_patch(doc, own), opts),
                  list(toml_set(doc, "bin[2].x", 3), opts),
                  list(toml_set(doc, "when", "1980-01-01T00:00:00"), opts))
    for (e in edits) {
      text <- as.character(e[[1]])
      expect_identical(as.list(e[[1]]), do.call(parse_toml, c(list(text), e[[2]])),
                       label = paste(names(opts), text))
    }
  }
})
