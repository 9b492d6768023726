# Decimal-to-double conversion of float literals: known bit patterns of the
# hard cases, overflow to "float_overflow", and a large random sample checked
# bit for bit against the C library's strtod (correctly rounded in glibc; R's
# own as.numeric is not, for long inputs).

# Parses one document with one key per text and returns the doubles in order.
parse_floats <- function(texts) {
  doc <- paste0("x", seq_along(texts), " = ", texts, "\n", collapse = "")
  res <- .Call(korvel:::korvel_parse, charToRaw(doc), 11L, NULL, NULL, NULL,
               NULL, TRUE, 0L, 0L, 0L, FALSE, NULL)
  if (!is.null(res$fault)) stop("unexpected fault: ", res$fault$status)
  unlist(res$value, use.names = FALSE)
}

# Bit patterns as 16 hex digits, most significant first.
hex_bits <- function(x) {
  b <- matrix(as.character(writeBin(as.double(x), raw(), endian = "big")), 8)
  apply(b, 2, paste, collapse = "")
}

# Decimal digits of 5^k, exact (limbs of 10^7 in doubles stay below 2^53).
pow5_digits <- function(k) {
  limbs <- 1
  while (k > 0) {
    step <- min(k, 10)
    limbs <- limbs * 5^step
    carry <- 0
    for (i in seq_along(limbs)) {
      v <- limbs[i] + carry
      limbs[i] <- v %% 1e7
      carry <- v %/% 1e7
    }
    while (carry > 0) {
      limbs <- c(limbs, carry %% 1e7)
      carry <- carry %/% 1e7
    }
    k <- k - step
  }
  top <- length(limbs)
  paste0(c(format(limbs[top], scientific = FALSE),
           sprintf("%07.0f", limbs[rev(seq_len(top - 1))])), collapse = "")
}

zeros <- function(n) strrep("0", n)

# 2^1024 - 2^970: halfway between the largest double and 2^1024.
overflow_point <- paste0(
  "17976931348623158079372897140530341507993413271003782693617377898044496",
  "82927647509466490179775872070963302864166928879109465555478519404026306",
  "57488671505820681908902000708383676273854845817711531764475730270069855",
  "57136695962284291481986083493647529271907416844436551070434271155969950",
  "8093042880177904174497792")

test_that("the hard cases give their known bit patterns", {
  # 5 * 2^-1075 = 5^1076 * 10^-1075 lies halfway between the subnormals
  # 2 * 2^-1074 and 3 * 2^-1074; 1 + 2^-53 halfway between 1 and its successor.
  sub_digits <- pow5_digits(1076)
  sub_half <- function(total, tail = "") {
    paste0(sub_digits, zeros(total - nchar(sub_digits) - nchar(tail)), tail,
           "e", -1075 - (total - nchar(sub_digits)))
  }
  one_half <- paste0("1.", zeros(53 - 38), pow5_digits(53))
  pad <- function(d, n) paste0(d, zeros(n - nchar(d)))
  cases <- list(
    c("0.1", "3fb999999999999a"),
    c("-0.0", "8000000000000000"),
    c("0e9999999999", "0000000000000000"),
    c("0.0e-9999999999", "0000000000000000"),
    c("2.2250738585072011e-308", "000fffffffffffff"),
    c("2.2250738585072014e-308", "0010000000000000"),
    c("4.9406564584124654e-324", "0000000000000001"),
    c("2.4703282292062327e-324", "0000000000000000"),
    c("2.4703282292062328e-324", "0000000000000001"),
    c("1.7976931348623157e308", "7fefffffffffffff"),
    c("1.7976931348623158e308", "7fefffffffffffff"),
    c(paste0(sub("2$", "1", overflow_point), ".", strrep("9", 60)), "7fefffffffffffff"),
    c("9007199254740993.0", "4340000000000000"),
    c("9007199254740995.0", "4340000000000002"),
    c("1e23", "44b52d02c7e14af6"),
    c("8.98846567431158e307", "7fe0000000000000"),
    c(paste0("1", zeros(400), "e-400"), "3ff0000000000000"),
    c(paste0("0.", zeros(399), "1e400"), "3ff0000000000000"),
    c("1e-400", "0000000000000000"),
    c("-1e-400", "8000000000000000"),
    c("1e-99999999999999999999", "0000000000000000"),
    c("123456789012345678901234567890e-29", "3ff3c0ca428c59fb"),
    # halfway with exactly zero tail: ties to even
    c(sub_half(753), "0000000000000002"),
    c(sub_half(800), "0000000000000002"),
    c(pad(one_half, 801), "3ff0000000000000"),
    # the same halfway points with a nonzero digit after the 769th
    c(sub_half(800, "1"), "0000000000000003"),
    c(sub_half(770, "1"), "0000000000000003"),
    c(paste0(pad(one_half, 800), "1"), "3ff0000000000001"),
    c(paste0("-", pad(one_half, 790), "3"), "bff0000000000001")
  )
  texts <- vapply(cases, `[`, "", 1)
  expect_identical(setNames(hex_bits(parse_floats(texts)), texts),
                   setNames(vapply(cases, `[`, "", 2), texts))
})

test_that("literals rounding above the largest double fault as float_overflow", {
  for (text in c("1.7976931348623159e308", "-1.7976931348623159e308", "1e309",
                 "1e99999999999", paste0(overflow_point, ".0"),
                 paste0(overflow_point, zeros(500), "e-500"))) {
    res <- .Call(korvel:::korvel_parse, charToRaw(paste0("x = ", text)), 11L,
                 NULL, NULL, NULL, NULL, TRUE, 0L, 0L, 0L, FALSE, NULL)
    expect_identical(res$fault$status, "float_overflow", info = text)
  }
})

# strtod compiled at run time into tempdir(); NULL when that is not possible
# or when this C library's strtod is not correctly rounded.
strtod_oracle <- function() {
  dir <- tempfile("korvel_oracle")
  dir.create(dir)
  src <- file.path(dir, "korvel_oracle.c")
  writeLines(c(
    "#include <stdlib.h>",
    "#include <stdio.h>",
    "#include <math.h>",
    "#include <float.h>",
    "#include <Rinternals.h>",
    "SEXP korvel_oracle_strtod(SEXP x) {",
    "  R_xlen_t n = XLENGTH(x);",
    "  SEXP out = PROTECT(allocVector(REALSXP, n));",
    "  for (R_xlen_t i = 0; i < n; i++)",
    "    REAL(out)[i] = strtod(CHAR(STRING_ELT(x, i)), NULL);",
    "  UNPROTECT(1);",
    "  return out;",
    "}",
    "/* Exact decimal text of the midpoint between x and its successor, or",
    "   NULL where long double cannot hold it. */",
    "SEXP korvel_oracle_midpoints(SEXP x) {",
    "  if (LDBL_MANT_DIG < 54) return R_NilValue;",
    "  R_xlen_t n = XLENGTH(x);",
    "  static char buf[1000];",
    "  SEXP out = PROTECT(allocVector(STRSXP, n));",
    "  for (R_xlen_t i = 0; i < n; i++) {",
    "    double a = REAL(x)[i], b = nextafter(a, INFINITY);",
    "    snprintf(buf, sizeof buf, \"%.800Le\", ((long double)a + b) / 2);",
    "    SET_STRING_ELT(out, i, mkChar(buf));",
    "  }",
    "  UNPROTECT(1);",
    "  return out;",
    "}"), src)
  so <- file.path(dir, paste0("korvel_oracle", .Platform$dynlib.ext))
  ok <- tryCatch(
    suppressWarnings(tools::Rcmd(c("SHLIB", "-o", shQuote(so), shQuote(src)),
                                 stdout = FALSE, stderr = FALSE)) == 0 && file.exists(so),
    error = function(e) FALSE)
  if (!ok) return(NULL)
  dll <- dyn.load(so)
  oracle <- list(
    strtod = function(x) .Call(getNativeSymbolInfo("korvel_oracle_strtod", dll), x),
    midpoints = function(x) .Call(getNativeSymbolInfo("korvel_oracle_midpoints", dll), x))
  probe <- c("9007199254740993", "2.4703282292062328e-324", "1e23",
             paste0(pow5_digits(1076), zeros(47), "1e-1123"))
  if (!identical(hex_bits(oracle$strtod(probe)),
                 c("4340000000000000", "0000000000000001", "44b52d02c7e14af6",
                   "0000000000000003"))) return(NULL)
  oracle
}

# Random TOML float texts: no leading zeros in the integer part, a fraction
# or an exponent always, 1 to 800 digits, magnitudes from 1e-345 to 1e310.
random_float_texts <- function(n) {
  one <- function() {
    nd <- switch(sample(3, 1, prob = c(0.4, 0.3, 0.3)),
                 sample(17, 1), sample(18:40, 1), sample(41:800, 1))
    d <- sample(0:9, nd, replace = TRUE)
    d[1] <- sample(9, 1)
    sci <- if (runif(1) < 0.2) sample(-30:30, 1) else sample(-345:310, 1)
    k <- sample(0:nd, 1)
    sign <- sample(c("", "-"), 1)
    if (k == 0) {
      z <- sample(0:20, 1)
      mant <- paste0("0.", zeros(z), paste(d, collapse = ""))
      e <- sci + z + 1
    } else {
      mant <- paste(d[seq_len(k)], collapse = "")
      if (k < nd) mant <- paste0(mant, ".", paste(d[(k + 1):nd], collapse = ""))
      e <- sci - (k - 1)
    }
    if (e == 0 && k < nd && runif(1) < 0.5) return(paste0(sign, mant))
    letter <- sample(c("e", "E"), 1)
    ex <- if (e < 0) paste0("-", -e) else paste0(sample(c("", "+"), 1), e)
    if (runif(1) < 0.1) ex <- sub("([0-9]+)$", "00\\1", ex)
    paste0(sign, mant, letter, ex)
  }
  vapply(seq_len(n), function(i) one(), "")
}

# Texts on and next to the halfway points between random doubles and their
# successors, normal and subnormal: the exact point, the point padded with
# zeros past 769 digits, and the point with a late nonzero digit.
halfway_texts <- function(n, oracle) {
  x <- abs(readBin(as.raw(sample(0:255, 8 * n, replace = TRUE)), "double", n))
  small <- seq_len(n) %% 4 == 0
  x[small] <- x[small] * 2^-1000
  x <- x[is.finite(x) & x > 0 & x < 1.7e308]
  mid <- oracle$midpoints(x)
  if (is.null(mid)) return(character(0))
  mant <- sub("\\.$", ".0", sub("0*e.*$", "", mid))
  ex <- sub("^.*e", "e", mid)
  long <- function(m, total, tail) {
    pad <- pmax(total - nchar(m) + 1, 0)
    paste0(m, strrep("0", pad), tail)
  }
  c(paste0(mant, ex), paste0(long(mant, 790, ""), ex),
    paste0(long(mant, 780, "1"), ex), paste0(long(mant, 769, "00007"), ex))
}

test_that("random literals convert exactly as the C library's strtod", {
  skip_under_valgrind()
  oracle <- strtod_oracle()
  if (is.null(oracle)) skip("no compiler or no correctly rounded strtod for the oracle")
  set.seed(20261215)
  texts <- c(random_float_texts(3000), halfway_texts(300, oracle))
  want <- oracle$strtod(texts)
  finite <- is.finite(want)
  texts <- texts[finite]
  want <- want[finite]
  got <- parse_floats(texts)
  bad <- which(hex_bits(got) != hex_bits(want))
  expect_identical(texts[bad], character(0))
  expect_gt(length(texts), 3500)
})
