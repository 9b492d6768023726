# Hints: the fix for a common mistake as a second sentence of the message
# and the condition's `hint` field, with the fault itself unchanged.

fault_of <- function(x) attr(validate_toml(x), "error")

test_that("common mistakes get a hint that says the fix", {
  cases <- list(
    # input, status, line, column, what the hint says
    list("host = 10.0.0.1", "invalid_float", 1, 8, "Strings need quotes: `host = \"10.0.0.1\"`."),
    list("name = hello", "invalid_value", 1, 8, "Strings need quotes: `name = \"hello\"`."),
    list("dir = /usr/local", "unexpected_character", 1, 7,
         "Strings need quotes: `dir = \"/usr/local\"`."),
    list("name = hello world", "invalid_value", 1, 8,
         "Strings need quotes: `name = \"hello world\"`."),
    list("v = 1.2.3", "invalid_float", 1, 5, "Strings need quotes: `v = \"1.2.3\"`."),
    list("p = C:\\dir", "invalid_value", 1, 5, "Strings need quotes: `p = 'C:\\dir'`."),
    list("a = [hello, 2]", "invalid_value", 1, 6, "Strings need quotes: `\"hello\"`."),
    list("debug = True", "invalid_value", 1, 9, "Booleans are lower case: `true`."),
    list("x = tru", "invalid_value", 1, 5,
         "Booleans are `true` and `false`; a string needs quotes: `\"tru\"`."),
    list("x = NaN", "invalid_value", 1, 5, "`inf` and `nan` are lower case: `nan`."),
    list("x = .5", "invalid_value", 1, 5, "A float needs a digit before its point: `0.5`."),
    list("x = -1.", "invalid_float", 1, 5, "A float needs a digit after its point: `-1.0`."),
    list("debug = FALSE", "invalid_value", 1, 9, "Booleans are lower case: `false`."),
    list("x = yes", "invalid_value", 1, 5,
         "Booleans are `true` and `false`; a string needs quotes: `\"yes\"`."),
    list("a = null", "invalid_value", 1, 5, "TOML has no null: leave the key out."),
    list("a = NA", "invalid_value", 1, 5, "TOML has no null: leave the key out."),
    list("[server", "unexpected_token", 1, 8, "The header needs its closing `]`: `[server]`."),
    list("[server # main\nb = 1", "unexpected_token", 1, 15,
         "The header needs its closing `]`: `[server]`."),
    list("[[server\nb = 1", "unexpected_token", 1, 9,
         "The header needs its closing `]]`: `[[server]]`."),
    list("a = [1, 2", "unexpected_token", 1, 10, "The array opened at line 1 needs `]`."),
    list("a = [1, 2\nb = 3", "invalid_value", 2, 1, "The array opened at line 1 needs `]`."),
    list("x = 0\na = [\n  1,\n  2,\n[t]\nb = 1", "invalid_value", 5, 2,
         "The array opened at line 2 needs `]`."),
    list("a = {b = 1", "unexpected_token", 1, 11, "The inline table opened at line 1 needs `}`."),
    list("name \"x\"", "unexpected_token", 1, 6, "A key needs `=` before its value: `name = \"x\"`."),
    list("name", "unexpected_token", 1, 5, "A key needs `=` before its value."),
    list("key: 1", "unexpected_character", 1, 4, "A key and its value are joined by `=`: `key = 1`."),
    list("a = 'it''s'", "unexpected_token", 1, 9,
         "A literal string cannot hold `'`: write `a = \"it's\"` (a basic string)."),
    list("[server]]\na = 1", "unexpected_token", 1, 8,
         "The header has one `]` too many: `[server]`, or `[[server]]` for an array of tables."),
    list("first name = \"Tom\"", "unexpected_token", 1, 7,
         "A key with blanks in it needs quotes: `\"first name\" = \"Tom\"`."),
    list("a = 1 b = 2", "unexpected_token", 1, 7,
         "One key/value pair per line: start a new line before the second key."),
    list("a = [1 2]", "unexpected_token", 1, 8, "Array elements are separated by `,`."),
    list("a = [\n  [1]\n  [2]\n]", "unexpected_token", 3, 3, "Array elements are separated by `,`."),
    list("a = 1\na = 3", "duplicate_key", 2, 1, "The key `a` was first defined at line 1."),
    list("a = 1\nb = 2\na.c = 3", "duplicate_key", 3, 1, "The key `a` was first defined at line 1."),
    list("a.b = 1\n\na.b = 2", "duplicate_key", 3, 3, "The key `a.b` was first defined at line 1."),
    list("[s]\nx = 1\n[t]\nx = 2\ny = 3\nx = 4", "duplicate_key", 6, 1,
         "The key `t.x` was first defined at line 4."),
    list("[[p]]\nn = 1\n[[p]]\nn = 2\nn = 3", "duplicate_key", 5, 1,
         "The key `p[2].n` was first defined at line 4."),
    list("[t]\n[t]", "table_redefined", 2, 2, "The table `t` was first defined at line 1."),
    list("[s]\nx = 1\n[u]\n[s]", "table_redefined", 4, 2, "The table `s` was first defined at line 1."),
    list("a.b = 1\n[a]", "table_redefined", 2, 2, "The table `a` was first defined at line 1."),
    list("a = 1\n[[a]]", "duplicate_key", 2, 3, "The key `a` was first defined at line 1."),
    list("[[a]]\n[a]", "table_redefined", 2, 2,
         "The array of tables `a` was first defined at line 1."),
    list("[[a]]\n[[a]]\n[a.b]\nx = 1\n[a.b]", "table_redefined", 5, 4,
         "The table `a[2].b` was first defined at line 3."),
    list("[[a]]\n[[a]]\n[a.b]\nx = 1\n[[a]]\n[a.b]\nx = 1\nx = 2", "duplicate_key", 8, 1,
         "The key `a[3].b.x` was first defined at line 7."),
    list("d = 2024-1-05", "invalid_integer", 1, 5, "Months and days take two digits: `2024-01-05`."),
    list("d = 2024-01-5", "invalid_integer", 1, 5, "Months and days take two digits: `2024-01-05`."),
    list("t = 2024-01-05 1:02:03", "unexpected_token", 1, 16,
         "Hours, minutes and seconds take two digits: `01:02:03`."),
    list("n = 1,000", "unexpected_token", 1, 6, "Digits are grouped with `_`: `1_000`."),
    list("n = -1,000,000", "unexpected_token", 1, 7, "Digits are grouped with `_`: `-1_000_000`."),
    list("p = \"C:\\Users\\me\"  # home", "bad_unicode_escape", 1, 8,
         "A backslash starts an escape in a basic string: write `p = 'C:\\Users\\me'` (a literal string) or double each backslash."),
    list("r = [\"\\d+\", \"x\"]", "bad_escape", 1, 7,
         "A backslash starts an escape in a basic string: write `'\\d+'` (a literal string) or double each backslash."),
    list("+++\ntitle = 'x'\n+++\n\nText.", "unexpected_character", 1, 1,
         "The page begins with TOML front matter: read it with `front_matter = TRUE`."),
    list("\ufeff+++\r\ntitle = 'x'\r\n+++\r\n", "unexpected_character", 1, 1,
         "The page begins with TOML front matter: read it with `front_matter = TRUE`."),
    list("---\ntitle: x\n---\n", "unexpected_token", 1, 4,
         "The page begins with YAML front matter (`---`); korvel reads TOML front matter, which stands between `+++` lines.")
  )
  for (case in cases) {
    e <- fault_of(case[[1]])
    info <- encodeString(case[[1]])
    expect_identical(list(e$status, e$line, e$column, e$hint),
                     list(case[[2]], as.integer(case[[3]]), as.integer(case[[4]]), case[[5]]),
                     info = info)
    # the hint is the second sentence of the message's first line
    first <- strsplit(conditionMessage(e), "\n", fixed = TRUE)[[1]][1]
    expect_identical(sub("^[^)]*\\)\\. ", "", first), case[[5]], info = info)
  }
})

test_that("a file compressed with gzip is said to be so, and reads through gzfile()", {
  path <- tempfile(fileext = ".toml.gz")
  on.exit(unlink(path))
  con <- gzfile(path, "wb")
  writeLines("a = 1", con)
  close(con)
  e <- tryCatch(read_toml(path), korvel_parse_error = identity)
  expect_identical(list(e$status, e$hint),
                   list("invalid_utf8", "The file is compressed with gzip: read it through gzfile()."))
  expect_identical(read_toml(gzfile(path)), list(a = 1L))
})

test_that("a fault whose cause is not plain gets no hint", {
  for (x in c("the crate", "see the docs", "x = 0x", "a = na", "s = a\"", "k = valid = False", "[", "[a.", "[k#g]", "k = -", "a = \"x", "a = {b = 1, b = 2}", "= 1",
              "a = [1, 2]]",
              # a backslash already doubled, a quote inside, a multi-line string
              "s = \"C:\\\\temp\\q\"", "s = \"it's \\q\"", "s = \"a\\q\\\"b\"",
              "s = \"\"\"a\\q\"\"\"", "x = 1\n+++", "--- x")) {
    e <- fault_of(x)
    expect_null(e$hint, info = x)
    expect_no_match(conditionMessage(e), "^[^\n]*\\)\\. ", info = x)
  }
})

test_that("the fault itself is the one without hints", {
  # the same condition but the hint: the message starts as before and the
  # fields are those of the first fault
  e <- tryCatch(parse_toml("a = 1\nname = hello\n"), korvel_parse_error = identity)
  expect_identical(unclass(e)[-(1:2)],
                   list(status = "invalid_value", line = 2L, column = 8L, offset = 13,
                        limit = NA_character_, limit_value = NA_real_, file = NULL,
                        hint = "Strings need quotes: `name = \"hello\"`."))
  expect_identical(conditionMessage(e), paste0(
    "<input>:2:8: invalid value (invalid_value). Strings need quotes: `name = \"hello\"`.\n",
    " 2 | name = hello\n   |        ^"))
  # the same hints from every reading verb, files included
  path <- tempfile(fileext = ".toml")
  on.exit(unlink(path))
  writeLines(c("[server]", "debug = True"), path)
  for (e in list(tryCatch(read_toml(path), korvel_parse_error = identity),
                 attr(validate_toml(file = path, version = "1.0"), "error"),
                 tryCatch(toml_document("debug = True"), korvel_parse_error = identity))) {
    expect_identical(e$hint, "Booleans are lower case: `true`.")
  }
})

test_that("a document the hint rules cannot read still raises its fault", {
  # invalid UTF-8 after the fault, a multi-line string left open, a huge line
  docs <- list(c(charToRaw("a = hello \""), as.raw(0xFF)),
               "a = 1\na = '''x",
               paste0("k = [", strrep("1, ", 5000), "x]"))
  for (x in docs) {
    e <- fault_of(x)
    expect_s3_class(e, "korvel_parse_error")
  }
})

test_that("over the conformance suite's faulty documents, hints never trip nor move the fault", {
  skip_without_toml_test()
  files <- suite_files(11)
  files <- files[startsWith(files, "invalid/")]
  tripped <- character()
  for (f in files) {
    bytes <- suite_bytes(f)
    fault <- .Call(korvel:::korvel_check, bytes, 11L, NULL, 1023, NULL, NULL)
    e <- korvel:::korvel_parse_error(fault, bytes)
    expect_identical(list(e$status, e$line, e$column, e$offset),
                     list(fault$status, as.integer(fault$line), as.integer(fault$column),
                          fault$offset), info = f)
    # the rules themselves, without the guard that keeps a bug from
    # hiding the fault: none may fail on a document it applies to
    ctx <- tryCatch(korvel:::hint_context(fault, bytes), error = function(err) NULL)
    if (is.null(ctx)) next
    for (row in korvel:::hint_rules) {
      if (!fault$status %in% row$status) next
      ok <- tryCatch({ row$rule(ctx); TRUE }, error = function(err) FALSE)
      if (!ok) tripped <- c(tripped, f)
    }
  }
  expect_identical(tripped, character())
})
