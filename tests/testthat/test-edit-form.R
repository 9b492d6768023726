# What users found editing hand-written files: each case is the edit and the
# whole diff (or the whole text) a careful person editing by hand would
# produce. Helpers in helper-edit.R.

patched <- function(doc, change) toml_patch(doc, change(as.list(doc)))

test_that("comments stay with the elements and blocks they describe", {
  cases <- list(
    # A new element between two commented ones gets a line of its own,
    # indented as its neighbours, and no comment of theirs.
    list(c("x = [\"a\", # first", "\"c\", # third", "]"),
         function(v) { v$x <- c("a", "b", "c"); v },
         c("@@ 2", "+\"b\",")),
    list(c("x = [", "  \"a\", # first", "  \"c\", # third", "]"),
         function(v) { v$x <- c("a", "b", "c"); v },
         c("@@ 3", "+  \"b\",")),
    # Sorting a rule list moves every rule with its comment.
    list(c("[lint]", "select = [", "  \"F\",  # pyflakes", "  \"B\",  # bugbear",
           "  \"E\",  # pycodestyle", "]"),
         function(v) { v$lint$select <- sort(v$lint$select); v },
         c("@@ 3", "-  \"F\",  # pyflakes", "@@ 6", "+  \"F\",  # pyflakes")),
    # A block inserted in the middle goes above the comment of the block it
    # comes before, separated as the blocks are; no comment moves.
    list(c("# first job", "[[job]]", "name = \"a\"", "", "# second job", "[[job]]",
           "name = \"c\""),
         function(v) { v$job <- list(v$job[[1]], list(name = "b"), v$job[[2]]); v },
         c("@@ 5", "+[[job]]", "+name = \"b\"", "+")),
    # The removed element is the second; the first keeps its comment.
    list(c("x = [1, # one", "  1, # uno", "  2]"),
         function(v) { v$x <- v$x[-2]; v },
         c("@@ 2", "-  1, # uno")))
  for (case in cases) {
    doc <- toml_document(edit_text(case[[1]]))
    expect_edit_diff(doc, patched(doc, case[[2]]), case[[3]], info = case[[1]][1])
  }
  doc <- toml_document(edit_text("x = [1, # one", "  1, # uno", "  2]"))
  expect_edit_diff(doc, toml_remove(doc, "x[2]"), c("@@ 2", "-  1, # uno"))
})

test_that("a changed value keeps the spelling of the one it replaces", {
  doc <- toml_document(edit_text(
    "mode = 0o022", "big = 0x10_0000", "n = 10_000", "e = 1e3", "a = 'x'", "b = 'y'",
    "paths = ['a', 'b']", "arr = ['''one''', '''two''']",
    "description = \"one\\ntwo\\n\"", "at = 2024-05-01T12:00:00+02:00"))
  cases <- list(
    list("mode", 493L, c("@@ 1", "-mode = 0o022", "+mode = 0o755")),
    list("big", 2097152L, c("@@ 2", "-big = 0x10_0000", "+big = 0x20_0000")),
    list("n", 25000L, c("@@ 3", "-n = 10_000", "+n = 25_000")),
    list("e", 2000, c("@@ 4", "-e = 1e3", "+e = 2e3")),
    list("b", "C:\\y", c("@@ 6", "-b = 'y'", "+b = 'C:\\y'")),
    # A literal string cannot hold a quote: a basic string, still one line.
    list("b", "it's", c("@@ 6", "-b = 'y'", "+b = \"it's\"")),
    list("paths[2]", "c:\\d", c("@@ 7", "-paths = ['a', 'b']", "+paths = ['a', 'c:\\d']")),
    list("arr[2]", "three",
         c("@@ 8", "-arr = ['''one''', '''two''']", "+arr = ['''one''', '''three''']")),
    list("description", "one\ntwo\nthree\n",
         c("@@ 9", "-description = \"one\\ntwo\\n\"",
           "+description = \"one\\ntwo\\nthree\\n\"")))
  for (case in cases) {
    expect_edit_diff(doc, toml_set(doc, case[[1]], case[[2]]), case[[3]],
                     info = paste(case[[3]][-1], collapse = " "))
  }
  # A new element among literal strings is written as they are.
  expect_edit_diff(doc, toml_append(doc, "paths", "c:\\d"),
                   c("@@ 7", "-paths = ['a', 'b']", "+paths = ['a', 'b', 'c:\\d']"))
  # An offset date-time moved by a minute keeps its offset.
  expect_edit_diff(doc, patched(doc, function(v) { v$at <- v$at + 60; v }),
                   c("@@ 10", "-at = 2024-05-01T12:00:00+02:00",
                     "+at = 2024-05-01T12:01:00+02:00"))
})

test_that("a date or time stays the kind of date it was", {
  text <- edit_text("at = 2024-05-01T12:00:00", "x = 1")
  minute_later <- c("@@ 1", "-at = 2024-05-01T12:00:00", "+at = 2024-05-01T12:01:00")
  doc <- toml_document(text)
  expect_edit_diff(doc, patched(doc, function(v) { v$at <- v$at + 60; v }), minute_later)
  # Read in another zone, the wall-clock time moves by the minute only.
  doc <- toml_document(text, local_tz = "America/New_York")
  expect_edit_diff(doc, patched(doc, function(v) { v$at <- v$at + 60; v }), minute_later,
                   local_tz = "America/New_York")
  # Dates read as text: a date's text written back is that date.
  doc <- toml_document(edit_text("d = 2024-05-01", "at = 2024-05-01T12:00:00+02:00"),
                       dates = "text")
  expect_edit_diff(doc, patched(doc, function(v) { v$d <- "2024-06-01"; v }),
                   c("@@ 1", "-d = 2024-05-01", "+d = 2024-06-01"), dates = "text")
  expect_edit_diff(doc, toml_set(doc, "at", "2024-05-01T13:00:00+02:00"),
                   c("@@ 2", "-at = 2024-05-01T12:00:00+02:00",
                     "+at = 2024-05-01T13:00:00+02:00"), dates = "text")
})

test_that("new entries are written as their neighbours are", {
  deps <- c("[dependencies]", "a = { version = \"1\" }",
            "b = { version = \"2\", features = [\"x\"] }", "c = \"3\"",
            "d = { path = \"../d\" }", "e = { version = \"5\" }",
            "f = { git = \"https://example.org/f\" }",
            "g = { version = \"7\", optional = true }")
  long <- paste0("tags = [", paste0("\"tag", 1:12, "\"", collapse = ", "), "]")
  cases <- list(
    list(c("[log]", "  level = \"info\""), function(d) toml_set(d, "log.file", "app.log"),
         c("@@ 3", "+  file = \"app.log\"")),
    list(c("[package]", "name    = \"x\"", "version = \"1\""),
         function(d) toml_set(d, "package.readme", "README.md"),
         c("@@ 4", "+readme  = \"README.md\"")),
    list("dep = {name = \"x\"}", function(d) toml_set(d, "dep.version", "1"),
         c("@@ 1", "-dep = {name = \"x\"}", "+dep = {name = \"x\", version = \"1\"}")),
    # Six of seven dependencies are inline tables: so is the new one, on a
    # line of its own after the last.
    list(deps, function(d) toml_set(d, "dependencies.x", list(version = "1", features = "derive")),
         c("@@ 9", "+x = { version = \"1\", features = \"derive\" }")),
    list(deps, function(d) patched(d, function(v) {
      v$dependencies$x <- list(version = "1", features = "derive")
      v
    }), c("@@ 9", "+x = { version = \"1\", features = \"derive\" }")),
    # A one-line array stays one line, however long it already is.
    list(c(long, "x = 1"), function(d) toml_append(d, "tags", "tag13"),
         c("@@ 1", paste0("-", long), paste0("+", sub("]$", ", \"tag13\"]", long)))))
  for (case in cases) {
    doc <- toml_document(edit_text(case[[1]]))
    expect_edit_diff(doc, case[[2]](doc), case[[3]], info = case[[3]][2])
  }
  # A new [[menu.main]] block is indented as the others, after one blank
  # line as theirs; the blank line that ended the file still ends it.
  doc <- toml_document(edit_text(
    "baseURL = \"https://example.org/\"", "", "[[menu.main]]", "  name = \"Home\"",
    "  url = \"/\"", "", "[[menu.main]]", "  name = \"Blog\"", "  url = \"/blog/\"", ""))
  block <- c("+[[menu.main]]", "+  name = \"About\"", "+  url = \"/about/\"", "+")
  expect_edit_diff(doc, toml_append(doc, "menu.main", list(name = "About", url = "/about/")),
                   c("@@ 11", block))
  expect_edit_diff(doc, patched(doc, function(v) {
    v$menu$main[[3]] <- list(name = "About", url = "/about/")
    v
  }), c("@@ 11", block))
})

test_that("edits that were refused are made", {
  # The "# inside" line is text of the string, not a comment of b.
  doc <- toml_document(edit_text("a = \"\"\"", "text", "# inside\"\"\"", "b = 1"))
  expect_edit_diff(doc, toml_remove(doc, "b"), c("@@ 4", "-b = 1"))
  expect_edit_diff(doc, patched(doc, function(v) { v$b <- NULL; v }), c("@@ 4", "-b = 1"))
  doc <- toml_document(edit_text("t = { \"\" = { x = 1 } }"))
  expect_edit_diff(doc, toml_set(doc, list("t", "", "x"), 2L),
                   c("@@ 1", "-t = { \"\" = { x = 1 } }", "+t = { \"\" = { x = 2 } }"))
  doc <- toml_document(edit_text("maintainers = []"))
  expect_edit_diff(doc, toml_append(doc, "maintainers", list(name = "a")),
                   c("@@ 1", "-maintainers = []", "+maintainers = [{ name = \"a\" }]"))
  # Values of every kind the writer knows are written, in their own form.
  doc <- toml_document(edit_text("p = \"x\"", "ports = [8080, \"auto\"]"))
  cases <- list(
    list("p", toml_literal("C:\\x"), c("@@ 1", "-p = \"x\"", "+p = 'C:\\x'")),
    # The writer's own form of a multi-line string, opening line break and all.
    list("p", toml_multiline("one line"), c("@@ 1", "-p = \"x\"", "+p = \"\"\"", "+one line\"\"\"")),
    list("p", character(0), c("@@ 1", "-p = \"x\"", "+p = []")),
    list("x", character(0), c("@@ 3", "+x = []")),
    list("x", integer(0), c("@@ 3", "+x = []")),
    list("ports[2]", "manual",
         c("@@ 2", "-ports = [8080, \"auto\"]", "+ports = [8080, \"manual\"]")))
  for (case in cases) {
    expect_edit_diff(doc, toml_set(doc, case[[1]], case[[2]]), case[[3]],
                     info = paste(case[[3]][-1], collapse = " "))
  }
})

test_that("refusals are korvel_edit_error with the path as it was given", {
  doc <- toml_document(edit_text(
    "keywords = [\"a\", \"b\", \"c\"]", "[package]", "name = \"x\"", "[[bin]]", "name = \"one\""))
  cases <- list(
    list(function(d) toml_set(d, "package.name", function() 1), "package.name"),
    list(function(d) toml_set(d, "package.name", NULL), "package.name"),
    list(function(d) toml_remove(d, "package.nope"), "package.nope"),
    list(function(d) toml_remove(d, list("package", "nope")), "package.nope"),
    list(function(d) toml_append(d, "package.name", "x"), "package.name"),
    list(function(d) toml_append(d, "package.nope", "x"), "package.nope"),
    list(function(d) toml_set(d, "package.name.x", 1), "package.name.x"),
    list(function(d) toml_set(d, "bin[1].name.x", 1), "bin[1].name.x"),
    list(function(d) toml_set(d, "bin[3].name", "z"), "bin[3].name"),
    list(function(d) toml_set(d, "keywords[5]", "e"), "keywords[5]"),
    list(function(d) toml_set(d, list("keywords", 5), "e"), "keywords[5]"),
    list(function(d) toml_remove(d, "keywords[5]"), "keywords[5]"),
    list(function(d) toml_append(d, "bin", "three"), "bin"))
  for (case in cases) {
    err <- edit_failure(case[[1]](doc))
    expect_s3_class(err, "korvel_edit_error")
    expect_identical(err$path, case[[2]], info = deparse(body(case[[1]])))
  }
  # An array of tables takes tables, and the refusal says so.
  err <- edit_failure(toml_append(doc, "bin", "three"))
  expect_match(edit_message(err), "array of tables", fixed = TRUE)
  # A path that cannot be read is the caller's fault, classed, with the path.
  for (verb in list(function(d) toml_set(d, "a..b", 1), function(d) toml_remove(d, "a..b"),
                    function(d) toml_append(d, "a..b", 1), function(d) toml_get(d, "a..b"))) {
    err <- edit_failure(verb(doc))
    expect_s3_class(err, "korvel_error")
    expect_identical(err$path, "a..b")
  }
  # Each message names what is wrong: the step that is no table, the path
  # as given, the argument of a read, the function's result.
  msg <- function(expr) conditionMessage(tryCatch(expr, korvel_error = identity))
  expect_identical(msg(toml_set(doc, "package.name.x", 1)),
                   "cannot edit package.name.x: package.name is a string, not a table or an array")
  expect_match(msg(toml_set(doc, c("a", "b"), 1)), "cannot edit c(\"a\", \"b\"): `path` must be a path",
               fixed = TRUE)
  err <- tryCatch(toml_get(doc, 1), korvel_error = identity)
  expect_s3_class(err, "korvel_argument_error")
  expect_identical(err$argument, "path")
  expect_match(conditionMessage(err), "^`path` must be a path such as")
  path <- tempfile(fileext = ".toml")
  on.exit(unlink(path))
  writeLines("a = 1", path)
  err <- tryCatch(edit_toml(path, function(x) NULL), korvel_error = identity)
  expect_s3_class(err, "korvel_argument_error")
  expect_identical(conditionMessage(err),
                   "`fun` must return the edited value, a named list as it was given; it returned NULL.")
  expect_identical(readLines(path), "a = 1")
})

test_that("edited text is the text a person would write", {
  cases <- list(
    list("x = { a.b = 1.0, n = 0xFF, c = 1 }", function(d) toml_set(d, "x.c", 2L),
         c("@@ 1", "-x = { a.b = 1.0, n = 0xFF, c = 1 }", "+x = { a.b = 1.0, n = 0xFF, c = 2 }")),
    list("dep = { version = \"4.5\", optional = true }",
         function(d) toml_remove(d, "dep.optional"),
         c("@@ 1", "-dep = { version = \"4.5\", optional = true }", "+dep = { version = \"4.5\" }")),
    list("a = [[1, 2], 3]", function(d) patched(d, function(v) { v$a <- list(3L); v }),
         c("@@ 1", "-a = [[1, 2], 3]", "+a = [3]")))
  for (case in cases) {
    doc <- toml_document(edit_text(case[[1]]))
    expect_edit_diff(doc, case[[2]](doc), case[[3]], info = case[[1]])
  }
  doc <- toml_document(charToRaw("\xef\xbb\xbfa = 1\nb = 2\n"))
  expect_identical(doc_bytes(toml_remove(doc, "a")), charToRaw("\xef\xbb\xbfb = 2\n"))
  doc <- toml_document(charToRaw("x = [\r\n  \"a\",\r\n]\r\ny = 1\r\n"))
  expect_identical(doc_bytes(toml_append(doc, "x", toml_multiline("l1\nl2\n"))), charToRaw(
    "x = [\r\n  \"a\",\r\n  \"\"\"\r\nl1\r\nl2\r\n\"\"\",\r\n]\r\ny = 1\r\n"))
})

test_that("a new string among literal neighbours is literal", {
  doc <- toml_document(edit_text("[paths]", "data = 'C:\\data'", "logs = 'C:\\logs'"))
  expect_edit_diff(doc, toml_set(doc, "paths.cache", "C:\\cache"),
                   c("@@ 4", "+cache = 'C:\\cache'"))
})

test_that("tables named by their sections, keys in order and entries commented out", {
  deps <- edit_text("[lib]", "bench = false", "", "[dependencies.serde]", "version = \"1\"", "",
                    "[features]", "std = []")
  doc <- toml_document(deps)
  # The last sub-section gone, the table's own header stays where it was.
  expect_edit_diff(doc, toml_remove(doc, "dependencies.serde"),
                   c("@@ 4", "-[dependencies.serde]", "-version = \"1\"", "+[dependencies]"))
  # A key of a table that has only sub-sections: a header before the first.
  expect_edit_diff(doc, toml_set(doc, "dependencies.anyhow", "1.0"),
                   c("@@ 4", "+[dependencies]", "+anyhow = \"1.0\"", "+"))
  # In a table whose keys are in order, a new key goes where it sorts.
  doc <- toml_document(edit_text("[features]", "alloc = []", "# the default", "default = [\"std\"]",
                                 "serde = []", "std = [\"alloc\"]"))
  expect_edit_diff(doc, toml_set(doc, "features.crypto", list("serde")),
                   c("@@ 3", "+crypto = [\"serde\"]"))
  expect_edit_diff(doc, toml_set(doc, "features.derive", list("serde")),
                   c("@@ 5", "+derive = [\"serde\"]"))
  expect_edit_diff(doc, toml_set(doc, "features.zstd", list()), c("@@ 7", "+zstd = []"))
  # An entry commented out above a removed one describes nothing: it stays.
  doc <- toml_document(edit_text("[features]", "std = []", "#unstable = [\"regex/unstable\"]",
                                 "tracing = []"))
  expect_edit_diff(doc, toml_remove(doc, "features.tracing"), c("@@ 4", "-tracing = []"))
})

test_that("elements moved, inserted and changed at once keep their comments and order", {
  doc <- toml_document(edit_text("x = [", "  \"b\",", "  \"d\",  # c2", "  \"e\",  # c3", "]"))
  # "d" moves after "e" and takes its comment; "b" goes.
  expect_edit_diff(doc, toml_patch(doc, list(x = c("e", "d"))),
                   c("@@ 2", "-  \"b\",", "-  \"d\",  # c2", "@@ 5", "+  \"d\",  # c2"))
  doc <- toml_document("x = [\"d\", \"d\", \"f\", \"f\"]\n")
  expect_edit_diff(doc, toml_patch(doc, list(x = c("f", "a", "f", "d", "f"))),
                   c("@@ 1", "-x = [\"d\", \"d\", \"f\", \"f\"]", "+x = [\"f\", \"a\", \"f\", \"d\", \"f\"]"))
})

test_that("blocks moved, paired and added at the end of an array of tables", {
  doc <- toml_document(edit_text("top = 1", "", "# about d", "[[job]]", "name = \"d\"", "",
                                 "# about e", "[[job]]", "name = \"e\"", "", "[after]", "z = 1"))
  # "e" moves before "d" with its comment, "a" follows the last block.
  edited <- toml_patch(doc, list(top = 1L, job = list(list(name = "e"), list(name = "d"),
                                                    list(name = "a")),
                                 after = list(z = 1L)))
  expect_identical(as.character(edited), edit_text(
    "top = 1", "", "# about e", "[[job]]", "name = \"e\"", "", "# about d", "[[job]]",
    "name = \"d\"", "", "[[job]]", "name = \"a\"", "", "[after]", "z = 1"))
  # The blocks before the one that stays go; the new one follows it.
  doc <- toml_document(edit_text("[[job]]", "name = \"c\"", "", "[[job]]", "name = \"d\"", "",
                                 "[[job]]", "name = \"a\""))
  edited <- toml_patch(doc, list(job = list(list(name = "a"), list(name = "b"))))
  expect_identical(as.character(edited),
                   edit_text("[[job]]", "name = \"a\"", "", "[[job]]", "name = \"b\""))
})

test_that("random inserts, removals and shuffles of arrays keep them valid and commented", {
  set.seed(20270102)
  faults <- character()
  for (trial in 1:300) {
    vals <- sample(c(letters[1:6], "a", "b"), sample(1:7, 1L), replace = TRUE)
    layout <- sample(c("own", "one", "share"), 1L)
    el <- sprintf("\"%s\"", vals)
    comment <- runif(length(vals)) < 0.5
    body <- switch(layout,
      own = paste0("x = [\n", paste0("  ", el, ",", ifelse(comment, paste0("  # c", seq_along(vals)), ""),
                                     "\n", collapse = ""), "]\n"),
      one = paste0("x = [", paste(el, collapse = ", "), "]\n"),
      share = paste0("x = [\n  ", paste(el, collapse = ", "), ",\n]\n"))
    text <- paste0("a = 1\n", body, "b = 2\n")
    new <- sample(c(vals, sample(letters[1:8], sample(0:3, 1L), TRUE)))
    new <- new[seq_len(sample(0:length(new), 1L))]
    edited <- tryCatch(toml_patch(toml_document(text), list(a = 1L, x = I(new), b = 2L)),
                       error = function(e) e)
    out <- if (!inherits(edited, "error")) as.character(edited)
    if (is.null(out) || !identical(as.character(unlist(parse_toml(out)$x)), new) ||
        !isTRUE(validate_toml(out, version = "1.0"))) {
      faults <- c(faults, paste(layout, deparse(vals), "->", deparse(new)))
      next
    }
    # A comment stays after an element of its value, as often as the value stays.
    if (layout == "own") {
      for (i in which(comment)) {
        line <- sprintf("  %s,  # c%d", el[i], i)
        if (sum(new == vals[i]) >= sum(vals == vals[i]) && !grepl(line, out, fixed = TRUE)) {
          faults <- c(faults, paste("comment", i, deparse(vals), "->", deparse(new)))
        }
      }
    }
  }
  expect_identical(faults, character())
})

test_that("no blank line is left against a bracket of an array split into groups", {
  grouped <- toml_document(edit_text("x = [", "  \"b\",", "  \"c\",", "", "  \"a\",", "]"))
  expect_identical(as.character(toml_remove(grouped, "x[3]")),
                   edit_text("x = [", "  \"b\",", "  \"c\",", "]"))
  expect_identical(as.character(toml_patch(grouped, list(x = c("a", "b", "c")))),
                   edit_text("x = [", "  \"a\",", "  \"b\",", "  \"c\",", "]"))
  first <- toml_document(edit_text("x = [", "  \"a\",", "", "  \"b\",", "  \"c\",", "]"))
  expect_identical(as.character(toml_remove(first, "x[1]")),
                   edit_text("x = [", "  \"b\",", "  \"c\",", "]"))
  # Between groups, the blank line stays.
  middle <- toml_document(edit_text("x = [", "  \"a\",", "", "  \"b\",", "  \"c\",", "]"))
  expect_identical(as.character(toml_remove(middle, "x[2]")),
                   edit_text("x = [", "  \"a\",", "", "  \"c\",", "]"))
})

test_that("a new section among sections in order goes where it sorts", {
  doc <- toml_document(paste0("[package]\nname = \"x\"\n\n",
                              paste0("[dependencies.", c("bytes", "libc", "mio", "serde"),
                                     "]\nversion = \"1\"\n", collapse = "\n")))
  expect_edit_diff(doc, toml_set(doc, "dependencies.log", list(version = "0.4")),
                   c("@@ 10", "+[dependencies.log]", "+version = \"0.4\"", "+"))
  expect_edit_diff(doc, toml_set(doc, "dependencies.tokio", list(version = "1")),
                   c("@@ 15", "+", "+[dependencies.tokio]", "+version = \"1\""))
})

test_that("the last line of a file without a final line break replaced in one patch", {
  # Removing it and adding in the same table leaves no blank line behind.
  text <- paste('[dependencies]', '# fast', 'rand = "0.8"', 'log = "0.4"', sep = "\n")
  doc <- toml_document(text)
  swap <- function(serde) {
    v <- as.list(doc)
    v$dependencies$log <- NULL
    v$dependencies$serde <- serde
    format(toml_patch(doc, v))
  }
  head <- '[dependencies]\n# fast\nrand = "0.8"\n'
  expect_identical(swap("1"), paste0(head, 'serde = "1"\n'))
  expect_identical(swap(toml_inline(list(version = "1", features = I("derive")))),
                   paste0(head, 'serde = { version = "1", features = ["derive"] }\n'))
  expect_identical(swap(list(version = "1", features = I("derive"))),
                   paste0(head, '\n[dependencies.serde]\nversion = "1"\nfeatures = ["derive"]\n'))
})

test_that("new inline tables are spaced inside their braces as their neighbours are", {
  doc <- toml_document(c('[project]', 'authors = [', '  {name = "A", email = "a@example.com"},',
                         ']', 'license = {file = "LICENSE.txt"}'))
  doc <- toml_append(doc, "project.authors", list(name = "B { x }", email = "b@example.com"))
  doc <- toml_set(doc, "project.license", list(text = "MIT"))
  doc <- toml_set(doc, "project.urls", toml_inline(list(home = "h", more = list(a = 1L))))
  expect_identical(format(doc), paste0(
    '[project]\nauthors = [\n  {name = "A", email = "a@example.com"},\n',
    '  {name = "B { x }", email = "b@example.com"},\n]\nlicense = {text = "MIT"}\n',
    'urls = {home = "h", more = {a = 1}}\n'))
  # Spaced neighbours, or none in view: the writer's spacing.
  doc <- toml_document('license = { file = "LICENSE.txt" }')
  expect_identical(format(toml_set(doc, "license", list(text = "MIT"))),
                   'license = { text = "MIT" }')
  expect_identical(format(toml_set(toml_document("a = 1"), "b", toml_inline(list(c = 2L)))),
                   'a = 1\nb = { c = 2 }\n')
})

test_that("an element commented out stays when the element below it goes", {
  doc <- toml_document(c('select = [', '    "E",   # pycodestyle', '    # "I",  # isort, later',
                         '    "B",   # bugbear', ']'))
  expect_identical(format(toml_remove(doc, list("select", 2L))),
                   'select = [\n    "E",   # pycodestyle\n    # "I",  # isort, later\n]')
  # A comment that is no element describes the one below it, and goes with it.
  doc <- toml_document(c('select = [', '    "E",', '    # the bugs', '    "B",', '    "F",', ']'))
  expect_identical(format(toml_remove(doc, list("select", 2L))),
                   'select = [\n    "E",\n    "F",\n]')
})

test_that("a new section in a file without blank lines between sections adds none", {
  doc <- toml_document("[a]\nx = 1\n[b]\ny = 2\n")
  expect_identical(format(toml_set(doc, "a.sub", list(k = 1L))),
                   "[a]\nx = 1\n[a.sub]\nk = 1\n[b]\ny = 2\n")
  doc <- toml_document("[a]\nx = 1\n\n[b]\ny = 2\n")
  expect_identical(format(toml_set(doc, "a.sub", list(k = 1L))),
                   "[a]\nx = 1\n\n[a.sub]\nk = 1\n\n[b]\ny = 2\n")
})
