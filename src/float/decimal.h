// Constant tables of the decimal-to-binary64 converter (decimal.cpp). They
// are generated into decimal_tables.cpp by tools/gen-decimal-tables.py.
#ifndef KORVEL_DECIMAL_H
#define KORVEL_DECIMAL_H

#include <cstdint>

// Smallest and largest decimal exponent of the 128-bit power table.
constexpr int decimal_q_min = -342;
constexpr int decimal_q_max = 308;

extern const double decimal_exact_pow10[23];   // 10^0 .. 10^22
extern const uint64_t decimal_fast_limit[23];  // floor(2^53 / 5^q)
extern const uint64_t decimal_pow10_u64[20];   // 10^0 .. 10^19
extern const uint64_t decimal_pow5_u64[28];    // 5^0 .. 5^27
extern const uint64_t decimal_pow5_135[5];     // 5^135, low limb first
// 5^q, q = decimal_q_min .. decimal_q_max, two words each, high word first.
extern const uint64_t decimal_pow5_128[2 * (decimal_q_max - decimal_q_min + 1)];

#endif
