// Both directions of conversion between doubles and decimal text: the
// reader's correctly rounded decimal-to-binary64 (decimal.cpp) and the
// writer's shortest round-trip digits (shortest.cpp).
#ifndef KORVEL_FLOAT_H
#define KORVEL_FLOAT_H

#include <cstdint>

// Correctly rounded binary64 of normalised decimal text
// (-?digits(.digits)?(e[+-]?digits)?); *stop receives where parsing ended.
double kvl_to_double(const char* start, const char* end, const char** stop);

// A float token in its commonest form, checked and read in one pass: an
// optional minus, digits without a superfluous leading zero, a fraction
// and/or an exponent, no underscores, at most 19 digits. False for any
// other text, which the caller then checks and reads part by part.
bool kvl_plain_float(const uint8_t* t, uint64_t n, double* out);

// Shortest round-trip decimal digits of a finite, non-zero double: writes
// the digits d1..dn of |v| (no trailing zeros, n <= 17) to `digits`, which
// holds at least 17 bytes, and sets *exponent so that |v| = d1..dn x
// 10^exponent. Among the shortest texts that read back as v, the nearest to
// v, and on a tie the one with an even last digit. Returns n.
int kvl_shortest_digits(double v, char* digits, int32_t* exponent);

#endif
