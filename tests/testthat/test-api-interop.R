# Values the reader makes, handed to R's other tools. Each marker keeps its
# base class behind it, so a tool that knows nothing of the marker treats
# the value as the text or number it holds.

interop_doc <- paste(
  "at = 07:32:00.250",
  "when = 1979-05-27T07:32:00",
  "id = 9223372036854775807",
  "ratio = 30.0",
  "ids = [1, 9007199254740993]",
  "opens = [07:00:00, 19:30:00]",
  sep = "\n")

test_that("markers keep the base class behind them, from the reader and the constructors", {
  x <- parse_toml(interop_doc, floats = "mark")
  expect_identical(class(x$at), c("toml_local_time", "character"))
  expect_identical(class(x$id), c("toml_bigint", "character"))
  expect_identical(class(x$ratio), c("toml_float", "numeric"))
  expect_identical(class(x$when), c("toml_local_datetime", "POSIXct", "POSIXt"))
  made <- list(toml_local_time("07:32"), toml_bigint(5), toml_float(1),
               toml_literal("a"), toml_multiline("b"),
               c(toml_float(1), toml_float(2)), max(toml_local_time(c("07:00", "08:00"))),
               x$ids[2], x$opens[[1]], rep(x$ratio, 2), unique(x$ids))
  expect_identical(lapply(made, class), list(
    c("toml_local_time", "character"), c("toml_bigint", "character"),
    c("toml_float", "numeric"), c("toml_literal", "character"),
    c("toml_multiline", "character"), c("toml_float", "numeric"),
    c("toml_local_time", "character"), c("toml_bigint", "character"),
    c("toml_local_time", "character"), c("toml_float", "numeric"),
    c("toml_bigint", "character")))
  # Taking the marker off takes its base with it: the plain vector again.
  expect_identical(format(x$ids), format(c("1", "9007199254740993")))
  expect_identical(capture.output(print(x$opens)), "[1] 07:00:00 19:30:00")
  # Written back, every marker is the TOML type it stands for.
  expect_identical(parse_toml(format_toml(x), floats = "mark"), x)
})

test_that("jsonlite writes local times as their text, big integers digit for digit, floats as numbers", {
  skip_if_not_installed("jsonlite")
  x <- parse_toml(interop_doc, floats = "mark")
  expect_identical(as.character(jsonlite::toJSON(x, auto_unbox = TRUE, digits = NA)), paste0(
    '{"at":"07:32:00.250","when":"1979-05-27 07:32:00","id":"9223372036854775807",',
    '"ratio":30,"ids":["1","9007199254740993"],"opens":["07:00:00","19:30:00"]}'))
  # The reader's defaults, and dates as text (which once stopped at the big integer).
  for (dates in c("classes", "text")) {
    json <- jsonlite::toJSON(parse_toml(interop_doc, dates = dates), auto_unbox = TRUE)
    back <- jsonlite::fromJSON(json)
    expect_identical(back$id, "9223372036854775807")
    expect_identical(back$at, "07:32:00.250")
    expect_identical(back$ratio, 30L)
  }
  expect_identical(as.character(jsonlite::toJSON(parse_toml(interop_doc)["when"], POSIXt = "ISO8601")),
                   '{"when":["1979-05-27T07:32:00"]}')
})

test_that("yaml writes the marked values as text and numbers", {
  skip_if_not_installed("yaml")
  x <- parse_toml(interop_doc, floats = "mark")
  expect_identical(yaml::as.yaml(x[c("at", "id", "ratio", "ids", "opens")]), paste0(
    "at: '07:32:00.250'\nid: '9223372036854775807'\nratio: 30.0\n",
    "ids:\n- '1'\n- '9007199254740993'\nopens:\n- '07:00:00'\n- '19:30:00'\n"))
})

test_that("base R's vector tools see the text and numbers", {
  x <- parse_toml(interop_doc, floats = "mark")
  expect_identical(unlist(x[c("at", "id", "ids")]),
                   c(at = "07:32:00.250", id = "9223372036854775807",
                     ids1 = "1", ids2 = "9007199254740993"))
  expect_identical(as.character(x$ids), c("1", "9007199254740993"))
  expect_identical(as.character(x$ratio), "30")
  expect_identical(vapply(x$opens, nchar, 1L), c(8L, 8L))
  expect_identical(vapply(x[c("at", "id")], as.character, ""),
                   c(at = "07:32:00.250", id = "9223372036854775807"))
  frame <- data.frame(at = x$opens, id = x$ids, ratio = toml_float(c(30, 1.5)))
  expect_identical(capture.output(print(frame)), c(
    "        at               id ratio",
    "1 07:00:00                1  30.0",
    "2 19:30:00 9007199254740993   1.5"))
})

test_that("a local date-time reaches JSON as its text, with its fraction of a second", {
  skip_if_not_installed("jsonlite")
  # jsonlite formats a date-time with format = ""; a local date-time's
  # default layout keeps its fraction, in data frames too. An offset
  # date-time is a plain POSIXct in R's whole seconds; an explicit layout
  # is R's; dates = "text" keeps every text.
  doc <- paste("local = 1979-05-27T07:32:00.250", "utc = 1979-05-27T07:32:00.250Z",
               "micro = 1979-05-27T07:32:00.999999", "whole = 1979-05-27T07:32:00",
               "[[run]]", "at = 0001-01-01T00:00:00.5", "[[run]]", "at = 2024-01-01T00:00:00",
               sep = "\n")
  json <- function(x, ...) as.character(jsonlite::toJSON(x, auto_unbox = TRUE, ...))
  expect_identical(json(parse_toml(doc, frames = TRUE)), paste0(
    '{"local":"1979-05-27 07:32:00.250","utc":"1979-05-27 07:32:00",',
    '"micro":"1979-05-27 07:32:00.999999","whole":"1979-05-27 07:32:00",',
    '"run":[{"at":"1-01-01 00:00:00.500"},{"at":"2024-01-01 00:00:00"}]}'))
  expect_identical(json(parse_toml(doc)[c("local", "micro")], dataframe = "columns", UTC = TRUE),
                   '{"local":"1979-05-27 07:32:00.250","micro":"1979-05-27 07:32:00.999999"}')
  expect_identical(json(parse_toml(doc)[1:2], POSIXt = "ISO8601"),
                   '{"local":"1979-05-27T07:32:00","utc":"1979-05-27T07:32:00"}')
  expect_identical(json(parse_toml(doc, dates = "text")[1:2]),
                   '{"local":"1979-05-27T07:32:00.250","utc":"1979-05-27T07:32:00.250Z"}')
  expect_identical(json(parse_toml(doc)[1:2], POSIXt = "ISO8601", time_format = "%Y-%m-%dT%H:%M:%OS3"),
                   '{"local":"1979-05-27T07:32:00.250","utc":"1979-05-27T07:32:00.250"}')
})

test_that("a local date-time's default layout has its fraction; explicit layouts are R's", {
  x <- toml_local_datetime(c(a = "2024-11-02T23:15:07.25", b = "2024-11-02T23:15:08", c = NA))
  with_tz("America/New_York", {
    expect_identical(format(x), c(a = "2024-11-02 23:15:07.250", b = "2024-11-02 23:15:08", c = NA))
    expect_identical(format(x[1], usetz = TRUE), c(a = "2024-11-02 23:15:07.250 UTC"))
    expect_identical(format(x[1:2], tz = "America/New_York"),
                     c(a = "2024-11-02 19:15:07.250", b = "2024-11-02 19:15:08"))
    expect_identical(format(x, "%H:%M:%S"), c(a = "23:15:07", b = "23:15:08", c = NA))
    expect_identical(format(x[1:2], digits = 1), c(a = "2024-11-02 23:15:07.2", b = "2024-11-02 23:15:08.0"))
    expect_identical(capture.output(print(x[1])), c("                        a ", '"2024-11-02 23:15:07.250" '))
    expect_identical(capture.output(print(data.frame(at = unname(x[1:2])))),
                     c("                       at", "1 2024-11-02 23:15:07.250", "2     2024-11-02 23:15:08"))
  })
  # A fraction that would round up to the next second is cut as the writer cuts it.
  edge <- toml_local_datetime(.POSIXct(59.9999996, tz = "UTC"))
  expect_identical(format(edge), "1970-01-01 00:00:59.999999")
})
