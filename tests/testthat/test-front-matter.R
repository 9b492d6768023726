# TOML front matter: the block between `+++` lines at the top of a page, read
# as a value or as a document whose edits are written back as the whole page,
# everything outside the block byte for byte.

front <- function(name) test_path("fixtures", "front", name)

page_bytes <- function(path) readBin(path, "raw", file.size(path))

# A page's text as a file of exactly those bytes.
page_file <- function(text) {
  path <- tempfile(fileext = ".md")
  writeBin(charToRaw(text), path)
  path
}

test_that("the block is the lines between the first line +++ and the next", {
  cases <- list(
    list("+++\na = 1\n+++\nbody\n", list(a = 1L)),
    list("+++\n+++\n", setNames(list(), character())),
    list("+++\na = 1\n+++", list(a = 1L)),
    list("\ufeff+++\na = 1\n+++\n", list(a = 1L)),
    list("+++ \t\r\na = 1\r\n+++\t \r\nbody\r\n", list(a = 1L)),
    # Only the first closing line counts; what follows is the body.
    list("+++\na = 1\n+++\nb = 2\n+++\n", list(a = 1L)),
    # Lines that only look like delimiters stay in the block.
    list("+++\ns = '''\n++++\n +++\n+++ x\n'''\n+++\n",
         list(s = "++++\n +++\n+++ x\n")))
  for (case in cases) {
    expect_identical(parse_toml(case[[1]], front_matter = TRUE), case[[2]], info = case[[1]])
    expect_identical(read_toml(page_file(case[[1]]), front_matter = TRUE), case[[2]],
                     info = case[[1]])
    expect_identical(as.list(toml_document(case[[1]], front_matter = TRUE)), case[[2]],
                     info = case[[1]])
  }
})

test_that("a Hugo page's front matter reads with the usual options, the body ignored", {
  path <- front("post.md")
  expect_identical(read_toml(path, front_matter = TRUE), list(
    title = "Reading TOML from R",
    date = as.POSIXct("2024-05-01 07:30:00", tz = "UTC"),
    draft = TRUE,
    tags = c("r", "toml"),
    params = list(author = "Ada", weight = 10L)))
  expect_identical(read_toml(path, front_matter = TRUE, select = "date", dates = "text"),
                   "2024-05-01T09:30:00+02:00")
  expect_null(read_toml(path, front_matter = TRUE, select = "params.slug", default = NULL))
  # The text a connection gives, BOM and CRLF included.
  expect_identical(read_toml(file(front("post-crlf.md")), front_matter = TRUE),
                   list(title = "Line endings", weight = 3L))
})

test_that("a page without a block, or with one left open, is a classed error naming +++", {
  cases <- list(
    list("title = \"x\"\n", "no opening line", "its first line is not `+++`"),
    list("", "no opening line", "its first line is not `+++`"),
    list(" +++\na = 1\n+++\n", "no opening line", "its first line is not `+++`"),
    list("++++\na = 1\n+++\n", "no opening line", "its first line is not `+++`"),
    list("---\ntitle: x\n---\n", "YAML front matter",
         "is YAML (between `---` lines); korvel reads TOML front matter, which stands between `+++` lines"),
    list("---\r\ntitle: x\r\n---\r\n", "YAML front matter", "between `+++` lines"),
    list("+++\na = 1\n", "no closing line",
         "the TOML front matter opened by `+++` on line 1 has no closing `+++` line"),
    list("+++", "no closing line", "no closing `+++` line"),
    list("+++\na = 1\n+++ x\n++++\n", "no closing line", "no closing `+++` line"))
  for (case in cases) {
    path <- page_file(case[[1]])
    for (read in list(function() read_toml(path, front_matter = TRUE),
                      function() read_toml_document(path, front_matter = TRUE),
                      function() edit_toml(path, identity, front_matter = TRUE))) {
      err <- expect_error(read(), class = "korvel_front_matter_error", info = case[[1]])
      expect_s3_class(err, "korvel_error")
      expect_identical(err$path, path)
      expect_identical(err$reason, case[[2]], info = case[[1]])
      expect_true(startsWith(conditionMessage(err), paste0(path, ": ")), info = case[[1]])
      expect_true(grepl(case[[3]], conditionMessage(err), fixed = TRUE), info = case[[1]])
    }
    err <- expect_error(parse_toml(case[[1]], front_matter = TRUE),
                        class = "korvel_front_matter_error")
    expect_null(err$path)
  }
  err <- expect_error(read_toml(front("yaml.md"), front_matter = TRUE),
                      class = "korvel_front_matter_error")
  expect_identical(err$reason, "YAML front matter")
  for (bad in list(NA, "yes", c(TRUE, FALSE))) {
    expect_error(read_toml(front("post.md"), front_matter = bad),
                 class = "korvel_argument_error")
    expect_error(read_toml_document(front("post.md"), front_matter = bad),
                 class = "korvel_argument_error")
  }
})

test_that("a fault in the block is placed at its line and column in the page", {
  # Behind a BOM and a CRLF opening line with trailing spaces; line 4 of the
  # page is line 3 of the TOML.
  text <- "\ufeff+++  \r\ntitle = \"x\"\r\ntags = [\"a\",\r\ntitle = \"y\"\r\n+++\r\nbody\r\n"
  path <- page_file(text)
  at <- 3 + 7 + 13 + 14 # BOM, "+++  \r\n", the next two lines
  for (read in list(function() read_toml(path, front_matter = TRUE),
                    function() read_toml_document(path, front_matter = TRUE))) {
    err <- expect_error(read(), class = "korvel_parse_error")
    expect_identical(err[c("line", "column", "offset", "file")],
                     list(line = 4L, column = 1L, offset = at, file = path))
    expect_identical(conditionMessage(err), paste0(
      path, ":4:1: invalid value (invalid_value). The array opened at line 3 needs `]`.\n",
      " 4 | title = \"y\"\n",
      "   | ^"))
  }
  # A key defined twice names the line of the first in the page.
  err <- expect_error(parse_toml(c("+++", "a = 1", "", "a = 2", "+++"), front_matter = TRUE),
                      class = "korvel_parse_error")
  expect_identical(c(err$line, err$column), c(4L, 1L))
  expect_true(grepl("first defined at line 2.", conditionMessage(err), fixed = TRUE))
  expect_identical(err$status, "duplicate_key")

  # max_size is the block's limit; the head does not count against it.
  text <- "+++\na = 1\nb\n+++\n" # a block of 8 bytes
  for (read in list(function(...) parse_toml(text, front_matter = TRUE, ...),
                    function(...) toml_document(text, front_matter = TRUE, ...))) {
    expect_identical(expect_error(read(max_size = 8), class = "korvel_parse_error")$line, 3L)
    err <- expect_error(read(max_size = 7), class = "korvel_parse_error")
    expect_identical(err[c("status", "limit_value")], list(status = "size_limit", limit_value = 7))
  }
  expect_identical(parse_toml("+++\na = 1\n+++\n", front_matter = TRUE, max_size = 6),
                   list(a = 1L))
})

test_that("positions and toml_stop() count the page's lines, from a value or a document", {
  text <- "+++\n[server]\nport = 80800\n+++\n\nport = 1\n"
  cfg <- parse_toml(text, front_matter = TRUE, positions = TRUE)
  pos <- attr(cfg, "positions")
  expect_identical(pos$line, c(2, 3))
  expect_identical(substring(text, pos$offset + 1, pos$offset + 4), c("serv", "port"))
  for (x in list(cfg, toml_document(text, front_matter = TRUE))) {
    err <- expect_error(toml_stop(x, "server.port", "port must be at most 65535"),
                        class = "korvel_value_error")
    expect_identical(conditionMessage(err), paste0(
      "<input>:3:8: port must be at most 65535\n",
      " 3 | port = 80800\n",
      "   |        ^"))
  }
})

test_that("an edited block is written back with the rest of the page byte for byte", {
  path <- front("post.md")
  doc <- read_toml_document(path, front_matter = TRUE)
  out <- tempfile(fileext = ".md")
  write_toml(doc, out)
  expect_identical(page_bytes(out), page_bytes(path))

  doc <- toml_set(doc, "draft", FALSE)
  doc <- toml_append(doc, "tags", "hugo")
  doc <- toml_set(doc, "lastmod", as.Date("2024-06-01"))
  doc <- toml_remove(doc, "params.author")
  doc <- toml_set_comment(doc, "title", after = "shown in lists")
  toml <- paste0(
    "# Front matter of a post\n",
    "title = \"Reading TOML from R\"  # shown in lists\n",
    "date = 2024-05-01T09:30:00+02:00\n",
    "draft = false  # until reviewed\n",
    "tags = [\"r\", \"toml\", \"hugo\"]\n",
    "lastmod = 2024-06-01\n",
    "\n",
    "[params]\n",
    "  weight = 10\n")
  # The document shows its TOML; the file is the whole page.
  expect_identical(format(doc), toml)
  expect_identical(capture.output(print(doc)), strsplit(toml, "\n")[[1]])
  write_toml(doc, out)
  expect_identical(rawToChar(page_bytes(out)), paste0(
    "+++\n", toml, "+++\n",
    "\n",
    "Hugo pages begin with a block like this one:\n",
    "\n",
    "```toml\n",
    "+++\n",
    "title = \"not the front matter\"\n",
    "+++\n",
    "```\n",
    "\n",
    "A line of its own that reads `+++`:\n",
    "+++\n",
    "key = \"value\" is just text here.\t\n",
    "The end, without a final line break."))
  expect_identical(read_toml(out, front_matter = TRUE)$tags, c("r", "toml", "hugo"))
})

test_that("edit_toml() edits a CRLF page with a BOM in place, and leaves it alone unchanged", {
  path <- tempfile(fileext = ".md")
  file.copy(front("post-crlf.md"), path)
  edit_toml(path, identity, front_matter = TRUE)
  expect_identical(page_bytes(path), page_bytes(front("post-crlf.md")))
  edited <- edit_toml(path, function(x) {
    x$weight <- 4L
    x$slug <- "crlf"
    x
  }, front_matter = TRUE)
  expect_identical(rawToChar(page_bytes(path)), paste0(
    "\ufeff+++ \r\n",
    "title = \"Line endings\"  # CRLF\r\n",
    "weight = 4\r\n",
    "slug = \"crlf\"\r\n",
    "+++\t\r\n",
    "\r\n",
    "Body line\r\n",
    "+++\r\n",
    "done\r\n"))
  expect_identical(format(edited), "title = \"Line endings\"  # CRLF\r\nweight = 4\r\nslug = \"crlf\"\r\n")
})

test_that("an empty block takes entries, and an edit that would close the block early is refused", {
  # New lines end as the page's lines do, though the block has none.
  out <- tempfile(fileext = ".md")
  crlf <- toml_set(toml_document("+++\r\n+++\r\nbody\r\n", front_matter = TRUE), "title", "New")
  write_toml(crlf, out)
  expect_identical(rawToChar(page_bytes(out)), "+++\r\ntitle = \"New\"\r\n+++\r\nbody\r\n")

  doc <- toml_document("+++\n+++\nbody without an end", front_matter = TRUE)
  expect_identical(format(doc), "")
  doc <- toml_set(doc, "title", "New")
  write_toml(doc, out)
  expect_identical(rawToChar(page_bytes(out)),
                   "+++\ntitle = \"New\"\n+++\nbody without an end")

  # A multi-line string with a line +++ would end the block there when read
  # back; the document stays as it was.
  for (edit in list(function(d) toml_set(d, "note", toml_multiline("one\n+++\ntwo")),
                    function(d) toml_set(d, "title", toml_multiline("one\n+++\ntwo")),
                    function(d) toml_patch(d, list(title = "New",
                                                   note = toml_multiline("+++  \n"))))) {
    err <- expect_error(edit(doc), class = "korvel_edit_error")
    expect_true(grepl("would have a line `+++`", conditionMessage(err), fixed = TRUE))
  }
  expect_identical(format(doc), "title = \"New\"\n")
  # The same text outside a page is an ordinary edit.
  plain <- toml_set(toml_document("a = 1\n"), "note", toml_multiline("one\n+++\ntwo"))
  expect_identical(as.list(plain)$note, "one\n+++\ntwo")
})
