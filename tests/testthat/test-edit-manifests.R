# Edits of package manifests in the shapes the Debian Rust packages ship
# (fixtures/edit/): the plain form a package tool writes on upload (every
# dependency a section of its own, lists one element a line, a commented-out
# feature), the same trimmed by a packager (sections without blank lines
# between them), and a tool's allow-list whose array is split into groups by
# a blank line. Each edit asserts the whole diff a careful person would make.

manifest_doc <- function(name) read_toml_document(test_path("fixtures", "edit", name))

patch_value <- function(change) function(doc) toml_patch(doc, change(as.list(doc)))

# Each case: a label, a function of the document giving the edited one, and
# the whole diff.
expect_manifest_edits <- function(doc, cases) {
  for (case in cases) expect_edit_diff(doc, case[[2]](doc), case[[3]], info = case[[1]])
}

test_that("a manifest in the package tool's plain form", {
  doc <- manifest_doc("Cargo-normalized.toml")
  expect_manifest_edits(doc, list(
    list("the version, with a comment", function(d) {
      toml_set(d, "package.version", "0.8.0", comment = "released")
    }, c("@@ 10", "-version = \"0.7.3\"", "+version = \"0.8.0\"  # released")),
    # A multi-line string stays one, its delimiters on their lines.
    list("the description", function(d) {
      toml_set(d, "package.description", "Streaming reader for logs.\nFilters compiled once.\n")
    }, c("@@ 19", "-Streaming reader for line-oriented logs, with", "-filters compiled once.",
         "+Streaming reader for logs.", "+Filters compiled once.")),
    # Lists one element a line: a new one on a line of its own, with the
    # trailing comma the others have; a removed one takes its line.
    list("a path appended to include", function(d) toml_append(d, "package.include", "/benches/**"),
         c("@@ 17", "+    \"/benches/**\",")),
    list("the last keyword removed", function(d) toml_remove(d, "package.keywords[3]"),
         c("@@ 26", "-    \"filter\",")),
    list("the keywords sorted", patch_value(function(v) {
      v$package$keywords <- sort(v$package$keywords)
      v
    }), c("@@ 24", "+    \"filter\",", "@@ 26", "-    \"filter\",")),
    list("a key of a sub-table of [package]", function(d) {
      toml_set(d, "package.metadata.docs.rs.targets", list("x86_64-unknown-linux-gnu"))
    }, c("@@ 36", "+targets = [\"x86_64-unknown-linux-gnu\"]")),
    # A [[bench]] after the last, with the blank line the blocks have.
    list("a [[bench]] appended", function(d) toml_append(d, "bench", list(name = "split", harness = FALSE)),
         c("@@ 48", "+[[bench]]", "+name = \"split\"", "+harness = false", "+")),
    list("the first [[bench]] removed", function(d) toml_remove(d, "bench[1]"),
         c("@@ 41", "-name = \"scan\"", "-harness = false", "-", "-[[bench]]")),
    list("a key added to the second [[bench]]", function(d) toml_set(d, "bench[2].harness", FALSE),
         c("@@ 47", "+harness = false")),
    # Dependencies are sections: a new one is a section after the last.
    list("a dependency added as a table", function(d) {
      toml_set(d, "dependencies.smallvec", list(version = "1.10", optional = TRUE))
    }, c("@@ 56", "+[dependencies.smallvec]", "+version = \"1.10\"", "+optional = true", "+")),
    list("a dependency renamed", patch_value(function(v) {
      v$dependencies$memchr <- NULL
      v$dependencies$memx <- list(version = "0.1")
      v
    }), c("@@ 48", "-[dependencies.memchr]", "-version = \"2.5\"", "-default-features = false", "-",
          "@@ 56", "+[dependencies.memx]", "+version = \"0.1\"", "+")),
    list("features of a dependency", function(d) toml_set(d, "dependencies.regex.features", list("unicode")),
         c("@@ 55", "+features = [\"unicode\"]")),
    list("a dependency no longer optional", function(d) toml_remove(d, "dependencies.regex.optional"),
         c("@@ 54", "-optional = true")),
    list("a feature appended to a list of lines", function(d) toml_append(d, "features.default", "fs"),
         c("@@ 63", "+    \"fs\",")),
    list("a feature appended to a one-line list", function(d) toml_append(d, "features.std", "regex?/std"),
         c("@@ 65", "-std = [\"memchr/std\"]", "+std = [\"memchr/std\", \"regex?/std\"]")),
    list("a feature appended to an empty list", function(d) toml_append(d, "features.fs", "std"),
         c("@@ 64", "-fs = []", "+fs = [\"std\"]")),
    list("a list of lines sorted", patch_value(function(v) {
      v$features$default <- sort(v$features$default)
      v
    }), c("@@ 61", "-    \"std\",", "@@ 63", "+    \"std\",")),
    # The commented-out feature below stays: another key follows it.
    list("the feature above a commented-out one removed", function(d) toml_remove(d, "features.std"),
         c("@@ 65", "-std = [\"memchr/std\"]")),
    # Quoted keys of a target section keep their quotes.
    list("a dependency of a target", function(d) {
      toml_set(d, list("target", "cfg(unix)", "dependencies", "libc", "version"), "0.2.140")
    }, c("@@ 70", "-version = \"0.2.139\"", "+version = \"0.2.140\"")),
    list("a new dependency of a target", function(d) {
      toml_set(d, list("target", "cfg(unix)", "dependencies", "nix"), list(version = "0.26"))
    }, c("@@ 72", "+", "+[target.\"cfg(unix)\".dependencies.nix]", "+version = \"0.26\"")),
    list("a new target", function(d) {
      toml_set(d, list("target", "cfg(windows)", "dependencies", "winapi"), list(version = "0.3"))
    }, c("@@ 72", "+", "+[target.\"cfg(windows)\".dependencies.winapi]", "+version = \"0.3\"")),
    # The last section takes the blank line above it: none is left at the end.
    list("the targets removed", function(d) toml_remove(d, "target"),
         c("@@ 68", "-", "-[target.\"cfg(unix)\".dependencies.libc]", "-version = \"0.2.139\"",
           "-optional = true"))))
})

test_that("a manifest trimmed so that some sections follow without a blank line", {
  doc <- manifest_doc("Cargo-tight.toml")
  expect_manifest_edits(doc, list(
    list("a one-line list appended to", function(d) toml_append(d, "package.keywords", "set"),
         c("@@ 9", "-keywords = [\"span\", \"range\", \"interval\"]",
           "+keywords = [\"span\", \"range\", \"interval\", \"set\"]")),
    # New keys go before the next header, with no blank line where none was.
    list("a key of [package]", function(d) toml_set(d, "package.rust-version", "1.56"),
         c("@@ 11", "+rust-version = \"1.56\"")),
    list("a key of the sub-table right after it", function(d) {
      toml_set(d, "package.metadata.docs.rs.rustdoc-args", list("--cfg", "docsrs"))
    }, c("@@ 13", "+rustdoc-args = [\"--cfg\", \"docsrs\"]")),
    list("a feature before the target section", function(d) toml_set(d, "features.serde", list("dep:serde")),
         c("@@ 28", "+serde = [\"dep:serde\"]")),
    # A removed section takes its own blank line, not its neighbour's: the
    # sections around it stay as close as they were.
    list("the first dependency removed", function(d) toml_remove(d, "dependencies.arbitrary"),
         c("@@ 13", "-[dependencies.arbitrary]", "-version = \"1\"", "-optional = true", "-")),
    list("the dependency with no blank line after it removed", function(d) toml_remove(d, "dependencies.serde"),
         c("@@ 17", "-[dependencies.serde]", "-version = \"1.0\"", "-optional = true",
           "-default-features = false")),
    list("a dependency added", function(d) toml_set(d, "dependencies.smallvec", list(version = "1.10")),
         c("@@ 21", "+", "+[dependencies.smallvec]", "+version = \"1.10\"", "+")),
    list("a dev-dependency added", function(d) toml_set(d, "dev-dependencies.proptest", list(version = "1")),
         c("@@ 24", "+[dev-dependencies.proptest]", "+version = \"1\"", "+")),
    list("the first element of a one-line list removed", function(d) toml_remove(d, "features.std[1]"),
         c("@@ 26", "-std = [\"serde?/std\", \"alloc\"]", "+std = [\"alloc\"]")),
    list("a feature of a target's dependency", function(d) {
      toml_append(d, list("target", "cfg(windows)", "dependencies", "winapi", "features"), "winbase")
    }, c("@@ 30", "-features = [\"minwindef\"]", "+features = [\"minwindef\", \"winbase\"]")),
    list("the last section, with no blank line above, removed", function(d) toml_remove(d, "target"),
         c("@@ 28", "-[target.\"cfg(windows)\".dependencies.winapi]", "-version = \"0.3\"",
           "-features = [\"minwindef\"]")),
    list("a first [[bin]]", patch_value(function(v) {
      v$bin <- list(list(name = "spanwise", path = "src/main.rs"))
      v
    }), c("@@ 31", "+", "+[[bin]]", "+name = \"spanwise\"", "+path = \"src/main.rs\""))))
})

test_that("an allow-list whose array is split into groups by a blank line", {
  doc <- manifest_doc("allowlist.toml")
  expect_manifest_edits(doc, list(
    # Three spaces of indentation, as the elements have.
    list("appended to the last group", function(d) toml_append(d, "allowed_types", "futures::Stream"),
         c("@@ 10", "+   \"futures::Stream\",")),
    list("inserted inside the first group", patch_value(function(v) {
      v$allowed_types <- append(v$allowed_types, "bytes::Bytes", after = 1)
      v
    }), c("@@ 7", "+   \"bytes::Bytes\",")),
    # After the first group's last element, so before the blank line.
    list("inserted at the end of the first group", patch_value(function(v) {
      v$allowed_types <- append(v$allowed_types, "bytes::Bytes", after = 2)
      v
    }), c("@@ 9", "+   \"bytes::Bytes\",")),
    list("an element of a group of two removed", function(d) toml_remove(d, "allowed_types[1]"),
         c("@@ 6", "-   \"bytes::Buf\",")),
    list("an element changed", function(d) toml_set(d, "allowed_types[3]", "quillon_macros::Filter"),
         c("@@ 9", "-   \"quillon_macros::*\",", "+   \"quillon_macros::Filter\",")),
    list("a comment after an element", function(d) {
      toml_set_comment(d, "allowed_types[3]", after = "derive output")
    }, c("@@ 9", "-   \"quillon_macros::*\",", "+   \"quillon_macros::*\",  # derive output")),
    # Right after the array; the blank line that ends the file stays last.
    list("a new key", function(d) toml_set(d, "allowed_traits", list("std::io::Read")),
         c("@@ 11", "+allowed_traits = [\"std::io::Read\"]"))))
})

test_that("sections added to a manifest with no blank lines between sections have none", {
  doc <- toml_document(edit_text("[package]", "name = \"x\"", "[dependencies.a]", "version = \"1\"",
                                 "[dependencies.b]", "version = \"2\"", "[features]", "std = []"))
  expect_edit_diff(doc, toml_set(doc, "dependencies.c", list(version = "3")),
                   c("@@ 7", "+[dependencies.c]", "+version = \"3\""))
  doc <- toml_document(edit_text("[package]", "name = \"x\"", "[dependencies.a]", "version = \"1\""))
  expect_edit_diff(doc, toml_set(doc, "dependencies.serde", "1.0"),
                   c("@@ 3", "+[dependencies]", "+serde = \"1.0\""))
})
