# An application's own checks: toml_stop() and toml_warn() report at the
# value's place, in the parser's form.

config <- c("[server]", "host = \"10.0.0.1\"", "port = 80800", "",
            "[[users]]", "name = \"ann\"", "[[users]]", "name = \"bob\"  # admin")

value_error <- function(...) tryCatch(toml_stop(...), korvel_error = identity)

test_that("a check points at the value, as a parse error does", {
  cfg <- parse_toml(config, positions = TRUE)
  e <- value_error(cfg, "server.port", "port must be at most 65535")
  expect_identical(class(e), c("korvel_value_error", "korvel_error", "error", "condition"))
  expect_identical(unclass(e)[-(1:2)],
                   list(path = "server.port", line = 3L, column = 8L, file = NULL))
  expect_identical(conditionMessage(e), paste0(
    "<input>:3:8: port must be at most 65535\n",
    " 3 | port = 80800\n",
    "   |        ^"))
  # paths as text or as a list, into arrays of tables, a table itself
  cases <- list(
    list("users[2].name", 8L, 8L, " 8 | name = \"bob\"  # admin\n   |        ^"),
    list(list("users", 2, "name"), 8L, 8L, " 8 | name = \"bob\"  # admin\n   |        ^"),
    list("server", 1L, 2L, " 1 | [server]\n   |  ^"),
    # a missing key: at the nearest table on its path that is there
    list("server.user", 1L, 2L, " 1 | [server]\n   |  ^"),
    list("users[2].role", 7L, 3L, " 7 | [[users]]\n   |   ^")
  )
  for (case in cases) {
    e <- value_error(cfg, case[[1]], "m")
    info <- format_path(case[[1]])
    expect_identical(c(e$line, e$column), c(case[[2]], case[[3]]), info = info)
    expect_identical(sub("^[^\n]*\n", "", conditionMessage(e)), case[[4]], info = info)
  }
  # nothing of the path is there: no position to show
  e <- value_error(cfg, "database.url", "a database is required")
  expect_identical(conditionMessage(e), "<input>: a database is required")
  expect_identical(c(e$line, e$column), c(NA_integer_, NA_integer_))
})

test_that("files, selected parts and documents report the same place", {
  path <- tempfile(fileext = ".toml")
  on.exit(unlink(path))
  writeLines(config, path)
  want <- paste0(path, ":3:8: too big\n 3 | port = 80800\n   |        ^")
  from <- list(read_toml(path, positions = TRUE),
               read_toml(path, positions = TRUE, select = "server"),
               read_toml_document(path))
  for (x in from) {
    e <- value_error(x, "server.port", "too big")
    expect_identical(conditionMessage(e), want)
    expect_identical(e$file, path)
  }
  expect_identical(conditionMessage(value_error(toml_document(config), "server.port", "x")),
                   "<input>:3:8: x\n 3 | port = 80800\n   |        ^")
})

test_that("toml_warn() warns in the same form and returns its value", {
  cfg <- parse_toml(config, positions = TRUE)
  w <- tryCatch(toml_warn(cfg, "server.host", "not a local address"), warning = identity)
  expect_identical(class(w), c("korvel_value_warning", "warning", "condition"))
  expect_identical(unclass(w)[-(1:2)],
                   list(path = "server.host", line = 2L, column = 8L, file = NULL))
  expect_match(conditionMessage(w), "^<input>:2:8: not a local address\n 2 \\| host")
  expect_identical(suppressWarnings(toml_warn(cfg, "server.host", "m")), cfg)
})

test_that("bad arguments are named", {
  cfg <- parse_toml(config, positions = TRUE)
  expect_error(toml_stop(parse_toml(config), "server", "m"), "`x` must be a value read with")
  expect_error(toml_stop(cfg, "server..port", "m"), "`path` is not a valid path")
  expect_error(toml_stop(cfg, NULL, "m"), "`path` must name a value")
  expect_error(toml_stop(cfg, "server", c("a", "b")), "`message` must be one string")
})
