// The UTF-8 automaton's tables and the whole-buffer check.
#include "core/utf8.h"

// ---------------------------------------------------------------------------
// UTF-8 validation
//
// Every accepted byte is read once by Bjoern Hoehrmann's table-driven
// automaton: each byte maps to one of 12 classes, and (state + class) indexes
// the transition table; states are multiples of 12, 0 accepts and 12 rejects.
// No branch depends on the byte's value, and while the automaton rests in
// state 0 whole 8-byte words of ASCII are stepped over at once. The
// automaton only says "bad somewhere"; callers that need the position
// find it themselves.
// ---------------------------------------------------------------------------

const uint8_t kvl_utf8_class[256] = {
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 00
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 10
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 20
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 30
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 40
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 50
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 60
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 70
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 80
  9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,  // 90
  7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,  // A0
  7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,  // B0
  8, 8, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // C0
  2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // D0
  10, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 3, // E0
  11, 6, 6, 6, 5, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8  // F0
};

const uint8_t kvl_utf8_next[108] = {
  0, 12, 24, 36, 60, 96, 84, 12, 12, 12, 48, 72,     // 0: accept
  12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,    // 12: reject
  12, 0, 12, 12, 12, 12, 12, 0, 12, 0, 12, 12,       // 24: one more
  12, 24, 12, 12, 12, 12, 12, 24, 12, 24, 12, 12,    // 36: two more
  12, 12, 12, 12, 12, 12, 12, 24, 12, 12, 12, 12,    // 48: after E0
  12, 24, 12, 12, 12, 12, 12, 12, 12, 24, 12, 12,    // 60: after ED
  12, 12, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12,    // 72: after F0
  12, 36, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12,    // 84: after F1-F3
  12, 36, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12     // 96: after F4
};

bool kvl_utf8_valid(const uint8_t* p, uint64_t n) {
  uint32_t state = 0;
  uint64_t i = 0;
  while (i < n) {
    if (state == 0) {
      i = kvl_skip_ascii_words(p, n, i);
      if (i == n) break;
    }
    state = kvl_utf8_next[state + kvl_utf8_class[p[i]]];
    if (state == 12) return false;
    i++;
  }
  return state == 0;
}
