# The conformance suite through the token listing: valid documents list and
# their tokens tile the text, every value agrees with what a parse builds,
# and invalid documents fault where the parser faults whenever the fault
# lies in the tokens themselves.

# What is wrong with how the tokens cover `bytes`: offsets must rise, each
# token must end by the next one's start, the last ("eof") must stand at the
# end, and between tokens only blanks and a comment (up to the line break,
# which is a token) may stand; a leading byte-order mark is skipped.
tiling_faults <- function(t, bytes) {
  n <- length(t$offset)
  ends <- t$offset + t$len
  bad <- character()
  if (is.unsorted(t$offset, strictly = TRUE)) bad <- "offsets do not rise"
  if (any(ends[-n] > t$offset[-1])) bad <- c(bad, "tokens overlap")
  if (t$type[n] != "eof" || t$offset[n] != length(bytes)) bad <- c(bad, "no eof at the end")
  start <- if (length(bytes) >= 3 && identical(bytes[1:3], as.raw(c(0xEF, 0xBB, 0xBF)))) 3 else 0
  from <- c(start, ends[-n])
  to <- t$offset
  for (g in which(to > from)) {
    gap <- rawToChar(bytes[(from[g] + 1):to[g]])
    if (!grepl("^[ \t]*(#[^\r\n]*)?$", gap, useBytes = TRUE)) {
      bad <- c(bad, paste0("gap before token ", g, ": ", encodeString(gap)))
    }
  }
  bad
}

scalar_types <- c(basic_string = "string", literal_string = "string",
                  ml_basic_string = "string", ml_literal_string = "string",
                  integer = "integer", float = "float", bool = "bool",
                  datetime = "datetime", local_datetime = "datetime-local",
                  local_date = "date-local", local_time = "time-local")

scalar_leaves <- function(x) {
  if (is.list(x)) unlist(lapply(unname(x), scalar_leaves), recursive = FALSE) else list(x)
}

# A built scalar as the listing writes it (floats are compared as numbers).
listing_text <- function(x, type) {
  switch(type,
    integer = if (is.integer(x)) as.character(x)
              else if (inherits(x, "toml_bigint")) unclass(x)
              else sprintf("%.0f", x),
    bool = if (x) "true" else "false",
    x)
}

# What is wrong with the values the listing decoded, against a parse of the
# same bytes: each built scalar is found through its position (a keyed
# value stands at its key, two tokens before the value; an array element at
# the element itself) and compared with that token's type and value text.
value_faults <- function(t, bytes, version) {
  res <- .Call(korvel:::korvel_parse, bytes, version, NULL, NULL, NULL, NULL,
               FALSE, 0L, 1L, 0L, TRUE, NULL)
  if (!is.null(res$fault)) {
    # What R cannot hold fails the build, and the listing flags it.
    word <- c(nul_in_string = "nul", float_overflow = "overflow")[res$fault$status]
    if (is.na(word) || !word %in% t$class) return(paste("build fault", res$fault$status))
    return(character())
  }
  pos <- res$positions
  is_scalar <- pos$type %in% scalar_types
  leaves <- scalar_leaves(res$value)
  if (length(leaves) != sum(is_scalar)) return("leaves and positions disagree")
  at <- match(pos$offset[is_scalar], t$offset)
  at <- ifelse(is.na(t$value[at]), at + 2L, at)
  bad <- character()
  if (anyDuplicated(at) || sum(!is.na(t$value)) != length(at)) {
    bad <- "decoded tokens are not the built scalars"
  }
  for (k in seq_along(at)) {
    i <- at[k]
    type <- pos$type[is_scalar][k]
    x <- leaves[[k]]
    ok <- identical(unname(scalar_types[t$type[i]]), type) &&
      if (type == "float") {
        y <- as.numeric(t$value[i])
        identical(c(y, 1 / y), c(x, 1 / x))
      } else {
        identical(t$value[i], listing_text(x, type))
      }
    if (!ok) bad <- c(bad, paste0("row ", i, ": ", t$type[i], " ", t$value[i]))
  }
  bad
}

for (version in c(10, 11)) {
  test_that(paste0("valid suite documents list and tile, with the parser's values (", version, ")"), {
    skip_without_toml_test()
    bad <- suite_faults(suite_documents(version), function(bytes, file) {
      res <- tokens_raw(bytes, version = version)
      if (!is.null(res$fault)) return(paste("fault", res$fault$status))
      c(tiling_faults(res, bytes), value_faults(res, bytes, version))
    })
    expect_identical(bad, list())
  })

  test_that(paste0("invalid suite documents fault where the parser finds a bad token (", version, ")"), {
    skip_without_toml_test()
    bad <- suite_faults(suite_documents(version, "invalid"), function(bytes, file) {
      if (!lists_as_checked(bytes, version)) "listing and check disagree"
    })
    expect_identical(bad, list())
  })
}
