# Read, write, read again: the value and every TOML type survive.

# Documents whose values round trip, but not every TOML type of the
# original, because R holds them in a form that cannot tell the two apart.
type_changes <- c(
  # An array mixing integers and floats is one double vector, marked as a
  # float vector as a whole: its integers are written back as floats.
  "valid/array/mixed-int-float.toml"
)

# The TOML type of every value, by path, whatever its layout: an inline
# table is a table, an array of tables an array.
toml_types <- function(value) {
  pos <- attr(value, "positions")
  type <- sub("^inline_table$", "table", sub("^array_of_tables$", "array", pos$type))
  sort(paste(pos$path, type), method = "radix")
}

without_positions <- function(x) {
  attr(x, "positions") <- NULL
  x
}

test_that("every valid document of the suite that R can hold reads back as it was read", {
  skip_under_valgrind()
  skip_without_toml_test()
  docs <- suite_documents()
  for (tz in c("UTC", "America/New_York")) {
    bad <- with_tz(tz, suite_faults(docs, function(doc, file) {
      v <- read_or_null(doc, floats = "mark", positions = TRUE)
      if (is.null(v)) return(character())
      back <- parse_toml(format_toml(without_positions(v)), floats = "mark", positions = TRUE)
      # the same TOML types, but where R cannot tell them apart
      same_types <- identical(toml_types(back), toml_types(v))
      c(value_diff(sorted_keys(without_positions(back)), sorted_keys(without_positions(v))),
        if (same_types == file %in% type_changes) "TOML types changed, or did not change as listed")
    }))
    expect_identical(bad, list(), info = tz)
  }
})

test_that("read without marking floats, only whole-number floats come back as integers", {
  skip_under_valgrind()
  skip_without_toml_test()
  bad <- suite_faults(suite_documents(), function(doc, file) {
    v <- read_or_null(doc)
    if (is.null(v)) return(character())
    value_diff(sorted_keys(parse_toml(format_toml(v))), sorted_keys(whole_doubles(v)))
  })
  expect_identical(bad, list())
})

test_that("the bundled example reads back as it was read, types and all", {
  path <- system.file("examples", "config.toml", package = "korvel")
  for (tz in c("UTC", "Asia/Kolkata")) {
    with_tz(tz, {
      v <- read_toml(path, floats = "mark", positions = TRUE)
      text <- format_toml(without_positions(v))
      back <- parse_toml(text, floats = "mark", positions = TRUE)
      expect_identical(sorted_keys(without_positions(back)), sorted_keys(without_positions(v)))
      expect_identical(toml_types(back), toml_types(v))
      plain <- read_toml(path)
      expect_identical(sorted_keys(parse_toml(format_toml(plain))), sorted_keys(whole_doubles(plain)))
    })
  }
})

test_that("each TOML type is written back as itself", {
  doc <- lines(
    "ldt = 1979-05-27T07:32:00.5", "lt = 07:32:00", "ld = 1979-05-27", "odt = 1979-05-27T07:32:00-07:00",
    "i = 42", "wide = 3000000000", "big = 9223372036854775807", "f = 30.0", "one = [1]",
    "empty_array = []", "empty = {}")
  want <- lines(
    "ldt = 1979-05-27T07:32:00.500", "lt = 07:32:00", "ld = 1979-05-27", "odt = 1979-05-27T14:32:00Z",
    "i = 42", "wide = 3000000000", "big = 9223372036854775807", "f = 30.0", "one = [1]",
    "empty_array = []", "", "[empty]")
  for (tz in c("UTC", "America/New_York", "Asia/Kolkata")) {
    v <- with_tz(tz, parse_toml(doc, floats = "mark"))
    expect_identical(unclass(with_tz(tz, format_toml(v))), want, info = tz)
  }
  # with default reading the float alone becomes an integer
  expect_identical(unclass(format_toml(parse_toml("f = 30.0
g = 2.5"))), lines("f = 30", "g = 2.5"))
})

test_that("a value changed in R keeps its TOML type when written back", {
  path <- system.file("examples", "config.toml", package = "korvel")
  cfg <- read_toml(path, floats = "mark")
  cfg$database$timeout_seconds <- cfg$database$timeout_seconds * 2
  cfg$maintenance_window[1] <- "03:00:00"
  cfg$servers$alpha$last_restart[1] <- cfg$servers$alpha$last_restart + 3600
  cfg$servers$beta$ports[1] <- 9090L
  text <- format_toml(cfg)
  back <- parse_toml(text, floats = "mark")
  expect_identical(back$database$timeout_seconds, structure(5, class = c("toml_float", "numeric")))
  expect_identical(back$maintenance_window, structure("03:00:00", class = c("toml_local_time", "character")))
  expect_identical(back$servers$alpha$last_restart, cfg$servers$alpha$last_restart)
  expect_identical(back$servers$beta$ports, I(9090L))
  expect_match(text, "timeout_seconds = 5.0
", fixed = TRUE)
  expect_match(text, "last_restart = 2024-11-03T00:15:07.250
", fixed = TRUE)
})
