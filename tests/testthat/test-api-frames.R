# Arrays of tables read as data frames (frames = TRUE).

# A data frame as the reader makes one: the columns as given, no row names.
frame <- function(..., .rows = NULL) {
  cols <- list(...)
  n <- if (!is.null(.rows)) .rows else if (length(cols)) length(cols[[1]]) else 0L
  structure(cols, names = if (length(cols)) names(cols) else character(),
            class = "data.frame", row.names = .set_row_names(n))
}

# `x` with every data frame turned back into the list of named lists that
# reading without frames gives: a row holds the cells that are not missing.
unframe <- function(x) {
  if (is.data.frame(x)) {
    cols <- unclass(x)
    attributes(cols) <- list(names = names(x))
    return(lapply(seq_len(nrow(x)), function(i) {
      cells <- lapply(cols, function(col) if (is.list(col)) unframe(col[[i]]) else col[i])
      missing <- vapply(cells, function(v) is.atomic(v) && length(v) == 1 && is.na(v) &&
                          !is.nan(unclass(v)), NA)
      cells[!missing]
    }))
  }
  if (!is.list(x)) return(x)
  at <- attributes(x)
  x <- lapply(x, unframe)
  attributes(x) <- at
  x
}

lock_path <- system.file("examples", "Cargo.lock", package = "korvel")

test_that("records become data frames: a row per table, a column per key", {
  doc <- c("[[p]]", "name = \"a\"", "n = 1", "x = 0.5", "ok = true", "day = 2024-01-01",
           "at = 2024-01-01T10:00:00Z",
           "[[p]]", "name = \"b\"", "n = 2", "x = 2", "ok = false", "day = 2024-01-02",
           "at = 2024-01-01T10:00:00.5+01:00")
  expect_identical(parse_toml(doc, frames = TRUE), list(p = frame(
    name = c("a", "b"), n = 1:2, x = c(0.5, 2), ok = c(TRUE, FALSE),
    day = as.Date(c("2024-01-01", "2024-01-02")),
    at = .POSIXct(c(1704103200, 1704099600.5), tz = "UTC"))))
  expect_identical(parse_toml(doc, frames = FALSE)$p[[2]]$name, "b")
  expect_identical(parse_toml(doc)$p[[1]]$n, 1L)
})

test_that("every shape of array gets the frame or the value it should", {
  e_acute <- "\u00e9"
  e_combining <- "e\u0301"
  cases <- list(
    list("a = [{x = 1}, {x = 2}]", frame(x = 1:2)),
    list("[[a]]\nx = 1", frame(x = 1L)),
    list("[[a]]\n[[a]]", frame(.rows = 2L)),
    list("a = [{}, {}, {x = 1}]", frame(x = c(NA, NA, 1L))),
    list("a = []", logical()),
    list("a = [{x = 1}, 2]", list(list(x = 1L), 2L)),
    list("a = [{x = 1}, {x = \"s\"}, {}]", frame(x = list(1L, "s", NA))),
    list("a = [{x = 1}, {x = 2.5}]", frame(x = c(1, 2.5))),
    list("a = [{x = 1}, {x = 3000000000}]", frame(x = c(1, 3e9))),
    list("a = [{x = true}, {x = 1}]", frame(x = list(TRUE, 1L))),
    list("a = [{x = [1, 2]}, {x = [3]}, {x = [\"s\", 1]}]",
         frame(x = list(1:2, I(3L), list("s", 1L)))),
    list("a = [{x = {y = 1}}, {}]", frame(x = list(list(y = 1L), NA))),
    list("[[a]]\n[[a.b]]\nc = 1\n[[a.b]]\nc = 2\n[[a]]",
         frame(b = list(frame(c = 1:2), NA))),
    list("a = [{b = [{c = 1}], d = [[{e = 1}]]}]",
         frame(b = list(frame(c = 1L)), d = list(list(frame(e = 1L))))),
    # keys are bytes: case and Unicode normalisation make other columns
    list(paste0("a = [{k = 1, K = 2}, {\"", e_acute, "\" = 3, \"", e_combining, "\" = 4}]"),
         structure(frame(c(1L, NA), c(2L, NA), c(NA, 3L), c(NA, 4L)),
                   names = c("k", "K", e_acute, e_combining))),
    # keys named like R's own attributes are columns like any other
    list("a = [{\"row.names\" = \"r\", names = \"n\", class = \"c\", dim = 1}, {class = \"d\"}]",
         frame(row.names = c("r", NA), names = c("n", NA), class = c("c", "d"), dim = c(1L, NA)))
  )
  for (case in cases) {
    got <- parse_toml(case[[1]], frames = TRUE)$a
    expect_identical(got, case[[2]], info = case[[1]])
    if (is.data.frame(got)) {
      expect_identical(dim(got), c(nrow(case[[2]]), length(case[[2]])), info = case[[1]])
      expect_identical(.row_names_info(got), -nrow(case[[2]]), info = case[[1]])
    }
  }
  odd <- parse_toml(cases[[16]][[1]], frames = TRUE)$a
  expect_identical(odd$class, c("c", "d"))
  expect_identical(odd[2, "names"], NA_character_)
  expect_identical(oldClass(odd), "data.frame")
})

test_that("a missing cell is the NA of its column's type", {
  doc <- c("a = [{s = \"x\", i = 1, f = 1.5, b = true, d = 2024-01-01,",
           "      t = 2024-01-01T00:00:00Z, lt = 07:00:00, big = 9007199254740993}, {}]")
  expect_identical(parse_toml(paste(doc, collapse = ""), frames = TRUE)$a, frame(
    s = c("x", NA), i = c(1L, NA), f = c(1.5, NA), b = c(TRUE, NA),
    d = as.Date(c("2024-01-01", NA)), t = .POSIXct(c(1704067200, NA), tz = "UTC"),
    lt = toml_local_time(c("07:00:00", NA)), big = toml_bigint(c("9007199254740993", NA))))
  # NaN is a value, not a missing cell
  got <- parse_toml("a = [{f = nan}, {}]", frames = TRUE)$a$f
  expect_identical(is.na(got) & !is.nan(got), c(FALSE, TRUE))
})

test_that("every other option applies to the columns as to other values", {
  doc <- paste0("a = [{n = 9007199254740993, f = 1.0, d = 1979-05-27, t = 07:32:00,",
                " l = 1979-05-27T07:32:00, v = [1]}, {n = 1}]")
  with_tz("America/New_York", {
    expect_identical(parse_toml(doc, frames = TRUE)$a, frame(
      n = toml_bigint(c("9007199254740993", "1")), f = c(1, NA),
      d = as.Date(c("1979-05-27", NA)), t = toml_local_time(c("07:32:00", NA)),
      l = toml_local_datetime(c("1979-05-27T07:32:00", NA)), v = list(I(1L), NA)))
    cols <- function(...) unclass(parse_toml(doc, frames = TRUE, ...)$a)
    expect_identical(cols(bigint = "double")$n, c(9007199254740992, 1))
    expect_identical(cols(floats = "mark")$f, toml_float(c(1, NA)))
    expect_identical(cols(times = "difftime")$t, as.difftime(c(27120, NA), units = "secs"))
    expect_identical(cols(dates = "text")[c("d", "t", "l")],
                     list(d = c("1979-05-27", NA), t = c("07:32:00", NA),
                          l = c("1979-05-27T07:32:00", NA)))
    # simplify is about arrays; a column is not one
    expect_identical(cols(simplify = FALSE)[c("n", "v")],
                     list(n = toml_bigint(c("9007199254740993", "1")), v = list(list(1L), NA)))
  })
  e <- expect_error(parse_toml(doc, frames = TRUE, bigint = "error"), class = "korvel_parse_error")
  expect_identical(c(e$status, e$line, e$column), c("big_integer", "1", "7"))
})

test_that("a fault inside a frame is the first fault a build without frames finds", {
  cases <- list(
    nul_value = c("a = [{x = \"s\"}, {x = \"\\u0000\"}]", "nul_in_string"),
    nul_key = c("[[a]]\nx = 1\n[[a]]\n\"k\\u0000\" = 1", "nul_in_string"),
    overflow = c("a = [{x = 1e400}]", "float_overflow"),
    value_before_key = c("a = [{x = 1e400}, {\"k\\u0000\" = 1}]", "float_overflow"),
    key_before_value = c("a = [{\"k\\u0000\" = 1}, {x = 1e400}]", "nul_in_string"),
    in_row_order = c("a = [{y = 1}, {\"k\\u0000\" = 1, y = 1e400}]", "nul_in_string"),
    nested = c("a = [{b = [{c = 1}, {c = 1e400}]}, {\"k\\u0000\" = 1}]", "float_overflow")
  )
  fault <- function(doc, frames) {
    e <- tryCatch(parse_toml(doc, frames = frames), korvel_parse_error = identity)
    c(e$status, e$line, e$column, e$offset)
  }
  for (name in names(cases)) {
    doc <- cases[[name]][[1]]
    expect_identical(fault(doc, TRUE), fault(doc, FALSE), info = name)
    expect_identical(fault(doc, TRUE)[[1]], cases[[name]][[2]], info = name)
  }
})

test_that("a frame holds no more cells than max_items allows", {
  # Four rows with a key each make 16 cells from 9 values: a frame can grow
  # as the square of its document.
  sparse <- "a = [{k1 = 1}, {k2 = 1}, {k3 = 1}, {k4 = 1}]"
  expect_length(parse_toml(sparse, max_items = 9), 1L)
  e <- expect_error(parse_toml(sparse, frames = TRUE, max_items = 15), class = "korvel_parse_error")
  expect_identical(list(e$status, e$limit, e$limit_value, e$line, e$column),
                   list("item_limit", "max_items", 15, 1L, 1L))
  expect_identical(dim(parse_toml(sparse, frames = TRUE, max_items = 16)$a), c(4L, 4L))
  # a frame of every key in every row never holds more cells than values
  dense <- "[[a]]\nx = 1\ny = 2\n[[a]]\nx = 3\ny = 4"
  expect_identical(parse_toml(dense, frames = TRUE, max_items = 7)$a, frame(x = c(1L, 3L), y = c(2L, 4L)))
  expect_error(parse_toml(dense, frames = TRUE, max_items = 6), class = "korvel_parse_error")
})

test_that("a lock file reads into a data frame, selected and with positions", {
  lock <- read_toml(lock_path, select = "package", frames = TRUE)
  expect_s3_class(lock, "data.frame")
  expect_identical(names(lock), c("name", "version", "source", "checksum", "dependencies"))
  expect_identical(nrow(lock), 15L)
  expect_identical(vapply(lock, typeof, ""),
                   c(name = "character", version = "character", source = "character",
                     checksum = "character", dependencies = "list"))
  local <- lock[lock$name == "tally", ]
  expect_identical(c(local$source, local$checksum), c(NA_character_, NA_character_))
  expect_identical(local$dependencies[[1]], c("rand", "serde"))
  expect_identical(lock$dependencies[[which(lock$name == "quote")]], I("proc-macro2"))
  expect_identical(sum(is.na(lock$source)), 1L)
  # the same cells as the list of tables read without frames
  expect_identical(unframe(lock), read_toml(lock_path, select = "package"))
  expect_identical(read_toml(lock_path, frames = TRUE)$package, lock)
  expect_identical(read_toml(lock_path, frames = TRUE)$version, 3L)
  # positions name the document's own paths, frames or not
  with_pos <- function(...) attr(read_toml(lock_path, positions = TRUE, ...), "positions")
  expect_identical(with_pos(frames = TRUE), with_pos())
  expect_identical(with_pos(frames = TRUE, select = "package")$path[1:3],
                   c("package", "package[1]", "package[1].name"))
  # a selected row is a table, and a table's arrays of tables are frames
  expect_identical(read_toml(lock_path, select = "package[2]", frames = TRUE)$dependencies,
                   c("cfg-if", "libc", "wasi"))
  expect_identical(parse_toml("[[a]]\n[[a.b]]\nx = 1", select = "a[1]", frames = TRUE),
                   list(b = frame(x = 1L)))
})

test_that("every valid document of the suite reads as frames holding what it reads as lists", {
  skip_without_toml_test()
  framed <- 0L
  bad <- suite_faults(suite_documents(), function(doc, file) {
    plain <- read_or_null(doc)
    if (is.null(plain)) return(character())
    v <- parse_toml(doc, frames = TRUE)
    if (!identical(v, plain)) framed <<- framed + 1L
    value_diff(unframe(v), plain)
  })
  expect_identical(bad, list())
  # the suite has arrays of tables enough to make this a test of frames
  expect_gt(framed, 10L)
})

test_that("a frame written and read again is the same frame", {
  with_tz("Europe/Paris", {
    v <- list(package = frame(
      name = c("a", "b", "c"), n = c(1L, NA, 3L), x = c(1.5, NA, -2.25), ok = c(TRUE, NA, FALSE),
      day = as.Date(c("2024-01-01", NA, "2024-03-01")),
      loc = toml_local_datetime(c("2024-01-01T08:00:00", NA, "2024-06-01T09:30:00.25")),
      big = toml_bigint(c("9007199254740993", NA, "1")),
      deps = list(c("x", "y"), NA, I("z")), mixed = list(1L, "one", NA),
      at = .POSIXct(c(NA, 1.5e9, 1.6e9), tz = "UTC"), t = toml_local_time(c(NA, "07:32:00", NA)),
      src = list(NA, list(git = "u", rev = 3L), structure(list(), names = character())),
      sub = list(NA, frame(p = 1:2, q = c("u", NA)), NA)))
    text <- format_toml(v, na = "drop")
    expect_identical(parse_toml(text, frames = TRUE), v)
    expect_identical(parse_toml(format_toml(v, na = "drop", inline_max = Inf), frames = TRUE), v)
    # columns come back in order of first appearance
    moved <- v
    moved$package <- v$package[c("name", "at", setdiff(names(v$package), c("name", "at")))]
    back <- parse_toml(format_toml(moved, na = "drop"), frames = TRUE)
    expect_identical(names(back$package), names(v$package))
  })
  expect_identical(parse_toml(format_toml(list(e = frame(.rows = 2L))), frames = TRUE),
                   list(e = frame(.rows = 2L)))
})

test_that("every valid document of the suite read as frames reads back as it was read", {
  skip_without_toml_test()
  bad <- suite_faults(suite_documents(), function(doc, file) {
    v <- read_or_null(doc, floats = "mark", frames = TRUE)
    if (is.null(v)) return(character())
    back <- parse_toml(format_toml(v), floats = "mark", frames = TRUE)
    value_diff(sorted_keys(back), sorted_keys(v))
  })
  expect_identical(bad, list())
})
