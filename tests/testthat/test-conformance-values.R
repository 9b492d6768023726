# The conformance suite: every valid document builds to the expected values
# with the expected TOML types, and every invalid document is refused.

canon_int <- function(s) {
  s <- sub("^\\+", "", s)
  digits <- sub("^-?0*", "", s)
  if (!nzchar(digits)) return("0")
  paste0(if (startsWith(s, "-")) "-", digits)
}

# Date-time text as the builder writes it: upper-case T and Z, seconds
# always, a fraction of 3, 6 or 9 digits without needless zeros, and a zero
# offset as Z.
canon_datetime <- function(s) {
  m <- regmatches(s, regexec(paste0("^(\\d{4}-\\d{2}-\\d{2})?[Tt ]?",
                                    "(\\d{2}:\\d{2})?(:\\d{2})?(\\.\\d+)?",
                                    "([Zz]|[+-]\\d{2}:\\d{2})?$"), s))[[1]]
  if (!length(m)) return(paste("unreadable:", s))
  date <- m[2]; hm <- m[3]; sec <- m[4]; frac <- m[5]; off <- toupper(m[6])
  if (!nzchar(hm)) return(date)
  if (!nzchar(sec)) sec <- ":00"
  digits <- sub("0+$", "", substr(sub("^\\.", "", frac), 1, 9))
  if (nzchar(digits)) {
    width <- if (nchar(digits) <= 3) 3 else if (nchar(digits) <= 6) 6 else 9
    frac <- paste0(".", formatC(digits, width = -width, flag = "0"))
    frac <- gsub(" ", "0", frac)
  } else {
    frac <- ""
  }
  if (off %in% c("+00:00", "-00:00")) off <- "Z"
  time <- paste0(hm, sec, frac, off)
  if (nzchar(date)) paste0(date, "T", time) else time
}

canon_float <- function(s) {
  s <- sub("^\\+", "", s)
  switch(s, inf = Inf, "-inf" = -Inf, nan = NaN, "-nan" = NaN, as.numeric(s))
}

is_scalar_json <- function(x) {
  is.list(x) && !is.null(names(x)) && setequal(names(x), c("type", "value")) &&
    is.character(x$type) && is.character(x$value)
}

# Walks the built value in document order alongside the positions rows
# (which come in the same pre-order) and the expected JSON; returns the
# list of mismatches.
compare_node <- function(value, json, state, where) {
  row <- state$row <- state$row + 1L
  type <- state$types[row]
  path <- state$paths[row]
  bad <- function(what) paste0(where, " (", path, "): ", what)
  if (is_scalar_json(json)) {
    if (type != json$type) return(bad(paste("type", type, "expected", json$type)))
    return(compare_scalar(value, json, bad))
  }
  if (!is.list(value) || !is.list(json)) return(bad("not a list"))
  if (!is.null(names(json)) || type %in% c("table", "inline_table")) {
    if (!type %in% c("table", "inline_table")) return(bad(paste("type", type, "for a table")))
    if (!setequal(names(value), names(json)) || length(value) != length(json))
      return(bad("keys differ"))
    # By position: an empty key cannot index a list by name.
    order <- match(names(value), names(json))
  } else {
    if (!type %in% c("array", "array_of_tables")) return(bad(paste("type", type, "for an array")))
    if (length(value) != length(json)) return(bad("length differs"))
    order <- seq_along(value)
  }
  out <- character(0)
  for (i in seq_along(value)) out <- c(out, compare_node(value[[i]], json[[order[i]]], state, path))
  out
}

compare_scalar <- function(value, json, bad) {
  want <- json$value
  ok <- switch(json$type,
    string = identical(value, want),
    bool = identical(value, want == "true"),
    integer = {
      got <- if (is.integer(value)) as.character(value)
             else if (is.double(value)) sprintf("%.0f", value)
             else if (inherits(value, "toml_bigint")) unclass(value) else NA
      identical(got, canon_int(want))
    },
    float = {
      w <- canon_float(want)
      is.double(value) && length(value) == 1 &&
        (identical(value, w) || (is.nan(w) && is.nan(value))) &&
        (value != 0 || identical(1 / value, 1 / w))
    },
    identical(value, canon_datetime(want)))
  if (isTRUE(ok)) character(0) else bad(paste("value", format(value), "expected", want))
}

test_that("valid documents build to their expected values and types", {
  skip_under_valgrind()
  skip_without_toml_test()
  for (version in c(10L, 11L)) {
    bad <- suite_faults(suite_documents(version), function(doc, file) {
      json_path <- sub("\\.toml$", ".json", file.path(toml_test_dir(), file))
      json_text <- readChar(json_path, file.size(json_path), useBytes = TRUE)
      res <- .Call(korvel:::korvel_parse, doc, version, NULL, NULL, NULL, NULL, FALSE, 0L, 1L, 0L,
                   TRUE, NULL)
      if (grepl("\\u0000", json_text, fixed = TRUE)) {
        # R strings cannot hold a zero byte; such documents are refused.
        if (!identical(res$fault$status, "nul_in_string")) return("not refused as nul_in_string")
        return(character())
      }
      if (!is.null(res$fault)) return(paste("fault", res$fault$status))
      json <- jsonlite::fromJSON(json_text, simplifyVector = FALSE)
      state <- new.env()
      state$row <- 0L
      state$types <- c("table", res$positions$type)
      state$paths <- c("", res$positions$path)
      problems <- compare_node(res$value, json, state, "")
      if (state$row != length(state$types)) problems <- c(problems, "positions left unvisited")
      problems
    })
    expect_identical(bad, list(), info = version)
  }
})

test_that("invalid documents are refused by the check or the build", {
  skip_under_valgrind()
  skip_without_toml_test()
  builder_statuses <- c("nul_in_string", "string_too_long", "big_integer", "float_overflow")
  for (version in c(10L, 11L)) {
    bad <- suite_faults(suite_documents(version, "invalid"), function(doc, file) {
      fault <- .Call(korvel:::korvel_check, doc, version, NULL, NULL, NULL, NULL)
      if (is.null(fault)) {
        res <- .Call(korvel:::korvel_parse, doc, version, NULL, NULL, NULL, NULL,
                     TRUE, 0L, 0L, 0L, FALSE, NULL)
        if (!isTRUE(res$fault$status %in% builder_statuses)) "passes the check and the build"
      } else if (fault$status %in% c("ok", builder_statuses)) {
        paste("the check reports", fault$status)
      }
    })
    expect_identical(bad, list(), info = version)
  }
})
