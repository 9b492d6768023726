# Key sorting for tidy_toml(reorder_keys = TRUE), over the form table.
#
# An entry is its lines (`lend` ends them, line ending included) with the
# comment lines directly above it (`lead`), so it moves with its comments.
# Entries of one table that stand together, with no blank line or other
# line between them, form a group, and each group is sorted in place, by
# the key under the table that each entry's (dotted) key starts with: the
# entries of one dotted key stay together, in their order. Blank lines,
# headers and the order of tables are left as they are. The sorted text
# is then laid out as any other.
reorder_keys <- function(bytes, label, read_opts) {
  # A last line without its line ending would be joined to the next one.
  n <- length(bytes)
  if (n && bytes[[n]] != as.raw(10L)) bytes <- c(bytes, charToRaw(document_eol(bytes)))
  res <- .Call(korvel_form, bytes, read_opts$version, read_opts$max_size,
               read_opts$max_depth, read_opts$max_items, read_opts$max_string, NULL, NULL)
  if (!is.null(res$fault)) signal_parse_error(res$fault, bytes, label)
  lay <- res$form
  parent <- match(lay$parent, lay$id)
  holds_value <- lay$kind %in% c("value", "array") |
    (lay$kind == "table" & lay$origin %in% "inline")
  rows <- which(holds_value & !is.na(lay$lstart))
  if (length(rows) < 2L) return(bytes)
  # The node under the table that each entry's key starts with.
  unit <- rows
  repeat {
    up <- parent[unit]
    step <- lay$origin[up] %in% "dotted"
    if (!any(step)) break
    unit[step] <- up[step]
  }
  block <- parent[unit]
  o <- order(lay$lead[rows])
  rows <- rows[o]
  unit <- unit[o]
  block <- block[o]
  lead <- lay$lead[rows]
  lend <- lay$lend[rows]
  fresh <- c(TRUE, block[-1L] != block[-length(block)] | lead[-1L] != lend[-length(lend)] |
               lay$gap[rows][-1L] != lead[-1L])
  group <- cumsum(fresh)
  # Each group's entries cover its lines end to end, so sorted they fill the
  # same bytes: one permutation of bytes, whatever the number of groups.
  perm <- order(group, lay$key[unit], method = "radix")
  if (!is.unsorted(perm)) return(bytes)
  len <- lend - lead
  out <- bytes
  out[sequence(len, lead + 1)] <- bytes[sequence(len[perm], lead[perm] + 1)]
  out
}
