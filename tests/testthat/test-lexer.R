# Input admission and the token scanner: size limit, UTF-8, byte-order mark,
# positions, token boundaries by context, scanner faults and the string limit.

bytes <- function(...) {
  parts <- lapply(list(...), function(p) if (is.character(p)) charToRaw(p) else as.raw(p))
  do.call(c, parts)
}

test_that("empty input and a lone byte-order mark are admitted", {
  expect_null(check_doc(""))
  expect_null(check_doc(bytes(0xEF, 0xBB, 0xBF)))
  expect_identical(parse_value(bytes(0xEF, 0xBB, 0xBF, "a = 1")), list(a = 1L))
})

test_that("the byte-order mark is not a column, but is an offset", {
  expect_identical(check_doc(bytes(0xEF, 0xBB, 0xBF, "a = @")),
                   fault_list("unexpected_character", 1, 5, 7))
  # Only at the very start is it a mark; later it is just a character.
  expect_identical(check_doc(bytes("a = 1\n", 0xEF, 0xBB, 0xBF)),
                   fault_list("unexpected_character", 2, 1, 6))
})

test_that("the size limit is checked before anything else", {
  expect_null(check_doc("a = 1", max_size = 5))
  expect_identical(check_doc(bytes("a = ", 0xFF), max_size = 4),
                   fault_list("size_limit", limit = "max_size", limit_value = 4))
})

test_that("ill-formed UTF-8 is reported at the first byte of its sequence", {
  cases <- list(
    list(bytes("a = 1\nb = ", 0xFF), 2, 5, 10),
    list(bytes(0x80), 1, 1, 0),
    list(bytes("a = \"", 0xC0, 0x80, "\""), 1, 6, 5),          # overlong NUL
    list(bytes("a = \"", 0xC1, 0xBF, "\""), 1, 6, 5),          # overlong
    list(bytes("a = \"", 0xE0, 0x9F, 0xBF, "\""), 1, 6, 5),    # overlong
    list(bytes("a = \"", 0xF0, 0x8F, 0xBF, 0xBF, "\""), 1, 6, 5),
    list(bytes("a = \"", 0xED, 0xA0, 0x80, "\""), 1, 6, 5),    # surrogate
    list(bytes("a = \"", 0xF4, 0x90, 0x80, 0x80, "\""), 1, 6, 5),  # > 10FFFF
    list(bytes("a = \"", 0xF5, 0x80, 0x80, 0x80, "\""), 1, 6, 5),
    list(bytes("a = \"", 0xE2, 0x82, "\""), 1, 6, 5),          # cut short
    list(bytes("a = \"", 0xE2, 0x82), 1, 6, 5),                # cut by the end
    list(bytes(0xEF, 0xBB, 0xBF, "a", 0xFF), 1, 3, 4),         # mark counts here
    list(bytes("a = \"", 0xC3, 0xA9, 0xFF, "\""), 1, 7, 7),    # after a 2-byte char
    list(bytes("# ", strrep("x", 100), 0xFF), 1, 103, 102),    # past the word skip
    list(bytes("a = 1\r\n\tb = ", 0xC3), 2, 6, 12)
  )
  for (case in cases) {
    expect_identical(check_doc(case[[1]]),
                     fault_list("invalid_utf8", case[[2]], case[[3]], case[[4]]),
                     label = paste(as.character(case[[1]]), collapse = " "))
  }
  # Every well-formed length and range boundary passes.
  expect_null(check_doc(bytes("a = \"", 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80,
                              0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80, 0xEF, 0xBF, 0xBF,
                              0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF, "\"")))
})

test_that("a wide byte is found at every place before, across and after a block", {
  skip_under_valgrind()
  for (at in 0:70) {
    pad <- strrep("x", at)
    expect_identical(check_doc(bytes("# ", pad, 0xFF, strrep("y", 40))),
                     fault_list("invalid_utf8", 1, at + 3, at + 2), label = at)
    # Columns after a two-byte character count it once.
    expect_identical(check_doc(paste0("a = 1\nk = '", pad, "\u00e9", strrep("y", 40),
                                      "' @")),
                     fault_list("unexpected_character", 2, at + 49, at + 55),
                     label = at)
  }
})

test_that("columns count characters; tabs and CR LF line ends are one each", {
  # k = "éé" <tab> x: the stray key is the 11th character but byte 12.
  expect_identical(check_doc("k = \"\u00e9\u00e9\" \tx"),
                   fault_list("unexpected_token", 1, 11, 12))
  expect_identical(check_doc("a = 1\r\nb = @"),
                   fault_list("unexpected_character", 2, 5, 11))
  # A multi-line string moves the line count for what follows it.
  expect_identical(check_doc("a = \"\"\"x\ny\"\"\"\nb = @"),
                   fault_list("unexpected_character", 3, 5, 18))
})

test_that("brackets, dots and words are cut by context", {
  expect_identical(parse_value("[[t]]\nx = 1\n[[t]]\n", simplify = FALSE),
                   list(t = list(list(x = 1L), empty_table())))
  expect_identical(parse_value("a = [[1]]", simplify = FALSE),
                   list(a = list(list(1L))))
  expect_identical(parse_value("a.b = 1.5"), list(a = list(b = 1.5)))
  expect_identical(parse_value("1234 = 1\n- = 2\n_-a1 = true"),
                   list(`1234` = 1L, `-` = 2L, `_-a1` = TRUE))
  expect_identical(parse_value("a = 0x1e5\nb = 1e5\nc = -0\nd = true\ne = false"),
                   list(a = 485L, b = 1e5, c = 0L, d = TRUE, e = FALSE))
  expect_identical(parse_value("3.14 = 1"), list(`3` = list(`14` = 1L)))
})

test_that("a date, one space and a time form one token", {
  expect_identical(parse_value("a = 1979-05-27 07:32:00", dates_as_text = 1L),
                   list(a = "1979-05-27T07:32:00"))
  expect_identical(parse_value("a = [1979-05-27 , 1979-05-28]", dates_as_text = 1L),
                   list(a = c("1979-05-27", "1979-05-28")))
  # A space not followed by two digits and a colon ends the date.
  expect_identical(check_doc("a = 1979-05-27 x"),
                   fault_list("unexpected_token", 1, 16, 15))
})

test_that("bytes that cannot start a token fail where they stand", {
  cases <- list(
    list("a = @", "unexpected_character", 1, 5, 4),
    list("+a = 1", "unexpected_character", 1, 1, 0),
    list(":a = 1", "unexpected_character", 1, 1, 0),
    list("\u00e9 = 1", "unexpected_character", 1, 1, 0),
    list("a = 1\nb\u00e9 = 2", "unexpected_character", 2, 2, 7),
    list("a = \u3000", "unexpected_character", 1, 5, 4),
    list("a\b = 1", "control_character", 1, 2, 1),
    list("a = 1\n\f", "control_character", 2, 1, 6),
    list("a = 1\r", "control_character", 1, 6, 5),
    list("a = 1\rb = 2", "control_character", 1, 6, 5),
    list("a = \x7f", "control_character", 1, 5, 4),
    list("\"\"\"a\"\"\" = 1", "multiline_key", 1, 1, 0),
    list("'''a''' = 1", "multiline_key", 1, 1, 0),
    list("[\"\"\"a\"\"\"]", "multiline_key", 1, 2, 1),
    list("x = {'''a''' = 1}", "multiline_key", 1, 6, 5)
  )
  for (case in cases) {
    expect_identical(check_doc(case[[1]]),
                     fault_list(case[[2]], case[[3]], case[[4]], case[[5]]),
                     label = case[[1]])
  }
  expect_identical(check_doc(bytes("a = 1\n", 0x00)),
                   fault_list("control_character", 2, 1, 6))
})

test_that("comments take any character but controls, and end at a line break", {
  expect_null(check_doc("# \u00e9\t\u3000 ~\na = 1 # x = \"\r\n# last"))
  cases <- list(
    list(bytes("a = 1 #", 0x00), 1, 8, 7),
    list(bytes("# ", 0x7F), 1, 3, 2),
    list(bytes("# a", 0x0D, "b\n"), 1, 4, 3),
    list(bytes("# a", 0x0D), 1, 4, 3),
    list(bytes("a = 1\n  # \u00e9", 0x1B), 2, 6, 12)
  )
  for (case in cases) {
    expect_identical(check_doc(case[[1]]),
                     fault_list("control_character", case[[2]], case[[3]], case[[4]]),
                     label = paste(as.character(case[[1]]), collapse = " "))
  }
})

test_that("value runs of no known shape are invalid values", {
  for (v in c(".5", "+.5", "-", "+", "True", "FALSE", "infinity", "Inf", "NaN",
              "_1", "1979-05-27X07:32:00", "1979-05-27_07:32", ":")) {
    expect_identical(check_doc(paste0("a = ", v)),
                     fault_list("invalid_value", 1, 5, 4), label = v)
  }
  expect_identical(check_doc("a = [1, 2, x]"),
                   fault_list("invalid_value", 1, 12, 11))
})

test_that("the string limit applies at its boundary to keys and strings", {
  expect_null(check_doc("abc = 1", max_string = 3))
  expect_identical(check_doc("abc = 1", max_string = 2),
                   fault_list("string_limit", 1, 1, 0, "max_string", 2))
  # Decoded bytes count, not input bytes: \u00e9 is six bytes that decode to two.
  expect_null(check_doc("a = \"h\\u00e9\"", max_string = 3))
  expect_identical(check_doc("a = \"h\\u00e9\"", max_string = 2),
                   fault_list("string_limit", 1, 5, 4, "max_string", 2))
  expect_identical(check_doc("\"ab\" = 1", max_string = 1),
                   fault_list("string_limit", 1, 1, 0, "max_string", 1))
  # A multi-line string is reported where it starts.
  expect_null(check_doc("a = \"\"\"\nabc\ndef\"\"\"", max_string = 7))
  expect_identical(check_doc("a = \"\"\"\nabc\ndef\"\"\"", max_string = 6),
                   fault_list("string_limit", 1, 5, 4, "max_string", 6))
  # Numbers, booleans and dates are never bounded.
  expect_null(check_doc("a = 123456\nb = true\nc = 1979-05-27", max_string = 1))
})

test_that("long inputs and many tokens are read whole", {
  long <- strrep("xy\u00e9", 200000)
  expect_identical(parse_value(paste0("a = \"", long, "\"")), list(a = long))
  n <- 70000
  doc <- paste0("a = [", paste(rep("1", n), collapse = ","), "]")
  expect_identical(parse_value(doc), list(a = rep(1L, n)))
})
