# Edits the TOML files that Debian's Rust source packages ship (Cargo.toml,
# rustfmt.toml, ...) the way people edit them, and prints each diff for a
# person to read: the version bumped, a dependency added and one removed, a
# [[bin]] appended. Every file must also come back byte for byte unchanged.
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
files <- list.files(file.path(work, "x"), "\\.toml$", recursive = TRUE, full.names = TRUE)

show_diff <- function(label, before, after) {
  a <- file.path(work, "a.toml")
  b <- file.path(work, "b.toml")
  writeBin(before$bytes, a)
  writeBin(after$bytes, b)
  cat("\n###", label, "\n")
  out <- system2("diff", c("-u", a, b), stdout = TRUE)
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

for (f in files) {
  name <- sub(".*/registry/", "", f)
  doc <- read_toml_document(f)
  same <- identical(toml_patch(doc, as.list(doc))$bytes, readBin(f, "raw", file.size(f)))
  cat("\n==========", name, if (same) "(unchanged: byte for byte)" else "(CHANGED WITHOUT AN EDIT)", "\n")
  value <- as.list(doc)
  if (!is.null(value$package$version)) {
    try_edit("bump the version", doc, function(d) toml_set(d, "package.version", "9.9.9"))
  }
  try_edit("add a dependency", doc, function(d) toml_set(d, "dependencies.anyhow", "1.0"))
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
}
