// The binary64 layout that both directions of conversion work on, for the
// files of this folder only.
#ifndef KORVEL_FLOAT_BINARY64_H
#define KORVEL_FLOAT_BINARY64_H

#include <cstdint>

constexpr int mantissa_bits = 52;  // stored fraction bits
constexpr int32_t exponent_bias = 1023;
constexpr int32_t infinite_exponent = 2047;  // biased exponent of infinity
constexpr uint64_t hidden_bit = uint64_t(1) << mantissa_bits;

#endif
