# The edits people make to real-looking files (fixtures/edit/), each with the
# whole diff a careful person editing by hand would produce. New keys go after
# the last key/value line of their table, new blocks after the last of their
# kind, new elements where their neighbours' order puts them.

fixture_doc <- function(name, ...) {
  read_toml_document(test_path("fixtures", "edit", name), ...)
}

fixture_bytes <- function(name) {
  path <- test_path("fixtures", "edit", name)
  readBin(path, "raw", file.size(path))
}

# Each case: a function of the document giving the edited one, and the diff.
expect_scenarios <- function(doc, cases, crlf = FALSE) {
  for (case in cases) {
    diff <- case[[2]]
    # The same edit of the CRLF copy: every written line ends in CRLF too.
    if (crlf) diff <- ifelse(startsWith(diff, "@@"), diff, paste0(diff, "\r"))
    expect_edit_diff(doc, case[[1]](doc), diff, info = paste(case[[2]][1:2], collapse = " "))
  }
}

patch_with <- function(change) function(doc) toml_patch(doc, change(as.list(doc)))

cargo_cases <- list(
  list(function(d) toml_set(d, "package.version", "0.3.2"),
       c("@@ 3", "-version = \"0.3.1\"", "+version = \"0.3.2\"")),
  # A new dependency among inline ones is inline, on a line after the last.
  list(function(d) toml_set(d, "dependencies.tokio", list(version = "1", features = c("rt", "macros"))),
       c("@@ 15", "+tokio = { version = \"1\", features = [\"rt\", \"macros\"] }")),
  list(patch_with(function(v) {
    v$dependencies$tokio <- list(version = "1", features = c("rt", "macros"))
    v
  }), c("@@ 15", "+tokio = { version = \"1\", features = [\"rt\", \"macros\"] }")),
  # Removed with the comment on its line. The comment line above time is an
  # entry commented out, not a note on time: it stays.
  list(function(d) toml_remove(d, "dependencies.regex"),
       c("@@ 11", "-regex = { version = \"1.10\", default-features = false }  # patterns")),
  list(function(d) toml_remove(d, "dependencies.time"),
       c("@@ 14", "-time = { version = \"0.3\", features = [\"formatting\"] }   # timestamps")),
  list(function(d) toml_set(d, "dependencies.clap.version", "4.6"),
       c("@@ 10", "-clap = { version = \"4.5\", features = [\"derive\"] }       # command line",
         "+clap = { version = \"4.6\", features = [\"derive\"] }       # command line")),
  list(patch_with(function(v) {
    v$dependencies$serde$features <- c("derive", "rc")
    v
  }), c("@@ 12", "-serde = { version = \"1.0\", features = [\"derive\"] }",
        "+serde = { version = \"1.0\", features = [\"derive\", \"rc\"] }")),
  list(function(d) toml_remove(d, "dev-dependencies"),
       c("@@ 16", "-[dev-dependencies]", "-tempfile = \"3.10\"", "-")))

test_that("a Cargo.toml with commented inline dependencies", {
  expect_scenarios(fixture_doc("Cargo.toml"), cargo_cases)
})

test_that("the same Cargo.toml with CRLF line endings edits the same, in CRLF", {
  expect_identical(fixture_bytes("Cargo-crlf.toml"),
                   charToRaw(gsub("\n", "\r\n", rawToChar(fixture_bytes("Cargo.toml")))))
  expect_scenarios(fixture_doc("Cargo-crlf.toml"), cargo_cases, crlf = TRUE)
})

test_that("a Hugo site config with indented [[menu.main]] blocks and long arrays", {
  doc <- fixture_doc("hugo.toml")
  tags <- "  tags = [\"rust\", \"toml\", \"r\", \"configuration\", \"static-sites\", \"hugo\", \"notes\", \"field\"]"
  expect_scenarios(doc, list(
    # A new block indented as the others, one blank line before it.
    list(function(d) toml_append(d, "menu.main", list(name = "About", url = "/about/", weight = 4L)),
         c("@@ 25", "+", "+[[menu.main]]", "+  name = \"About\"", "+  url = \"/about/\"",
           "+  weight = 4")),
    list(patch_with(function(v) {
      v$menu$main[[4]] <- list(name = "About", url = "/about/", weight = 4L)
      v
    }), c("@@ 25", "+", "+[[menu.main]]", "+  name = \"About\"", "+  url = \"/about/\"",
          "+  weight = 4")),
    # A long one-line array stays on its line.
    list(function(d) toml_append(d, "params.tags", "photos"),
         c("@@ 8", paste0("-", tags), paste0("+", sub("]$", ", \"photos\"]", tags)))),
    list(function(d) toml_set(d, "params.description", "Notes, mostly from the field"),
         c("@@ 7", "-  description = \"Notes from the field\"",
           "+  description = \"Notes, mostly from the field\"")),
    list(function(d) toml_set(d, "params.author", "Ada"),
         c("@@ 10", "+  author = \"Ada\"")),
    list(function(d) toml_set(d, "menu.main[2].weight", 5L),
         c("@@ 19", "-  weight = 2", "+  weight = 5")),
    # A removed block takes the blank line that separated it.
    list(patch_with(function(v) {
      v$menu$main[[3]] <- NULL
      v
    }), c("@@ 20", "-", "-[[menu.main]]", "-  name = \"Tags\"", "-  url = \"/tags/\"",
          "-  weight = 3")),
    list(patch_with(function(v) {
      v$menu$main[[2]] <- NULL
      v
    }), c("@@ 17", "-  name = \"Posts\"", "-  url = \"/posts/\"", "-  weight = 2", "-",
          "-[[menu.main]]"))))
})

test_that("a pyproject.toml with [tool.*] tables and a commented lint list", {
  doc <- fixture_doc("pyproject.toml")
  expect_scenarios(doc, list(
    list(function(d) toml_set(d, "project.version", "0.5.0"),
         c("@@ 3", "-version = \"0.4.0\"", "+version = \"0.5.0\"")),
    list(function(d) toml_append(d, "project.dependencies", "rich>=13"),
         c("@@ 8", "+    \"rich>=13\",")),
    # Sorted, every rule keeps its comment.
    list(patch_with(function(v) {
      v$tool$ruff$lint$select <- sort(v$tool$ruff$lint$select)
      v
    }), c("@@ 15", "-    \"F\",    # pyflakes", "+    \"B\",    # flake8-bugbear",
          "@@ 17", "+    \"F\",    # pyflakes", "@@ 18", "-    \"B\",    # flake8-bugbear")),
    # A new rule on a line of its own, without a comment of another.
    list(patch_with(function(v) {
      v$tool$ruff$lint$select <- append(v$tool$ruff$lint$select, "W", after = 2)
      v
    }), c("@@ 17", "+    \"W\",")),
    list(function(d) toml_remove(d, "tool.ruff.lint.select[3]"),
         c("@@ 17", "-    \"I\",    # isort")),
    list(patch_with(function(v) {
      v$tool$ruff$lint$select <- setdiff(v$tool$ruff$lint$select, "UP")
      v
    }), c("@@ 19", "-    \"UP\",   # pyupgrade")),
    list(function(d) toml_set(d, "tool.ruff.line-length", 88L),
         c("@@ 11", "-line-length = 100", "+line-length = 88")),
    list(function(d) toml_set(d, "tool.mypy", list(strict = TRUE)),
         c("@@ 26", "+", "+[tool.mypy]", "+strict = true"))))
})

test_that("an app config with aligned columns, inline tables and a commented array", {
  doc <- fixture_doc("app.toml")
  expect_scenarios(doc, list(
    list(function(d) toml_set(d, "server.workers", 8L),
         c("@@ 5", "-workers = 4", "+workers = 8")),
    # A new key takes the column its neighbours' values start at.
    list(function(d) toml_set(d, "server.tls", TRUE),
         c("@@ 8", "+tls     = true")),
    list(function(d) toml_set(d, "cache.dir", "/var/cache/fieldd"),
         c("@@ 19", "+dir     = \"/var/cache/fieldd\"")),
    list(function(d) toml_set(d, "server.log.level", "debug"),
         c("@@ 6", "-log     = { level = \"info\", file = \"/var/log/fieldd.log\" }",
           "+log     = { level = \"debug\", file = \"/var/log/fieldd.log\" }")),
    list(function(d) toml_set(d, "server.retry.jitter", TRUE),
         c("@@ 7", "-retry   = { attempts = 3, backoff = \"2s\" }",
           "+retry   = { attempts = 3, backoff = \"2s\", jitter = true }")),
    list(patch_with(function(v) {
      v$access$allowed <- append(v$access$allowed, "10.1.0.0/16", after = 1)
      v
    }), c("@@ 12", "+  \"10.1.0.0/16\",")),
    list(function(d) toml_remove(d, "access.allowed[2]"),
         c("@@ 12", "-  \"192.168.0.0/16\",  # lab")),
    list(function(d) toml_remove(d, "access.allowed[3]"),
         c("@@ 13", "-  \"172.16.0.0/12\",   # vpn")),
    list(patch_with(function(v) {
      v$access$allowed <- sort(v$access$allowed)
      v
    }), c("@@ 12", "-  \"192.168.0.0/16\",  # lab", "@@ 14", "+  \"192.168.0.0/16\",  # lab")),
    list(function(d) toml_append(d, "access.allowed", "fd00::/8"),
         c("@@ 14", "+  \"fd00::/8\","))))
})

test_that("a file with a byte-order mark keeps it through every edit", {
  doc <- fixture_doc("rustfmt-bom.toml")
  bom <- "\xef\xbb\xbf"
  cases <- list(
    list(function(d) toml_remove(d, "edition"), "max_width = 100\ntab_spaces = 4\n"),
    list(function(d) toml_set(d, "edition", "2024"),
         "edition = \"2024\"\nmax_width = 100\ntab_spaces = 4\n"),
    list(function(d) toml_set(d, "newline_style", "Unix"),
         "edition = \"2021\"\nmax_width = 100\ntab_spaces = 4\nnewline_style = \"Unix\"\n"),
    list(patch_with(function(v) v[c("max_width", "tab_spaces")]),
         "max_width = 100\ntab_spaces = 4\n"))
  for (case in cases) {
    expect_identical(doc_bytes(case[[1]](doc)), charToRaw(paste0(bom, case[[2]])), info = case[[2]])
  }
})

test_that("a file without a final line break", {
  doc <- fixture_doc("no-eol.toml")
  # The last line keeps having none when it changes; a line added after it
  # ends with a line break, as the other edits of such files write it.
  expect_scenarios(doc, list(
    list(function(d) toml_set(d, "server.port", 9090L),
         c("@@ 3", "-port = 8080", "+port = 9090")),
    list(function(d) toml_set(d, "server.workers", 4L),
         c("@@ 4", "-\\ no newline at end of file", "+workers = 4")),
    list(function(d) toml_remove(d, "server.port"),
         c("@@ 3", "-port = 8080", "-\\ no newline at end of file")),
    list(function(d) toml_set(d, "log", list(level = "info")),
         c("@@ 4", "-\\ no newline at end of file", "+", "+[log]", "+level = \"info\""))))
})
