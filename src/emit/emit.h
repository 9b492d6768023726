// The writer's data model: the emit options, status set and result that
// cross the emitter's boundary, and the shortest-digit generator that the
// token listing shares with the float writer.
#ifndef KORVEL_EMIT_H
#define KORVEL_EMIT_H

#include "../api/api.h"
#include "../decode/decode.h"

// Shortest round-trip decimal digits of a finite, non-zero double: writes
// the digits d1..dn of |v| (no trailing zeros, n <= 17) to `digits`, which
// holds at least 17 bytes, and sets *exponent so that |v| = d1..dn x
// 10^exponent. Among the shortest texts that read back as v, the nearest to
// v, and on a tie the one with an even last digit. Returns n.
int kvl_shortest_digits(double v, char* digits, int32_t* exponent);

#endif
