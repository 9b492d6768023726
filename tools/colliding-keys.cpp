// Finds the key blocks of the test "a million keys that shared one slot of
// an unkeyed index" (tests/testthat/test-hostile-shapes.R): twenty pairs of
// eight-character bare-key blocks such that every key made of one block
// from each pair, in order, has the same slot in the key index as it was
// hashed before it was keyed: FNV-1a over the key bytes from the basis
// xored with the parent (0, the root), times 0x9e3779b97f4a7c15, the high
// half as the tag and the tag's low bits as the slot.
//
//   c++ -O2 -o /tmp/colliding-keys tools/colliding-keys.cpp
//   /tmp/colliding-keys 20      # prints the pairs, about a minute
//
// Why it is cheap: modulo 2^53 each FNV-1a step h -> (h ^ b) * P is
// closed, and the slot bits of an index of up to 2^21 slots are bits 32 to
// 52 of h * 0x9e3779b97f4a7c15, which depend on h modulo 2^53 only. So two
// blocks that take one state to states equal modulo 2^53 can be chained
// (Joux's multicollision): twenty pairs give 2^20 keys with one slot.
// Within a block, h modulo 2^53 after seven characters is nearly linear in
// them (P is 2^40 + 435), so pairs of seven-character prefixes whose
// states lie within a few hundred of each other are common among a few
// million, and a last character each often closes the gap exactly.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

static const char alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
static const uint64_t fnv_prime = 0x100000001b3ULL;
static const uint64_t low53 = (1ULL << 53) - 1;
static const int block_len = 8;

static uint64_t step(uint64_t h, uint8_t b) { return (h ^ b) * fnv_prime; }

static uint64_t run(uint64_t h, const char* b, int n) {
  for (int i = 0; i < n; i++) h = step(h, (uint8_t)b[i]);
  return h;
}

static void prefix_of(uint64_t idx, char* out) {
  for (int i = 0; i < block_len - 1; i++, idx >>= 6) out[i] = alphabet[idx & 63];
}

struct entry {
  uint64_t state;  // modulo 2^53
  uint64_t idx;
  bool operator<(const entry& o) const { return state < o.state; }
};

// Last characters that make the two prefixes' states equal modulo 2^53.
static bool close_gap(uint64_t s, uint64_t i1, uint64_t i2, char* a, char* b) {
  prefix_of(i1, a);
  prefix_of(i2, b);
  uint64_t h1 = run(s, a, block_len - 1), h2 = run(s, b, block_len - 1);
  for (int c1 = 0; c1 < 64; c1++)
    for (int c2 = 0; c2 < 64; c2++)
      if (((step(h1, alphabet[c1]) ^ step(h2, alphabet[c2])) & low53) == 0) {
        a[block_len - 1] = alphabet[c1];
        b[block_len - 1] = alphabet[c2];
        a[block_len] = b[block_len] = 0;
        return true;
      }
  return false;
}

int main(int argc, char** argv) {
  int pairs = argc > 1 ? atoi(argv[1]) : 20;
  uint64_t s = 0xcbf29ce484222325ULL;  // the basis, parent 0
  const uint64_t spread = 0x9E3779B97F4A7C15ULL;
  const uint64_t prefix_mask = (1ULL << (6 * (block_len - 1))) - 1;
  std::vector<entry> found(1u << 24);
  uint64_t next = 0;
  for (int p = 0; p < pairs; p++) {
    bool done = false;
    for (int round = 0; round < 16 && !done; round++) {
      for (size_t k = 0; k < found.size(); k++, next++) {
        uint64_t idx = (next * spread) & prefix_mask;
        char pre[block_len];
        prefix_of(idx, pre);
        found[k] = {run(s, pre, block_len - 1) & low53, idx};
      }
      std::sort(found.begin(), found.end());
      for (size_t i = 1; i < found.size() && !done; i++) {
        for (size_t j = i; j > 0 && i - j < 4 && !done; j--) {
          if (found[i].state - found[j - 1].state > 1024) break;
          char a[block_len + 1], b[block_len + 1];
          if (found[i].idx != found[j - 1].idx &&
              close_gap(s, found[i].idx, found[j - 1].idx, a, b)) {
            std::printf("\"%s\", \"%s\",\n", a, b);
            std::fflush(stdout);
            s = run(s, a, block_len);
            done = true;
          }
        }
      }
    }
    if (!done) {
      std::fprintf(stderr, "no pair found for block %d\n", p + 1);
      return 1;
    }
  }
  return 0;
}
