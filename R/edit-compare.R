# Comparing values as TOML sees them, and matching array elements.
#
# Two R values are the same when they stand for the same TOML value: when
# they are identical bit for bit, or when they are written as the same
# TOML text (30 and 30L, a list of numbers and a vector, a string and the
# same string marked to be written literal); tables compare key by key, in
# any order. identical()'s defaults are too loose for this: they take -0
# for 0, and integer64 values from 9218868437227405313 up, which R holds
# as doubles with a NaN's bits, for one another.

# A NULL entry of a table is no entry (`x["k"] <- list(NULL)` leaves one).
drop_nulls <- function(x) {
  if (!is_table(x)) return(x)
  empty <- lengths(x) == 0L  # in C; only empty entries can be NULL
  if (!any(empty)) return(x)
  empty[empty] <- vapply(x[empty], is.null, TRUE)
  if (any(empty)) x[!empty] else x
}

# Bit for bit (doubles and integer64 values alike): when this holds the
# two are the same value, and it costs what identical() costs.
same_bits <- function(a, b) identical(a, b, num.eq = FALSE, single.NA = FALSE)

same_value <- function(a, b) {
  if (same_bits(a, b)) return(TRUE)
  # An array and a single value differ, whatever they hold: the writer
  # writes a one-element list, or a vector marked AsIs, as an array.
  if (is_array_value(a) != is_array_value(b)) return(FALSE)
  # How the writer is asked to spell a value is no part of it.
  a <- without_form_marks(a)
  b <- without_form_marks(b)
  if (same_bits(a, b)) return(TRUE)
  # An empty array is one whatever R type holds it.
  if (!length(a) && !length(b) && is_array_value(a) && is_array_value(b) &&
      !is_table(a) && !is_table(b)) {
    return(TRUE)
  }
  changed <- changed_frame_rows(a, b)
  if (!is.null(changed)) {
    # The other rows are the same bit for bit.
    ra <- frame_rows(a, changed)
    rb <- frame_rows(b, changed)
    for (k in seq_along(changed)) if (!same_value(ra[[k]], rb[[k]])) return(FALSE)
    return(TRUE)
  }
  if (is.data.frame(a)) a <- frame_rows(a)
  if (is.data.frame(b)) b <- frame_rows(b)
  if (is_table(a) || is_table(b)) {
    if (!is_table(a) || !is_table(b)) return(FALSE)
    a <- drop_nulls(a)
    b <- drop_nulls(b)
    at <- match(names(a), names(b))
    if (length(a) != length(b) || anyNA(at)) return(FALSE)
    for (i in seq_along(a)) if (!same_value(a[[i]], b[[at[i]]])) return(FALSE)
    return(TRUE)
  }
  if (is.list(a) || is.list(b)) {
    a <- array_items(a)
    b <- array_items(b)
    if (length(a) != length(b)) return(FALSE)
    for (i in seq_along(a)) if (!same_value(a[[i]], b[[i]])) return(FALSE)
    return(TRUE)
  }
  # A float marked as read and a plain double are one TOML float: a double
  # written where a float stood keeps the float's form (value_in_place()).
  if (is_marked_float(a) && is_plain_double(b)) a <- as.vector(a)
  if (is_marked_float(b) && is_plain_double(a)) b <- as.vector(b)
  if (is.null(oldClass(a)) && is.null(oldClass(b)) && length(a) == length(b)) {
    # Plain vectors (names are no part of the value): numbers of one type
    # by their bits, every NaN one; an integer and a double as the writer
    # writes them, the same where the double is a whole number other than
    # -0 (30 and 30L are both written 30, -0 is -0.0); anything else was
    # already compared by its bits.
    if (!is.numeric(a) || !is.numeric(b)) return(FALSE)
    if (typeof(a) == typeof(b)) return(identical(as.vector(a), as.vector(b), num.eq = FALSE))
    if (anyNA(a) || anyNA(b)) return(FALSE)
    real <- if (is.double(a)) a else b
    return(all(a == b) && all(is.finite(real) & real == trunc(real) & !(real == 0 & 1 / real < 0)))
  }
  identical(value_text(a), value_text(b))
}

# In a patch, a vector of length one where the text has an array stays an
# array, as R code that drops elements (x[-2]) means: it is the array's
# last element. toml_set() says what it means and is taken at its word.
keep_arrays <- function(old, new) {
  if (identical(old, new)) return(new)
  if (is_table(old) && is_table(new)) {
    at <- match(names(new), names(old))
    for (i in which(!is.na(at))) {
      if (!is.null(new[[i]]) && !identical(old[[at[i]]], new[[i]])) {
        new[i] <- list(keep_arrays(old[[at[i]]], new[[i]]))
      }
    }
  } else if (is.list(old) && is.null(names(old)) && !is.data.frame(old) &&
             is.list(new) && is.null(names(new)) && !is.data.frame(new) &&
             length(old) == length(new)) {
    # Elements pair up by position only where none was added or removed.
    for (i in .Call(korvel_differing, old, new)) {
      if (!is.null(new[[i]])) new[i] <- list(keep_arrays(old[[i]], new[[i]]))
    }
  } else if (is_array_value(old) && is.atomic(new) && length(new) == 1L &&
             !inherits(new, "AsIs") && is.null(names(new))) {
    new <- I(new)
  }
  new
}

form_marks <- c("toml_literal", "toml_multiline", "toml_inline", "AsIs")

without_form_marks <- function(x) {
  cls <- oldClass(x)
  if (!is.null(cls) && any(cls %in% form_marks)) {
    cls <- setdiff(cls, form_marks)
    # The string forms' base class goes with them: the plain string again.
    if (identical(cls, "character")) cls <- NULL
    oldClass(x) <- if (length(cls)) cls
  }
  x
}

is_marked_float <- function(x) !is.null(oldClass(x)) && only_marker(x, "toml_float")

is_plain_double <- function(x) is.double(x) && is.null(attributes(x))

is_table <- function(x) is.list(x) && !is.data.frame(x) && !is.null(names(x))

# The rows of a data frame read with `frames = TRUE`, as the tables they
# came from: a missing cell is a key the table does not have.
frame_rows <- function(df, rows = seq_len(nrow(df))) {
  cells <- lapply(df, column_cells, rows)
  keep <- lapply(seq_along(df), function(j) {
    col <- .subset2(df, j)
    # A bare vector's cells are its elements, missing where they are NA (a
    # NaN is TOML's nan, which the writer writes).
    if (is.atomic(col) && is.null(attributes(col))) return(!missing_cell(col[rows]))
    !vapply(cells[[j]], function(v) length(v) == 1L && !is.list(v) && missing_cell(v), TRUE)
  })
  .Call(korvel_rows_of_cells, unname(cells), keep, names(df), length(rows))
}

missing_cell <- function(x) if (is.double(x)) is.na(x) & !is.nan(x) else is.na(x)

# The cells of a column at `rows`, each as its row holds it: `col[[r]]` of
# a list, `col[r]` of a vector (in one call where that is the bare element).
column_cells <- function(col, rows) {
  if (is.list(col) && (is.null(oldClass(col)) || identical(oldClass(col), "AsIs"))) {
    return(unclass(col)[rows])
  }
  if (is.atomic(col) && is.null(attributes(col))) return(as.list(col[rows]))
  if (is.list(col)) lapply(rows, function(r) col[[r]]) else lapply(rows, function(r) col[r])
}

# ---------------------------------------------------------------------------
# Two data frames of the same shape, compared where they differ
# ---------------------------------------------------------------------------
# A patch of a file read with `frames = TRUE` hands back the frame it was
# given with a few cells changed. Turning thousands of rows into tables to
# compare and match them costs far more than the edit, so where the two
# frames have the same columns (names and attributes) and the same number
# of rows, the rows are compared column by column, and only those with a
# cell that is not the same bit for bit are made into tables. A row whose
# cells are all the same is the same table, and the matching of elements
# (korvel_match_elements) keeps equal heads and tails in place before it
# looks at the rest: the rows outside the span of the changed ones match
# themselves, and the span matched alone gives what the whole would.

# The rows (from 1) of frames `a` and `b` with a cell that differs, or NULL
# where the frames are not of one shape.
changed_frame_rows <- function(a, b) {
  if (!is.data.frame(a) || !is.data.frame(b) || nrow(a) != nrow(b) ||
      !identical(names(a), names(b))) {
    return(NULL)
  }
  rows <- integer()
  all_rows <- seq_len(nrow(a))
  for (j in seq_along(a)) {
    x <- .subset2(a, j)
    y <- .subset2(b, j)
    if (same_bits(x, y)) next
    if (!identical(attributes(x), attributes(y)) || typeof(x) != typeof(y)) return(NULL)
    rows <- c(rows, .Call(korvel_differing_bits, column_cells(x, all_rows), column_cells(y, all_rows)))
  }
  sort(unique(rows))
}

# The elements of arrays `o` and `n` (array_items()) and their matches
# (match_elements()); of two frames of one shape, only the rows in the span
# of the changed ones are made (the others, which match themselves, are
# NULL and never read).
matched_items <- function(o, n) {
  changed <- changed_frame_rows(o, n)
  if (is.null(changed)) {
    oi <- array_items(o)
    ni <- array_items(n)
    return(list(old = oi, new = ni, at = match_elements(oi, ni)))
  }
  at <- seq_len(nrow(o))
  oi <- ni <- vector("list", nrow(o))
  if (length(changed)) {
    span <- seq(changed[1L], changed[length(changed)])
    oi[span] <- frame_rows(o, span)
    ni[span] <- frame_rows(n, span)
    at[span] <- span[1L] - 1L + match_elements(oi[span], ni[span])
  }
  list(old = oi, new = ni, at = at)
}

# The elements of an array as a list, each keeping its class.
array_items <- function(x) {
  if (is.data.frame(x)) return(frame_rows(x))
  if (is.list(x)) return(unclass_asis(x))
  lapply(seq_along(x), function(i) unclass_asis(x[i]))
}

unclass_asis <- function(x) {
  if (inherits(x, "AsIs")) oldClass(x) <- setdiff(oldClass(x), "AsIs")
  x
}

is_array_value <- function(x) {
  is.data.frame(x) || (is.list(x) && is.null(names(x))) ||
    (is.atomic(x) && is.null(names(x)) && (length(x) != 1L || inherits(x, "AsIs")))
}

is_table_array <- function(x) {
  if (inherits(x, "toml_inline")) return(FALSE)
  if (is.data.frame(x)) return(nrow(x) > 0L)
  is.list(x) && is.null(names(x)) && length(x) > 0L && .Call(korvel_all_tables, x)
}

is_section_value <- function(x) {
  (is_table(x) && !inherits(x, "toml_inline")) || is_table_array(x)
}

# For each old element, the new element it stays as (or NA where it goes),
# as a sequence diff finds them: the longest run of equal elements kept in
# order (compared as same_bits() compares, but every NaN one). An insert, a removal or a sort
# then keeps every element with its own text and comment, where pairing by
# position would shift them all.
match_elements <- function(oi, ni) .Call(korvel_match_elements, oi, ni)
