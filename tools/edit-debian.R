# Edits the TOML files that Debian's Rust source packages ship (Cargo.toml,
# rustfmt.toml, .clippy.toml, ...) the way people edit them, and prints each
# diff for a person to read. A Cargo.toml gets the edits of a release and of
# its dependencies and features: the version bumped, a dependency added (as
# a version and as a table) and one removed, a [[bin]] appended, a feature
# added, a feature's list appended to, sorted and shortened. Every file, of
# whatever kind, gets the same three edits of its first array of strings,
# and of the first such array whose elements carry comments, if any. Every
# file must also come back byte for byte unchanged.
#
# Use: Rscript tools/edit-debian.R [package ...]
# (default: a few librust-*-dev packages; needs apt-get, dpkg-deb and diff,
# and korvel installed). Nothing is kept: the packages go to a temporary
# folder.

suppressPackageStartupMessages(library(korvel))

packages <- commandArgs(trailingOnly = TRUE)
if (!length(packages)) {
  packages <- c("librust-log-dev", "librust-regex-dev", "librust-clap-dev",
                "librust-rand-dev")
}
work <- tempfile("edit-debian-")
dir.create(work)
on.exit(unlink(work, recursive = TRUE))
old_wd <- setwd(work)
status <- system2("apt-get", c("download", packages), stdout = FALSE, stderr = FALSE)
setwd(old_wd)
if (status != 0) stop("apt-get download failed; are the packages' names right?")
for (deb in list.files(work, "\\.deb$", full.names = TRUE)) {
  system2("dpkg-deb", c("-x", shQuote(deb), shQuote(file.path(work, "x"))))
}
# Hidden files too: crates ship .clippy.toml and .rustfmt.toml.
files <- list.files(file.path(work, "x"), "\\.toml$", recursive = TRUE,
                    full.names = TRUE, all.files = TRUE)

show_diff <- function(label, before, after) {
  a <- file.path(work, "a.toml")
  b <- file.path(work, "b.toml")
  writeBin(unclass(before)$bytes, a)
  writeBin(unclass(after)$bytes, b)
  cat("\n###", label, "\n")
  if (identical(unclass(before)$bytes, unclass(after)$bytes)) return(cat("(no change)\n"))
  # diff exits with 1 when the files differ, which is what we expect.
  out <- suppressWarnings(system2("diff", c("-u", a, b), stdout = TRUE))
  cat(out[-(1:2)], sep = "\n")
}

try_edit <- function(label, doc, edit) {
  res <- tryCatch(edit(doc), korvel_edit_error = function(e) e)
  if (inherits(res, "korvel_edit_error")) {
    cat("\n###", label, "\nrefused:", conditionMessage(res), "\n")
  } else {
    show_diff(label, doc, res)
  }
}

patch_with <- function(change) function(doc) toml_patch(doc, change(as.list(doc)))

is_strings <- function(x) is.character(x) && length(x) > 1L

# The paths (as lists of keys) of the arrays of strings in tables down to
# two levels, in document order.
string_arrays <- function(value, path = list(), depth = 2L) {
  out <- list()
  for (k in names(value)) {
    x <- value[[k]]
    if (is_strings(x)) out <- c(out, list(c(path, k)))
    else if (depth > 1L && is.list(x) && !is.null(names(x))) {
      out <- c(out, string_arrays(x, c(path, k), depth - 1L))
    }
  }
  out
}

# Whether some element of the array at `path` has a comment (above it or
# after it); only arrays written one element a line can.
has_comments <- function(doc, path) {
  n <- length(toml_get(doc, path))
  any(vapply(seq_len(n), function(i) {
    cm <- tryCatch(toml_comment(doc, c(path, list(i))), korvel_error = function(e) NULL)
    !is.null(cm) && (length(cm$above) > 0L || !is.na(cm$after))
  }, TRUE))
}

# The three edits of an array of strings: one more element, sorted, the
# last one gone.
edit_array <- function(doc, path, what) {
  where <- paste(unlist(path), collapse = ".")
  try_edit(paste0("append to ", what, " ", where), doc,
           function(d) toml_append(d, path, "zz-extra"))
  try_edit(paste0("sort ", what, " ", where), doc, patch_with(function(v) {
    v[[unlist(path)]] <- sort(v[[unlist(path)]])
    v
  }))
  n <- length(toml_get(doc, path))
  try_edit(paste0("remove the last element of ", what, " ", where), doc,
           function(d) toml_remove(d, c(path, list(n))))
}

edit_cargo <- function(doc, value) {
  if (!is.null(value$package$version)) {
    try_edit("bump the version", doc, function(d) toml_set(d, "package.version", "9.9.9"))
  }
  try_edit("add a dependency", doc, function(d) toml_set(d, "dependencies.anyhow", "1.0"))
  try_edit("add a dependency as a table", doc, function(d) {
    toml_set(d, "dependencies.anyhow", list(version = "1.0", optional = TRUE))
  })
  deps <- names(value$dependencies)
  if (length(deps)) {
    try_edit(paste("remove the dependency", deps[1]), doc,
             function(d) toml_remove(d, list("dependencies", deps[1])))
  }
  if (!is.null(value$package)) {
    try_edit("append a [[bin]]", doc, function(d) {
      v <- as.list(d)
      v$bin <- c(v$bin, list(list(name = "extra", path = "src/bin/extra.rs")))
      toml_patch(d, v)
    })
  }
  # A list (not a character vector) stays an array when it has one element.
  try_edit("add a feature", doc, function(d) toml_set(d, "features.extra", list("std")))
  lists <- Filter(is_strings, value$features)
  if (length(lists)) {
    longest <- names(lists)[which.max(lengths(lists))]
    edit_array(doc, list("features", longest), "the feature")
  }
}

for (f in files) {
  name <- sub(".*/registry/", "", f)
  doc <- read_toml_document(f)
  same <- identical(unclass(toml_patch(doc, as.list(doc)))$bytes, readBin(f, "raw", file.size(f)))
  cat("\n==========", name, if (same) "(unchanged: byte for byte)" else "(CHANGED WITHOUT AN EDIT)", "\n")
  value <- as.list(doc)
  cargo <- basename(f) == "Cargo.toml"
  if (cargo) edit_cargo(doc, value)
  arrays <- string_arrays(value)
  # A Cargo.toml's feature lists had their edits above.
  if (cargo) arrays <- Filter(function(p) p[[1]] != "features", arrays)
  if (length(arrays)) edit_array(doc, arrays[[1]], "the array")
  commented <- Filter(function(p) has_comments(doc, p), arrays)
  if (length(commented)) edit_array(doc, commented[[1]], "the commented array")
}
