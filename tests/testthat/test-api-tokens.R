# toml_tokens(): the token listing as a data frame, from text, bytes, files
# and connections, with the reading verbs' conditions and argument checks.

test_that("toml_tokens returns a plain data frame of the eight columns", {
  t <- toml_tokens(c("a = 1", "b = 'x'"))
  expect_identical(class(t), "data.frame")
  expect_identical(vapply(t, typeof, ""),
                   c(type = "character", offset = "double", len = "double",
                     line = "double", column = "double", decoded = "double",
                     value = "character", class = "character"))
  expect_identical(t, token_frame("a = 1\nb = 'x'"))
  expect_identical(t$value, c(NA, NA, "1", NA, NA, NA, "x", NA))
  expect_identical(row.names(toml_tokens("")), "1")
})

test_that("files and connections list their bytes unchanged", {
  bytes <- as.raw(c(0xEF, 0xBB, 0xBF, charToRaw("a = 1\r\nb = \"x\"\r\n")))
  path <- tempfile(fileext = ".toml")
  writeBin(bytes, path)
  on.exit(unlink(path))
  want <- toml_tokens(bytes)
  expect_identical(want$offset[1], 3)
  expect_identical(toml_tokens(file = path), want)
  expect_identical(toml_tokens(file = file(path)), want)
  con <- rawConnection(bytes)
  expect_identical(toml_tokens(file = con), want)
  close(con)
})

test_that("a faulty token raises the condition parse_toml raises", {
  cases <- list(
    list("a = \"x"), list("a = [1, 0x]"), list("k = 1\n\t\u00e9 = 2"),
    list("a = \"\\e\"", version = "1.0"), list("a = 'long'", max_string = 3),
    list("a = 1", max_size = 2)
  )
  for (case in cases) {
    listed <- tryCatch(do.call(toml_tokens, case), error = identity)
    parsed <- tryCatch(do.call(parse_toml, case), error = identity)
    expect_s3_class(listed, "korvel_parse_error")
    expect_identical(listed, parsed, label = case[[1]])
  }
  path <- tempfile(fileext = ".toml")
  writeBin(charToRaw("a = 1\nb = 'x"), path)
  on.exit(unlink(path))
  expect_identical(tryCatch(toml_tokens(file = path), error = identity),
                   tryCatch(read_toml(path), error = identity))
})

test_that("only faults in the tokens are raised, not grammar errors", {
  expect_identical(toml_tokens("a = 1\na = 2 3")$type,
                   c("bare_key", "equals", "integer", "newline", "bare_key", "equals",
                     "integer", "bare_key", "eof"))
})

test_that("bad arguments are R errors that name the argument", {
  expect_error(toml_tokens(), "either `x`")
  expect_error(toml_tokens("a = 1", file = "x.toml"), "either `x`")
  expect_error(toml_tokens(1), "`x` must be")
  expect_error(toml_tokens("a = 1", version = "2.0"), "`version`")
  expect_error(toml_tokens("a = 1", max_size = -1), "`max_size`")
  expect_error(toml_tokens("a = 1", max_string = 1.5), "`max_string`")
  expect_error(toml_tokens(file = tempfile()), "does not exist")
})
