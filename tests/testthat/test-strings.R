# Strings and quoted keys: the four forms, escapes by version, line handling
# in multi-line strings, and the faults the scanner reports inside strings.

str_bytes <- function(toml, version = 11L) {
  charToRaw(parse_value(paste0("s = ", toml), version = version)$s)
}

test_that("the four string forms decode to their exact bytes", {
  cases <- list(
    list('""', ""), list("''", ""), list('""""""', ""), list("''''''", ""),
    list('"a\\tb"', "a\tb"),
    list('"\\b\\t\\n\\f\\r\\"\\\\"', "\b\t\n\f\r\"\\"),
    list('"\\u00E9\\xE9\\x41"', "\u00e9\u00e9A"),
    list('"\\u20ac\\U0001F600\\U0010FFFF"', "\u20ac\U0001F600\U0010FFFF"),
    list('"\\e"', "\033"),
    list("'dir\\new'", "dir\\new"),
    list("'\"a\" \\t'", "\"a\" \\t"),
    list('"tab\there \u00e9"', "tab\there \u00e9"),
    # multi-line: one leading line break is dropped, CR LF becomes LF
    list('"""\n"""', ""), list('"""\r\n"""', ""), list('"""\n\n"""', "\n"),
    list('"""\r\na\r\nb"""', "a\nb"), list("'''\r\na\r\nb'''", "a\nb"),
    list("'''a\\n'''", "a\\n"),
    # up to two quotes before the closing three belong to the text
    list('"""a""b"""', 'a""b'), list('"""a""""', 'a"'), list('"""a"""""', 'a""'),
    list("'''a''''", "a'"), list("'''a'''''", "a''"), list('"""\\"""""', '""'),
    # a line-ending backslash swallows blanks and line breaks
    list('"""a\\\n   b"""', "ab"),
    list('"""a\\   \t\r\n\n\n   \tb"""', "ab"),
    list('"""a\\\n  \\tb"""', "a\tb"),
    list('"""a \\\n"""', "a "),
    list("'''a\\\n b'''", "a\\\n b")
  )
  for (case in cases) {
    expect_identical(str_bytes(case[[1]]), charToRaw(case[[2]]), label = case[[1]])
  }
})

test_that("a multi-line string closed by six quotes leaves the sixth", {
  expect_identical(check_doc("s = '''a''''''"),
                   fault_list("unterminated_string", 1, 15, 14))
  expect_identical(check_doc('s = """a""""""'),
                   fault_list("unterminated_string", 1, 15, 14))
})

test_that("a long string decodes whole", {
  body <- strrep("ab\\u00e9\\n", 100000)
  expected <- strrep("ab\u00e9\n", 100000)
  expect_identical(parse_value(paste0('s = "', body, '"'))$s, expected)
})

test_that("many strings and keys of every size keep their own bytes", {
  # Lengths sweep past small and large scratch blocks: strings pack into
  # shared blocks, a big one in between gets its own, and none overlaps.
  lens <- c(0:70, 500, 1000, 1023, 1024, 1025, 5000, 300000, 3, 2047, 2048,
            2049, 70000, rep(c(1, 17, 900), 300))
  vals <- vapply(seq_along(lens), function(i) {
    strrep(letters[(i %% 26) + 1], lens[i])
  }, "")
  keys <- sprintf("k%d-%s", seq_along(lens), substr(vals, 1, 5))
  doc <- paste0('"', keys, '" = "', vals, '\u00e9"', collapse = "\n")
  v <- parse_value(doc)
  expect_identical(names(v), keys)
  expect_identical(unname(unlist(v)), paste0(vals, "\u00e9"))
  expect_null(check_doc(doc))
})

test_that("a byte that may end a run is judged alike at every place", {
  skip_under_valgrind()
  # Runs are stepped over in blocks; a stopping byte before, across and after
  # a block boundary must end the run, or pass as content, exactly the same.
  # The cases are named and compared at once: testthat takes milliseconds
  # over each expectation.
  fill <- strrep("a", 40)
  put <- function(at, x) paste0(substr(fill, 1, at), x, substr(fill, at + 1, 40))
  got <- want <- list()
  case <- function(name, g, w) {
    got[[name]] <<- g
    want[[name]] <<- w
  }
  for (at in 0:40) {
    for (q in c('"', "'")) {
      other <- if (q == '"') "'" else '"'
      for (x in c("\t", other, "\u00e9")) {
        case(paste(q, at, x), str_bytes(paste0(q, put(at, x), q)), charToRaw(put(at, x)))
      }
    }
    case(paste("escape", at), str_bytes(paste0('"', put(at, "\\\\"), '"')),
         charToRaw(put(at, "\\")))
    case(paste("backslash", at), str_bytes(paste0("'", put(at, "\\"), "'")),
         charToRaw(put(at, "\\")))
    for (bad in c("\x01", "\x7f", "\x1f")) {
      case(paste("control", at, bad), check_doc(paste0('s = "', put(at, bad), '"')),
           fault_list("control_character", 1, at + 6, at + 5))
    }
    case(paste("multi-line control", at), check_doc(paste0("s = '''", put(at, "\x01"), "'''")),
         fault_list("control_character", 1, at + 8, at + 7))
  }
  expect_identical(got, want)
})

test_that("quoted keys decode exactly like string values", {
  for (q in c('"a\\tb"', "'a\\tb'", '"\\u00e9 x"', '""')) {
    doc <- paste0(q, " = ", q)
    v <- parse_value(doc)
    expect_identical(names(v), v[[1]], label = q)
  }
  expect_identical(names(parse_value('a."b.c".\'d\' = 1')$a), "b.c")
})

test_that("an escaped zero passes the check but cannot become an R string", {
  for (doc in c('s = "a\\u0000"', 's = "\\x00"', 's = """\\U00000000"""',
                '"\\u0000" = 1')) {
    expect_null(check_doc(doc), label = doc)
    expect_identical(parse_raw(doc)$fault$status, "nul_in_string", label = doc)
  }
})

test_that("\\e and \\x are TOML 1.1 escapes", {
  expect_identical(str_bytes('"\\e\\xff\\x7F"', 11L),
                   as.raw(c(0x1B, 0xC3, 0xBF, 0x7F)))
  for (doc in c('s = "\\e"', 's = "\\x41"', 's = """\\x41"""', '"\\e" = 1')) {
    expect_null(check_doc(doc, version = 11), label = doc)
  }
  expect_identical(check_doc('s = "\\e"', version = 10),
                   fault_list("bad_escape", 1, 6, 5))
  expect_identical(check_doc('s = "ab\\x41"', version = 10),
                   fault_list("bad_escape", 1, 8, 7))
  expect_identical(check_doc('s = """\n\\x41"""', version = 10),
                   fault_list("bad_escape", 2, 1, 8))
  expect_identical(check_doc('"\\e" = 1', version = 10),
                   fault_list("bad_escape", 1, 2, 1))
  expect_identical(str_bytes('"\\u00e9\\t"', 10L), charToRaw("\u00e9\t"))
})

test_that("faults inside strings point at the offending byte", {
  cases <- list(
    list('s = "\\q"', "bad_escape", 1, 6, 5),
    list('s = "\\ "', "bad_escape", 1, 6, 5),
    list('s = "\\\u00e9"', "bad_escape", 1, 6, 5),
    list('s = "a\\\nb"', "bad_escape", 1, 7, 6),
    list('s = """x\\ y"""', "bad_escape", 1, 9, 8),
    list('s = """x\\ ', "bad_escape", 1, 9, 8),
    list('s = "\\uD800"', "bad_unicode_escape", 1, 6, 5),
    list('s = "\\uDFFF"', "bad_unicode_escape", 1, 6, 5),
    list('s = "\\U00110000"', "bad_unicode_escape", 1, 6, 5),
    list('s = "\\u12"', "bad_unicode_escape", 1, 6, 5),
    list('s = "\\u00"', "bad_unicode_escape", 1, 6, 5),
    list('s = "\\xG1"', "bad_unicode_escape", 1, 6, 5),
    list('s = "\\x4"', "bad_unicode_escape", 1, 6, 5),
    list('s = "\\u00', "bad_unicode_escape", 1, 6, 5),
    list('s = """\n\n  \\U0000D800"""', "bad_unicode_escape", 3, 3, 11),
    list('s = "abc', "unterminated_string", 1, 9, 8),
    list('s = "abc\nt = 1', "unterminated_string", 1, 9, 8),
    list('s = "abc\r\n', "unterminated_string", 1, 9, 8),
    list("s = 'abc\n'", "unterminated_string", 1, 9, 8),
    list('s = "abc\\', "unterminated_string", 1, 10, 9),
    list('s = """abc\ndef', "unterminated_string", 2, 4, 14),
    list("s = '''abc''", "unterminated_string", 1, 13, 12),
    list('s = """a\\\n  ', "unterminated_string", 2, 3, 12),
    list('s = "a\x7fb"', "control_character", 1, 7, 6),
    list("s = 'a\x01'", "control_character", 1, 7, 6),
    list("s = 'a\rb'", "control_character", 1, 7, 6),
    list('s = """a\rb"""', "control_character", 1, 9, 8),
    list('s = """\nx\x1b"""', "control_character", 2, 2, 9),
    list("s = '''\r\n\u00e9\u00e9\v'''", "control_character", 2, 3, 13),
    list('s = """a\\\n \r"""', "control_character", 2, 2, 11)
  )
  for (case in cases) {
    expect_identical(check_doc(case[[1]]),
                     fault_list(case[[2]], case[[3]], case[[4]], case[[5]]),
                     label = case[[1]])
  }
  nul <- c(charToRaw('s = "a'), as.raw(0), charToRaw('"'))
  expect_identical(check_doc(nul), fault_list("control_character", 1, 7, 6))
})
