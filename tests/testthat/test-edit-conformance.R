# Editing every valid document of the conformance suite: unchanged documents
# come back byte for byte, and random edits keep the three guarantees.

# Canonical text of a value, key order aside: tables sorted by key and
# written by the writer, which knows nothing of the editor.
canonical_text <- function(x) {
  sort_keys <- function(v) {
    if (is.data.frame(v)) return(v)
    if (is.list(v)) {
      if (!is.null(names(v))) v <- v[order(names(v), method = "radix")]
      for (i in seq_along(v)) if (!is.null(v[[i]])) v[[i]] <- sort_keys(v[[i]])
    }
    v
  }
  format_toml(sort_keys(x), width = 0)
}

# Every path of a value, in pre-order.
value_paths <- function(x, prefix = list()) {
  if (!is.list(x) || is.data.frame(x)) return(list())
  nm <- names(x)
  out <- list()
  for (i in seq_along(x)) {
    p <- c(prefix, if (is.null(nm)) list(i) else list(nm[[i]]))
    out <- c(out, list(p), value_paths(x[[i]], p))
  }
  out
}

value_in <- function(x, path) {
  for (s in path) x <- if (is.character(s)) x[[match(s, names(x))]] else x[[s]]
  x
}

# The byte range of `old` that differs from `new` (0-based start, end
# exclusive), after their common head and tail.
changed_range <- function(old, new) {
  n <- min(length(old), length(new))
  head <- 0L
  while (head < n && old[head + 1L] == new[head + 1L]) head <- head + 1L
  tail <- 0L
  while (tail < n - head &&
         old[length(old) - tail] == new[length(new) - tail]) tail <- tail + 1L
  c(head, length(old) - tail)
}

under <- function(path_text, prefix) {
  path_text == prefix || startsWith(path_text, paste0(prefix, ".")) ||
    startsWith(path_text, paste0(prefix, "["))
}

test_that("every valid document of the suite comes back byte for byte", {
  skip_without_toml_test()
  docs <- suite_documents()
  for (f in names(docs)) {
    doc <- tryCatch(toml_document(docs[[f]]), korvel_parse_error = function(e) NULL)
    if (is.null(doc)) next  # a NUL in a string: no R value
    expect_identical(as.character(doc), rawToChar(docs[[f]]), label = f)
    expect_identical(doc_bytes(toml_patch(doc, as.list(doc))), docs[[f]], label = f)
    path <- tempfile(fileext = ".toml")
    write_toml(doc, path)
    expect_identical(readBin(path, "raw", length(docs[[f]]) + 1L), docs[[f]], label = f)
    unlink(path)
  }
})

test_that("random edits of the suite's documents keep the guarantees", {
  skip_without_toml_test()
  skip_under_valgrind()
  docs <- suite_documents()
  set.seed(20261215)
  edits <- 0L
  for (f in names(docs)) {
    doc <- tryCatch(toml_document(docs[[f]]), korvel_parse_error = function(e) NULL)
    if (is.null(doc)) next
    value <- as.list(doc)
    paths <- value_paths(value)
    if (!length(paths)) next
    was_10 <- isTRUE(validate_toml(docs[[f]], version = "1.0"))
    positions <- attr(parse_toml(docs[[f]], positions = TRUE), "positions")
    for (trial in 1:3) {
      p <- paths[[sample(length(paths), 1L)]]
      target <- value_in(value, p)
      keyed <- is.character(p[[length(p)]])
      table <- is.list(target) && !is.null(names(target)) && !is.data.frame(target)
      tables <- is.list(target) && is.null(names(target)) && length(target) &&
        all(vapply(target, function(e) is.list(e) && !is.null(names(e)), TRUE))
      op <- sample(c("set", "remove", "add", "append", "table"), 1L)
      new <- switch(op,
        set = if (!is.list(target)) if (is.character(target)) "edited" else 42L,
        remove = if (keyed) "",
        add = if (table) "new",
        append = if (tables) list(z = 1L) else if (is.atomic(target) && length(target) > 1) target[[1]],
        table = if (keyed) list(t1 = 1L, t2 = "x"))
      if (is.null(new)) next
      edited <- switch(op,
        set = , table = toml_set(doc, p, new),
        remove = toml_remove(doc, p),
        add = toml_set(doc, c(p, list("new_key")), new),
        append = toml_append(doc, p, new))
      edits <- edits + 1L
      label <- paste(f, op, korvel:::format_path(p))
      # Valid TOML (under 1.0 too where the original was) ...
      text <- as.character(edited)
      expect_true(isTRUE(validate_toml(text)), label = label)
      if (was_10) expect_true(isTRUE(validate_toml(text, version = "1.0")), label = label)
      # ... that reads as exactly the edited value ...
      expected <- value
      set_at <- function(x, i) {
        s <- p[[i]]
        at <- if (is.character(s)) match(s, names(x)) else s
        if (i < length(p)) {
          x[[at]] <- set_at(x[[at]], i + 1L)
          return(x)
        }
        switch(op,
          set = , table = x[at] <- list(new),
          remove = x <- x[-at],
          add = x[[at]] <- c(x[[at]], list(new_key = new)),
          append = x[[at]] <- if (is.list(x[[at]])) c(x[[at]], list(new)) else c(x[[at]], new))
        x
      }
      expected <- set_at(expected, 1L)
      expect_identical(canonical_text(parse_toml(text)), canonical_text(expected),
                       label = label)
      # ... and leaves every other value's text where it was.
      range <- changed_range(docs[[f]], doc_bytes(edited))
      edited_path <- korvel:::format_path(p)
      related <- vapply(positions$path, function(q) {
        under(q, edited_path) || under(edited_path, q)
      }, TRUE)
      others <- positions[!related & positions$type != "table", ]
      # A removed line may share its first bytes with the next, which the
      # byte range then takes in: a value whose whole line is still there
      # did not move.
      new_lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
      old_text <- rawToChar(docs[[f]])
      line_of <- function(o) {
        starts <- c(0L, gregexpr("\n", old_text, fixed = TRUE)[[1]])
        s <- max(starts[starts <= o])
        e <- regexpr("\n", substring(old_text, s + 1L), fixed = TRUE)
        substring(old_text, s + 1L, if (e < 0) nchar(old_text) else s + e - 1L)
      }
      inside <- others$offset >= range[1] & others$offset < range[2]
      inside[inside] <- !vapply(others$offset[inside], function(o) {
        line_of(o) %in% new_lines
      }, TRUE)
      expect_false(any(inside), label = paste(label, "moved", paste(others$path[inside], collapse = " ")))
    }
  }
  expect_gt(edits, 100L)
})

# ---------------------------------------------------------------------------
# The spellings an edit keeps, over every valid document of the suite: each
# changed value is found again in the form table of the edited text, at the
# same path, and must be spelled in the old value's family.

# The form table of `bytes`, parents as rows (the root is row 1), with the
# path of each row as the editing verbs take it (`steps`) and as text.
suite_form <- function(bytes) {
  form <- .Call(korvel:::korvel_form, bytes, 11L, NULL, NULL, NULL, NULL, NULL, NULL)$form
  form$parent <- match(form$parent, form$id, nomatch = 0L)
  n <- length(form$id)
  steps <- vector("list", n)
  steps[[1L]] <- list()
  elements <- integer(n)
  for (r in seq_len(n)[-1L]) {
    up <- form$parent[r]
    if (is.na(form$key[r])) {
      elements[up] <- elements[up] + 1L
      step <- elements[up]
    } else step <- form$key[r]
    steps[[r]] <- c(steps[[up]], list(step))
  }
  form$steps <- steps
  form$path <- vapply(steps, korvel:::format_path, "")
  form
}

# The text of the bytes from `start` to `end` (0-based, end exclusive).
span_text <- function(bytes, start, end) {
  if (is.na(start) || is.na(end)) return(NA_character_)
  text <- rawToChar(bytes[seq.int(start + 1, length.out = end - start)])
  Encoding(text) <- "UTF-8"
  text
}

value_set <- function(x, path, new) {
  s <- path[[1L]]
  at <- if (is.character(s)) match(s, names(x)) else s
  x[[at]] <- if (length(path) == 1L) new else value_set(x[[at]], path[-1L], new)
  x
}

# What is wrong with `edited` (a document, or the error of a refused
# edit): text that is not valid TOML (under 1.0 too where the original
# was), or that reads as another value than `expected`.
edit_faults <- function(edited, expected, was_10) {
  if (inherits(edited, "error")) return(paste("refused:", conditionMessage(edited)))
  text <- as.character(edited)
  if (!isTRUE(validate_toml(text))) return("invalid TOML")
  if (was_10 && !isTRUE(validate_toml(text, version = "1.0"))) return("invalid TOML 1.0")
  if (!identical(canonical_text(parse_toml(text)), canonical_text(expected))) {
    return("reads as another value")
  }
  character()
}

# `judge(case)` over each valid document of the suite that has an R value
# (its document, value, form table, bytes and whether it is TOML 1.0 too):
# what is wrong with the edits it makes, named by path, as one vector for
# the suite that names each document.
suite_property <- function(judge) {
  docs <- suite_documents()
  faults <- character()
  for (f in names(docs)) {
    doc <- tryCatch(toml_document(docs[[f]]), korvel_parse_error = function(e) NULL)
    if (is.null(doc)) next  # a NUL in a string: no R value
    case <- list(doc = doc, value = as.list(doc), form = suite_form(docs[[f]]),
                 bytes = docs[[f]], was_10 = isTRUE(validate_toml(docs[[f]], version = "1.0")))
    found <- judge(case)
    if (length(found)) faults <- c(faults, paste0(f, " ", names(found), ": ", found))
  }
  faults
}

# Sets each single value of the rows `rows`, one edit at a time, to
# `new_value(row)` with toml_set(); the edited value's columns `keep` must
# be the old value's. A fault shows the old text and the new.
set_each <- function(case, rows, new_value, keep) {
  form <- case$form
  found <- character()
  for (r in rows) {
    p <- form$steps[[r]]
    new <- new_value(r)
    edited <- tryCatch(toml_set(case$doc, p, new), error = identity)
    bad <- edit_faults(edited, value_set(case$value, p, new), case$was_10)
    if (!length(bad)) {
      after <- suite_form(doc_bytes(edited))
      e <- match(form$path[r], after$path)
      if (!identical(lapply(after[keep], `[`, e), lapply(form[keep], `[`, r))) {
        bad <- paste(encodeString(span_text(case$bytes, form$vstart[r], form$vend[r])),
                     "became", encodeString(span_text(doc_bytes(edited), after$vstart[e], after$vend[e])))
      }
    }
    if (length(bad)) found[form$path[r]] <- bad
  }
  found
}

test_that("a changed integer keeps its base, and its grouping where it had one", {
  skip_without_toml_test()
  skip_under_valgrind()
  set.seed(20270105)
  faults <- suite_property(function(case) {
    form <- case$form
    rows <- which(form$token %in% "integer")
    set_each(case, rows, function(r) {
      # Enough digits that the old grouping shows in the new text.
      least <- form$base[r]^form$group[r]
      as.integer(least + sample.int(1e6, 1L))
    }, c("base", "group"))
  })
  expect_identical(faults, character())
})

test_that("a changed string keeps its quotes where the new text allows them", {
  skip_without_toml_test()
  skip_under_valgrind()
  set.seed(20270106)
  strings <- c("basic_string", "literal_string", "ml_basic_string", "ml_literal_string")
  faults <- suite_property(function(case) {
    rows <- which(case$form$token %in% strings)
    # Plain letters, which every kind of string holds as they stand.
    set_each(case, rows, function(r) paste(sample(letters, 8L, TRUE), collapse = ""), "token")
  })
  expect_identical(faults, character())
})

test_that("a changed float keeps its exponent form, a date-time its offset", {
  skip_without_toml_test()
  skip_under_valgrind()
  set.seed(20270107)
  faults <- suite_property(function(case) {
    form <- case$form
    rows <- which(form$token %in% "float")
    # Magnitudes at which the writer itself would use an exponent (below
    # 1e-6, from 1e21 on) included.
    new <- signif(10^stats::runif(length(rows), -9, 23), 4L)
    floats <- set_each(case, rows, function(r) new[match(r, rows)], "exponent")
    times <- set_each(case, which(form$token %in% "datetime"), function(r) {
      old <- value_in(case$value, form$steps[[r]])
      # Seconds to days off, away from the ends of the years TOML can hold.
      shift <- sample(c(1, 59, 3600 * 5 + 60 * 7), 1L) * 17
      if (as.POSIXlt(old)$year + 1900 > 5000) old - shift else old + shift
    }, "zone")
    c(floats, times)
  })
  expect_identical(faults, character())
})

# The comment after each element of the array at row `r`, NA for none.
element_comments <- function(form, bytes, r) {
  elements <- which(form$parent == r & is.na(form$key))
  vapply(elements, function(e) span_text(bytes, form$cstart[e], form$cend[e]), "")
}

test_that("an element inserted into an array leaves each comment with its element", {
  skip_without_toml_test()
  skip_under_valgrind()
  set.seed(20270108)
  arrays <- 0L
  faults <- suite_property(function(case) {
    form <- case$form
    commented <- is.na(form$key) & !is.na(form$cstart) & form$parent > 0L
    commented[commented] <- form$kind[form$parent[commented]] == "array"
    found <- character()
    for (r in unique(form$parent[commented])) {
      p <- form$steps[[r]]
      items <- value_in(case$value, p)
      # A value no element has, of the elements' own type, so that the
      # value read back is the one inserted.
      new <- if (is.list(items)) list("inserted")
             else if (is.character(items)) "inserted"
             else if (is.numeric(items)) max(items) + 1L
      if (is.null(new)) next
      arrays <<- arrays + 1L
      old_comments <- element_comments(form, case$bytes, r)
      for (trial in 1:3) {
        at <- sample.int(length(items) + 1L, 1L)
        wanted <- value_set(case$value, p, append(items, new, after = at - 1L))
        label <- paste0(form$path[r], " (inserted at ", at, ")")
        edited <- tryCatch(toml_patch(case$doc, wanted), error = identity)
        bad <- edit_faults(edited, wanted, case$was_10)
        if (!length(bad)) {
          after <- suite_form(doc_bytes(edited))
          new_comments <- element_comments(after, doc_bytes(edited), match(form$path[r], after$path))
          # Each old element is the element of the same value now (the
          # k-th of equal values the k-th); the inserted one has none.
          now <- value_in(parse_toml(doc_bytes(edited)), p)
          rank <- function(x) ave(seq_along(x), match(x, x), FUN = seq_along)
          to <- match(paste(match(items, now), rank(items)), paste(match(now, now), rank(now)))
          if (!identical(c(old_comments, NA), new_comments[c(to, at)])) {
            bad <- paste(encodeString(old_comments, quote = "'"), collapse = ", ")
            bad <- paste0("comments ", bad, " became ",
                          paste(encodeString(new_comments, quote = "'"), collapse = ", "))
          }
        }
        if (length(bad)) found[label] <- bad
      }
    }
    found
  })
  expect_gt(arrays, 0L)
  expect_identical(faults, character())
})

test_that("a patch of single values in place writes what the general walk writes", {
  # Several single values changed at once, as versions bumped across a lock
  # file, take a path of their own (patch_leaves()); its text, refusal and
  # value must be the walk's.
  skip_without_toml_test()
  skip_under_valgrind()
  docs <- suite_documents()
  set.seed(20270102)
  outcome <- function(expr) tryCatch(expr, error = function(e) e)
  patches <- 0L
  for (f in names(docs)) {
    doc <- tryCatch(toml_document(docs[[f]]), korvel_parse_error = function(e) NULL)
    if (is.null(doc)) next
    value <- as.list(doc)
    leaves <- Filter(function(p) {
      x <- value_in(value, p)
      is.atomic(x) && length(x) == 1L && is.null(names(x)) && !inherits(x, "AsIs")
    }, value_paths(value))
    if (length(leaves) < 2L) next
    for (trial in 1:2) {
      picked <- leaves[sample(length(leaves), min(length(leaves), sample(2:5, 1L)))]
      new <- value
      for (p in picked) {
        old <- value_in(value, p)
        new <- value_set(new, p, switch(sample(4L, 1L),
          if (is.character(old)) paste0(old, "-2") else 7L,
          if (is.logical(old)) !old else "plain text",
          if (is.double(old) && is.null(oldClass(old)) && isTRUE(abs(old) < 1e9)) as.integer(old) else 2.5,  # the same TOML value, or another type
          "needs \"escapes\"\n"))
      }
      patches <- patches + 1L
      label <- paste(f, vapply(picked, korvel:::format_path, ""), collapse = " ")
      ours <- outcome(toml_patch(doc, new))
      walk <- outcome(korvel:::patch_document(doc, korvel:::path_opts(doc), new, keep = TRUE))
      if (inherits(walk, "error")) {
        expect_identical(conditionMessage(ours), conditionMessage(walk), label = label)
        expect_identical(class(ours), class(walk), label = label)
      } else {
        expect_identical(as.character(ours), as.character(walk), label = label)
        expect_identical(as.list(ours), as.list(walk), label = label)
      }
    }
  }
  expect_gt(patches, 100L)
})
