# make demo: read the bundled example document, then edit a commented
# Cargo.toml in place and show the edit as a diff.
library(korvel)

path <- system.file("examples", "config.toml", package = "korvel")
cat("== read_toml(\"", basename(path), "\")\n", sep = "")
cfg <- read_toml(path)
str(cfg[c("title", "released", "database")], give.attr = FALSE)

cat("\n== One part of it: select = \"servers.alpha.ports[2]\"\n")
print(read_toml(path, select = "servers.alpha.ports[2]"))

cat("\n== A faulty document\n")
err <- tryCatch(parse_toml(c("[server]", "port = 8080", "port = 8081")),
                korvel_parse_error = identity)
cat(conditionMessage(err), "\n")

# The lines that differ, with one line of context: a longest common
# subsequence of the lines, "@@" between separate changes.
show_diff <- function(a, b) {
  lcs <- matrix(0L, length(a) + 1L, length(b) + 1L)
  for (i in rev(seq_along(a))) for (j in rev(seq_along(b))) {
    lcs[i, j] <- if (a[i] == b[j]) lcs[i + 1L, j + 1L] + 1L else max(lcs[i + 1L, j], lcs[i, j + 1L])
  }
  out <- character()
  i <- j <- 1L
  while (i <= length(a) || j <= length(b)) {
    if (i <= length(a) && j <= length(b) && a[i] == b[j]) {
      out <- c(out, paste0(" ", a[i])); i <- i + 1L; j <- j + 1L
    } else if (j > length(b) || (i <= length(a) && lcs[i + 1L, j] >= lcs[i, j + 1L])) {
      out <- c(out, paste0("-", a[i])); i <- i + 1L
    } else {
      out <- c(out, paste0("+", b[j])); j <- j + 1L
    }
  }
  changed <- substr(out, 1, 1) != " "
  keep <- which(changed | c(changed[-1], FALSE) | c(FALSE, head(changed, -1)))
  cat(paste0(ifelse(c(FALSE, diff(keep) > 1L), "@@\n", ""), out[keep]), sep = "\n")
}

cat("\n== Editing in place: a version bump and a new dependency in a commented Cargo.toml\n")
cargo <- tempfile(fileext = ".toml")
writeLines(c(
  "[package]",
  "name = \"tally\"",
  "version = \"0.3.0\"   # bumped by the release script",
  "",
  "[dependencies]",
  "# Argument parsing",
  "clap = { version = \"4.5\", features = [\"derive\"] }",
  "serde = { version = \"1.0\", optional = true }   # (de)serialization"), cargo)
before <- readLines(cargo)
doc <- read_toml_document(cargo)
doc <- toml_set(doc, "package.version", "0.3.1")
doc <- toml_set(doc, "dependencies.anyhow", list(version = "1.0"))
write_toml(doc, cargo)
show_diff(before, readLines(cargo))
cat("\nEvery other byte, comments included, is as it was.\n")
unlink(cargo)
