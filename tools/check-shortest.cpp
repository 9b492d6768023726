// Checks kvl_shortest_digits (src/float/shortest.cpp) against the C library
// and against the library's own reader, without R. From the package root:
//
//   g++ -std=c++17 -O2 $(R CMD config --cppflags) -I src
//     tools/check-shortest.cpp src/float/shortest.cpp
//     src/float/shortest_tables.cpp src/float/decimal.cpp
//     src/float/decimal_tables.cpp -o /tmp/check-shortest
//   /tmp/check-shortest [count [seed]]
//
// For every double it checks: the digits are 1 to 17 decimal digits without
// a leading or trailing zero, and -v gives the same; the text "digits e
// exponent" reads back to the same bits through strtod and kvl_to_double;
// no text with fewer digits reads back, and among those with as many the
// digits are the nearest to v, ties to even. glibc's printf rounds
// correctly (ties to even) and its strtod too, which the last two checks
// lean on; see check_shortest_nearest.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "float/float.h"

namespace {

struct digits_result {
  char digits[17];
  int n;
  int32_t exponent;
};

// A positive decimal as its significant digits (no leading or trailing
// zero) and the power of ten of the first one.
struct decimal_text {
  std::string digits;
  int lead;
};

int failures = 0;
uint64_t checked = 0;

uint64_t bits_of(double v) {
  uint64_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}

double double_of(uint64_t b) {
  double v;
  memcpy(&v, &b, sizeof v);
  return v;
}

bool finite_nonzero(double v) {
  const uint64_t b = bits_of(v) & ~(uint64_t(1) << 63);
  return b != 0 && (b >> 52) != 0x7ff;
}

void fail(double v, const digits_result& r, const char* why) {
  if (failures < 10) {
    printf("FAIL %016" PRIx64 " (%.17g): got \"%.*s\" e%d: %s\n", bits_of(v),
           v, r.n >= 1 && r.n <= 17 ? r.n : 0, r.digits, r.exponent, why);
  }
  ++failures;
}

// strtod of "digits e exponent" gives back v.
bool reads_back(const char* digits, int n, int32_t exponent, double v) {
  char text[64];
  snprintf(text, sizeof text, "%.*se%d", n, digits, exponent);
  return bits_of(strtod(text, nullptr)) == bits_of(v);
}

// Same for an integer significand.
bool reads_back_u64(uint64_t significand, int32_t exponent, double v) {
  char text[64];
  snprintf(text, sizeof text, "%" PRIu64 "e%d", significand, exponent);
  return bits_of(strtod(text, nullptr)) == bits_of(v);
}

// glibc's correctly rounded p significant digits of v > 0.
void printf_digits(double v, int p, char* digits, int32_t* exponent) {
  char text[64];
  snprintf(text, sizeof text, "%.*e", p - 1, v);
  int k = 0;
  const char* s = text;
  for (; *s != 'e'; ++s) {
    if (*s != '.') digits[k++] = *s;
  }
  *exponent = int32_t(atoi(s + 1)) - (p - 1);
}

// Exact decimal expansion of v > 0 (a double has at most 767 significant
// digits; glibc prints all of them exactly).
decimal_text exact_text(double v) {
  static char text[1200];
  snprintf(text, sizeof text, "%.1000e", v);
  decimal_text d;
  const char* s = text;
  for (; *s != 'e'; ++s) {
    if (*s != '.') d.digits.push_back(*s);
  }
  d.lead = atoi(s + 1);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

decimal_text text_of(uint64_t significand, int32_t exponent) {
  decimal_text d;
  d.digits = std::to_string(significand);
  d.lead = exponent + int(d.digits.size()) - 1;
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

int compare(const decimal_text& a, const decimal_text& b) {
  if (a.lead != b.lead) return a.lead < b.lead ? -1 : 1;
  const size_t n = a.digits.size() > b.digits.size() ? a.digits.size()
                                                     : b.digits.size();
  for (size_t i = 0; i < n; ++i) {
    const char x = i < a.digits.size() ? a.digits[i] : '0';
    const char y = i < b.digits.size() ? b.digits[i] : '0';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The exact test for doubles with a lopsided interval (fraction bits zero:
// the gap below is half the gap above). There the nearest text of some
// length can miss the interval while a farther one is in it, so glibc's
// texts decide nothing; instead, with the exact decimal of v:
//  - shortest: neither the n-1 digit decimal just below v nor the one just
//    above reads back (if any n-1 digit decimal did, one of these would, as
//    the interval is convex and holds v);
//  - nearest: a neighbour d - 1 or d + 1 that reads back is not nearer than
//    d, and is as near only when d is even (the texts that read back are a
//    run of consecutive integers at this scale, so the neighbours suffice).
void check_lopsided(double v, const digits_result& r) {
  const decimal_text x = exact_text(v);
  if (r.n >= 2) {
    const int keep = r.n - 1;
    std::string head = x.digits.substr(0, keep);
    head.resize(size_t(keep), '0');
    const uint64_t below = strtoull(head.c_str(), nullptr, 10);
    const int32_t scale = x.lead - (keep - 1);
    if (reads_back_u64(below, scale, v) || reads_back_u64(below + 1, scale, v)) {
      fail(v, r, "a text with fewer digits reads back");
    }
  }
  const uint64_t d = strtoull(std::string(r.digits, size_t(r.n)).c_str(),
                              nullptr, 10);
  const int32_t e = r.exponent;
  if (reads_back_u64(d + 1, e, v)) {
    const int c = compare(x, text_of(10 * d + 5, e - 1));
    if (c > 0 || (c == 0 && d % 2 != 0)) fail(v, r, "d + 1 is nearer");
  }
  if (d > 1 && reads_back_u64(d - 1, e, v)) {
    const int c = compare(x, text_of(10 * d - 5, e - 1));
    if (c < 0 || (c == 0 && d % 2 != 0)) fail(v, r, "d - 1 is nearer");
  }
}

// p_min is the smallest p in 1..17 whose correctly rounded p digits read
// back. With a symmetric interval the nearest p-digit text is in it as soon
// as any p-digit text is, so "reads back" is monotone in p and n must equal
// p_min; and then the digits are the nearest p-digit text, which is glibc's
// (ties to even on both sides). With a lopsided interval, n <= p_min, the
// digits equal glibc's when n = p_min, and check_lopsided decides the rest.
void check_shortest_nearest(double v, const digits_result& r) {
  const uint64_t b = bits_of(v);
  const bool lopsided = (b & ((uint64_t(1) << 52) - 1)) == 0 && (b >> 52) > 1;
  char pd[17];
  int32_t pe;
  int p_min = 0;
  if (lopsided) {
    for (int p = 1; p <= 17 && !p_min; ++p) {
      printf_digits(v, p, pd, &pe);
      if (reads_back(pd, p, pe, v)) p_min = p;
    }
    if (r.n > p_min) fail(v, r, "longer than glibc's shortest");
    check_lopsided(v, r);
  } else {
    if (r.n > 1) {
      printf_digits(v, r.n - 1, pd, &pe);
      if (reads_back(pd, r.n - 1, pe, v)) fail(v, r, "not the shortest");
    }
    p_min = r.n;
  }
  if (r.n == p_min) {
    printf_digits(v, r.n, pd, &pe);
    if (memcmp(pd, r.digits, size_t(r.n)) != 0 || pe != r.exponent) {
      fail(v, r, "not glibc's nearest digits");
    }
  }
}

// Calls the generator on a buffer with a guard after its 17 bytes;
// false if the guard was touched.
bool shortest_of(double v, digits_result* r) {
  char buf[17 + 8];
  memset(buf, 'x', sizeof buf);
  r->n = kvl_shortest_digits(v, buf, &r->exponent);
  memcpy(r->digits, buf, sizeof r->digits);
  for (size_t i = 17; i < sizeof buf; ++i) {
    if (buf[i] != 'x') return false;
  }
  return true;
}

void check(double v) {
  if (!finite_nonzero(v)) return;
  if (v < 0) v = -v;
  ++checked;
  digits_result r;
  if (!shortest_of(v, &r)) return fail(v, r, "wrote past 17 bytes");
  if (r.n < 1 || r.n > 17) return fail(v, r, "length outside 1..17");
  for (int i = 0; i < r.n; ++i) {
    if (r.digits[i] < '0' || r.digits[i] > '9') return fail(v, r, "not a digit");
  }
  if (r.digits[0] == '0') return fail(v, r, "leading zero");
  if (r.digits[r.n - 1] == '0') return fail(v, r, "trailing zero");

  digits_result neg;
  shortest_of(-v, &neg);
  if (neg.n != r.n || neg.exponent != r.exponent ||
      memcmp(neg.digits, r.digits, size_t(r.n)) != 0) {
    return fail(v, r, "-v differs");
  }

  char text[64];
  const int len = snprintf(text, sizeof text, "%.*se%d", r.n, r.digits,
                           r.exponent);
  if (bits_of(strtod(text, nullptr)) != bits_of(v)) {
    return fail(v, r, "strtod does not read it back");
  }
  const char* stop = nullptr;
  const double own = kvl_to_double(text, text + len, &stop);
  if (stop != text + len || bits_of(own) != bits_of(v)) {
    return fail(v, r, "kvl_to_double does not read it back");
  }
  check_shortest_nearest(v, r);
}

// Known answers, among them an exact tie (2^-25 ends in a 5 at its 18th
// digit) and the edges of the exponent range.
struct known_case {
  double v;
  const char* digits;
  int32_t exponent;
};

const known_case known[] = {
  {0.3, "3", -1},
  {1.0 / 3.0, "3333333333333333", -16},
  {9223372036854775808.0, "9223372036854776", 3},  // 2^63
  {1.2345678901234568e20, "12345678901234568", 4},
  {5e-324, "5", -324},
  {1e-323, "1", -323},
  {1.7976931348623157e308, "17976931348623157", 292},
  {2.2250738585072014e-308, "22250738585072014", -324},  // smallest normal
  {2.225073858507201e-308, "2225073858507201", -323},    // largest subnormal
  {1.0, "1", 0},
  {0.1, "1", -1},
  {0.1 + 0.2, "30000000000000004", -17},
  {100.0, "1", 2},
  {1e23, "1", 23},
  {9007199254740992.0, "9007199254740992", 0},  // 2^53
  {9007199254740991.0, "9007199254740991", 0},
  {18014398509481988.0, "18014398509481988", 0},  // 2^54 + 4
  {2.98023223876953125e-8, "29802322387695312", -24},  // 2^-25
  {123456.789, "123456789", -3},
  {4.940656e-318, "4940656", -324},
  {1.18575755e-316, "118575755", -324},
  {2.989102097996e-312, "2989102097996", -324},
  {9.0608011534336e15, "90608011534336", 2},
  {4.708356024711512e18, "4708356024711512", 3},
  {9.409340012568248e18, "9409340012568248", 3},
  {1.9430376160308388e16, "19430376160308388", 0},
  {1.8531501765868567e21, "18531501765868567", 5},
  {4.294967294e9, "4294967294", 0},
  {4.294967296e9, "4294967296", 0},
  {1e22, "1", 22},
  {1e21, "1", 21},
  {299792458.0, "299792458", 0},
};

void check_known() {
  for (const known_case& k : known) {
    digits_result r;
    shortest_of(k.v, &r);
    const int n = int(strlen(k.digits));
    if (r.n != n || r.exponent != k.exponent ||
        memcmp(r.digits, k.digits, size_t(n)) != 0) {
      char why[64];
      snprintf(why, sizeof why, "expected \"%s\" e%d", k.digits, k.exponent);
      fail(k.v, r, why);
    }
    check(k.v);
  }
}

// Every power of two with both neighbours, and at every exponent the
// smallest and largest significand and the two significands (5^23 +- 1)/2,
// whose halfway points below or above are multiples of 5^23.
void check_edges() {
  for (int e = -1074; e <= 1023; ++e) {
    const double p = ldexp(1.0, e);
    check(p);
    check(nextafter(p, 0.0));
    check(nextafter(p, HUGE_VAL));
  }
  uint64_t p23 = 1;
  for (int k = 0; k < 23; ++k) p23 *= 5;
  const uint64_t fraction_mask = (uint64_t(1) << 52) - 1;
  for (uint64_t biased = 0; biased < 2047; ++biased) {
    const uint64_t fractions[] = {1, fraction_mask, ((p23 - 1) / 2) & fraction_mask,
                                  ((p23 + 1) / 2) & fraction_mask};
    for (uint64_t f : fractions) check(double_of(biased << 52 | f));
  }
  check(double_of(0x7fefffffffffffffu));  // largest double
}

struct rng {
  uint64_t state;
  uint64_t next() {  // splitmix64
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  uint64_t below(uint64_t n) { return next() % n; }
};

double from_text(uint64_t significand, int exponent) {
  char text[64];
  snprintf(text, sizeof text, "%" PRIu64 "e%d", significand, exponent);
  return strtod(text, nullptr);
}

// One random double of sample kind `kind`.
double sample(rng& g, int kind) {
  const uint64_t fraction_mask = (uint64_t(1) << 52) - 1;
  switch (kind) {
  case 0:  // any bit pattern: every exponent equally often
    return double_of(g.next());
  case 1:  // subnormal
    return double_of(g.next() & fraction_mask);
  case 2: {  // a few units from a power of ten
    double v = from_text(1, int(g.below(632)) - 323);
    const int steps = int(g.below(7)) - 3;
    for (int s = 0; s < (steps < 0 ? -steps : steps); ++s) {
      v = nextafter(v, steps < 0 ? 0.0 : HUGE_VAL);
    }
    return v;
  }
  case 3:  // integer of 1 to 64 bits
    return double(g.next() >> g.below(64));
  case 4: {  // short decimal, as data usually holds (k / 100 and the like)
    static const uint64_t limits[] = {10, 100, 1000, 10000, 100000,
                                      1000000, 10000000, 100000000};
    return from_text(g.below(limits[g.below(8)]), -int(g.below(12)));
  }
  case 5: {  // 9 to 17 digit decimal anywhere in range
    const int digits = 9 + int(g.below(9));
    uint64_t limit = 1;
    for (int i = 0; i < digits; ++i) limit *= 10;
    return from_text(g.below(limit), int(g.below(650)) - 340);
  }
  case 6:  // random significand near 1
    return double_of((uint64_t(1000 + g.below(48)) << 52) | (g.next() & fraction_mask));
  case 7: {  // significand ending in many zero bits: exact floors when e2 < 0
    const uint64_t f = (g.next() & fraction_mask) >> g.below(53) << g.below(53);
    return double_of((g.below(2047) << 52) | (f & fraction_mask));
  }
  default: {  // with e2 >= 0 (where 5^q decides whether a floor is exact),
              // mv = 4 m2, mp = 2 (2 m2 + 1) or mm = 2 (2 m2 - 1) a multiple
              // of 5^k
    const int k = 1 + int(g.below(23));
    uint64_t p = 1;
    for (int i = 0; i < k; ++i) p *= 5;
    const uint64_t lo = uint64_t(1) << 52, hi = lo << 1;  // m2 in [lo, hi)
    const int which = int(g.below(3));
    // The multiple c p is m2, 2 m2 + 1 or 2 m2 - 1; the last two are odd.
    const uint64_t c_lo = (which == 0 ? lo : 2 * lo + 1) / p + 1;
    const uint64_t c_hi = (which == 0 ? hi - 1 : 2 * hi - 3) / p;
    if (c_lo > c_hi) return double_of(g.next());
    const uint64_t c = (c_lo + g.below(c_hi - c_lo + 1)) | (which != 0);
    const uint64_t m2 = which == 0 ? c * p : which == 1 ? (c * p - 1) / 2
                                                        : (c * p + 1) / 2;
    if (m2 < lo || m2 >= hi) return double_of(g.next());
    return double_of(((1077 + g.below(100)) << 52) | (m2 - lo));
  }
  }
}

} // namespace

int main(int argc, char** argv) {
  const uint64_t count = argc > 1 ? strtoull(argv[1], nullptr, 10) : 4000000;
  rng g{argc > 2 ? strtoull(argv[2], nullptr, 10) : 20240611};
  check_known();
  check_edges();
  for (uint64_t i = 0; i < count; ++i) check(sample(g, int(i % 9)));
  printf("shortest: %" PRIu64 " checked, %d failed\n", checked, failures);
  return failures ? 1 : 0;
}
