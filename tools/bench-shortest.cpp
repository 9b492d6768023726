// Times kvl_shortest_digits against snprintf("%.17g"), in ns per double, on
// random bit patterns and on the short decimals data usually holds. From the
// package root:
//
//   g++ -std=c++17 -O2 $(R CMD config --cppflags) -I src
//     tools/bench-shortest.cpp src/float/shortest.cpp
//     src/float/shortest_tables.cpp -o /tmp/bench-shortest
//   /tmp/bench-shortest [count]
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "float/float.h"

namespace {

uint64_t state = 12345;

uint64_t next() {  // splitmix64
  uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

// Thread CPU time, so that other work on the machine counts less.
double now() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Best of nine passes, in ns per value; the sink keeps the work alive.
template <class F>
double time_per_value(const std::vector<double>& values, F f, uint64_t* sink) {
  double best = 1e300;
  for (int pass = 0; pass < 9; ++pass) {
    const double t0 = now();
    for (double v : values) *sink += f(v);
    const double t = (now() - t0) * 1e9 / double(values.size());
    if (t < best) best = t;
  }
  return best;
}

void run(const char* label, const std::vector<double>& values) {
  uint64_t sink = 0;
  const double ours = time_per_value(values, [](double v) {
    char digits[17];
    int32_t e;
    const int n = kvl_shortest_digits(v, digits, &e);
    return uint64_t(n + e + digits[n - 1]);
  }, &sink);
  const double libc = time_per_value(values, [](double v) {
    char text[32];
    const int n = snprintf(text, sizeof text, "%.17g", v);
    return uint64_t(n + text[n - 1]);
  }, &sink);
  printf("%-28s shortest %6.1f ns   %%.17g %6.1f ns   (%" PRIu64 ")\n", label,
         ours, libc, sink % 10);
}

} // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? strtoull(argv[1], nullptr, 10) : 1000000;
  std::vector<double> random_bits, hundredths, small_ints;
  while (random_bits.size() < count) {
    const uint64_t b = next() & ~(uint64_t(1) << 63);
    if ((b >> 52) == 0x7ff || b == 0) continue;
    double v;
    memcpy(&v, &b, sizeof v);
    random_bits.push_back(v);
  }
  for (size_t i = 0; i < count; ++i) {
    hundredths.push_back(double(1 + next() % 10000000) / 100);
    small_ints.push_back(double(1 + next() % 1000000));
  }
  run("random bit patterns", random_bits);
  run("k / 100, k < 10^7", hundredths);
  run("integers below 10^6", small_ints);
  return 0;
}
