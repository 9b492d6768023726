# The native library's include graph runs one way (tools/check-layers.R).
# Only in a source tree (R CMD check builds without tools/).

test_that("no folder of src/ includes one above it", {
  src <- test_path("..", "..", "src")
  script <- test_path("..", "..", "tools", "check-layers.R")
  if (!dir.exists(file.path(src, "core")) || !file.exists(script))
    skip("not in a source tree")
  checker <- new.env()
  sys.source(script, envir = checker)
  expect_identical(checker$layer_faults(src), character())

  # The check itself sees an upward include and a relative one.
  bad <- file.path(tempfile(), "src")
  dir.create(file.path(bad, "core"), recursive = TRUE)
  dir.create(file.path(bad, "lex"))
  writeLines('#include "lex/lex.h"', file.path(bad, "core", "a.h"))
  writeLines('#include "../core/a.h"', file.path(bad, "lex", "lex.h"))
  expect_length(checker$layer_faults(bad), 2)
})
