# The conformance suite through the check routine: every valid document
# passes and every invalid one is refused, under the version it is listed for.

# Invalid documents that only the builder refuses, since the faults lie in
# what R can hold rather than in the TOML grammar; korvel_check passes them.
# The suite has none at present: every invalid file is refused by the parser.
left_to_builder <- list(
  "10" = character(0),
  "11" = character(0)
)

for (version in c(10, 11)) {
  test_that(sprintf("conformance suite, TOML %.1f", version / 10), {
    skip_without_toml_test()
    files <- suite_files(version)
    builder <- left_to_builder[[as.character(version)]]
    passes <- vapply(files, function(f) {
      is.null(check_doc(suite_bytes(f), version = version))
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
