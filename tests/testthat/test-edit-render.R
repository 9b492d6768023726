# A value written in the form of the value it replaces: each case is the
# old text and the facts the form table gives for it, the new value, and
# the text the editor must write. Every text written must also be valid
# TOML that reads back as the value.

# The form of an old value: its text and token kind, and the facts not given
# unknown.
form_of <- function(text, token, base = NA_integer_, group = NA_integer_,
                    exponent = NA, zone = NA_character_, dates_text = FALSE) {
  list(text = text, token = token, base = base, group = group,
       exponent = exponent, zone = zone, dates_text = dates_text)
}

# One case: `x` written in `form` gives `want`, which reads back (with the
# reading options `read`) as `reads`.
case <- function(form, x, want, reads = x, nested = FALSE, eol = "\n", read = list()) {
  list(form = form, x = x, want = want, reads = reads, nested = nested,
       eol = eol, read = read)
}

# The value the text of one value reads as, inside an inline table when it
# was written nested there (`x = { v = <text> }`).
read_back <- function(text, nested, read) {
  doc <- if (nested) paste0("x = { v = ", text, " }") else paste0("x = ", text)
  value <- do.call(parse_toml, c(list(doc, bigint = "string"), read))$x
  if (nested) value$v else value
}

expect_renders <- function(cases) {
  for (k in cases) {
    label <- paste0(if (is.null(k$form)) "<new>" else k$form$text, " <- ",
                    paste(deparse(k$x), collapse = ""))
    got <- korvel:::render_in_form(k$x, k$form, k$nested, k$eol)
    expect_identical(got, k$want, label = label)
    if (is.character(got)) {
      back <- read_back(got, k$nested, k$read)
      expect_true(korvel:::same_value(back, k$reads),
                  label = paste(label, "reads back as the value"))
    }
  }
}

test_that("integers keep their base, width and grouping, exactly over 64 bits", {
  expect_renders(list(
    case(form_of("10_000", "integer", 10L, 3L), 25000L, "25_000"),
    case(form_of("1_000_000", "integer", 10L, 3L), 2500000, "2_500_000"),
    case(form_of("10_000", "integer", 10L, 3L), -1234567L, "-1_234_567"),
    case(form_of("1_0000", "integer", 10L, 4L), 999L, "999"),
    case(form_of("0x10_0000", "integer", 16L, 4L), 0x200000L, "0x20_0000"),
    case(form_of("0xdead_beef", "integer", 16L, 4L), 3405691582, "0xcafe_babe"),
    # The largest integers: a double would round them to 2^63.
    case(form_of("0x7FFF_FFFF_FFFF_FFFF", "integer", 16L, 4L),
         toml_bigint("9223372036854775806"), "0x7FFF_FFFF_FFFF_FFFE"),
    case(form_of("0x7FFF_FFFF_FFFF_FFFF", "integer", 16L, 4L),
         toml_bigint("9223372036854775807"), "0x7FFF_FFFF_FFFF_FFFF"),
    case(form_of("0xFF", "integer", 16L, 0L),
         toml_bigint("-9223372036854775808"), "-9223372036854775808"),
    case(form_of("42", "integer", 10L, 0L), 2^60, "1152921504606846976"),
    # Leading zeros give the width of a file mode.
    case(form_of("0o022", "integer", 8L, 0L), 420L, "0o644"),
    case(form_of("0o022", "integer", 8L, 0L), 18L, "0o022"),
    case(form_of("0b1010", "integer", 2L, 0L), 5L, "0b101"),
    case(form_of("0x0", "integer", 16L, 0L), 0L, "0x0"),
    # A prefixed integer has no sign: a negative one is decimal.
    case(form_of("0xFF", "integer", 16L, 0L), -1L, "-1"),
    case(form_of("0x10_0000", "integer", 16L, 4L), -65536, "-65536"),
    case(form_of("42", "integer", 10L, 0L), 7L, "7"),
    # Not a whole number: a float, as the writer writes it.
    case(form_of("42", "integer", 10L, 0L), 2.5, "2.5"),
    case(form_of("0xFF", "integer", 16L, 0L), toml_float(16), "16.0")
  ))
  skip_if_not_installed("bit64")
  expect_renders(list(
    case(form_of("0o777", "integer", 8L, 0L), bit64::as.integer64("9223372036854775807"),
         "0o777777777777777777777"),
    case(form_of("0b1", "integer", 2L, 0L), bit64::as.integer64("-5"), "-5")
  ))
})

test_that("floats stay floats, in the exponent form and grouping they had", {
  expect_renders(list(
    case(form_of("30.0", "float", exponent = FALSE, group = 0L), 45, "45.0"),
    case(form_of("30.0", "float", exponent = FALSE, group = 0L), 45L, "45"),
    case(form_of("1e3", "float", exponent = TRUE), 2000, "2e3"),
    case(form_of("1e3", "float", exponent = TRUE), -0.5, "-5e-1"),
    case(form_of("1e3", "float", exponent = TRUE), 0, "0e0"),
    case(form_of("6.02E23", "float", exponent = TRUE), 6.02e23 * 2, "1.204E24"),
    case(form_of("6.02E23", "float", exponent = TRUE), 1 / 3,
         "3.333333333333333E-1"),
    case(form_of("1.0e+3", "float", exponent = TRUE), 2000, "2.0e+3"),
    case(form_of("1.0e+3", "float", exponent = TRUE), 0.00015, "1.5e-4"),
    case(form_of("1e3", "float", exponent = TRUE), toml_float(5e-324), "5e-324"),
    case(form_of("1e3", "float", exponent = TRUE), Inf, "inf"),
    case(form_of("1e3", "float", exponent = TRUE), -Inf, "-inf"),
    case(form_of("1e3", "float", exponent = TRUE), NaN, "nan"),
    case(form_of("1_000.5", "float", exponent = FALSE, group = 3L), 2500000.25,
         "2_500_000.25"),
    case(form_of("1_000.0", "float", exponent = FALSE, group = 3L),
         toml_float(-1234567), "-1_234_567.0"),
    case(form_of("1_000.5", "float", exponent = FALSE, group = 3L), 12.5, "12.5"),
    # Plain at any size the writer would give an exponent, up to 30 zeros.
    case(form_of("3.14", "float", exponent = FALSE, group = 0L), 1e22,
         "10000000000000000000000.0"),
    case(form_of("3.14", "float", exponent = FALSE, group = 0L), -2.5e-7, "-0.00000025"),
    case(form_of("1_000.5", "float", exponent = FALSE, group = 3L), 1.5e22,
         "15_000_000_000_000_000_000_000.0"),
    # Past that, the writer's exponent.
    case(form_of("1_000.5", "float", exponent = FALSE, group = 3L), 1e300, "1e+300"),
    # Digits after the point keep their grouping, counted from the point.
    case(form_of("3.141_592", "float", exponent = FALSE, group = 0L), 3.1415926,
         "3.141_592_6"),
    case(form_of("1_000.250_5", "float", exponent = FALSE, group = 3L), -2000.12345,
         "-2_000.123_45"),
    case(form_of("0.1_2", "float", exponent = FALSE, group = 0L), 0.5, "0.5")
  ))
})

test_that("strings keep their quotes where the new text allows them", {
  expect_renders(list(
    case(form_of("'a'", "literal_string"), "C:\\dir", "'C:\\dir'"),
    case(form_of("'a'", "literal_string"), "tab\there", "'tab\there'"),
    # Literal strings cannot hold these: one-line basic strings.
    case(form_of("'a'", "literal_string"), "it's", "\"it's\""),
    case(form_of("'a'", "literal_string"), "a\nb", "\"a\\nb\""),
    case(form_of("'a'", "literal_string"), "bell\a", "\"bell\\u0007\""),
    # A one-line string stays on one line, whatever its text holds.
    case(form_of("\"a\"", "basic_string"), "one\ntwo\n", "\"one\\ntwo\\n\""),
    case(form_of("\"a\"", "basic_string"), "C:\\dir", "\"C:\\\\dir\""),
    # Multi-line strings keep the line break after the opening quotes, or
    # its absence; the reader drops a first line break, so a text that
    # starts with one gets another.
    case(form_of("'''\nold'''", "ml_literal_string"), "new\ntext", "'''\nnew\ntext'''"),
    case(form_of("'''old'''", "ml_literal_string"), "new\ntext", "'''new\ntext'''"),
    case(form_of("'''old'''", "ml_literal_string"), "it's", "'''it's'''"),
    case(form_of("'''old'''", "ml_literal_string"), "end'", "'''end''''"),
    case(form_of("'''old'''", "ml_literal_string"), "\nlead", "'''\n\nlead'''"),
    case(form_of("'''old'''", "ml_literal_string"), "a ''' b", "\"\"\"a ''' b\"\"\""),
    case(form_of("'''\nold'''", "ml_literal_string"), "cr\r\n", "\"\"\"\ncr\\r\n\"\"\""),
    case(form_of("\"\"\"\nold\"\"\"", "ml_basic_string"), "say \"\"\"hi\"\"\"\n",
         "\"\"\"\nsay \\\"\\\"\"hi\\\"\\\"\"\n\"\"\""),
    case(form_of("\"\"\"old\"\"\"", "ml_basic_string"), "x\\y\nz", "\"\"\"x\\\\y\nz\"\"\""),
    case(form_of("\"\"\"old\"\"\"", "ml_basic_string"), "one", "\"\"\"one\"\"\"",
         nested = TRUE),
    # The document's line ending inside multi-line strings only.
    case(form_of("'''\nold'''", "ml_literal_string"), "new\ntext",
         "'''\r\nnew\r\ntext'''", eol = "\r\n"),
    case(form_of("\"\"\"old\"\"\"", "ml_basic_string"), "a\nb", "\"\"\"a\r\nb\"\"\"",
         eol = "\r\n"),
    case(form_of("\"a\"", "basic_string"), "a\nb", "\"a\\nb\"", eol = "\r\n"),
    # Marked strings are written as marked, a multi-line one without a
    # line break too.
    case(form_of("\"a\"", "basic_string"), toml_literal("lit"), "'lit'"),
    case(form_of("'a'", "literal_string"), toml_multiline("one line"),
         "\"\"\"\none line\"\"\"", nested = TRUE),
    case(NULL, toml_literal("a'b"), "'''\na'b'''"),
    case(NULL, toml_multiline("x"), "\"\"\"\r\nx\"\"\"", eol = "\r\n"),
    # New strings: the writer's, one line inside arrays and inline tables.
    case(NULL, "a\nb", "\"\"\"\na\nb\"\"\""),
    case(NULL, "a\nb", "\"a\\nb\"", nested = TRUE)
  ))
})

test_that("date-times keep their offset and separator, local ones stay local", {
  utc <- function(s) as.POSIXct(s, tz = "UTC")
  paris <- as.POSIXct("2024-05-01 10:01:00", tz = "Europe/Paris")
  expect_renders(list(
    # A minute later, at the old offset.
    case(form_of("2024-05-01T12:00:00+02:00", "datetime", zone = "+02:00"),
         utc("2024-05-01 10:01:00"), "2024-05-01T12:01:00+02:00"),
    case(form_of("2024-05-01 12:00:00.5-05:30", "datetime", zone = "-05:30"),
         utc("2024-05-01 10:01:00.25"), "2024-05-01 04:31:00.250-05:30"),
    case(form_of("2024-12-31T23:30:00-01:00", "datetime", zone = "-01:00"),
         utc("2025-01-01 00:45:00"), "2024-12-31T23:45:00-01:00"),
    case(form_of("1979-05-27t07:32:00z", "datetime", zone = "z"),
         utc("1979-05-27 08:00:00"), "1979-05-27t08:00:00z"),
    case(form_of("1979-05-27T07:32:00Z", "datetime", zone = "Z"), paris,
         "2024-05-01T08:01:00Z"),
    case(form_of("1969-12-31T23:00:00+01:00", "datetime", zone = "+01:00"),
         .POSIXct(-0.75, tz = "UTC"), "1970-01-01T00:59:59.250+01:00"),
    case(form_of("2024-05-01T12:00:00", "datetime"), utc("2024-06-01 00:00:00"),
         "2024-06-01T00:00:00Z"),
    # A plain POSIXct where a local date-time stood: its wall-clock time.
    case(form_of("2024-05-01 12:00:00", "local_datetime"), paris,
         "2024-05-01 10:01:00", reads = toml_local_datetime(paris)),
    case(form_of("2024-05-01T12:00:00", "local_datetime"),
         toml_local_datetime("2024-06-01t08:00:00.5"), "2024-06-01T08:00:00.500"),
    case(form_of("2024-05-01 12:00:00Z", "datetime", zone = "Z"),
         toml_local_datetime("2024-06-01T08:00:00"), "2024-06-01 08:00:00"),
    case(form_of("2024-05-01", "local_date"), as.Date("2024-06-01"), "2024-06-01"),
    case(form_of("07:32:00", "local_time"), toml_local_time("08:30"), "08:30:00"),
    case(form_of("07:32:00", "local_time"), as.difftime(90, units = "secs"), "00:01:30",
         reads = toml_local_time("00:01:30")),
    # Written without seconds (TOML 1.1), a time stays so while they are zero.
    case(form_of("1979-05-27T07:32Z", "datetime", zone = "Z"),
         utc("1979-05-27 08:32:00"), "1979-05-27T08:32Z", read = list(version = "1.1")),
    case(form_of("1979-05-27 07:32", "local_datetime"),
         toml_local_datetime("1980-01-01T08:15:00"), "1980-01-01 08:15",
         read = list(version = "1.1")),
    case(form_of("07:32", "local_time"), toml_local_time("08:15:00"), "08:15",
         read = list(version = "1.1")),
    case(form_of("07:32", "local_time"), toml_local_time("08:15:30"), "08:15:30"),
    case(form_of("1979-05-27T07:32+01:00", "datetime", zone = "+01:00"),
         utc("1979-05-27 08:32:00.5"), "1979-05-27T09:32:00.500+01:00")
  ))
})

test_that("under dates = \"text\", text of the old kind is written unquoted", {
  text_form <- function(text, token) form_of(text, token, dates_text = TRUE)
  as_text <- list(dates = "text")
  expect_renders(list(
    case(text_form("2024-05-01", "local_date"), "2024-06-01", "2024-06-01",
         read = as_text),
    # Written as given; read, it is the canonical text.
    case(text_form("2024-05-01T12:00:00+02:00", "datetime"),
         "2025-01-01 00:00:00.5-08:00", "2025-01-01 00:00:00.5-08:00",
         reads = "2025-01-01T00:00:00.500-08:00", read = as_text),
    case(text_form("07:32:00", "local_time"), "08:30:00", "08:30:00", read = as_text),
    case(text_form("2024-05-01T12:00:00", "local_datetime"), "2024-06-01t08:00:00",
         "2024-06-01t08:00:00", reads = "2024-06-01T08:00:00", read = as_text),
    # Anything else is a string: another kind, no valid date, more than
    # the value, or a document not read so.
    case(text_form("2024-05-01", "local_date"), "2024-06-01T10:00:00",
         "\"2024-06-01T10:00:00\"", read = as_text),
    case(text_form("2024-05-01T12:00:00+02:00", "datetime"), "2024-06-01T10:00:00",
         "\"2024-06-01T10:00:00\"", read = as_text),
    case(text_form("2024-05-01", "local_date"), "2024-02-30", "\"2024-02-30\"",
         read = as_text),
    case(text_form("07:32:00", "local_time"), "08:30:00 # soon", "\"08:30:00 # soon\"",
         read = as_text),
    case(text_form("2024-05-01", "local_date"), " 2024-06-01", "\" 2024-06-01\"",
         read = as_text),
    case(text_form("2024-05-01", "local_date"), "2024-06-01\nb = 1",
         "\"\"\"\n2024-06-01\nb = 1\"\"\"", read = as_text),
    case(form_of("2024-05-01", "local_date"), "2024-06-01", "\"2024-06-01\"")
  ))
})

test_that("booleans, other values, and values with no TOML form", {
  expect_renders(list(
    case(form_of("true", "bool"), FALSE, "false"),
    case(form_of("1", "integer", 10L, 0L), TRUE, "true"),
    case(form_of("'a'", "literal_string"), 3L, "3"),
    case(form_of("0x1", "integer", 16L, 0L), "text", "\"text\""),
    case(form_of("0x1", "integer", 16L, 0L), c(1L, 2L), "[1, 2]"),
    case(form_of("0x1", "integer", 16L, 0L), I(255L), "[255]"),
    case(form_of("1.5", "float", exponent = FALSE, group = 0L), list(a = 1L),
         "{ a = 1 }", reads = list(a = 1L))
  ))
  refused <- list(
    list(form_of("1", "integer", 10L, 0L), NA_integer_),
    list(form_of("0x1", "integer", 16L, 0L), NA_real_),
    list(form_of("0x1", "integer", 16L, 0L), toml_bigint(NA_character_)),
    list(form_of("1e3", "float", exponent = TRUE), NA_real_),
    list(form_of("'a'", "literal_string"), NA_character_),
    list(form_of("2024-05-01T12:00:00Z", "datetime", zone = "Z"), as.POSIXct(NA)),
    list(form_of("2024-05-01", "local_date", dates_text = TRUE), NA_character_),
    list(form_of("true", "bool"), NA),
    list(NULL, 3 + 2i),
    list(NULL, NULL)
  )
  for (r in refused) {
    expect_null(korvel:::render_in_form(r[[2]], r[[1]]),
                label = paste(deparse(r[[2]]), collapse = ""))
  }
})

test_that("an edit writes a marked string as marked, without a line break too", {
  doc <- toml_document("a = \"x\"\nb = 1\n")
  expect_identical(as.character(toml_set(doc, "a", toml_multiline("abc"))),
                   "a = \"\"\"\nabc\"\"\"\nb = 1\n")
  expect_identical(as.character(toml_set(doc, "a", toml_literal("C:\\x"))),
                   "a = 'C:\\x'\nb = 1\n")
})
