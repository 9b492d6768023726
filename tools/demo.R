# make demo: read the bundled example document and show what korvel makes
# of it, then a selection, the positions of a few values, an error, and the
# document changed and written back.
library(korvel)

path <- system.file("examples", "config.toml", package = "korvel")
cat("== read_toml(\"", basename(path), "\")\n", sep = "")
cfg <- read_toml(path, positions = TRUE)
str(cfg, give.attr = FALSE)

cat("\n== One part of it: select = \"servers.alpha.ports[2]\"\n")
print(read_toml(path, select = "servers.alpha.ports[2]"))

cat("\n== A local date-time, shown in this session's time zone (",
    format(Sys.time(), "%Z"), ")\n", sep = "")
print(cfg$servers$alpha$last_restart)

cat("\n== An integer beyond 2^53, kept exactly as text\n")
print(cfg$database$last_row_id)

cat("\n== Where values stand in the file (positions = TRUE)\n")
pos <- attr(cfg, "positions")
print(pos[grepl("^servers\\.alpha", pos$path), ], row.names = FALSE)

cat("\n== A faulty document\n")
bad <- c("[server]", "host = \"10.0.0.1\"", "port = 8080", "host = \"10.0.0.2\"")
err <- tryCatch(parse_toml(bad), korvel_parse_error = identity)
cat(conditionMessage(err), "\n")
cat("status:", err$status, " line:", err$line, " column:", err$column,
    " offset:", err$offset, "\n")

cat("\n== A path that does not exist\n")
err <- tryCatch(read_toml(path, select = "servers.gamma"), korvel_error = identity)
cat(conditionMessage(err), "\n")

cat("\n== Writing: read the example, change two values, write it back\n")
cfg <- read_toml(path, floats = "mark")
cfg$database$timeout_seconds <- cfg$database$timeout_seconds * 2
cfg$servers$beta$enabled <- TRUE
out <- tempfile(fileext = ".toml")
write_toml(cfg, out)
cat(readLines(out), sep = "\n")
back <- read_toml(out, floats = "mark")
cat("\nRead back, the float is still a float:", format(back$database$timeout_seconds),
    class(back$database$timeout_seconds), "\n")
cat("and the local time still a local time:", format(back$maintenance_window),
    class(back$maintenance_window), "\n")
unlink(out)
