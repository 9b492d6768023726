# Runs the test suite against the installed package and ends with the line
# "N passed, N failed", counting expectations (a test that errors counts as
# one failure; skips are not counted).
library(testthat)
library(korvel)
res <- test_dir("tests/testthat", package = "korvel", load_package = "installed",
                reporter = "summary", stop_on_failure = FALSE)
df <- as.data.frame(res)
failed <- sum(df$failed) + sum(df$error)
passed <- sum(df$nb) - sum(df$failed) - sum(df$skipped)
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1 else 0)
