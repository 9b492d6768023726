// faults: the check routine as validate_toml(all = TRUE) calls it. Included
// into fuzz.cpp, whose helpers it uses.
//
// The pass that lists every fault is R code (R/faults.R) over korvel_check:
// after a fault it checks the rest of the document again, from the start
// of a later line, as a document of its own. So here the document and the
// part of it after each of its first 64 line feeds are checked under the
// input's TOML version, each as check and parse agree on it (the check
// target's rule), each fault placed by its own part's bytes; a part that
// begins on a line of the document reports its faults on lines of its
// own, which the pass shifts. The listing's own rules are an R property
// test (tests/testthat/test-faults-random.R).

static void run_faults(const uint8_t* d, size_t n) {
  uint32_t h = input_hash(d, n);
  int version = (h & 1) ? 11 : 10;
  limits none = {R_NilValue, R_NilValue, R_NilValue, R_NilValue};
  size_t start = 0;
  int parts = 0;
  bool any_fault = false;
  while (parts++ < 64) {
    SEXP part = PROTECT(raw_of(d + start, n - start));
    agree_check_parse(part, d + start, n - start, version, none);
    SEXP f = PROTECT(call_check(part, version, none));
    if (f != R_NilValue) any_fault = true;
    UNPROTECT(2);
    const void* feed = start < n ? std::memchr(d + start, '\n', n - start) : nullptr;
    if (!feed) break;
    start = (size_t)((const uint8_t*)feed - d) + 1;
  }
  if (any_fault) deep_inputs++;
}
