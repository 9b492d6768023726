# select: the path syntax, the list form and the errors for missing parts.

doc <- c(
  "[servers.alpha]", "ports = [80, 443]",
  "[servers.beta]", "ports = []",
  "[site]", "\"x y\" = 1", "\"a.b\" = { c = 2 }", "\"q\\\"\\\\\\t\" = 3", "\"caf\u00e9\" = 4",
  "[[jobs]]", "name = \"one\"", "[[jobs]]", "name = \"two\"", "tags = [[1, 2], [3]]"
)

test_that("paths select one part of the document", {
  cases <- list(
    list("servers.alpha.ports[2]", 443L),
    list("servers.alpha.ports", c(80L, 443L)),
    list("site.\"x y\"", 1L),
    list("site.\"a.b\".c", 2L),
    list("site.\"q\\\"\\\\\\u0009\"", 3L),
    list("site.\"q\\\"\\\\\\U00000009\"", 3L),
    list("site.\"caf\u00e9\"", 4L),
    list("site.\"caf\\u00E9\"", 4L),
    list("jobs[2].name", "two"),
    list("jobs[2].tags[1][2]", 2L),
    list(list("jobs", 2, "tags", 2), I(3L)),
    list(list("site", "a.b"), list(c = 2L)),
    list(list(), parse_toml(doc))
  )
  for (case in cases) expect_identical(parse_toml(doc, select = case[[1]]), case[[2]])
})

test_that("the paths of the positions table select their values", {
  all <- parse_toml(doc, positions = TRUE)
  pos <- attr(all, "positions")
  for (i in seq_len(nrow(pos))) {
    got <- parse_toml(doc, select = pos$path[i], positions = TRUE)
    expect_identical(attr(got, "positions")[1, "path"], pos$path[i])
  }
  expect_true("site.\"q\\\"\\\\\\u0009\"" %in% pos$path)
})

test_that("positions is a data frame of paths, types and places", {
  doc <- "a = 1\nb = [true, {c = 2}]"
  got <- parse_toml(doc, positions = TRUE)
  # it keeps the document's bytes, for toml_stop() to show a value's line
  expect_identical(
    attr(got, "positions"),
    structure(data.frame(path = c("a", "b", "b[1]", "b[2]", "b[2].c"),
                         type = c("integer", "array", "bool", "inline_table", "integer"),
                         line = c(1, 2, 2, 2, 2), column = c(1, 1, 6, 12, 13),
                         offset = c(0, 6, 11, 17, 18)),
              source = charToRaw(doc))
  )
  got <- parse_toml("a = 1", positions = TRUE, select = "a")
  expect_identical(attr(got, "positions")$path, "a")
  expect_null(attr(parse_toml("a = 1"), "positions"))
})

test_that("a path that cannot be followed names what is missing and what exists", {
  cases <- list(
    list("servers.gamma.ports",
         "cannot select servers.gamma.ports: servers has no key gamma; its keys: alpha, beta", 2L),
    list("servers.alpha.ports[3]",
         "cannot select servers.alpha.ports[3]: servers.alpha.ports has no element [3]; it is an array of 2 elements", 4L),
    list("servers.beta.ports[1]",
         "cannot select servers.beta.ports[1]: servers.beta.ports has no element [1]; it is an array of 0 elements", 4L),
    list("servers[1]",
         "cannot select servers[1]: servers has no element [1]; it is a table; its keys: alpha, beta", 2L),
    list("jobs.name",
         "cannot select jobs.name: jobs has no key name; it is an array of 2 elements", 2L),
    list("jobs[1].name.x",
         "cannot select jobs[1].name.x: jobs[1].name has no key x; it is a single value, not a table or array", 4L),
    list("site.x",
         "cannot select site.x: site has no key x; its keys: \"x y\", \"a.b\", \"q\\\"\\\\\\u0009\", \"caf\u00e9\"", 2L),
    list(list("nope", 1),
         "cannot select nope[1]: the document has no key nope; its keys: servers, site, jobs", 1L)
  )
  for (case in cases) {
    e <- expect_error(parse_toml(doc, select = case[[1]]), class = "korvel_select_error")
    expect_identical(class(e), c("korvel_select_error", "korvel_error", "error", "condition"))
    expect_identical(conditionMessage(e), case[[2]])
    expect_identical(e$missing, case[[3]])
  }
})

test_that("the level is not described when it cannot be built", {
  e <- expect_error(parse_toml("[a]\ns = \"\\u0000\"", select = "a.zz"),
                    class = "korvel_select_error")
  expect_identical(conditionMessage(e), "cannot select a.zz: a has no key zz")
})

test_that("long key lists are cut", {
  many <- paste0("k", 1:30, " = 1")
  e <- expect_error(parse_toml(many, select = "zz"), class = "korvel_select_error")
  expect_match(conditionMessage(e), "k19, k20, \\.\\.\\. \\(30 keys\\)$")
})

test_that("malformed paths are argument errors", {
  cases <- c("", "a..b", ".a", "a.", "a[0]", "a[x]", "a[1", "a b", "\"abc", "a.[1]",
             "a\"b\"", "\"\\n\"", "\"\\u00\"", "\"\\u0000\"", "\"\\uD800\"", "\u00e9")
  for (path in cases) {
    e <- expect_error(parse_toml(doc, select = path), "`select`", class = "korvel_argument_error")
    expect_identical(e$argument, "select")
  }
  expect_error(parse_toml(doc, select = "a[0]"), "indices start at 1 at character 3 of \"a\\[0\\]\"")
})

test_that("paths print as the positions table prints them", {
  expect_identical(
    korvel:::format_path(list("a.b", "c", 2, "x y", "", "tab\t", "\u00e9", "q\"\\", "A_z-9")),
    "\"a.b\".c[2].\"x y\".\"\".\"tab\\u0009\".\"\u00e9\".\"q\\\"\\\\\".A_z-9"
  )
})

test_that("a default stands in for a path that leads nowhere, and only for that", {
  file <- tempfile(fileext = ".toml")
  on.exit(unlink(file))
  writeLines(doc, file)
  document <- read_toml_document(file)
  readers <- list(
    parse_toml = function(path, ...) parse_toml(doc, select = path, ...),
    read_toml = function(path, ...) read_toml(file, select = path, ...),
    toml_get = function(path, ...) toml_get(document, path, ...))
  cases <- list(
    # path, default, value
    list("tool.poetry", NULL, NULL),
    list("servers.gamma", NA, NA),
    list("servers.alpha.ports[3]", 0L, 0L),
    list("jobs[2].name.first", "none", "none"),
    list(list("site", "x z"), list(), list()),
    list("servers.alpha.ports[2]", NULL, 443L),
    list("servers.beta.ports", NULL, logical(0))
  )
  for (name in names(readers)) {
    for (case in cases) {
      expect_identical(readers[[name]](case[[1]], default = case[[2]]), case[[3]], info = name)
    }
    # Without a default an absent key stays an error.
    expect_error(readers[[name]]("tool.poetry"), class = "korvel_select_error", info = name)
  }
  # A broken document is an error whatever the default.
  expect_error(parse_toml("a = ", select = "a", default = NULL), class = "korvel_parse_error")
  expect_error(read_toml(file, default = NULL), "give it with `select`")
  expect_error(parse_toml(doc, default = 1), "give it with `select`")
  expect_error(toml_document(doc, default = NULL), "default")
})
