# The README's tour: every R block runs, and prints what the README shows.
# Only in a source tree (R CMD check builds without the README or tools/).

test_that("every R block of the README runs and prints what the README shows", {
  readme <- test_path("..", "..", "README.md")
  script <- test_path("..", "..", "tools", "check-readme.R")
  if (!file.exists(readme) || !file.exists(script)) skip("not in a source tree")
  checker <- new.env()
  sys.source(script, envir = checker)
  expect_identical(checker$readme_faults(readme), character())
})
