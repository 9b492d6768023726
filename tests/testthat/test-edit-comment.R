# Comments of an entry read and written through the API, in the file's habit.

test_that("comments above and after an entry are read, set and removed", {
  doc <- toml_document(edit_text(
    "[package]",
    "# bump on release",
    "# (semver)",
    "version = \"0.1.0\"  # current",
    "name = \"demo\"",
    "",
    "tags = [",
    "  \"a\", # first",
    "  \"b\",",
    "]"))
  expect_identical(toml_comment(doc, "package.version"),
                   list(above = c("bump on release", "(semver)"), after = "current"))
  expect_identical(toml_comment(doc, "package.name"), list(above = character(), after = NA_character_))
  expect_identical(toml_comment(doc, "package.tags[1]")$after, "first")
  expect_edit_diff(doc, toml_set_comment(doc, "package.version", after = "released"),
                   c("@@ 4", "-version = \"0.1.0\"  # current", "+version = \"0.1.0\"  # released"))
  expect_edit_diff(doc, toml_set_comment(doc, "package.version", above = character(), after = NA),
                   c("@@ 2", "-# bump on release", "-# (semver)", "-version = \"0.1.0\"  # current",
                     "+version = \"0.1.0\""))
  expect_edit_diff(doc, toml_set_comment(doc, "package.name", above = "the crate", after = "short"),
                   c("@@ 5", "-name = \"demo\"", "+# the crate", "+name = \"demo\"  # short"))
  expect_edit_diff(doc, toml_set_comment(doc, "package.tags[2]", after = "second"),
                   c("@@ 9", "-  \"b\",", "+  \"b\", # second"))
  expect_edit_diff(doc, toml_set(doc, "package.version", "0.2.0", comment = "next"),
                   c("@@ 4", "-version = \"0.1.0\"  # current", "+version = \"0.2.0\"  # next"))
  expect_error(toml_set_comment(doc, "package.name", after = "a\nb"), class = "korvel_edit_error")
  expect_error(toml_comment(doc, "package.nope"), class = "korvel_edit_error")
})
