// Constant tables of the shortest-digit generator (shortest.cpp). They are
// generated into shortest_tables.cpp by tools/gen-shortest-tables.py, which
// also checks the integer shortcuts for logarithms that shortest.cpp uses.
#ifndef KORVEL_SHORTEST_TABLES_H
#define KORVEL_SHORTEST_TABLES_H

#include <cstdint>

// Bits of each multiplier (2^125 + 1 at q = 0 being the one exception).
constexpr int shortest_pow5_inv_bits = 125;
constexpr int shortest_pow5_bits = 125;

// Largest index a double can reach in each table.
constexpr int shortest_pow5_inv_max = 290;
constexpr int shortest_pow5_max = 325;

// floor(2^k / 5^q) + 1 with k = 125 + bits(5^q) - 1, for q = 0 ..
// shortest_pow5_inv_max: scales by 10^-q when e2 >= 0. Two words each, high
// word first.
extern const uint64_t shortest_pow5_inv[2 * (shortest_pow5_inv_max + 1)];

// 5^i truncated to 125 bits, for i = 0 .. shortest_pow5_max: scales by 5^i
// when e2 < 0. Two words each, high word first.
extern const uint64_t shortest_pow5[2 * (shortest_pow5_max + 1)];

#endif
