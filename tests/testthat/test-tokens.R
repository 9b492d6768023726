# The token listing: token streams with their predicted contexts, positions,
# the value texts and class words, and faults.

# Rows as "type", or "type|value" and "type|value|class" for decoded values;
# a row without a value expects NA, one without a class expects "".
rows <- function(...) {
  parts <- strsplit(c(...), "|", fixed = TRUE)
  list(type = vapply(parts, `[`, "", 1),
       value = vapply(parts, function(p) if (length(p) > 1) p[2] else NA_character_, ""),
       class = vapply(parts, function(p) if (length(p) > 2) p[3] else "", ""))
}

listed <- function(doc, ...) {
  t <- token_frame(doc, ...)
  list(type = t$type, value = t$value, class = t$class)
}

test_that("documents list as the parser would read them", {
  cases <- list(
    list("", rows("eof")),
    list("a = \"x\"", rows("bare_key", "equals", "basic_string|x", "eof")),
    # Inside an array every token after a value is read as a value; inside
    # an inline table the next key is read as a key and is not decoded.
    list("a = [[1, 2], {b = \"x\"}]",
         rows("bare_key", "equals", "lbracket", "lbracket", "integer|1|integer",
              "comma", "integer|2|integer", "rbracket", "comma", "lbrace", "bare_key",
              "equals", "basic_string|x", "rbrace", "rbracket", "eof")),
    list("[[t]]", rows("lbracket2", "bare_key", "rbracket2", "eof")),
    list("a = [[1]]\n[x]\n[[y]]",
         rows("bare_key", "equals", "lbracket", "lbracket", "integer|1|integer",
              "rbracket", "rbracket", "newline", "lbracket", "bare_key", "rbracket",
              "newline", "lbracket2", "bare_key", "rbracket2", "eof")),
    # A stray second value at the top level is read as a key.
    list("a = 1 2", rows("bare_key", "equals", "integer|1|integer", "bare_key", "eof")),
    list("\"q r\" = 'v'", rows("basic_string", "equals", "literal_string|v", "eof")),
    list("a.\"b\".c = true",
         rows("bare_key", "dot", "basic_string", "dot", "bare_key", "equals",
              "bool|true", "eof")),
    # Line breaks inside an array or inline table keep the context.
    list("a = [\n  1,\n  2.5, # two\n]\nb = 1",
         rows("bare_key", "equals", "lbracket", "newline", "integer|1|integer",
              "comma", "newline", "float|2.5", "comma", "newline", "rbracket",
              "newline", "bare_key", "equals", "integer|1|integer", "eof")),
    list("a = {\n  b = [{c = 1}],\n}",
         rows("bare_key", "equals", "lbrace", "newline", "bare_key", "equals",
              "lbracket", "lbrace", "bare_key", "equals", "integer|1|integer", "rbrace",
              "rbracket", "comma", "newline", "rbrace", "eof")),
    # Grammar errors are not the listing's business.
    list("a = 1\na = 2\n= 3,4",
         rows("bare_key", "equals", "integer|1|integer", "newline", "bare_key",
              "equals", "integer|2|integer", "newline", "equals", "integer|3|integer",
              "comma", "integer|4|integer", "eof")),
    list("a = ]}", rows("bare_key", "equals", "rbracket", "rbrace", "eof")),
    list("{x = 1}\n[a = 1]",
         rows("lbrace", "bare_key", "equals", "integer|1|integer", "rbrace", "newline",
              "lbracket", "bare_key", "equals", "integer|1|integer", "rbracket", "eof"))
  )
  for (case in cases) {
    expect_identical(listed(case[[1]]), case[[2]], label = deparse(case[[1]]))
  }
})

test_that("each row carries the token's position, length and decoded length", {
  t <- token_frame("a = \"x\"")
  expect_identical(t, data.frame(
    type = c("bare_key", "equals", "basic_string", "eof"),
    offset = c(0, 2, 4, 7), len = c(1, 1, 3, 0), line = c(1, 1, 1, 1),
    column = c(1, 3, 5, 8), decoded = c(1, 0, 1, 0), value = c(NA, NA, "x", NA),
    class = c("", "", "", ""), stringsAsFactors = FALSE))

  # A quoted key lists its decoded length but no value; a byte-order mark
  # is an offset but not a column; columns count characters; CR LF is one
  # newline token of two bytes; a multi-line string moves the line count.
  doc <- c(as.raw(c(0xEF, 0xBB, 0xBF)),
           charToRaw(enc2utf8("\"\u00e9\\t\" = 1\r\n\tb = \"\"\"\nx\ny\"\"\" # c\nc = '\u00e9'")))
  t <- token_frame(doc)
  expect_identical(t$type, c("basic_string", "equals", "integer", "newline", "bare_key",
                             "equals", "ml_basic_string", "newline", "bare_key", "equals",
                             "literal_string", "eof"))
  expect_identical(t$offset, c(3, 10, 12, 13, 16, 18, 20, 34, 35, 37, 39, 43))
  expect_identical(t$len, c(6, 1, 1, 2, 1, 1, 10, 1, 1, 1, 4, 0))
  expect_identical(t$line, c(1, 1, 1, 1, 2, 2, 2, 4, 5, 5, 5, 5))
  expect_identical(t$column, c(1, 7, 9, 10, 2, 4, 6, 9, 1, 3, 5, 8))
  expect_identical(t$decoded, c(3, 0, 0, 0, 1, 0, 3, 0, 1, 0, 2, 0))
  expect_identical(t$value[c(1, 7, 11)], c(NA, "x\ny", "\u00e9"))
  expect_identical(Encoding(t$value[11]), "UTF-8")
})

test_that("every kind of value is written as text with its class word", {
  # value text | token kind | class word ("" when not given)
  cases <- list(
    c("5", "5", "integer", "integer"),
    c("2147483647", "2147483647", "integer", "integer"),
    c("-2147483647", "-2147483647", "integer", "integer"),
    c("-2147483648", "-2147483648", "integer", "double"),
    c("3000000000", "3000000000", "integer", "double"),
    c("9007199254740992", "9007199254740992", "integer", "double"),
    c("-9007199254740992", "-9007199254740992", "integer", "double"),
    c("9007199254740993", "9007199254740993", "integer", "bigint"),
    c("-9223372036854775808", "-9223372036854775808", "integer", "bigint"),
    c("+1_000", "1000", "integer", "integer"),
    c("0xDEAD_beef", "3735928559", "integer", "double"),
    c("0o17", "15", "integer", "integer"),
    c("0b101", "5", "integer", "integer"),
    c("-0", "0", "integer", "integer"),
    c("1e400", "Inf", "float", "overflow"),
    c("-1e400", "-Inf", "float", "overflow"),
    c("-0.0", "-0", "float"),
    c("0.0", "0", "float"),
    c("1.5e-7", "1.5e-7", "float"),
    c("0.1", "0.1", "float"),
    c("2.0", "2", "float"),
    c("3.25", "3.25", "float"),
    c("-123.456e5", "-12345600", "float"),
    c("1e20", "100000000000000000000", "float"),
    c("1e21", "1e+21", "float"),
    c("1.5e21", "1.5e+21", "float"),
    c("123456789012345678901.0", "123456789012345680000", "float"),
    c("1e-6", "0.000001", "float"),
    c("1.25e-6", "0.00000125", "float"),
    c("1e-7", "1e-7", "float"),
    c("5e-324", "5e-324", "float"),
    c("1.7976931348623157e308", "1.7976931348623157e+308", "float"),
    c("0.30000000000000004", "0.30000000000000004", "float"),
    c("1_000.5", "1000.5", "float"),
    c("inf", "Inf", "float"),
    c("+inf", "Inf", "float"),
    c("-inf", "-Inf", "float"),
    c("nan", "NaN", "float"),
    c("-nan", "NaN", "float"),
    c("true", "true", "bool"),
    c("false", "false", "bool"),
    c("07:32:00.5", "07:32:00.500", "local_time"),
    c("07:32:00", "07:32:00", "local_time"),
    c("00:00:00.000001", "00:00:00.000001", "local_time"),
    c("23:59:60.123456789", "23:59:60.123456789", "local_time"),
    c("1979-05-27", "1979-05-27", "local_date"),
    c("1979-05-27T07:32:00-00:00", "1979-05-27T07:32:00Z", "datetime"),
    c("1979-05-27t07:32:00+00:00", "1979-05-27T07:32:00Z", "datetime"),
    c("1979-05-27 07:32:00.999+05:30", "1979-05-27T07:32:00.999+05:30", "datetime"),
    c("0001-01-01T00:00:00-23:59", "0001-01-01T00:00:00-23:59", "datetime"),
    c("1979-05-27T07:32:00.120", "1979-05-27T07:32:00.120", "local_datetime"),
    c("1979-05-27 07:32", "1979-05-27T07:32:00", "local_datetime"),
    c("\"a\\tb\\u00e9\\U0001F600\"", "a\tb\u00e9\U0001F600", "basic_string"),
    c("\"\\e\\x41\\xe9\"", "\u001bA\u00e9", "basic_string"),
    c("''", "", "literal_string"),
    c("'C:\\x'", "C:\\x", "literal_string"),
    c("\"\"\"\na\\\n   b\"\"\"\"", "ab\"", "ml_basic_string"),
    c("'''\r\nx\r\ny'''''", "x\ny''", "ml_literal_string"),
    c("\"\"\"\"\"\"", "", "ml_basic_string")
  )
  for (case in cases) {
    t <- token_frame(paste("k =", case[1]))
    expect_identical(list(t$type[3], t$value[3], t$class[3]),
                     list(case[3], case[2], if (length(case) > 3) case[4] else ""),
                     label = case[1])
  }
})

test_that("value texts read one at a time are those made all at once", {
  doc <- paste0(c("a = 0x10", "b = 1e-7", "c = -inf", "d = 1979-05-27 07:32",
                  "e = 07:32:00.5", "f = \"a\\tb\\u00e9\"", "g = '''\nx'''",
                  "h = [true, \"\\u0000\", 'ok']", "\"key\" = { i = 2 }"),
                collapse = "\n")
  lazy <- tokens_raw(doc)$value
  each <- vapply(seq_along(lazy), function(i) lazy[[i]], "")
  whole <- tokens_raw(doc)$value
  whole[1] <- whole[1]  # a change makes every text first
  expect_identical(each, whole)
  expect_identical(each[c(3, 7, 11)], c("16", "1e-7", "-Inf"))
  expect_identical(sum(!is.na(each)), 10L)
  expect_identical(unserialize(serialize(lazy, NULL)), whole)
  lazy[2] <- "x"
  expect_identical(lazy[1:3], c(NA, "x", "16"))
})

test_that("a string holding NUL lists without a value, flagged", {
  t <- token_frame("k = \"a\\u0000b\"\nj = [\"\\x00\", 'ok']")
  expect_identical(t$value[c(3, 8, 10)], c(NA, NA, "ok"))
  expect_identical(t$class[c(3, 8, 10)], c("nul", "nul", ""))
  expect_identical(t$decoded[c(3, 8)], c(3, 1))
})

test_that("the version decides the TOML 1.1 escapes and time forms", {
  expect_identical(token_frame("k = \"\\e\"", version = 11)$value[3], "\u001b")
  expect_identical(tokens_raw("k = \"\\e\"", version = 10),
                   list(fault = fault_list("bad_escape", 1, 6, 5)))
  expect_identical(tokens_raw("k = 07:32", version = 10),
                   list(fault = fault_list("invalid_datetime", 1, 5, 4)))
})

test_that("a fault returns only the fault, at the offending place", {
  cases <- list(
    list("a = \"abc", fault_list("unterminated_string", 1, 9, 8)),
    list("a = 0x", fault_list("invalid_integer", 1, 5, 4)),
    list("a = [1, 1.e5]", fault_list("invalid_float", 1, 9, 8)),
    list("a = 1979-02-30", fault_list("invalid_datetime", 1, 5, 4)),
    list("a = 99999999999999999999", fault_list("integer_range", 1, 5, 4)),
    list("a = {b = tru}", fault_list("invalid_value", 1, 10, 9)),
    list("\"\"\" = 1", fault_list("multiline_key", 1, 1, 0)),
    list("a = 1\n@", fault_list("unexpected_character", 2, 1, 6)),
    list("a = \"\\q\"", fault_list("bad_escape", 1, 6, 5)),
    list("a = \"\\uD800\"", fault_list("bad_unicode_escape", 1, 6, 5)),
    list("a = 1\r", fault_list("control_character", 1, 6, 5)),
    # A key in value context is not a value; a value in key context is a key.
    list("a = [x]", fault_list("invalid_value", 1, 6, 5)),
    list("a = 1 +", fault_list("unexpected_character", 1, 7, 6))
  )
  for (case in cases) {
    expect_identical(tokens_raw(case[[1]]), list(fault = case[[2]]),
                     label = deparse(case[[1]]))
  }
})

test_that("limits apply as in a parse", {
  expect_identical(nrow(token_frame("abc = 'xyz'", max_size = 11, max_string = 3)), 4L)
  expect_identical(tokens_raw("abc = 'xyz'", max_size = 10),
                   list(fault = fault_list("size_limit", limit = "max_size",
                                           limit_value = 10)))
  expect_identical(tokens_raw("abc = 'xyzw'", max_string = 3),
                   list(fault = fault_list("string_limit", 1, 7, 6,
                                           limit = "max_string", limit_value = 3)))
  expect_identical(tokens_raw("abcd = 1", max_string = 3),
                   list(fault = fault_list("string_limit", 1, 1, 0,
                                           limit = "max_string", limit_value = 3)))
})

test_that("long documents and deep nesting grow every array", {
  n <- 5000L
  t <- token_frame(paste0("k", seq_len(n), " = ", seq_len(n), collapse = "\n"))
  expect_identical(nrow(t), 4L * n)
  expect_identical(t$value[seq(3, 4 * n, by = 4)], as.character(seq_len(n)))
  expect_identical(t$line[4 * n], as.double(n))

  depth <- 40
  doc <- paste0("a = ", strrep("[{b = ", depth), "1", strrep("}]", depth), "\nc = 2")
  t <- token_frame(doc)
  closers <- t$type[t$offset > 4 + 6 * depth][seq_len(2 * depth)]
  expect_identical(closers, rep(c("rbrace", "rbracket"), depth))
  expect_identical(tail(t$type, 4), c("bare_key", "equals", "integer", "eof"))
})
