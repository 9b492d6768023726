# Installs the named packages into the library given first, when missing.
# Debian's prebuilt packages are used when running as root; otherwise, or
# when apt has no such package, the machine's configured CRAN mirror.
args <- commandArgs(trailingOnly = TRUE)
lib <- args[1]
pkgs <- args[-1]
missing <- pkgs[!vapply(pkgs, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing) && Sys.info()[["effective_user"]] == "root" &&
    nzchar(Sys.which("apt-get"))) {
  debs <- paste0("r-cran-", tolower(missing))
  # Wait for another apt-get to release its lock rather than fall back to
  # CRAN, whose newer builds would shadow Debian's in the first library.
  wait <- c("-o", "DPkg::Lock::Timeout=600")
  if (system2("apt-get", c(wait, "install", "-y", "-qq", debs), stdout = FALSE) != 0) {
    system2("apt-get", c(wait, "update", "-qq"), stdout = FALSE)
    system2("apt-get", c(wait, "install", "-y", "-qq", debs), stdout = FALSE)
  }
  missing <- missing[!vapply(missing, requireNamespace, logical(1), quietly = TRUE)]
}
if (length(missing)) install.packages(missing, lib = lib, quiet = TRUE)
still <- pkgs[!vapply(pkgs, requireNamespace, logical(1), quietly = TRUE)]
if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
