# The conformance suite through the check routine: every valid document
# passes and every invalid one is refused, under the version it is listed for.

# Invalid documents that only the builder refuses, since the faults lie in
# what R can hold rather than in the TOML grammar; korvel_check passes them.
# The suite has none at present: every invalid file is refused by the parser.
left_to_builder <- list(
  "10" = character(0),
  "11" = character(0)
)

conformance_files <- function(list_name) {
  files <- readLines(file.path(toml_test_dir(), list_name))
  files[grepl("\\.toml$", files)]
}

read_bytes <- function(file) {
  path <- file.path(toml_test_dir(), file)
  readBin(path, "raw", file.size(path))
}

for (version in c(10, 11)) {
  list_name <- if (version == 10) "files-toml-1.0.0" else "files-toml-1.1.0"

  test_that(paste("conformance suite,", list_name), {
    skip_without_toml_test()
    files <- conformance_files(list_name)
    builder <- left_to_builder[[as.character(version)]]
    passes <- vapply(files, function(f) {
      is.null(check_doc(read_bytes(f), version = version))
    }, logical(1))
    is_valid <- startsWith(files, "valid/")
    expect_identical(files[is_valid & !passes], character(0))
    expect_identical(files[!is_valid & passes & !files %in% builder],
                     character(0))
    # the builder's list must stay accurate: those files do pass the check
    expect_identical(files[!is_valid & !passes & files %in% builder],
                     character(0))
  })
}
