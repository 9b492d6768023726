# Protection of every R object the native routines make, checked by running
# a representative set of calls with a collection at every allocation. Slow,
# so it runs only when KORVEL_GCTORTURE is "true" (CI runs it once).

test_that("emit results survive a collection at every allocation", {
  skip_if_not(Sys.getenv("KORVEL_GCTORTURE") == "true", "KORVEL_GCTORTURE is not true")
  latin1 <- iconv("caf\u00e9", "UTF-8", "latin1")
  value <- list(
    title = "t", n = c(1.5, NA, 3), when = .POSIXct(1.5, tz = "UTC"), day = .Date(1),
    big = structure("9007199254740993", class = c("toml_bigint", "character")), f = factor("b", levels = c("a", "b")),
    inline = list(a = 1L, b = latin1), items = list(list(k = "x\ny"), list(k = strrep("z", 300))),
    df = data.frame(a = 1:3, s = c("p", NA, "q")), wide = list(v = seq(0.5, 60, by = 1)),
    deep = list(a = list(b = list(c = list(1:3, list(x = 1L))))))
  calls <- list(
    function() emit_raw(value, inline_max = 3L, width = 40L, drop_na = TRUE),
    function() emit_raw(value),
    function() emit_raw(list(a = list(b = list(1, 2, NULL)))),
    function() emit_raw(list(x = structure(list(1, 2), names = c("p", "p")))),
    function() emit_raw(value, max_depth = 3L, drop_na = TRUE)
  )
  untortured <- lapply(calls, function(f) f())
  gctorture(TRUE)
  tortured <- lapply(calls, function(f) f())
  gctorture(FALSE)
  expect_identical(tortured, untortured)
  expect_identical(vapply(untortured, `[[`, "", "status"),
                   c("ok", "na", "na", "invalid", "depth_limit"))
})

test_that("parse and token results survive a collection at every allocation", {
  skip_if_not(Sys.getenv("KORVEL_GCTORTURE") == "true", "KORVEL_GCTORTURE is not true")
  doc <- paste(
    "s = \"caf\u00e9\"", "i = 1", "big = 9007199254740993", "f = [1, 2.5]",
    "b = [true]", "o = 1979-05-27T07:32:00.5-07:00", "l = 1979-05-27T07:32:00",
    "d = [1979-05-27, 1979-05-28]", "t = 07:32:00", "\"x y\" = {a = [[1], \"z\"]}",
    "[[arr]]", "n = [9007199254740993, 1]", "[[arr]]", "e = []", sep = "\n")
  # records of every column type, sparse keys, a list column and a nested frame
  records <- paste(
    "a = [{s = \"x\", i = 1, f = 1.5, b = true, d = 2024-01-01, l = 2024-01-01T08:00:00,",
    "t = 07:00:00, big = 9007199254740993, v = [1, 2], m = 1},",
    "{m = \"s\", k = {x = [{y = 1}]}}, {}]")
  frames_raw <- function(text, max_items = NULL) {
    .Call(korvel:::korvel_read, charToRaw(text),
          list(max_items = max_items, positions = TRUE, frames = TRUE))
  }
  calls <- list(
    function() parse_raw(doc, positions = TRUE),
    function() parse_raw(doc, simplify = FALSE, dates_as_text = 1L, bigint_mode = 1L),
    function() parse_raw(doc, time_mode = 1L, path = list("arr", 1), positions = TRUE),
    function() parse_raw(doc, path = list("x y", "a"), positions = TRUE),
    function() parse_raw(doc, path = list("arr", 3)),
    function() parse_raw(doc, bigint_mode = 2L, positions = TRUE),
    function() parse_raw("a = [1, 2]\nb = \"x\\u0000\""),
    function() parse_raw("a = [1, 2"),
    # the local date-time fix-up and its two routines
    function() list(value = parse_toml(doc)),
    # marker classes, and local date-times found and replaced for writing
    function() list(value = parse_toml(doc, floats = "mark", positions = TRUE)),
    function() list(value = format_toml(parse_toml(doc, floats = "mark"), inline_max = 2)),
    function() list(value = format_toml(list(a = list(toml_local_datetime("2024-01-01T08:00:00"), 1),
                                             d = data.frame(t = toml_local_datetime(c("2024-01-01T08:00:00", NA)))))),
    # the token listing: every kind of value text and flag, and a fault
    function() tokens_raw(paste0(doc, "\nz = [\"x\\u0000\", 1e400, -0.0, 1e-7, 0x10, true]")),
    function() tokens_raw("a = [1, \"x"),
    # value texts made one at a time, then all at once
    function() {
      v <- tokens_raw(paste0(doc, "\nz = [\"x\\u0000\", 1e400, 0x10, true]"))$value
      each <- vapply(seq_along(v), function(i) v[[i]], "")
      v[1] <- v[1]
      list(each = each, whole = v)
    },
    # arrays of tables as data frames, their cells past max_items, a fault in a filled frame
    function() frames_raw(records),
    function() frames_raw(records, max_items = 30),
    function() frames_raw("a = [{x = 1}, {x = \"\\u0000\"}]"),
    function() list(value = parse_toml(records, frames = TRUE, positions = TRUE)),
    # the defaults' one call, on a string and on bytes
    function() list(value = .Call(korvel:::korvel_read_text, doc)),
    function() list(value = .Call(korvel:::korvel_read_text, charToRaw(records)))
  )
  untortured <- lapply(calls, function(f) f())
  gctorture(TRUE)
  tortured <- lapply(calls, function(f) f())
  gctorture(FALSE)
  expect_identical(tortured, untortured)
  expect_identical(vapply(untortured, function(r) {
    if (!is.null(r$missing)) "missing" else if (!is.null(r$fault)) r$fault$status else "ok"
  }, ""), c("ok", "ok", "ok", "ok", "missing", "big_integer", "nul_in_string", "unexpected_token",
              "ok", "ok", "ok", "ok", "ok", "unterminated_string", "ok", "ok", "item_limit",
              "nul_in_string", "ok", "ok", "ok"))
})

test_that("form and splice results survive a collection at every allocation", {
  skip_if_not(Sys.getenv("KORVEL_GCTORTURE") == "true", "KORVEL_GCTORTURE is not true")
  doc <- charToRaw(paste(
    "a = 1 # c", "\"q k\" = { x = [1, 2], y.z = 'w' }", "[t]", "b = [", "  3,", "]",
    "[[u]]", "c = 1979-05-27", sep = "\n"))
  calls <- list(
    function() .Call(korvel:::korvel_form, doc, 11L, NULL, NULL, NULL, NULL, NULL, NULL),
    function() .Call(korvel:::korvel_form, doc, 11L, NULL, NULL, NULL, NULL,
                     list(list("q k", "x"), list("t")), c(TRUE, FALSE)),
    function() .Call(korvel:::korvel_form, doc, 11L, NULL, NULL, NULL, NULL,
                     list(list("q k", "x", 2), list("t", "b", 1)), c(NA, NA)),
    function() .Call(korvel:::korvel_form, charToRaw("a = "), 11L, NULL, NULL, NULL,
                     NULL, NULL, NULL),
    # the spelling columns, zones made and taken again, comments above headers
    function() .Call(korvel:::korvel_form, charToRaw(paste0(
      "\ufeffo = [1979-05-27T07:32:00Z, 1979-05-27T07:32:00+02:00, 1979-05-27T07:32:00+02:00]\r\n",
      "# c\r\n[h] # h\r\nx = [0xf_ff, 1_000.5e3] # x\r\n")), 11L, NULL, NULL, NULL, NULL, NULL, NULL),
    function() .Call(korvel:::korvel_splice, doc, c(0, 4), c(1, 5), c("b\u00e9", "")),
    # the one change between two values
    function() .Call(korvel:::korvel_one_change, list(a = list(b = 1, c = "x")),
                     list(a = list(b = 1, c = "y"))),
    function() .Call(korvel:::korvel_one_change, list(list(1, 2)), list(list(1, 3))),
    # every single value that differs, and the arrays holding them; their
    # facts and plain texts from one parse, none where one is inside an
    # inline table
    function() .Call(korvel:::korvel_changes,
                     list(a = 1, p = list(list(n = "x"), list(n = "y", d = list("q", "r")))),
                     list(a = 2, p = list(list(n = "x"), list(n = "z", d = list("q", "s"))))),
    function() .Call(korvel:::korvel_values_at, doc, NULL,
                     list(list("a"), list("t", "b", 1), list("u", 1, "c")), list(2L, 4L, "x")),
    function() .Call(korvel:::korvel_values_at, doc, NULL, list(list("q k", "y", "z")), list("v")),
    # a single value's facts found by its path (in an inline table too, by
    # key and by position), none where the path leads elsewhere, a fault
    function() .Call(korvel:::korvel_value_at, charToRaw(
      "a = 0x1F # c\r\nt = { u.v = [1, 2.5e3], w = 1979-05-27T07:32:00+02:00 }\r\n"),
      NULL, list("t", "u", "v", 2), 3, FALSE),
    function() .Call(korvel:::korvel_value_at, doc, NULL, c("a", "b"), 1L, TRUE),
    function() .Call(korvel:::korvel_value_at, charToRaw("a = "), NULL, "a", TRUE, FALSE),
    # ... and the edit made where no spelling changes the text
    function() .Call(korvel:::korvel_value_at, doc, NULL, "a", 7L, TRUE),
    function() .Call(korvel:::korvel_value_at, charToRaw("s = \"x\" # c\n"), NULL, "s", "b\u00e9",
                     FALSE),
    # one token replaced and the new text read, or its fault; a text of bytes
    function() .Call(korvel:::korvel_splice_read, doc, 0, 1, "b\u00e9", NULL, "b\u00e9", NULL),
    function() .Call(korvel:::korvel_splice_read, doc, 0, 1, "[", NULL, list("a", 1), NULL),
    function() .Call(korvel:::korvel_splice_read, doc, 4, 5, "0x1F", NULL, "a", 17),
    # a patch's new tokens read alone; a text that is no single token
    function() .Call(korvel:::korvel_read_texts, c("'x'", "1979-05-27T07:32:00", "2.5e3"), 100,
                     17, NULL),
    function() .Call(korvel:::korvel_read_texts, c("1", "[2]"), 100, 17, NULL),
    function() .Call(korvel:::korvel_bytes_text, charToRaw("a = \"\u00e9\"\n")),
    # an edit read back from its token alone, a string past max_string read whole
    function() .Call(korvel:::korvel_value_at, charToRaw("[t]\ns = 'x' # c\nn = 1\n"), NULL,
                     c("t", "n"), 12L, TRUE),
    function() .Call(korvel:::korvel_value_at, charToRaw("s = \"x\"\n"), list(max_string = 2),
                     "s", "long", FALSE),
    # text as bytes, a document object with and without its value, a plain pair
    function() .Call(korvel:::korvel_text_bytes, "a = \"\u00e9\"\n"),
    function() .Call(korvel:::korvel_document, doc, "f.toml", NULL, NULL, list(a = 1L), 3),
    function() .Call(korvel:::korvel_document, doc, NULL, NULL, list(head = as.raw(1)), NULL, NULL),
    function() .Call(korvel:::korvel_plain_pair, "a", "b"),
    # a document opened without its value; one that must be read whole
    function() .Call(korvel:::korvel_open_layout, doc, NULL),
    function() .Call(korvel:::korvel_open_layout, charToRaw("a = 1e400\n"), NULL),
    # elements known to pair in place, or not
    function() .Call(korvel:::korvel_pairs_in_place, list(list(n = "a"), list(n = "b")),
                     list(list(n = "a"), list(n = "c")), 2L),
    # the values of a patch read alone, from one parse; a path that leads nowhere
    function() .Call(korvel:::korvel_read_paths, doc, NULL, list(list("a"), list("q k", "x", 2))),
    function() .Call(korvel:::korvel_read_paths, doc, NULL, list(list("a"), list("zz"))),
    # a path of bare keys split, a plain text quoted
    function() .Call(korvel:::korvel_bare_steps, "a.b-c.d_1"),
    function() .Call(korvel:::korvel_plain_basic, "b\u00e9 2.4"),
    # elements matched by value, by the table and greedily
    function() .Call(korvel:::korvel_match_elements, list("a", list(x = 1), 2L, "c"),
                     list(list(x = 1), "b", "c", 2L)),
    function() .Call(korvel:::korvel_match_elements, as.list(5000:1), as.list(c(1:4999, 0L))),
    # strings hashed by their text, a Latin-1 one translated
    function() .Call(korvel:::korvel_match_elements, list(iconv("caf\u00e9", "UTF-8", "latin1"), "x"),
                     list("x", "caf\u00e9")),
    function() .Call(korvel:::korvel_differing, list(1, "a", list(x = 1)), list(1, "b", list(x = 2), 4)),
    function() .Call(korvel:::korvel_differing_bits, list(1, NaN, list(x = 1)), list(1, NA_real_, list(x = 2), 4)),
    function() .Call(korvel:::korvel_all_tables, list(list(a = 1), list(b = 2))),
    function() .Call(korvel:::korvel_rows_of_cells, list(list(1, "a"), list(NA, list(2))),
                     list(c(TRUE, TRUE), c(FALSE, TRUE)), c("x", "y"), 2L),
    function() .Call(korvel:::korvel_pair_equal, list("a", 1, "a"), list(1, "a", "b", "a")),
    # how deep an edit's value goes, past its limit or not, and its POSIXlt
    function() .Call(korvel:::korvel_value_reach, list(a = list(list(1)), b = as.POSIXlt("1970-01-01", tz = "UTC")), 10),
    function() .Call(korvel:::korvel_value_reach, list(list(list(list(1)))), 2),
    # the formatter's layout, and a fault it reports
    function() .Call(korvel:::korvel_tidy, doc, 11L, NULL, NULL, NULL, NULL,
                     korvel:::tidy_options(list(align_entries = TRUE, column_width = 5))),
    function() .Call(korvel:::korvel_tidy, charToRaw("a = "), 11L, NULL, NULL, NULL, NULL,
                     korvel:::tidy_options(list())))
  untortured <- lapply(calls, function(f) f())
  gctorture(TRUE)
  tortured <- lapply(calls, function(f) f())
  gctorture(FALSE)
  expect_identical(tortured, untortured)
  expect_identical(untortured[[4]]$fault$status, "unexpected_token")
  expect_identical(untortured[[5]]$form$zone[3:5], c("Z", "+02:00", "+02:00"))
})

test_that("file routines survive a collection at every allocation", {
  skip_if_not(Sys.getenv("KORVEL_GCTORTURE") == "true", "KORVEL_GCTORTURE is not true")
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  path <- file.path(dir, "cfg.toml")
  stale <- file.path(dir, ".cfg.toml.1f.tmp")
  # (a file the write below leaves alone, since it replaces its own)
  kept <- file.path(dir, "kept.toml")
  calls <- list(
    function() .Call(korvel:::korvel_file_identity, kept),
    function() .Call(korvel:::korvel_file_identity, file.path(dir, "none")),
    # a write that also sweeps a stale new file away
    function() {
      writeLines("", stale)
      Sys.setFileTime(stale, Sys.time() - 3600)
      c(.Call(korvel:::korvel_write_bytes, charToRaw("a = 1\n"), path, NULL), file.exists(stale))
    },
    function() .Call(korvel:::korvel_file_bytes, path),
    # a file read and parsed in one call: its value, and its bytes with a
    # fault, a path that leads nowhere or positions
    function() .Call(korvel:::korvel_read_file, kept, NULL),
    function() .Call(korvel:::korvel_read_file, bad, NULL),
    function() .Call(korvel:::korvel_read_file, bad, list()),
    function() .Call(korvel:::korvel_read_file, kept, list(select = list("b"))),
    function() .Call(korvel:::korvel_read_file, kept, list(positions = TRUE, floats = "mark")),
    function() .Call(korvel:::korvel_read_file, file.path(dir, "none"), NULL),
    # a write that may replace only the file read: refused, then made
    function() {
      writeLines("a = 1", path)
      id <- .Call(korvel:::korvel_file_identity, path)
      read <- charToRaw("a = 1\n")
      c(.Call(korvel:::korvel_write_bytes, charToRaw("b = 1\n"), path,
              list(id = id, bytes = charToRaw("a = 2\n"))),
        .Call(korvel:::korvel_write_bytes, charToRaw("b = 1\n"), path,
              list(id = id, bytes = read)))
    },
    function() .Call(korvel:::korvel_regular_size, kept),
    function() .Call(korvel:::korvel_regular_size, dir))
  bad <- file.path(dir, "bad.toml")
  writeLines("a = 1\na = 2", bad)
  writeLines("a = 1", path)
  writeLines("a = 1", kept)
  untortured <- lapply(calls, function(f) f())
  gctorture(TRUE)
  tortured <- lapply(calls, function(f) f())
  gctorture(FALSE)
  expect_identical(tortured, untortured)
  expect_identical(untortured[[3]], c(NA, "FALSE"))
  expect_null(untortured[[2]])
  expect_identical(untortured[[5]], list(a = 1L))
  expect_identical(untortured[[6]], 5L)
  expect_identical(untortured[[7]]$source, charToRaw("a = 1\na = 2\n"))
  expect_identical(untortured[[8]]$missing, 1L)
  expect_identical(untortured[[10]], 1L)
  expect_identical(untortured[[11]], c("FALSE", NA))
  expect_identical(untortured[[12]], 6)
  expect_null(untortured[[13]])
})
