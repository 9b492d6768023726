# A value written in a form: the one place that spells a value for the
# editor.
#
# A new value takes the writer's spelling unless it replaces a value whose
# spelling is known; then it keeps that spelling's family wherever the new
# value allows: the base and digit grouping of an integer, the exponent of
# a float, the quotes of a string, the offset and separator of a date-time.
# The facts of the old spelling come from the library's form table; only a
# single value's own text is ever looked at here. A value the user marked
# (toml_literal(), toml_multiline(), toml_float()) is written as marked.

# ---------------------------------------------------------------------------
# The writer's spelling
# ---------------------------------------------------------------------------

# The writer's options for one value on one line, checked once.
value_emit <- list(indent = 2L, inline_max = 0L, width = 0L, drop_na = FALSE,
                   literal = FALSE, max_depth = 1023L)

# The inline TOML text of one value, or NULL when it has none. The emit
# routine is called directly; a value it needs R's help with (local
# date-times, POSIXlt) or refuses goes the writer's whole way.
value_text <- function(x, nested = FALSE) {
  if (is.list(x)) x <- toml_inline(x)
  doc <- if (nested) list(x = I(list(x))) else list(x = x)
  o <- value_emit
  res <- .Call(korvel_emit, doc, o$indent, o$inline_max, o$width, o$drop_na,
               o$literal, o$max_depth)
  text <- if (res$status == "ok") res$text else {
    tryCatch(emit_document(doc, value_emit)$text, korvel_error = function(e) NULL)
  }
  if (is.null(text)) return(NULL)
  # "x = <value>\n", or "x = [<value>]\n" nested in an array.
  n <- nchar(text)
  if (endsWith(text, "\n")) n <- n - 1L
  if (nested) substr(text, 6L, n - 1L) else substr(text, 5L, n)
}

key_text <- function(key) {
  sub(" = true\n$", "", format_toml(structure(list(TRUE), names = key)))
}

# A key in the quoting `quote` (see key_quoting()); a quoted key is written
# as the writer writes a string, a literal one where it can hold the key.
styled_key <- function(key, quote) {
  if (quote == "'") {
    lit <- tryCatch(value_text(toml_literal(key), nested = TRUE), error = function(e) NULL)
    # Not a multi-line literal, which no key can be.
    if (!is.null(lit) && !startsWith(lit, "'''")) return(lit)
  }
  if (quote != "") return(value_text(key, nested = TRUE))
  key_text(key)
}

# ---------------------------------------------------------------------------
# The renderer
# ---------------------------------------------------------------------------

# The TOML text of value `x` written where a value of form `form` stood
# (NULL: a new value, in the writer's spelling), `nested` inside an array
# or inline table, with `eol` ending the lines of a multi-line string; NULL
# when `x` has no TOML form. `form` holds the old value's facts: text,
# token, base, group, exponent, zone, dates_text.
render_in_form <- function(x, form, nested = FALSE, eol = "\n") {
  # The commonest edit, a plain integer into a plain decimal one, or a
  # switch: one spelling, no writer, no pattern.
  if (is.atomic(x) && length(x) == 1L && is.null(attributes(x)) && !is.na(x)) {
    if (is.logical(x)) return(if (x) "true" else "false")
    if (is.integer(x) && (is.null(form) || !identical(form[["token"]], "integer") ||
                          plain_decimal(form))) {
      return(as.character(x))
    }
  }
  token <- if (!is.null(form)) form_fact(form, "token") else NA
  text <- if (is.na(token) || length(x) != 1L || inherits(x, "AsIs")) NULL
          else switch(token,
            integer = integer_in_form(x, form),
            float = float_in_form(x, form),
            basic_string = , literal_string = , ml_basic_string = ,
            ml_literal_string = string_in_form(x, form, nested),
            datetime = , local_datetime = , local_date = ,
            local_time = datetime_in_form(x, form, nested),
            NULL)
  if (is.null(text)) text <- value_text(x, nested)
  if (is.null(text)) return(NULL)
  if (eol != "\n" && grepl("\n", text, fixed = TRUE)) {
    # Only a multi-line string writes a line break.
    text <- gsub("\n", eol, text, fixed = TRUE)
  }
  text
}

# A fact of the form, NA when the form does not give it.
form_fact <- function(form, name) {
  v <- form[[name]]
  if (is.null(v) || !length(v)) NA else v[[1L]]
}

plain_decimal <- function(form) {
  base <- form_fact(form, "base")
  group <- form_fact(form, "group")
  (is.na(base) || base == 10L) && (is.na(group) || group == 0L)
}

# ---------------------------------------------------------------------------
# Integers: base and grouping
#
# The digits come from the value's decimal text (a big integer's own text,
# an integer64 as the writer writes it), converted by long division, so the
# whole 64-bit range is exact; a double is never asked past 2^53.
# ---------------------------------------------------------------------------

integer_in_form <- function(x, form) {
  dec <- integer_decimal(x)
  if (is.null(dec)) return(NULL)
  negative <- startsWith(dec, "-")
  digits <- if (negative) substring(dec, 2L) else dec
  base <- form_fact(form, "base")
  if (is.na(base)) base <- 10L
  prefix <- ""
  if (base != 10L) {
    # No sign may precede a prefixed integer: a negative one is decimal.
    if (negative) return(dec)
    digits <- decimal_to_base(digits, base)
    text <- form_fact(form, "text")
    if (!is.na(text)) {
      old <- gsub("_", "", substring(text, 3L), fixed = TRUE)
      if (base == 16L && grepl("[A-F]", old)) digits <- toupper(digits)
      # Leading zeros give a width (a file mode as 0o022): padded to it.
      if (startsWith(old, "0") && nchar(digits) < nchar(old)) {
        digits <- paste0(strrep("0", nchar(old) - nchar(digits)), digits)
      }
    }
    prefix <- switch(as.character(base), "16" = "0x", "8" = "0o", "2" = "0b")
  }
  paste0(if (negative) "-", prefix, grouped(digits, form_fact(form, "group")))
}

# The decimal text of a whole number the writer writes as an integer, or
# NULL for any other value.
integer_decimal <- function(x) {
  if (is.null(attributes(x))) {
    if (is.integer(x)) return(if (!is.na(x)) as.character(x))
    # The writer's integers among doubles: whole, within 64 bits, not -0.
    if (is.double(x) && is.finite(x) && x == trunc(x) && x >= -2^63 &&
        x < 2^63 && (x != 0 || 1 / x > 0)) {
      return(sprintf("%.0f", x))
    }
    return(NULL)
  }
  if (only_marker(x, "toml_bigint")) {
    return(if (!is.na(x)) as.vector(unclass(x)))
  }
  if (identical(oldClass(x), "integer64")) return(value_text(x))
  NULL
}

# Decimal digits (no sign) in base 2, 8 or 16, lower-case.
decimal_to_base <- function(digits, base) {
  d <- as.integer(strsplit(digits, "", fixed = TRUE)[[1L]])
  out <- integer()
  while (length(d)) {
    q <- integer(length(d))
    r <- 0L
    for (i in seq_along(d)) {
      cur <- r * 10L + d[i]
      q[i] <- cur %/% base
      r <- cur %% base
    }
    out <- c(r, out)
    d <- q[cumsum(q) > 0L]
  }
  if (!length(out)) return("0")
  paste(c(0:9, letters[1:6])[out + 1L], collapse = "")
}

# Digits with an underscore before every `group` of them, counted from the
# right.
grouped <- function(digits, group) {
  n <- nchar(digits)
  if (is.na(group) || group <= 0L || n <= group) return(digits)
  ends <- rev(seq(n, 1L, by = -group))
  starts <- c(1L, ends[-length(ends)] + 1L)
  paste(substring(digits, starts, ends), collapse = "_")
}

# ---------------------------------------------------------------------------
# Floats: the writer's shortest digits, laid out as the old float was
#
# A double where a float stood stays a float; in exponent form when the old
# was (its "e" or "E", a "+" before the exponent and a point in the
# mantissa as the old had them), else as the writer writes it with the
# integer part grouped as the old grouped it.
# ---------------------------------------------------------------------------

float_in_form <- function(x, form) {
  if (!is.double(x) || !(is.null(attributes(x)) || only_marker(x, "toml_float"))) {
    return(NULL)
  }
  text <- value_text(toml_float(as.vector(x)))
  if (is.null(text) || !is.finite(x)) return(text)
  if (isTRUE(form_fact(form, "exponent"))) return(exponent_layout(text, form))
  # A float written without an exponent stays so, unless that would take
  # more than a few dozen zeros (1e300 stays the writer's 1e+300).
  if (grepl("e", text, fixed = TRUE)) text <- positional_layout(text)
  group <- form_fact(form, "group")
  fraction <- fraction_group(form_fact(form, "text"))
  if ((is.na(group) || group <= 0L) && fraction == 0L) return(text)
  sign <- if (startsWith(text, "-")) "-" else ""
  body <- sub("^-", "", text)
  point <- regexpr(".", body, fixed = TRUE)
  if (point < 0L) return(text)
  paste0(sign, grouped(substr(body, 1L, point - 1L), group), ".",
         grouped_after_point(substring(body, point + 1L), fraction))
}

# The size of the first digit group after the point of a float's old text
# ("3.141_592" gives 3), 0 where the fraction is not grouped.
fraction_group <- function(old) {
  if (is.na(old)) return(0L)
  digits <- sub("^[^.]*[.]", "", sub("[eE].*$", "", old))
  if (identical(digits, old)) return(0L)
  bar <- regexpr("_", digits, fixed = TRUE)
  if (bar < 0L) 0L else as.integer(bar) - 1L
}

# Digits after a point with an underscore after every `group` of them,
# counted from the point.
grouped_after_point <- function(digits, group) {
  n <- nchar(digits)
  if (group <= 0L || n <= group) return(digits)
  starts <- seq(1L, n, by = group)
  paste(substring(digits, starts, pmin(starts + group - 1L, n)), collapse = "_")
}

# A float's text, as the writer gives it, in exponent form.
# The most zeros a float written without an exponent is given to stay so.
positional_zeros <- 30L

# The writer's text of a float in exponent form ("1e+22", "-2.5e-7") with
# its digits laid out around a decimal point instead (the text as it is past
# positional_zeros).
positional_layout <- function(text) {
  sign <- if (startsWith(text, "-")) "-" else ""
  parts <- strsplit(sub("^-", "", text), "e", fixed = TRUE)[[1L]]
  power <- as.integer(parts[2L])
  whole <- strsplit(parts[1L], ".", fixed = TRUE)[[1L]]
  digits <- paste0(whole[1L], if (length(whole) > 1L) whole[2L])
  point <- nchar(whole[1L]) + power  # digits before the point
  if (abs(power) > positional_zeros) return(text)
  if (point <= 0L) {
    int <- "0"
    frac <- paste0(strrep("0", -point), digits)
  } else if (point >= nchar(digits)) {
    int <- paste0(digits, strrep("0", point - nchar(digits)))
    frac <- "0"
  } else {
    int <- substr(digits, 1L, point)
    frac <- substring(digits, point + 1L)
  }
  paste0(sign, int, ".", frac)
}

exponent_layout <- function(text, form) {
  old <- form_fact(form, "text")
  if (is.na(old)) old <- ""
  mark <- if (grepl("E", old, fixed = TRUE)) "E" else "e"
  plus <- grepl("[eE]\\+", old)
  point <- grepl("^[+-]?[0-9_]*\\.", old)
  sign <- if (startsWith(text, "-")) "-" else ""
  body <- sub("^-", "", text)
  parts <- strsplit(body, "e", fixed = TRUE)[[1L]]
  power <- if (length(parts) > 1L) as.integer(parts[2L]) else 0L
  whole <- strsplit(parts[1L], ".", fixed = TRUE)[[1L]]
  digits <- paste0(whole[1L], if (length(whole) > 1L) whole[2L])
  # value = 0.<digits> x 10^at
  at <- nchar(whole[1L]) + power
  lead <- attr(regexpr("^0*", digits), "match.length")
  digits <- sub("0+$", "", substring(digits, lead + 1L))
  at <- at - lead
  if (!nzchar(digits)) {
    digits <- "0"
    at <- 1L
  }
  mantissa <- substr(digits, 1L, 1L)
  rest <- substring(digits, 2L)
  if (nzchar(rest)) mantissa <- paste0(mantissa, ".", rest)
  else if (point) mantissa <- paste0(mantissa, ".0")
  e <- at - 1L
  paste0(sign, mantissa, mark, if (plus && e >= 0L) "+", e)
}

# ---------------------------------------------------------------------------
# Strings: the old quotes where the new text allows them
# ---------------------------------------------------------------------------

# A one-line basic string that needs no escape (no quote, backslash or
# control character, valid UTF-8) is its text in quotes, with no call of the
# writer: the commonest edit, a version bumped.
plain_basic <- function(x) {
  # Natively, but for a string of bytes, whose text R keeps as it is.
  text <- .Call(korvel_plain_basic, x)
  if (!is.logical(text)) return(text)
  x <- enc2utf8(x)
  if (any(escaped_bytes[as.integer(charToRaw(x))]) || !validUTF8(x)) return(NULL)
  paste0("\"", x, "\"")
}

# For each byte value from 1: whether a basic string must escape it.
escaped_bytes <- local({
  esc <- logical(255)
  esc[c(1:31, 127, utf8ToInt("\""), utf8ToInt("\\"))] <- TRUE
  esc
})

string_in_form <- function(x, form, nested) {
  if (!is.character(x) || !is.null(attributes(x)) || is.na(x)) return(NULL)
  switch(form[["token"]],
    literal_string = {
      # No quote, no line break, no control character but tab.
      if (!grepl("['\001-\010\012-\037\177]", x, useBytes = TRUE)) {
        value_text(toml_literal(x), nested = TRUE)
      } else value_text(x, nested = TRUE)
    },
    basic_string = plain_basic(x) %||% value_text(x, nested = TRUE),
    ml_literal_string = {
      lit <- if (!grepl("'''", x, fixed = TRUE) &&
                 !grepl("[\001-\010\013-\037\177]", x, useBytes = TRUE)) {
        value_text(toml_literal(x))
      }
      if (is.null(lit)) return(ml_basic(x, form))
      # The writer's text of the literal (its encoding checked), between
      # the quotes as the old had them.
      body <- if (startsWith(lit, "'''\n")) substr(lit, 5L, nchar(lit) - 3L)
              else substr(lit, 2L, nchar(lit) - 1L)
      paste0("'''", opening_break(x, form), body, "'''")
    },
    ml_basic_string = ml_basic(x, form))
}

# The writer's multi-line basic string, with or without the line break
# after the opening quotes as the old string had it.
ml_basic <- function(x, form) {
  text <- value_text(toml_multiline(x))
  if (is.null(text) || nzchar(opening_break(x, form))) return(text)
  paste0('"""', substring(text, 5L))
}

# The line break after the opening quotes of a multi-line string: kept as
# the old had it, and always before a text that starts with a line break
# (the reader drops the first one).
opening_break <- function(x, form) {
  old <- form_fact(form, "text")
  had <- is.na(old) || grepl("^('''|\"\"\")\r?\n", old)
  if (had || startsWith(x, "\n")) "\n" else ""
}

# ---------------------------------------------------------------------------
# Dates and times
#
# An instant where an offset date-time stood is written at that offset
# (the clock fields of the instant moved by it, the fraction the writer's
# own); a plain POSIXct where a local date-time stood stays local. The old
# separator of date and time stays. In a document read with
# dates = "text", text that reads as a value of the old kind is that value.
# ---------------------------------------------------------------------------

datetime_in_form <- function(x, form, nested) {
  token <- form[["token"]]
  if (isTRUE(form_fact(form, "dates_text")) && is.character(x) &&
      is.null(attributes(x)) && !is.na(x)) {
    if (is_datetime_text(x, token)) return(x)
    return(value_text(x, nested))
  }
  if (token == "local_time" && inherits(x, "toml_local_time") && length(x) == 1L) {
    return(without_seconds(value_text(x, nested), form_fact(form, "text")))
  }
  if (!inherits(x, "POSIXct") || !token %in% c("datetime", "local_datetime")) {
    return(NULL)
  }
  plain <- identical(oldClass(x), c("POSIXct", "POSIXt"))
  text <- if (plain && token == "datetime") {
    offset_text(x, form_fact(form, "zone"))
  } else if (plain) {
    value_text(toml_local_datetime(x))
  } else {
    value_text(x)
  }
  without_seconds(with_separator(text, form_fact(form, "text")),
                  form_fact(form, "text"))
}

# A time the old text wrote without seconds ("07:32Z", which TOML 1.1
# allows) stays so while its seconds are zero.
without_seconds <- function(text, old) {
  if (is.null(text) || is.na(old)) return(text)
  at <- if (nchar(old) >= 16L && substr(old, 11L, 11L) %in% c("T", "t", " ")) 12L else 1L
  if (!grepl("^[0-9]{2}:[0-9]{2}([^:0-9]|$)", substring(old, at))) return(text)
  tail <- substring(text, at + 5L)
  if (!startsWith(tail, ":00") || grepl("^:00[.]", tail)) return(text)
  paste0(substr(text, 1L, at + 4L), substring(tail, 4L))
}

# An instant at the offset `zone` as written ("Z", "z", "+02:00"); NULL
# where there is none to keep.
offset_text <- function(x, zone) {
  secs <- as.double(x)
  if (is.na(zone) || !is.finite(secs)) return(NULL)
  shift <- if (zone %in% c("Z", "z")) 0 else {
    hm <- as.integer(strsplit(substring(zone, 2L), ":", fixed = TRUE)[[1L]])
    if (length(hm) != 2L || anyNA(hm)) return(NULL)
    (if (startsWith(zone, "-")) -1 else 1) * (hm[1L] * 3600 + hm[2L] * 60)
  }
  whole <- floor(secs)
  # The clock fields from the whole seconds moved, the fraction from the
  # instant itself, so the shift cannot change its digits.
  texts <- .Call(korvel_wallclock_text, c(whole + shift, secs), NULL)
  if (anyNA(texts)) return(NULL)
  paste0(texts[1L], substring(texts[2L], 20L), zone)
}

with_separator <- function(text, old) {
  if (is.null(text) || is.na(old) || nchar(text) < 11L) return(text)
  sep <- substr(old, 11L, 11L)
  if (substr(text, 11L, 11L) == "T" && sep %in% c("t", " ")) substr(text, 11L, 11L) <- sep
  text
}

# Whether `s` is, as it stands, the text of one TOML value of kind `token`,
# as korvel's token listing cuts it.
is_datetime_text <- function(s, token) {
  if (grepl("[\n\r#]", s)) return(FALSE)
  tok <- tryCatch(toml_tokens(paste0("x = ", s)), korvel_error = function(e) NULL)
  !is.null(tok) && length(tok$type) == 4L && tok$type[3L] == token &&
    tok$len[3L] == nchar(s, "bytes")
}
