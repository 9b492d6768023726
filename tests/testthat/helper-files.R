# Helpers for the tests of writing files.

# The result of R code `code` (a string) run where folders of mode 0555
# take no new file: this session, with the folders `closed` closed for the
# call, when it runs as a normal user; as root, which may make files
# anywhere, a child R run as root without its capabilities (setpriv), so
# that the folders' modes bind it as they bind their owner. A child of
# another user (nobody) would not do: it cannot enter the private
# temporary folder that R CMD check gives the tests, nor perhaps read the
# library. What the code prints, as one string; NULL (the test skipped)
# where root's capabilities cannot be dropped.
run_closed <- function(code, closed) {
  Sys.chmod(closed, "0555", use_umask = FALSE)
  on.exit(Sys.chmod(closed, "0755", use_umask = FALSE), add = TRUE)
  if (Sys.info()[["effective_user"]] != "root") {
    return(paste(utils::capture.output(eval(parse(text = code), globalenv())), collapse = "\n"))
  }
  setpriv <- Sys.which("setpriv")
  testthat::skip_if(!nzchar(setpriv), "setpriv is not there to drop root's capabilities")
  lib <- paste(c(dirname(system.file(package = "korvel")), .libPaths()), collapse = ":")
  out <- suppressWarnings(system2(setpriv, c("--inh-caps=-all", "--bounding-set=-all", "--",
                                             file.path(R.home("bin"), "Rscript"), "--vanilla",
                                             "-e", shQuote(code)),
                                  env = paste0("R_LIBS=", lib), stdout = TRUE, stderr = TRUE))
  if (!is.null(attr(out, "status"))) {
    testthat::skip_if(any(grepl("setpriv: ", out)), paste(out, collapse = "\n"))
    stop("the child failed:\n", paste(out, collapse = "\n"))
  }
  paste(out, collapse = "\n")
}

# R code that writes `x` (kept in a file of its own) to `path` with
# write_toml() and prints "ok" or the file error's reason.
write_code <- function(x, path) {
  value <- tempfile(fileext = ".rds")
  saveRDS(x, value)
  sprintf(paste0("cat(tryCatch({korvel::write_toml(readRDS(%s), %s); 'ok'},",
                 " korvel_file_error = function(e) e$reason))"),
          deparse(value), deparse(path))
}

# A tmpfs of `kb` kilobytes mounted at a new folder, unmounted when the
# calling test ends; the test skips where none can be mounted (not root,
# or no right to mount).
small_tmpfs <- function(kb, env = parent.frame()) {
  testthat::skip_on_os(c("windows", "mac", "solaris"))
  testthat::skip_if(Sys.info()[["effective_user"]] != "root", "mounting a tmpfs needs root")
  at <- tempfile("tmpfs")
  dir.create(at)
  status <- suppressWarnings(system2("mount", c("-t", "tmpfs", "-o", paste0("size=", kb, "k"),
                                                "tmpfs", at), stdout = FALSE, stderr = FALSE))
  if (status != 0) {
    unlink(at, recursive = TRUE)
    testthat::skip("no tmpfs can be mounted here")
  }
  do.call(on.exit, list(bquote({
    system2("umount", .(at))
    unlink(.(at), recursive = TRUE)
  }), add = TRUE), envir = env)
  at
}
