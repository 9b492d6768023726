# Hostile input for the token listing: whatever the bytes, a listing or a
# fault, never an R error and never a crash.

raw_doc <- function(...) {
  do.call(c, lapply(list(...), function(p) if (is.character(p)) charToRaw(p) else as.raw(p)))
}

test_that("invalid UTF-8 and NUL bytes are faults at their byte", {
  cases <- list(
    list(raw_doc("a = 1\nb = '", 0xC3, "'"), fault_list("invalid_utf8", 2, 6, 11)),
    list(raw_doc("# ", 0xED, 0xA0, 0x80), fault_list("invalid_utf8", 1, 3, 2)),
    list(raw_doc(0x00), fault_list("control_character", 1, 1, 0)),
    list(raw_doc("a = ", 0x00), fault_list("control_character", 1, 5, 4)),
    list(raw_doc("a = 'x", 0x00, "'"), fault_list("control_character", 1, 7, 6)),
    list(raw_doc("a = 1 # ", 0x00, "\n"), fault_list("control_character", 1, 9, 8)),
    list(raw_doc("a = \"\"\"\n", 0x00, "\"\"\""), fault_list("control_character", 2, 1, 8))
  )
  for (case in cases) {
    expect_identical(tokens_raw(case[[1]]), list(fault = case[[2]]),
                     label = paste(as.character(case[[1]]), collapse = " "))
  }
})

test_that("strings cut off by the end of input are unterminated there", {
  docs <- c("a = \"abc", "a = 'abc", "a = \"\"\"abc\"\"", "a = '''abc\n''",
            "a = \"abc\\", "a = \"\"\"abc\\", "[\"k", "a = {\"k")
  for (doc in docs) {
    n <- nchar(doc, type = "bytes")
    expect_identical(tokens_raw(doc)$fault$status, "unterminated_string", label = doc)
    expect_identical(tokens_raw(doc)$fault$offset, as.double(n), label = doc)
  }
  expect_identical(tokens_raw("a = \"\\u12")$fault$status, "bad_unicode_escape")
})

test_that("a 10 MB string lists whole, with and without escapes", {
  body <- strrep("x", 1e7)
  t <- token_frame(paste0("s = \"", body, "\"\nt = \"\\u00e9", body, "\""))
  expect_identical(t$type[c(3, 7)], c("basic_string", "basic_string"))
  expect_identical(t$len[c(3, 7)], c(1e7 + 2, 1e7 + 8))
  expect_identical(t$decoded[c(3, 7)], c(1e7, 1e7 + 2))
  expect_true(identical(t$value[3], body))
  expect_identical(nchar(t$value[7]), 10000001L)
})

test_that("a million nested brackets list without recursion", {
  skip_under_valgrind()
  n <- 1000000L
  t <- tokens_raw(paste0("a = ", strrep("[", n), strrep("]", n), "\nb = 1"))
  expect_identical(length(t$type), 2L * n + 7L)
  expect_identical(table(t$type)[c("lbracket", "rbracket")],
                   table(rep(c("lbracket", "rbracket"), n)))
  expect_identical(t$type[2 * n + 3:7], c("newline", "bare_key", "equals", "integer", "eof"))
  # Left open, and as inline tables, they list just the same.
  t <- tokens_raw(paste0("a = ", strrep("{b = ", n)))
  expect_identical(length(t$type), 3L * n + 3L)
})

test_that("mutated documents list or fault as a check of them implies", {
  seed <- charToRaw(paste(
    "# config", "[server]", "name = \"alpha \\u00e9\"  # inline", "ports = [8080, 0x1F, 1e3]",
    "when = 1979-05-27T07:32:00Z", "day = 1979-05-27", "at = 07:32:00.5",
    "t = {a = [1, {b = 'x'}], c = \"\"\"\nml\"\"\"}", "[[jobs]]", "ok = true",
    "path = '''C:\\x'''", sep = "\n"))
  alphabet <- c(charToRaw("[]{}=,.\"'#\\ \n\r\t0123456789+-:eExTZ_abu"), as.raw(c(0, 0x7F, 0x80, 0xC3, 0xFF)))
  set.seed(13)
  bad <- list()
  for (k in seq_len(600)) {
    doc <- seed
    for (m in seq_len(sample(1:3, 1))) {
      at <- sample(length(doc), 1)
      what <- sample(3, 1)
      byte <- sample(alphabet, 1)
      doc <- if (what == 1) append(doc, byte, at) else if (what == 2) doc[-at] else replace(doc, at, byte)
    }
    if (!lists_as_checked(doc)) bad[[length(bad) + 1]] <- rawToChar(doc[doc != as.raw(0)])
  }
  expect_identical(bad, list())
})

test_that("a string longer than an R string can be lists as too long", {
  # Needs about 5 GB of memory and half a minute, so it runs only when asked.
  skip_if_not(Sys.getenv("KORVEL_HUGE_TESTS") == "true", "KORVEL_HUGE_TESTS is not true")
  doc <- c(charToRaw("s = \""), rep(as.raw(0x78), 2^31), charToRaw("\"\nt = 'x'"))
  t <- tokens_raw(doc)
  expect_identical(t$value[c(3, 7)], c(NA, "x"))
  expect_identical(t$class[3], "too_long")
  expect_identical(t$decoded[3], 2^31)
})
