# Hints: the fix for a common mistake, said as a second sentence of a
# parse error.
#
# The library reports where a document first fails and what kind of fault
# it is; the cause is often plain from the text at that place (a value
# without quotes, `True`, a header without its `]`, an array left open).
# The fault is looked at only once an error is being raised, from the bytes
# around its offset and the token listing of the document up to the faulty
# line, so valid input pays nothing. A hint is given only where the text
# shows the cause; otherwise none, and the message stays as it was. The
# fault itself (status, line, column, offset) is never changed.

escape_faults <- c("bad_escape", "bad_unicode_escape")

# The table of hints: each row names the statuses it applies to and a rule
# that returns the hint for a fault's context, or NULL. The first rule that
# speaks wins.
# (Each rule is wrapped, so that the functions may be defined below.)
hint_rules <- list(
  list(status = c("unexpected_character", "unexpected_token"),
       rule = function(ctx) hint_front_matter(ctx)),
  list(status = escape_faults, rule = function(ctx) hint_backslash(ctx)),
  list(status = "unexpected_token", rule = function(ctx) hint_header(ctx)),
  list(status = c("unexpected_token", "invalid_value", "unexpected_character"),
       rule = function(ctx) hint_unclosed(ctx)),
  list(status = c("invalid_value", "invalid_float", "invalid_integer",
                  "unexpected_character", "invalid_datetime", "unexpected_token"),
       rule = function(ctx) hint_bare_value(ctx)),
  list(status = "unexpected_token", rule = function(ctx) hint_grouping(ctx)),
  list(status = "unexpected_token", rule = function(ctx) hint_missing_equals(ctx)),
  list(status = "unexpected_character", rule = function(ctx) hint_colon(ctx)),
  list(status = "unexpected_token", rule = function(ctx) hint_doubled_quote(ctx)),
  list(status = "unexpected_token", rule = function(ctx) hint_extra_bracket(ctx)),
  list(status = "unexpected_token", rule = function(ctx) hint_one_per_line(ctx)),
  list(status = "unexpected_token", rule = function(ctx) hint_missing_comma(ctx)),
  list(status = c("duplicate_key", "table_redefined"),
       rule = function(ctx) hint_first_definition(ctx))
)

# The hint for `fault` in `bytes`, or NULL. A rule that trips over an odd
# document gives no hint rather than hiding the fault behind its own error.
# (The editing layer asks validate_toml() about many short texts that are
# not TOML, so this stays one guard around a few cheap tests.)
fault_hint <- function(fault, bytes) {
  if (is.na(fault$offset) || is.na(fault$line)) return(NULL)
  # told from the first bytes alone: what follows them is no line of text
  compressed <- hint_compressed(fault, bytes)
  if (!is.null(compressed)) return(compressed)
  rules <- Filter(function(row) fault$status %in% row$status, hint_rules)
  if (!length(rules)) return(NULL)
  tryCatch({
    ctx <- hint_context(fault, bytes)
    for (row in rules) {
      hint <- row$rule(ctx)
      if (!is.null(hint)) return(hint)
    }
    NULL
  }, error = function(e) NULL)
}

# What the rules look at: the faulty line's text before and from the fault,
# and the tokens of the document up to the end of that line (or up to the
# fault, when the rest of the line does not cut into tokens), each with the
# depth of brackets and braces open before it.
hint_context <- function(fault, bytes) {
  n <- length(bytes)
  at <- min(fault$offset, n) + 1 # 1-based index of the fault's byte
  lf <- which(bytes == as.raw(10L))
  start <- if (any(lf < at)) max(lf[lf < at]) + 1 else 1
  end <- if (any(lf >= at)) min(lf[lf >= at]) - 1 else n
  text <- function(from, to) {
    if (to < from) return("")
    s <- rawToChar(bytes[from:to])
    Encoding(s) <- "UTF-8"
    if (!validUTF8(s)) stop("not UTF-8")
    sub("\r$", "", s)
  }
  # A bad escape cuts its string short, so neither end cuts the line into
  # tokens; the lines before it then do, for the rules that look at text.
  ends <- c(end, at - 1L, if (fault$status %in% escape_faults) start - 1L)
  tok <- line_tokens(bytes, ends)
  delta <- match(tok$type, c("lbracket", "lbrace", "rbracket", "rbrace"))
  delta <- c(1L, 1L, -1L, -1L)[delta]
  delta[is.na(delta)] <- 0L
  tok$depth <- cumsum(c(0L, delta))[seq_along(delta)] # open before the token
  tok$delta <- delta
  here <- which(tok$offset == fault$offset)
  list(status = fault$status, line = fault$line, offset = fault$offset,
       bytes = bytes, at_end = fault$offset >= n, line_start = start,
       before = text(start, at - 1), after = text(at, end), tokens = tok,
       here = if (length(here)) here[1] else NA_integer_,
       prev = sum(tok$offset < fault$offset))
}

line_tokens <- function(bytes, ends) {
  for (stop_at in unique(ends)) {
    res <- .Call(korvel_tokens, bytes[seq_len(stop_at)], 11L, NULL, NULL)
    if (is.null(res$fault)) return(res[c("type", "offset", "len", "line")])
  }
  stop("no tokens")
}

value_types <- c("basic_string", "literal_string", "ml_basic_string", "ml_literal_string",
                 "integer", "float", "bool", "datetime", "local_datetime", "local_date",
                 "local_time")

# The opening bracket or brace still open at the fault, or 0.
open_at_fault <- function(ctx) {
  tok <- ctx$tokens
  before <- seq_len(ctx$prev)
  depth <- sum(tok$delta[before])
  if (depth <= 0L) return(0L)
  hits <- which(tok$delta[before] == 1L & tok$depth[before] == depth - 1L)
  if (length(hits)) max(hits) else 0L
}

# An array or inline table left open: the fault comes at the end of the
# document, or where a new entry or header starts a later line.
hint_unclosed <- function(ctx) {
  open <- open_at_fault(ctx)
  if (!open) return(NULL)
  tok <- ctx$tokens
  if (tok$line[open] == ctx$line && grepl("^[ \t]*\\[$", ctx$before)) {
    # `[t]` read as an array inside the one left open: that one is meant
    outer <- which(tok$delta[seq_len(open - 1L)] == 1L &
                   tok$depth[seq_len(open - 1L)] == tok$depth[open] - 1L)
    if (!length(outer)) return(NULL)
    open <- max(outer)
  }
  opened <- tok$line[open]
  if (tok$depth[open] == 0L && (open == 1L || tok$type[open - 1L] == "newline")) {
    return(NULL) # a header's bracket, not a value's
  }
  new_entry <- ctx$line > opened && grepl("^[ \t]*\\[?\\[?$", ctx$before) &&
    grepl("^[ \t]*([A-Za-z0-9_-]+[ \t]*[.=]|\\[\\[?[ \t]*[A-Za-z_-][A-Za-z0-9_.-]*[ \t]*\\])",
          paste0(ctx$before, ctx$after))
  brace_line <- tok$type[open] == "lbrace" && !is.na(ctx$here) && tok$type[ctx$here] == "newline"
  if (!(ctx$at_end || new_entry || brace_line)) return(NULL)
  if (tok$type[open] == "lbrace") {
    paste0("The inline table opened at line ", opened, " needs `}`.")
  } else {
    paste0("The array opened at line ", opened, " needs `]`.")
  }
}

# A page read as TOML: its first line is the `+++` that opens TOML front
# matter (read without `front_matter = TRUE`), or YAML's `---`, which reads
# as a bare key and fails at the line's end.
hint_front_matter <- function(ctx) {
  if (ctx$line != 1L) return(NULL)
  line <- paste0(sub("^\ufeff", "", ctx$before), ctx$after)
  if (ctx$status == "unexpected_character" && !nzchar(sub("^\ufeff", "", ctx$before)) &&
      grepl("^\\+\\+\\+[ \t]*$", line)) {
    return("The page begins with TOML front matter: read it with `front_matter = TRUE`.")
  }
  if (ctx$status == "unexpected_token" && grepl("^---[ \t]*$", line)) {
    return(paste0("The page begins with YAML front matter (`---`); korvel reads TOML ",
                  "front matter, which stands between `+++` lines."))
  }
  NULL
}

# A file compressed with gzip (its first bytes 1f 8b) is no text at all.
hint_compressed <- function(fault, bytes) {
  if (fault$status != "invalid_utf8" || length(bytes) < 2L ||
      !identical(bytes[1:2], as.raw(c(0x1f, 0x8b)))) return(NULL)
  "The file is compressed with gzip: read it through gzfile()."
}

# A backslash in a basic string that was meant as itself, as in a Windows
# path or a regular expression: a literal string holds it as written. Only
# for a one-line string with no quote of either kind inside and no
# backslash already doubled, which a literal string can hold unchanged.
hint_backslash <- function(ctx) {
  if (!grepl("^[^\"]*\"[^\"']*$", ctx$before) || !grepl("^[^\"']*\"", ctx$after)) return(NULL)
  text <- paste0(sub("^[^\"]*\"", "", ctx$before), sub("\".*$", "", ctx$after))
  # some backslashes already escaped, or an escaped quote
  if (grepl("\\\\", text, fixed = TRUE) || endsWith(text, "\\")) return(NULL)
  literal <- paste0("'", text, "'")
  key <- sub("[ \t]*=[ \t]*\"[^\"]*$", "", ctx$before)
  shown <- if (key != ctx$before && grepl("^[ \t]*[A-Za-z0-9_.-]+$", key)) {
    paste0(trimws(key), " = ", literal)
  } else literal
  paste0("A backslash starts an escape in a basic string: write `", shown,
         "` (a literal string) or double each backslash.")
}

# A header without its closing bracket.
hint_header <- function(ctx) {
  if (grepl("#.*\\]", ctx$before)) return(NULL) # a `#` in the key began a comment
  head <- sub("[ \t]*(#.*)?$", "", ctx$before)
  if (!grepl("^[ \t]*\\[\\[?[^]=]*[^].=[ \t]$", head) || grepl("^[ \t]*\\[\\[?[ \t]*$", head) ||
      !grepl("^[ \t]*(#.*)?$", ctx$after)) return(NULL)
  if (line_depth(ctx) != 0L) return(NULL)
  head <- trimws(head)
  close <- if (startsWith(head, "[[")) "]]" else "]"
  paste0("The header needs its closing `", close, "`: `", head, close, "`.")
}

# Brackets open where the faulty line begins.
line_depth <- function(ctx) {
  tok <- ctx$tokens
  first <- which(tok$offset >= ctx$line_start - 1L)
  if (!length(first)) return(0L)
  tok$depth[first[1]]
}

# The text of a value as written where the fault stands: up to a comment,
# and inside an array or inline table up to the next separator.
bare_text <- function(ctx, inside) {
  stop_at <- if (inside) "[],}#].*$" else "#.*$"
  trimws(sub(stop_at, "", ctx$after))
}

# A value that is not one: `True`, `null`, a date with one-digit parts, or
# text without quotes.
hint_bare_value <- function(ctx) {
  tok <- ctx$tokens
  prev <- if (ctx$prev) tok$type[ctx$prev] else ""
  inside <- open_at_fault(ctx) > 0L
  after_date <- prev == "local_date"
  if (!(prev == "equals" || (inside && prev %in% c("lbracket", "comma")) || after_date)) {
    return(NULL)
  }
  v <- bare_text(ctx, inside)
  if (!nzchar(v)) return(NULL)
  word <- tolower(v)
  if (after_date) return(hint_time(v))
  if (word %in% c("true", "false")) {
    return(paste0("Booleans are lower case: `", word, "`."))
  }
  if (word %in% c("inf", "+inf", "-inf", "nan", "+nan", "-nan")) {
    return(paste0("`inf` and `nan` are lower case: `", word, "`."))
  }
  near_bool <- startsWith("true", word) || startsWith("false", word) ||
    startsWith(word, "true") || startsWith(word, "false")
  if (word %in% c("yes", "no", "on", "off") || (near_bool && grepl("^[a-z]+$", word))) {
    return(paste0("Booleans are `true` and `false`; a string needs quotes: `\"",
                  v, "\"`."))
  }
  if (word %in% c("null", "none", "nil", "~") || v == "NA") {
    return("TOML has no null: leave the key out.")
  }
  if (gsub("_", "", word) %in% c("in", "inf", "na", "nan")) return(NULL)
  if (grepl("^[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}($|[T ])", v)) {
    parts <- regmatches(v, regexec("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})(.*)$", v))[[1]]
    if (nchar(parts[3]) == 2L && nchar(parts[4]) == 2L) return(NULL)
    fixed <- sprintf("%s-%02d-%02d", parts[2], as.integer(parts[3]), as.integer(parts[4]))
    return(paste0("Months and days take two digits: `", fixed, "`."))
  }
  if (grepl("^[0-9]{1,2}:[0-9]{1,2}", v)) return(hint_time(v))
  if (grepl("^[-+]?\\.[0-9]", v)) {
    return(paste0("A float needs a digit before its point: `", sub(".", "0.", v, fixed = TRUE), "`."))
  }
  if (grepl("^[-+]?[0-9]+\\.$", v)) {
    return(paste0("A float needs a digit after its point: `", v, "0`."))
  }
  if (!(ctx$status %in% c("invalid_value", "invalid_float", "unexpected_character"))) return(NULL)
  if (grepl("[=\"']", v)) return(NULL) # a quote left out or a second `=`: not plain
  textual <- grepl("^[A-Za-z/~.\\\\]", v) || grepl("^[0-9]+(\\.[0-9]+){2,}$", v) ||
    grepl("^[A-Za-z]:[\\\\/]", v)
  if (!textual) return(NULL)
  quoted <- if (grepl("\\", v, fixed = TRUE)) paste0("'", v, "'") else paste0("\"", v, "\"")
  key <- sub("[ \t]*=[ \t]*$", "", ctx$before)
  shown <- if (prev == "equals" && grepl("^[ \t]*[A-Za-z0-9_.\"' -]+$", key)) {
    paste0(trimws(key), " = ", quoted)
  } else quoted
  paste0("Strings need quotes: `", shown, "`.")
}

hint_time <- function(v) {
  parts <- regmatches(v, regexec("^([0-9]{1,2}):([0-9]{1,2})(:([0-9]{1,2}))?", v))[[1]]
  if (!length(parts)) return(NULL)
  nums <- parts[c(2, 3, 5)]
  nums <- nums[nzchar(nums)]
  if (all(nchar(nums) == 2L)) return(NULL)
  fixed <- paste(sprintf("%02d", as.integer(nums)), collapse = ":")
  paste0("Hours, minutes and seconds take two digits: `", fixed, "`.")
}

# `1,000`: a comma after a number outside any array.
hint_grouping <- function(ctx) {
  tok <- ctx$tokens
  if (!ctx$prev) return(NULL)
  if (!(tok$type[ctx$prev] %in% c("integer", "float")) || open_at_fault(ctx)) return(NULL)
  if (!grepl("^,[0-9]", ctx$after)) return(NULL)
  number <- sub("^.*?([-+]?[0-9_.]+)$", "\\1", ctx$before, perl = TRUE)
  rest <- regmatches(ctx$after, regexpr("^[0-9,]+", ctx$after))
  paste0("Digits are grouped with `_`: `", number, gsub(",", "_", rest), "`.")
}

# The tokens of the faulty line before the fault.
line_before <- function(ctx) {
  tok <- ctx$tokens
  idx <- which(tok$offset >= ctx$line_start - 1L & tok$offset < ctx$offset)
  tok$type[idx]
}

key_types <- c("bare_key", "basic_string", "literal_string", "dot", "integer", "float", "bool")

# `name "x"`: a key, then something other than `=`.
hint_missing_equals <- function(ctx) {
  kinds <- line_before(ctx)
  if (!length(kinds) || !all(kinds %in% key_types) || line_depth(ctx) != 0L) return(NULL)
  if (kinds[1] == "dot" || kinds[length(kinds)] == "dot") return(NULL)
  value <- trimws(sub("#.*$", "", ctx$after))
  if (grepl("=", value, fixed = TRUE)) {
    # `a b = 1`: a key with a blank inside, which only a quoted key can hold
    line <- paste0(ctx$before, ctx$after)
    key <- trimws(sub("=.*$", "", line))
    if (!grepl("^[A-Za-z0-9_-]+([ \t]+[A-Za-z0-9_-]+)+$", key)) return(NULL)
    return(paste0("A key with blanks in it needs quotes: `\"", key, "\" = ",
                  trimws(sub("^[^=]*=", "", sub("#.*$", "", line))), "`."))
  }
  if (!nzchar(value)) return("A key needs `=` before its value.")
  # only a value as TOML writes one: prose in a comment is not an entry
  if (!grepl("^([\"'\\[{0-9+-]|true$|false$)", value)) return(NULL)
  paste0("A key needs `=` before its value: `", trimws(ctx$before), " = ", value, "`.")
}

# `key: 1`, as YAML and JSON write it.
hint_colon <- function(ctx) {
  if (!startsWith(ctx$after, ":") || line_depth(ctx) != 0L ||
      !grepl("^[ \t]*[A-Za-z0-9_.-]+[ \t]*$", ctx$before)) return(NULL)
  value <- trimws(sub("^:", "", sub("[ \t]*#.*$", "", ctx$after)))
  if (!nzchar(value)) return(NULL)
  paste0("A key and its value are joined by `=`: `", trimws(ctx$before), " = ", value, "`.")
}

# `'it''s'`: a quote doubled to stand for itself, which a literal string
# cannot hold; a basic string can, where nothing in it needs an escape.
hint_doubled_quote <- function(ctx) {
  if (!grepl("^[ \t]*[A-Za-z0-9_.-]+[ \t]*=[ \t]*'[^']*'$", ctx$before) ||
      !grepl("^'[^']*'[ \t]*(#.*)?$", ctx$after)) return(NULL)
  first <- sub("^[^']*'", "", sub("'$", "", ctx$before))
  rest <- sub("'[ \t]*(#.*)?$", "", sub("^'", "", ctx$after))
  text <- paste0(first, "'", rest)
  if (grepl("[\"\\]", text)) return(NULL)
  key <- trimws(sub("=.*$", "", ctx$before))
  paste0("A literal string cannot hold `'`: write `", key, " = \"", text,
         "\"` (a basic string).")
}

# `[server]]`: a table's header closed twice.
hint_extra_bracket <- function(ctx) {
  if (!grepl("^[ \t]*\\[[^][\"'#]+$", ctx$before) ||
      !grepl("^\\]\\][ \t]*(#.*)?$", ctx$after)) return(NULL)
  head <- trimws(ctx$before)
  paste0("The header has one `]` too many: `", head, "]`, or `[", head, "]]` for an ",
         "array of tables.")
}

# `a = 1 b = 2`: a second entry on the line of the first.
hint_one_per_line <- function(ctx) {
  kinds <- line_before(ctx)
  if (!("equals" %in% kinds) || line_depth(ctx) != 0L || open_at_fault(ctx)) return(NULL)
  if (!grepl("^[A-Za-z0-9_\"'-][^=]*=", ctx$after)) return(NULL)
  "One key/value pair per line: start a new line before the second key."
}

# `[1 2]`: two values in an array with no comma between them.
hint_missing_comma <- function(ctx) {
  open <- open_at_fault(ctx)
  tok <- ctx$tokens
  if (!open || tok$type[open] != "lbracket" || is.na(ctx$here) || !ctx$prev) return(NULL)
  last <- max(which(tok$type[seq_len(ctx$prev)] != "newline")) # a line may come between
  ends_value <- tok$type[last] %in% c(value_types, "rbracket", "rbrace")
  starts_value <- tok$type[ctx$here] %in% c(value_types, "lbracket", "lbrace")
  if (!ends_value || !starts_value) return(NULL)
  "Array elements are separated by `,`."
}

# A key or table defined twice: where it was first defined. The faulty
# key's steps are those of the same key text read alone (up to the key at
# the fault), under the table of the last header before the line; the
# document up to the faulty line is then read for that one path, which
# builds only the part it selects.
hint_first_definition <- function(ctx) {
  prefix <- ctx$bytes[seq_len(ctx$line_start - 1L)]
  full <- paste0(ctx$before, ctx$after)
  header <- grepl("^[ \t]*\\[", full)
  steps <- key_steps(if (header) header_text(full) else paste0(sub("=.*$", "", full), "= 0"),
                     nchar(ctx$before) + 1L)
  if (!length(steps)) return(NULL)
  if (!header) {
    table <- current_table(ctx)
    if (length(table)) steps <- c(table, steps)
  }
  steps <- c(resolve_tables(prefix, steps[-length(steps)]), steps[length(steps)])
  found <- tryCatch(attr(parse_toml(prefix, select = steps, positions = TRUE), "positions"),
                    korvel_error = function(e) NULL)
  if (is.null(found)) return(NULL)
  what <- switch(found$type[1], table = "The table `",
                 array_of_tables = "The array of tables `", "The key `")
  paste0(what, found$path[1], "` was first defined at line ", found$line[1], ".")
}

# A header line's text without what follows its closing bracket.
header_text <- function(line) sub("(\\]\\]?)[^]]*$", "\\1", line)

# The keys of the one entry or header `probe`, up to the key that starts at
# `column` (all of them when NULL); NULL when no key starts there.
key_steps <- function(probe, column = NULL) {
  value <- parse_toml(probe, positions = TRUE)
  own <- attr(value, "positions")
  upto <- if (is.null(column)) length(own$path) else match(column, own$column)
  if (is.na(upto)) return(NULL)
  steps <- list()
  while (is.list(value) && !is.null(names(value)) && length(value) == 1L) {
    steps[[length(steps) + 1L]] <- names(value)
    value <- value[[1]]
  }
  # Rows of an array of tables's elements share its column; keys do not.
  n <- sum(!grepl("\\]$", own$path[seq_len(upto)]))
  if (n > length(steps)) return(NULL)
  steps[seq_len(n)]
}

# `steps` of a header's table with the index of the last element after
# every array of tables, as the document up to the fault holds them.
resolve_tables <- function(prefix, steps) {
  out <- list()
  for (step in steps) {
    out[[length(out) + 1L]] <- step
    node <- tryCatch(parse_toml(prefix, select = out, simplify = FALSE),
                     korvel_error = function(e) NULL)
    if (is.list(node) && is.null(names(node)) && length(node)) {
      out[[length(out) + 1L]] <- length(node)
    }
  }
  out
}

# The keys of the table whose header stands last before the faulty line.
current_table <- function(ctx) {
  tok <- ctx$tokens
  starts <- c(1L, which(tok$type == "newline") + 1L)
  starts <- starts[starts <= length(tok$type)]
  starts <- starts[tok$offset[starts] < ctx$line_start - 1L]
  heads <- starts[tok$type[starts] %in% c("lbracket", "lbracket2") & tok$depth[starts] == 0L]
  if (!length(heads)) return(list())
  from <- tok$offset[max(heads)] + 1L
  lf <- which(ctx$bytes[from:(ctx$line_start - 1L)] == as.raw(10L))
  to <- if (length(lf)) from + lf[1] - 2L else ctx$line_start - 1L
  text <- rawToChar(ctx$bytes[from:to])
  Encoding(text) <- "UTF-8"
  key_steps(header_text(sub("\r$", "", text)))
}
