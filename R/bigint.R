# Integers beyond 2^53 kept as their decimal text, of class "toml_bigint".
# These methods print them as numbers and keep the class across subsetting;
# as.numeric() turns them into (rounded) doubles.

#' Big integers
#'
#' Integers that a double cannot hold exactly (beyond 2^53 in magnitude) are
#' read, under `bigint = "string"`, as their decimal text with class
#' `"toml_bigint"`. They print without quotes and keep their class when
#' subset; `as.numeric()` gives the nearest doubles, and packages for 64-bit
#' integers can read the text exactly.
#'
#' @param x A `"toml_bigint"` vector.
#' @param i Indices.
#' @param ... Passed on to the default method.
#' @return `format()` a character vector; `print()` returns `x` invisibly;
#'   `[` a `"toml_bigint"` vector.
#' @examples
#' n <- parse_toml("ids = [1, 9007199254740993]")$ids
#' n
#' n[2]
#' as.numeric(n)
#' @name toml_bigint
NULL

#' @rdname toml_bigint
#' @export
format.toml_bigint <- function(x, ...) {
  format(unclass(x), ...)
}

#' @rdname toml_bigint
#' @export
print.toml_bigint <- function(x, ...) {
  cat("<toml_bigint>\n")
  print(unclass(x), quote = FALSE, ...)
  invisible(x)
}

#' @rdname toml_bigint
#' @export
`[.toml_bigint` <- function(x, i) {
  structure(unclass(x)[i], class = "toml_bigint")
}
