test_that("status names are the 24 fault names in code order", {
  names <- .Call(korvel:::korvel_status_names)
  expect_type(names, "character")
  expect_length(names, 24)
  expect_identical(names[c(1, 13, 17, 24)],
                   c("invalid_utf8", "unexpected_token", "size_limit", "float_overflow"))
  expect_false(anyDuplicated(names) > 0)
})

test_that("build information holds four typed constants", {
  info <- .Call(korvel:::korvel_build_info)
  expect_identical(info, list(korvex = "0.1.0", max_depth_cap = 1023L, ndebug = TRUE,
                              max_depth_ceiling = 4096L))
})

test_that("routines are reachable by registered symbol only", {
  expect_s3_class(korvel:::korvel_status_names, "NativeSymbolInfo")
  expect_identical(korvel:::korvel_build_info$numParameters, 0L)
  expect_error(.Call("korvel_status_names", PACKAGE = "korvel"), "not available")
  expect_error(.Call("korvel_build_info"))
})
