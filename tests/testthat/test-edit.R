# Editing documents in place: the edits people make to hand-written files,
# with the text a person would write, and the faults such editors are known
# for.

lines_of <- function(...) paste0(c(...), "\n", collapse = "")

cargo <- lines_of(
  "# The demo crate",
  "[package]",
  "name = \"demo\"       # the name",
  "version = \"0.1.0\"   # bump me",
  "edition = \"2021\"",
  "",
  "[dependencies]",
  "# Random numbers",
  "rand = \"0.8\"",
  "serde = { version = \"1.0\", features = [\"derive\"] }   # serialization",
  "",
  "# Logging",
  "log = \"0.4\"",
  "",
  "[dev-dependencies]",
  "tempfile = \"3\"",
  "",
  "[[bin]]",
  "name = \"one\"",
  "path = \"src/one.rs\"")

# The lines of `new` that differ from `old`, as "-old" and "+new", in order.
line_diff <- function(old, new) {
  a <- strsplit(old, "\n", fixed = TRUE)[[1]]
  b <- strsplit(new, "\n", fixed = TRUE)[[1]]
  head <- 0L
  while (head < min(length(a), length(b)) && a[head + 1L] == b[head + 1L]) head <- head + 1L
  tail <- 0L
  while (tail < min(length(a), length(b)) - head &&
         a[length(a) - tail] == b[length(b) - tail]) tail <- tail + 1L
  c(if (length(a) - tail > head) paste0("-", a[(head + 1L):(length(a) - tail)]),
    if (length(b) - tail > head) paste0("+", b[(head + 1L):(length(b) - tail)]))
}

expect_edit <- function(doc, edited, diff) {
  expect_s3_class(edited, "toml_document")
  expect_identical(line_diff(as.character(doc), as.character(edited)), diff)
}

test_that("a Cargo.toml: bump, add and remove dependencies, append a [[bin]]", {
  doc <- toml_document(cargo)
  expect_edit(doc, toml_set(doc, "package.version", "0.2.0"),
              c("-version = \"0.1.0\"   # bump me", "+version = \"0.2.0\"   # bump me"))
  expect_edit(doc, toml_set(doc, "dependencies.anyhow", "1"),
              c("+anyhow = \"1\""))
  # The comment above a key goes with it when nothing follows it...
  expect_edit(doc, toml_remove(doc, "dependencies.log"),
              c("-# Logging", "-log = \"0.4\"", "-"))
  # ... and stays when it may describe the keys below.
  expect_edit(doc, toml_remove(doc, "dependencies.rand"), "-rand = \"0.8\"")
  expect_edit(doc, toml_append(doc, "bin", list(name = "two", path = "src/two.rs")),
              c("+", "+[[bin]]", "+name = \"two\"", "+path = \"src/two.rs\""))
  expect_edit(doc, toml_set(doc, "dependencies.serde.features", c("derive", "rc")),
              c("-serde = { version = \"1.0\", features = [\"derive\"] }   # serialization",
                "+serde = { version = \"1.0\", features = [\"derive\", \"rc\"] }   # serialization"))
  expect_edit(doc, toml_remove(doc, "dev-dependencies"),
              c("-[dev-dependencies]", "-tempfile = \"3\"", "-"))
  expect_edit(doc, toml_set(doc, "profile.release", list(lto = TRUE)),
              c("+", "+[profile.release]", "+lto = true"))
  expect_identical(toml_get(doc, "dependencies.serde.version"), "1.0")
})

test_that("a patch from an edited value writes back only the difference", {
  doc <- toml_document(cargo)
  cfg <- as.list(doc)
  cfg$package$version <- "1.2.4"
  cfg$dependencies$rand <- NULL
  cfg$dependencies$regex <- "1.10"
  cfg$bin[[1]]$name <- "uno"
  cfg$bin[[2]] <- list(name = "dos")
  expect_edit(doc, toml_patch(doc, cfg), c(
    "-version = \"0.1.0\"   # bump me",
    "-edition = \"2021\"",
    "-",
    "-[dependencies]",
    "-# Random numbers",
    "-rand = \"0.8\"",
    "-serde = { version = \"1.0\", features = [\"derive\"] }   # serialization",
    "-",
    "-# Logging",
    "-log = \"0.4\"",
    "-",
    "-[dev-dependencies]",
    "-tempfile = \"3\"",
    "-",
    "-[[bin]]",
    "-name = \"one\"",
    "-path = \"src/one.rs\"",
    "+version = \"1.2.4\"   # bump me",
    "+edition = \"2021\"",
    "+",
    "+[dependencies]",
    "+# Random numbers",
    "+serde = { version = \"1.0\", features = [\"derive\"] }   # serialization",
    "+",
    "+# Logging",
    "+log = \"0.4\"",
    "+regex = \"1.10\"",
    "+",
    "+[dev-dependencies]",
    "+tempfile = \"3\"",
    "+",
    "+[[bin]]",
    "+name = \"uno\"",
    "+path = \"src/one.rs\"",
    "+",
    "+[[bin]]",
    "+name = \"dos\""))
  # Key order in the list does not matter, and no change is no change.
  expect_identical(doc_bytes(toml_patch(doc, rev(as.list(doc)))), doc_bytes(doc))
})

test_that("a pyproject.toml with [tool.*] sections", {
  py <- lines_of(
    "[project]",
    "name = \"pkg\"",
    "dependencies = [",
    "    \"numpy>=1.24\",",
    "    \"pandas\",  # data frames",
    "]",
    "",
    "[tool.black]",
    "line-length = 88",
    "",
    "[tool.ruff]",
    "select = [\"E\", \"F\"]",
    "",
    "[tool.ruff.per-file-ignores]",
    "\"__init__.py\" = [\"F401\"]")
  doc <- toml_document(py)
  expect_edit(doc, toml_append(doc, "project.dependencies", "scipy"),
              c("+    \"scipy\","))
  expect_edit(doc, toml_remove(doc, "project.dependencies[1]"),
              "-    \"numpy>=1.24\",")
  expect_edit(doc, toml_set(doc, "tool.black.line-length", 100L),
              c("-line-length = 88", "+line-length = 100"))
  # A table with sub-tables goes with them; a new one after its siblings.
  expect_edit(doc, toml_remove(doc, "tool.ruff"), c(
    "-", "-[tool.ruff]", "-select = [\"E\", \"F\"]", "-",
    "-[tool.ruff.per-file-ignores]", "-\"__init__.py\" = [\"F401\"]"))
  expect_edit(doc, toml_set(doc, "tool.mypy", list(strict = TRUE)),
              c("+", "+[tool.mypy]", "+strict = true"))
  expect_edit(doc, toml_set(doc, list("tool", "ruff", "per-file-ignores", "a b.py"), "E1"),
              "+\"a b.py\" = \"E1\"")
})

test_that("an app config: inline tables, multi-line arrays, number and string forms", {
  app <- lines_of(
    "title = \"app\"",
    "timeout = 30.0",
    "mask = 0xFF",
    "path = 'C:\\dir'",
    "server = { host = \"localhost\", port = 8080 }   # main",
    "ports = [",
    "  8080,  # http",
    "  8443,  # https",
    "]",
    "names = [\"a\", \"b\",]",
    "[log]",
    "  level = \"info\"",
    "  file.name = \"app.log\"",
    "  file.rotate = true")
  doc <- toml_document(app)
  cfg <- as.list(doc)
  cfg$timeout <- 45
  cfg$path <- "D:\\x"
  cfg$server$port <- 9090L
  cfg$server$tls <- TRUE
  cfg$ports <- c(cfg$ports, 9000L)
  cfg$names <- c("a", "b", "c")
  cfg$log$file$keep <- 5L
  cfg$log$level <- NULL
  expect_edit(doc, toml_patch(doc, cfg), c(
    "-timeout = 30.0", "-mask = 0xFF", "-path = 'C:\\dir'",
    "-server = { host = \"localhost\", port = 8080 }   # main",
    "-ports = [", "-  8080,  # http", "-  8443,  # https", "-]",
    "-names = [\"a\", \"b\",]", "-[log]", "-  level = \"info\"",
    "-  file.name = \"app.log\"", "-  file.rotate = true",
    "+timeout = 45.0", "+mask = 0xFF", "+path = 'D:\\x'",
    "+server = { host = \"localhost\", port = 9090, tls = true }   # main",
    "+ports = [", "+  8080,  # http", "+  8443,  # https", "+  9000,", "+]",
    "+names = [\"a\", \"b\", \"c\",]", "+[log]",
    "+  file.name = \"app.log\"", "+  file.rotate = true", "+  file.keep = 5"))
  # Values that read the same keep their text, whatever R made of them.
  cfg <- as.list(doc)
  cfg$timeout <- 30L
  cfg$mask <- 255
  expect_identical(doc_bytes(toml_patch(doc, cfg)), doc_bytes(doc))
})

test_that("removing from arrays and inline tables keeps them valid", {
  cases <- list(
    list("a = [1, 2, 3]", list("a", 3), "a = [1, 2]"),
    list("a = [1, 2, 3]", list("a", 1), "a = [2, 3]"),
    list("a = [1, 2, 3,]", list("a", 3), "a = [1, 2,]"),
    list("a = [1, 2]", list("a", 2), "a = [1]"),
    list("a = [\n  1, # one\n  2 # two\n]", list("a", 2), "a = [\n  1 # one\n]"),
    list("a = [\n  1, # one\n  2, # two\n]", list("a", 1), "a = [\n  2, # two\n]"),
    list("t = { x = 1, y = 2 }", list("t", "x"), "t = { y = 2 }"),
    list("t = { x = 1, y = 2 }", list("t", "y"), "t = { x = 1 }"),
    list("t = { x = 1 } # c", list("t", "x"), "t = {} # c"),
    list("a = [[1, 2], [3]]", list("a", 1, 2), "a = [[1], [3]]"))
  for (case in cases) {
    doc <- toml_document(case[[1]])
    value <- as.list(doc)
    path <- case[[2]]
    if (is.numeric(path[[length(path)]]) && length(path) == 2) {
      value[[path[[1]]]] <- value[[path[[1]]]][-path[[2]]]
      edited <- toml_patch(doc, value)
    } else {
      edited <- toml_remove(doc, path)
    }
    expect_identical(as.character(edited), case[[3]], label = case[[1]])
  }
  # A one-line array stays on one line, however long it grows.
  doc <- toml_document("tags = [\"alpha\", 0x10] # kinds\nx = 1\n")
  edited <- toml_append(doc, "tags", strrep("b", 70))
  expect_identical(as.character(edited), paste0(
    "tags = [\"alpha\", 0x10, \"", strrep("b", 70), "\"] # kinds\nx = 1\n"))
  # toml_set() is taken at its word: a single value replaces the array.
  expect_identical(as.character(toml_set(toml_document("a = [1, 2]"), "a", 1L)), "a = 1")
})

test_that("dotted keys, tables out of order and keys that need quotes", {
  doc <- toml_document(lines_of("[a.b]", "x = 1", "[c]", "y = 2", "[a]", "z = 3",
                                "site.name = \"x\"", "site.port = 1"))
  expect_edit(doc, toml_set(doc, "a.w", 4L), "+w = 4")
  expect_edit(doc, toml_set(doc, "a.b.v", 4L), "+v = 4")
  expect_edit(doc, toml_set(doc, "a.site.tls", TRUE), "+site.tls = true")
  expect_edit(doc, toml_remove(doc, "a"), c(
    "-[a.b]", "-x = 1", "-[c]", "-y = 2", "-[a]", "-z = 3",
    "-site.name = \"x\"", "-site.port = 1", "+[c]", "+y = 2"))
  doc <- toml_document("\"a b\" = 1\n")
  expect_identical(as.character(toml_set(doc, "\"c d\"", 2L)),
                   "\"a b\" = 1\n\"c d\" = 2\n")
  expect_identical(as.character(toml_set(doc, list("a b"), "x")), "\"a b\" = \"x\"\n")
})

test_that("line endings, the byte-order mark and a last line without one are kept", {
  bytes <- charToRaw("\xef\xbb\xbfa = 1\r\n[t]\r\nb = 2")
  doc <- toml_document(bytes)
  edited <- toml_set(toml_set(doc, "t.c", 3L), "x", "y")
  expect_identical(doc_bytes(edited),
                   charToRaw("\xef\xbb\xbfa = 1\r\nx = \"y\"\r\n[t]\r\nb = 2\r\nc = 3\r\n"))
  expect_identical(doc_bytes(toml_set(doc, "u", list(v = 1L))),
                   charToRaw("\xef\xbb\xbfa = 1\r\n[t]\r\nb = 2\r\n\r\n[u]\r\nv = 1\r\n"))
  path <- tempfile(fileext = ".toml")
  on.exit(unlink(path))
  write_toml(edited, path)
  expect_identical(readBin(path, "raw", 100), doc_bytes(edited))
  expect_identical(doc_bytes(read_toml_document(path)), doc_bytes(edited))
})

test_that("arrays of tables read as data frames patch back", {
  lock <- lines_of("version = 3", "", "[[package]]", "name = \"a\"", "version = \"1.0\"",
                   "", "[[package]]", "name = \"b\"", "version = \"2.0\"", "source = \"git\"")
  doc <- toml_document(lock, frames = TRUE)
  v <- as.list(doc)
  v$package$version[2] <- "2.1"
  v$package <- rbind(v$package, data.frame(name = "c", version = "3.0", source = NA))
  expect_edit(doc, toml_patch(doc, v), c(
    "-version = \"2.0\"", "-source = \"git\"",
    "+version = \"2.1\"", "+source = \"git\"", "+", "+[[package]]",
    "+name = \"c\"", "+version = \"3.0\""))
  v <- as.list(doc)
  v$package <- v$package[2, ]
  expect_identical(as.character(toml_patch(doc, v)), lines_of(
    "version = 3", "", "[[package]]", "name = \"b\"", "version = \"2.0\"",
    "source = \"git\""))
  v <- as.list(doc)
  v$package$source[2] <- NA
  expect_edit(doc, toml_patch(doc, v), "-source = \"git\"")
})

test_that("a frame's patch looks only at the rows that changed, and gives what the whole would", {
  lock <- lines_of("version = 3", "",
    "[[package]]", "name = \"a\"", "version = \"1.0\"", "",
    "# pinned", "[[package]]", "name = \"b\"", "version = \"2.0\"", "x = nan", "",
    "[[package]]", "name = \"c\"", "version = \"3.0\"", "",
    "[[package]]", "name = \"d\"", "version = \"4.0\"", "x = 1.5", "",
    "# from git", "[[package]]", "name = \"e\"", "version = \"5.0\"", "source = \"git\"", "",
    "[[package]]", "name = \"f\"", "version = \"6.0\"")
  doc <- toml_document(lock, frames = TRUE)
  cases <- list(
    cell = list(function(p) { p$version[3] <- "3.1"; p },
                c("@@ 15", "-version = \"3.0\"", "+version = \"3.1\"")),
    ends = list(function(p) { p$version[c(1, 6)] <- c("1.1", "6.1"); p },
                c("@@ 5", "-version = \"1.0\"", "+version = \"1.1\"",
                  "@@ 30", "-version = \"6.0\"", "+version = \"6.1\"")),
    # a row made its neighbour's twin: the matching must not take the twin for it
    twin = list(function(p) { p[3, ] <- p[4, ]; p },
                c("@@ 14", "-name = \"c\"", "-version = \"3.0\"",
                  "+name = \"d\"", "+version = \"4.0\"", "+x = 1.5")),
    # rows swapped far apart: each block moves with its comment
    swap = list(function(p) { p[c(2, 5), ] <- p[c(5, 2), ]; p },
                c("@@ 7", "-# pinned", "+# from git",
                  "@@ 9", "-name = \"b\"", "-version = \"2.0\"", "-x = nan",
                  "+name = \"e\"", "+version = \"5.0\"", "+source = \"git\"",
                  "@@ 22", "-# from git", "+# pinned",
                  "@@ 24", "-name = \"e\"", "-version = \"5.0\"", "-source = \"git\"",
                  "+name = \"b\"", "+version = \"2.0\"", "+x = nan")),
    gone = list(function(p) { p$source[5] <- NA; p }, c("@@ 26", "-source = \"git\"")),
    # a NaN is TOML's nan, not a missing key: it is written, and NA removes it
    nan_gone = list(function(p) { p$x[2] <- NA; p }, c("@@ 11", "-x = nan")),
    to_nan = list(function(p) { p$x[4] <- NaN; p }, c("@@ 20", "-x = 1.5", "+x = nan")),
    new_nan = list(function(p) { p$x[3] <- NaN; p }, c("@@ 16", "+x = nan")),
    # cells that differ in R but are one missing key in TOML change nothing
    none = list(function(p) { p$source <- rep(NA, 6); p$source[5] <- "git"; p }, character()))
  old <- as.list(doc)$package
  for (name in names(cases)) {
    v <- as.list(doc)
    v$package <- cases[[name]][[1]](old)
    expect_edit_diff(doc, toml_patch(doc, v), cases[[name]][[2]], frames = TRUE, info = name)
    # The comparison and the matching of the changed rows alone agree with
    # those of every row.
    rows_old <- korvel:::frame_rows(old)
    rows_new <- korvel:::frame_rows(v$package)
    expect_identical(korvel:::same_value(old, v$package), korvel:::same_value(rows_old, rows_new), info = name)
    expect_identical(korvel:::matched_items(old, v$package)$at,
                     korvel:::match_elements(rows_old, rows_new), info = name)
  }
  # The rows are the tables they came from, of every kind of column.
  blocks <- lines_of(
    "[[p]]", "name = \"a\"", "n = 1", "at = 1979-05-27T07:32:00.5", "big = 9223372036854775807",
    "deps = [\"x\"]", "src = { git = \"u\", rev = 3 }", "t = 07:32:00",
    "[[p]]", "name = \"b\"", "deps = []", "d = 2024-01-01",
    "[[p]]", "n = 2", "x = 1.5", "[[p]]")
  expect_identical(korvel:::frame_rows(parse_toml(blocks, frames = TRUE)$p), parse_toml(blocks)$p)
  expect_identical(korvel:::frame_rows(parse_toml(blocks, frames = TRUE)$p, 2:3), parse_toml(blocks)$p[2:3])
})

test_that("edits that cannot be made are refused with the path, and nothing changes", {
  doc <- toml_document(cargo)
  err <- tryCatch(toml_set(doc, "package.version", function() 1), error = identity)
  expect_s3_class(err, "korvel_edit_error")
  expect_identical(err$path, "package.version")
  expect_error(toml_remove(doc, "package.nope"), class = "korvel_edit_error")
  expect_error(toml_append(doc, "package.name", "x"), class = "korvel_edit_error")
  expect_error(toml_set(doc, "package.name.x", 1), class = "korvel_edit_error")
  expect_error(toml_patch(doc, list(1)), "named list")
  expect_error(toml_set(list(), "a", 1), "toml_document")
})

test_that("edit_toml() edits a file in place, and leaves it alone without a change", {
  path <- tempfile(fileext = ".toml")
  on.exit(unlink(path))
  writeBin(charToRaw(cargo), path)
  edit_toml(path, function(cfg) {
    cfg$package$version <- "0.1.1"
    cfg
  })
  expect_identical(line_diff(cargo, rawToChar(readBin(path, "raw", 1e4))),
                   c("-version = \"0.1.0\"   # bump me", "+version = \"0.1.1\"   # bump me"))
  before <- file.mtime(path)
  Sys.setFileTime(path, before - 100)
  edit_toml(path, identity)
  expect_identical(file.mtime(path), before - 100)
  expect_output(print(toml_document("a = 1")), "a = 1", fixed = TRUE)
})

test_that("a table or an array of tables replaced by another kind of value", {
  doc <- toml_document("# c\n\n[[a]]\nx = 1\n[[a]]\nx = 2\n")
  # The new key goes where the removed sections began.
  expect_identical(as.character(toml_set(doc, "a", 42L)), "# c\na = 42\n\n")
  # An array of tables that is no longer all tables is written inline.
  expect_identical(as.character(toml_set(doc, "a[1]", 42L)),
                   "# c\na = [42, { x = 2 }]\n\n")
  doc <- toml_document("k = 1\n[t]\nx = 1\n[t.u]\ny = 2\n[v]\nz = 3\n")
  expect_identical(as.character(toml_set(doc, "t", "flat")),
                   "k = 1\nt = \"flat\"\n[v]\nz = 3\n")
})

test_that("a chain of single-value edits keeps every other byte in place", {
  doc <- toml_document(lines_of(
    "a = 1   # one", "s = 'lit'", "[t]", "x = 2.0", "in = { p = 1, q = 'two' }",
    "[[arr]]", "n = 1", "[[arr]]", "n = 22"))
  d <- toml_set(doc, "a", 12345L)
  d <- toml_set(d, "t.in.q", "three")
  d <- toml_set(d, list("arr", 2, "n"), 3L)
  d <- toml_set(d, "s", "longer literal")
  d <- toml_set(d, "t.x", 10)
  d <- toml_set(d, "a", 7L)
  cfg <- as.list(d)
  cfg$arr[[1]]$n <- 100L
  d <- toml_patch(d, cfg)
  cfg$t$`in`$p <- 5L
  d <- toml_patch(d, cfg)
  expect_identical(as.character(d), lines_of(
    "a = 7   # one", "s = 'longer literal'", "[t]", "x = 10.0",
    "in = { p = 5, q = 'three' }", "[[arr]]", "n = 100", "[[arr]]", "n = 3"))
  expect_identical(as.list(d), parse_toml(as.character(d)))
  expect_identical(toml_set(d, "a", 7), d)
})

test_that("documents read with options edit with them", {
  doc <- toml_document("t = 30.0\nn = 1\n", floats = "mark")
  edited <- toml_set(doc, "t", toml_float(45))
  expect_identical(as.character(edited), "t = 45.0\nn = 1\n")
  expect_s3_class(as.list(edited)$t, "toml_float")
  # A plain double in a float's place is that float; an integer is not.
  expect_identical(toml_set(doc, "t", 45), edited)
  cfg <- as.list(doc)
  cfg$t <- 45
  expect_identical(as.character(toml_patch(doc, cfg)), "t = 45.0\nn = 1\n")
  expect_identical(as.character(toml_set(doc, "t", 45L)), "t = 45\nn = 1\n")
  lock <- lines_of("[[package]]", "name = \"a\"", "[[package]]", "name = \"b\"")
  doc <- toml_document(lock, frames = TRUE)
  expect_edit(doc, toml_set(doc, "package[2].name", "c"), c("-name = \"b\"", "+name = \"c\""))
  expect_s3_class(as.list(toml_set(doc, "package[2].name", "c"))$package, "data.frame")
  expect_identical(toml_get(doc, "package[1].name"), "a")
})

test_that("added keys are quoted as their neighbours' keys are", {
  cases <- list(
    list(c("[deps]", "\"serde\" = \"1\"", "\"rand\" = \"0.8\""), "deps.log", "+\"log\" = \"0.4\""),
    list(c("[deps]", "'serde' = \"1\""), "deps.log", "+'log' = \"0.4\""),
    list(c("[deps]", "'serde' = \"1\""), list("deps", "it's"), "+\"it's\" = \"0.4\""),
    list(c("[deps]", "serde = \"1\"", "\"a b\" = \"2\""), "deps.log", "+log = \"0.4\""),
    list(c("[deps]", "\"a b\" = \"2\""), "deps.log", "+log = \"0.4\""),
    list(c("\"site\".\"name\" = \"x\""), "site.port", "+\"site\".\"port\" = \"0.4\""))
  for (case in cases) {
    doc <- toml_document(lines_of(case[[1]]))
    expect_edit(doc, toml_set(doc, case[[2]], "0.4"), case[[3]])
  }
  doc <- toml_document("x = { \"a\" = 1 }\n")
  expect_identical(as.character(toml_set(doc, "x.b", 2L)), "x = { \"a\" = 1, \"b\" = 2 }\n")
})

test_that("single values of a large document are found by their own path", {
  big <- paste0(c("mix = [1, \"a\", 3]\npt = { x = 1, y = { z = 2 } }\n",
                  sprintf("[[item]]\nname = \"n%d\"\nsize = %d\n\n", 1:3000, 1:3000)),
                collapse = "")
  expect_gt(nchar(big), 65536)
  doc <- toml_document(big)
  expect_edit(doc, toml_set(doc, "item[2500].size", 7L), c("-size = 2500", "+size = 7"))
  expect_edit(doc, toml_set(doc, list("mix", 3), 4L),
              c("-mix = [1, \"a\", 3]", "+mix = [1, \"a\", 4]"))
  expect_edit(doc, toml_set(doc, "pt.y.z", 5L),
              c("-pt = { x = 1, y = { z = 2 } }", "+pt = { x = 1, y = { z = 5 } }"))
  cfg <- as.list(doc)
  cfg$item[[10]]$name <- "ten"
  expect_edit(doc, toml_patch(doc, cfg), c("-name = \"n10\"", "+name = \"ten\""))
})

test_that("new elements of an array whose elements share lines go as theirs do", {
  doc <- toml_document(lines_of("x = [", "  1, 2, 3,", "  4, 5, 6,", "]"))
  expect_edit(doc, toml_append(doc, "x", 7L), "+  7,")
  expect_edit(doc, toml_set(doc, "x", 1:10), c("+  7, 8, 9,", "+  10,"))
  doc <- toml_document(lines_of("x = [", "  1, 2, 3,", "  4,", "]"))
  expect_edit(doc, toml_append(doc, "x", 5L), c("-  4,", "+  4, 5,"))
  doc <- toml_document(lines_of("x = [", "  1, 2,", "  3, 4", "]"))
  expect_edit(doc, toml_append(doc, "x", 5L), c("-  3, 4", "+  3, 4,", "+  5"))
})

test_that("repeated edits of one path follow the document as it changes", {
  doc <- toml_document(lines_of("on = true", "[t]", "n = 1   # count", "[u]", "n = 2"))
  d <- toml_set(doc, "t.n", -2147483647L)
  d <- toml_set(d, "on", FALSE)
  d <- toml_remove(d, "on")            # the layout is made anew
  d <- toml_set(d, "t.n", 5L)
  d <- toml_set(d, "t", list(k = 1L))  # "t.n" now names nothing
  expect_error(toml_get(d, "t.n"))
  d <- toml_set(d, "t.n", 6L)          # added again, then set in place
  d <- toml_set(d, "t.n", 7L)
  d <- toml_set(d, "u.n", TRUE)
  expect_identical(as.character(d), lines_of("[t]", "k = 1", "n = 7", "[u]", "n = true"))
  expect_identical(as.list(d), parse_toml(as.character(d)))
})

test_that("a patch finds its one change among copies and rebuilt equal entries", {
  doc <- toml_document(lines_of("a = [1, 2]", "[t]", "x = 1", "y = 'b'", "[[r]]", "z = 0"))
  cfg <- as.list(doc)
  cfg$a <- c(1L, 2L)                    # equal, but another object
  cfg$t$y <- "c"
  expect_identical(as.character(toml_patch(doc, cfg)),
                   lines_of("a = [1, 2]", "[t]", "x = 1", "y = 'c'", "[[r]]", "z = 0"))
  noted <- cfg
  attr(noted$t, "note") <- "kept in R only"  # another attribute: the general walk
  expect_identical(as.character(toml_patch(doc, noted)), as.character(toml_patch(doc, cfg)))
  cfg$r[[1]]$z <- 9L
  cfg$t$x <- 2L                         # two changes: the general walk
  expect_identical(as.character(toml_patch(doc, cfg)),
                   lines_of("a = [1, 2]", "[t]", "x = 2", "y = 'c'", "[[r]]", "z = 9"))
})

test_that("single values are found under any key, whatever its marked encoding", {
  doc <- toml_document(lines_of("\"a\\u001fb\" = 1", "\"caf\u00e9\" = 2",
                                "[[arr]]", "n = 1", "[[arr]]", "n = 2"))
  d <- toml_set(doc, list("a\037b"), 5L)
  d <- toml_set(d, list("arr", 2, "n"), 3L)
  cfg <- as.list(d)
  latin <- names(cfg)
  latin[2] <- iconv(latin[2], "UTF-8", "latin1")
  expect_identical(Encoding(latin[2]), "latin1")
  names(cfg) <- latin
  cfg[[2]] <- 4L
  d <- toml_patch(d, cfg)
  expect_identical(as.character(d), lines_of(
    "\"a\\u001fb\" = 5", "\"caf\u00e9\" = 4", "[[arr]]", "n = 1", "[[arr]]", "n = 3"))
  expect_identical(as.list(d)$arr[[2]]$n, 3L)
})
