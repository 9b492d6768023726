# Integers beyond 2^53 kept as their decimal text, of class "toml_bigint".
# These methods print them as numbers, keep the class through `[`, `[<-`,
# c(), rep() and unique(), as the other markers do, and order them by value;
# as.numeric() turns them into (rounded) doubles.

#' Big integers
#'
#' Integers that a double cannot hold exactly (beyond 2^53 in magnitude) are
#' read, under `bigint = "string"`, as their decimal text with class
#' `"toml_bigint"`. They print without quotes and keep their class through
#' `[`, `[[`, `as.list()`, `rep()`, `unique()` and `rev()`, and through [c()]
#' when every argument has it. `sort()`, `order()`, `min()`, `max()` and
#' `range()` go by value, exactly (`"9"` before `"10"`). `[<-` and `[[<-`
#' take what `toml_bigint()` takes, brought to the same text, and refuse
#' the rest. `as.numeric()` gives the nearest doubles, and packages for
#' 64-bit integers can read the text exactly; the text has no arithmetic,
#' and `==` and `<` compare it as text. `format_toml()` writes them as TOML
#' integers, digit for digit: `toml_bigint("9007199254740993")` gives
#' `9007199254740993`.
#'
#' @param x For `toml_bigint()`: the integers as decimal text (an optional
#'   sign, then digits; leading zeros are dropped) or as numbers (whole
#'   numbers, written exactly as the double holds them), within the 64-bit
#'   range -9223372036854775808 to 9223372036854775807. `NA` stays `NA`.
#'   Names and other attributes are kept, and the class `"AsIs"`. For the
#'   methods: a `"toml_bigint"` vector.
#' @param i Indices.
#' @param ... Passed on to the default method; for `c()`, the values to
#'   combine.
#' @return `toml_bigint()`, `[`, `[[`, `[<-`, `rep()` and `unique()`: a
#'   `"toml_bigint"` vector (`c()`, `min()`, `max()` and `range()` too, when
#'   every argument is one); `as.list()` a list of them; `xtfrm()` the ranks
#'   by value; `format()` a character vector; `print()` returns `x`
#'   invisibly. The class is `c("toml_bigint", "character")`: tools that
#'   know nothing of the marker (jsonlite, yaml) see the text, every digit.
#' @examples
#' n <- parse_toml("ids = [1, 9007199254740993]")$ids
#' n
#' n[2]
#' sort(toml_bigint(c("10", "9007199254740993", "-3", "9")))
#' as.numeric(n)
#'
#' format_toml(list(id = toml_bigint("9223372036854775807"),
#'                  ids = toml_bigint(c(1, 2^60))))
#' @export
toml_bigint <- function(x) {
  required(x)
  if (is.character(x)) {
    text <- sub("^\\+", "", x)
  } else if (is.numeric(x)) {
    bad <- !is.na(x) & (!is.finite(x) | x != floor(x))
    if (any(bad)) arg_error("`x` ", first_bad(x, bad), " is not a whole number.")
    text <- ifelse(is.na(x), NA_character_, sprintf("%.0f", as.double(x)))
  } else {
    arg_error("`x` must be a character vector of digits or a numeric vector.")
  }
  negative <- startsWith(text, "-")
  digits <- sub("^-?0*", "", text)
  # 19 digits compared as two exact doubles: the first ten, the last nine.
  high <- suppressWarnings(as.numeric(substr(digits, 1, 10)))
  low <- suppressWarnings(as.numeric(substr(digits, 11, 19)))
  over <- nchar(digits) > 19 | (nchar(digits) == 19 &
    (high > 9223372036 | (high == 9223372036 & low > 854775807 + negative)))
  bad <- !is.na(text) & (!grepl("^-?[0-9]+$", text) | over)
  if (any(bad)) {
    arg_error("`x` ", first_bad(x, bad), " is not an integer from ",
              "-9223372036854775808 to 9223372036854775807.")
  }
  text <- ifelse(is.na(text), NA_character_,
                 ifelse(digits == "", "0", paste0(ifelse(negative, "-", ""), digits)))
  with_marker(x, as.vector(text), "toml_bigint")
}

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
`[.toml_bigint` <- function(x, i, ...) subset_marked(NextMethod(), x)

#' @rdname toml_bigint
#' @export
c.toml_bigint <- function(...) combine_marked(NextMethod(), list(...), "toml_bigint")

# rep() and unique() of a character vector drop its class; without these,
# repeated or deduplicated big integers would be written as strings.

#' @rdname toml_bigint
#' @export
rep.toml_bigint <- function(x, ...) subset_marked(NextMethod(), x)

#' @rdname toml_bigint
#' @param incomparables Passed on to the default method.
#' @export
unique.toml_bigint <- function(x, incomparables = FALSE, ...) subset_marked(NextMethod(), x)

#' @export
as.data.frame.toml_bigint <- as.data.frame.vector

#' @rdname toml_bigint
#' @param value For `[<-` and `[[<-`: integers as `toml_bigint()` takes them.
#' @export
`[<-.toml_bigint` <- function(x, ..., value) {
  value <- marked_value(value, toml_bigint)
  NextMethod()
}

#' @rdname toml_bigint
#' @export
`[[<-.toml_bigint` <- `[<-.toml_bigint`

#' @rdname toml_bigint
#' @export
`[[.toml_bigint` <- function(x, i, ...) element_marked(NextMethod(), x)

#' @rdname toml_bigint
#' @export
as.list.toml_bigint <- function(x, ...) as_list_marked(x)

# Order by value, exactly: the text as two doubles that hold it without
# rounding, the digits before the last nine and the last nine, both with
# the number's sign; R compares the text as words otherwise ("10" < "9").

#' @rdname toml_bigint
#' @export
xtfrm.toml_bigint <- function(x) {
  text <- unclass(x)
  negative <- startsWith(text, "-")
  digits <- sub("^-", "", text)
  n <- nchar(digits)
  sign <- ifelse(negative, -1, 1)
  high <- sign * suppressWarnings(as.numeric(ifelse(n > 9, substr(digits, 1, n - 9), "0")))
  low <- sign * suppressWarnings(as.numeric(substring(digits, pmax(1, n - 8))))
  ok <- !is.na(high) & !is.na(low)
  rank <- rep(NA_real_, length(text))
  by <- order(high[ok], low[ok])
  h <- high[ok][by]
  l <- low[ok][by]
  step <- c(length(h) > 0, h[-1] != h[-length(h)] | l[-1] != l[-length(l)])
  rank[ok][by] <- cumsum(step)[seq_along(by)]
  rank
}

#' @rdname toml_bigint
#' @param na.rm Passed on to the default method.
#' @export
Summary.toml_bigint <- function(..., na.rm = FALSE) {
  args <- list(...)
  if (!.Generic %in% c("min", "max", "range") ||
      !all(vapply(args, inherits, NA, "toml_bigint"))) {
    return(summary_marked(.Generic, args, na.rm, "toml_bigint"))
  }
  x <- do.call(c, args)
  if (na.rm) x <- x[!is.na(x)]
  if (!length(x) || anyNA(x)) return(summary_marked(.Generic, list(x), FALSE, "toml_bigint"))
  by <- order(x)
  switch(.Generic, min = x[by[1]], max = x[by[length(by)]], range = x[by[c(1, length(by))]])
}
