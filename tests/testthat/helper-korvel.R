# Shared helpers for the tests.

# The conformance suite's folder, or NULL when it is not available here.
toml_test_dir <- function() {
  dir <- Sys.getenv("KORVEL_TOML_TEST")
  if (!nzchar(dir) || !dir.exists(dir)) return(NULL)
  dir
}

skip_without_toml_test <- function() {
  if (is.null(toml_test_dir())) skip("conformance suite not available (KORVEL_TOML_TEST)")
}
