# The native library's floors, each folder of src/ above the ones it may
# include: a folder includes only itself and the folders listed for it, and
# every include is written from src/ (no "../"). Run from the package root,
# it prints each folder's includes and any that break the rule; the tests
# call layer_faults() in a source tree.

layer_rules <- list(
  core = character(),
  float = "core",
  lex = "core",
  decode = c("core", "float", "lex"),
  parse = c("core", "lex", "decode"),
  tokens = c("core", "lex", "decode"),
  build = c("core", "float", "lex", "decode", "parse"),
  form = c("core", "lex", "decode", "parse", "tokens"),
  emit = c("core", "float"),
  api = c("core", "float", "lex", "decode", "parse", "tokens", "build", "form", "emit"),
  "." = "api"
)

# One row per quoted include: the including file's folder and the folder
# the include names.
layer_includes <- function(src) {
  files <- list.files(src, pattern = "\\.(cpp|h)$", recursive = TRUE)
  rows <- lapply(files, function(f) {
    lines <- readLines(file.path(src, f), warn = FALSE)
    inc <- sub('^#include "([^"]+)".*$', "\\1",
               grep('^#include "', lines, value = TRUE))
    if (!length(inc)) return(NULL)
    data.frame(file = f, folder = dirname(f), include = inc,
               to = ifelse(grepl("/", inc), sub("/.*$", "", inc), "?"),
               stringsAsFactors = FALSE)
  })
  do.call(rbind, rows)
}

# Each include that goes up a floor, across to an unrelated folder, or is
# written relative to the including file; R headers in core/ beyond the one
# that the allocation seam needs.
layer_faults <- function(src) {
  inc <- layer_includes(src)
  faults <- character()
  for (i in seq_len(nrow(inc))) {
    r <- inc[i, ]
    allowed <- c(r$folder, layer_rules[[r$folder]])
    if (is.null(layer_rules[[r$folder]]) && r$folder != ".") {
      faults <- c(faults, paste0(r$file, ": folder without a floor"))
    } else if (startsWith(r$include, "../") || r$to == "?") {
      faults <- c(faults, paste0(r$file, ": include not from src/: ", r$include))
    } else if (!r$to %in% allowed) {
      faults <- c(faults, paste0(r$file, ": includes ", r$include,
                                 " above or beside its floor"))
    }
  }
  for (f in list.files(file.path(src, "core"), full.names = TRUE)) {
    lines <- readLines(f, warn = FALSE)
    r <- grep("^#include <R", lines, value = TRUE)
    r <- r[r != "#include <R_ext/Memory.h>"]
    if (length(r)) faults <- c(faults, paste0("core/", basename(f), ": ", r))
  }
  unique(faults)
}

if (sys.nframe() == 0L) {
  inc <- layer_includes("src")
  edges <- unique(inc[inc$to != inc$folder, c("folder", "to")])
  for (f in names(layer_rules)) {
    to <- sort(edges$to[edges$folder == f])
    cat(sprintf("%-7s <- %s\n", f, paste(to, collapse = " ")))
  }
  faults <- layer_faults("src")
  if (length(faults)) {
    cat(faults, sep = "\n")
    quit(status = 1)
  }
}
