// The document node table: one flat array of nodes that only grows, plus an
// open-addressing key index over (parent, key) used while parsing.

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "parse/parse.h"

// The least reservation: the bound below already fits the input, so this
// only spares a tiny document a doubling.
static const uint32_t initial_node_capacity = 8;
static const uint64_t initial_slot_count = 64;
static const uint32_t max_node_count = 4294967294u;

// ---------------------------------------------------------------------------
// Reservation. Growing the table by doubling copies every node again and
// again and touches twice the memory in the end, which on large documents
// costs more than the parse itself. So the table starts at an upper bound
// of the nodes the input can make, counted in one pass: every node but the
// root is announced by a byte of its own, "=" (a key/value), "." (a dotted
// or header part), "[" (a header's last part, an array of tables and its
// element, an array's first element) or "," (any later array element).
// Bytes in strings and comments only loosen the bound. Pages of the
// reservation that are never used are never touched, so they cost nothing.
// The reservation is capped, past which the table still doubles, so that
// punctuation inside strings cannot make it claim memory out of all
// proportion: at one node per eight input bytes (real documents have ten
// or more), between 2^22 and 2^25 nodes. A doubling keeps the old table
// until the call ends, so a cap too low for the document costs more
// memory than the reservation would have.
// ---------------------------------------------------------------------------

static const uint64_t min_reserve_cap = UINT64_C(1) << 22;
static const uint64_t max_reserve_cap = UINT64_C(1) << 25;

// Bit 7 of every byte of `w` that equals `c`, nothing else: adding 0x7F to
// the low seven bits sets bit 7 exactly for the bytes that are not zero
// after the xor, with no carry across bytes.
static inline uint64_t bytes_equal(uint64_t w, uint8_t c) {
  const uint64_t low7 = UINT64_C(0x7F7F7F7F7F7F7F7F);
  uint64_t x = w ^ (UINT64_C(0x0101010101010101) * c);
  return ~(((x & low7) + low7) | x) & ~low7;
}

// Sixteen bytes a step with SSE2, else eight: this pass reads the whole
// input once more, so it is kept to a few word operations per step.
static uint64_t count_node_bytes(const uint8_t* data, uint64_t size) {
  uint64_t n = 1, i = 0;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(','), equals = _mm_set1_epi8('=');
  const __m128i dot = _mm_set1_epi8('.'), bracket = _mm_set1_epi8('[');
  // A hit is a byte of all ones, -1, so subtracting hits counts them per
  // byte lane; every 255 steps, before a lane can overflow, the lanes are
  // summed into two 64-bit totals.
  const __m128i zero = _mm_setzero_si128();
  __m128i total = zero;
  while (size - i >= 16) {
    uint64_t steps = (size - i) / 16;
    if (steps > 255) steps = 255;
    __m128i lanes = zero;
    for (; steps; steps--, i += 16) {
      __m128i v = _mm_loadu_si128((const __m128i*)(data + i));
      __m128i hit = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, equals)),
          _mm_or_si128(_mm_cmpeq_epi8(v, dot), _mm_cmpeq_epi8(v, bracket)));
      lanes = _mm_sub_epi8(lanes, hit);
    }
    total = _mm_add_epi64(total, _mm_sad_epu8(lanes, zero));
  }
  uint64_t sums[2];
  _mm_storeu_si128((__m128i*)sums, total);
  n += sums[0] + sums[1];
#endif
  for (; size - i >= 8; i += 8) {
    uint64_t w;
    memcpy(&w, data + i, 8);
    uint64_t hit = bytes_equal(w, ',') | bytes_equal(w, '=') |
                   bytes_equal(w, '.') | bytes_equal(w, '[');
    n += ((hit >> 7) * UINT64_C(0x0101010101010101)) >> 56;
  }
  for (; i < size; i++) {
    uint8_t b = data[i];
    n += b == ',' || b == '=' || b == '.' || b == '[';
  }
  return n;
}

static inline uint64_t min_u64(uint64_t a, uint64_t b) { return a < b ? a : b; }

// Node i as born: no children, no siblings, no key; its position, kept
// only when the parse keeps node data.
static inline void init_node(kvl_parser* p, uint32_t i, uint8_t kind,
                             uint32_t parent, uint32_t depth, uint64_t offset) {
  kvl_node* n = &p->nodes[i];
  memset(n, 0, sizeof *n);
  n->kind = kind;
  n->depth = depth;
  n->parent = parent;
  n->first_child = KVL_NO_NODE;
  n->last_child = KVL_NO_NODE;
  n->next_sibling = KVL_NO_NODE;
  if (p->data) {
    kvl_node_data* d = &p->data[i];
    memset(d, 0, sizeof *d);
    d->offset = offset;
  }
}

// Nodes and their data for `capacity` nodes, in one block: every large
// block that R's heap does not have room for starts a full collection, and
// a parse needs both tables at once anyway.
static void take_node_blocks(kvl_parser* p, uint32_t capacity) {
  size_t per_node = sizeof(kvl_node) + (p->check_only ? 0 : sizeof(kvl_node_data));
  char* block = kvl_alloc(capacity, (int)per_node);
  kvl_hint_huge_pages(block, (size_t)capacity * per_node);
  p->nodes = (kvl_node*)block;
  p->data = p->check_only
                ? nullptr
                : (kvl_node_data*)(block + (size_t)capacity * sizeof(kvl_node));
  p->capacity = capacity;
}

static void seed_index(kvl_parser* p);  // below, with the key index

void create_node_table(kvl_parser* p) {
  uint64_t bound = count_node_bytes(p->lex.data, p->lex.size);
  // No more than max_items + 1 nodes can ever exist (the next one faults).
  uint64_t items = p->opts->max_items;
  uint64_t cap = p->lex.size / 8;
  cap = cap < min_reserve_cap ? min_reserve_cap : min_u64(cap, max_reserve_cap);
  uint64_t limit = items < cap ? items + 1 : cap;
  uint64_t reserve = min_u64(bound, limit);
  if (reserve < initial_node_capacity) reserve = initial_node_capacity;
  take_node_blocks(p, (uint32_t)reserve);
  p->count = 1;
  p->created = 1;
  init_node(p, 0, KVL_NODE_TABLE, KVL_NO_NODE, 0, 0);
  p->nodes[0].origin = KVL_ORIGIN_HEADER;
  p->slots = nullptr;
  p->slot_count = 0;
  p->keyed_count = 0;
  seed_index(p);
}

// ---------------------------------------------------------------------------
// Key lookup. A table with few children is searched by walking them: they
// were written recently and lie close together, so this stays in cache,
// where a hash probe into a large index is a cache miss every time. Once a
// table grows past `small_table` children, all of them enter the key index
// and later lookups under it use the index. Sixteen covers the typical
// configuration table whole; walking up to 32 children measured no faster.
//
// The index: SipHash-1-3 of the parent index and the key bytes, under a
// key drawn anew for every call; the high half of the hash is the key's
// 32-bit tag. A slot holds the tag next to the node index, so a probe
// compares tags and loads a node only when they match, and growing the
// index re-enters slots from their tags alone. The slot is chosen by the
// tag's low bits. Linear probing; the index is kept at most half full, so
// every probe ends at an empty slot.
//
// Why keyed: keys come from documents nobody vetted, and an unkeyed hash
// lets a document choose keys that all share one slot, which makes every
// insertion walk all of them (FNV-1a, used before, is linear enough that a
// million such keys take a minute to find, and the parse then took a
// quarter of an hour). The key is mixed from addresses that address space
// randomisation places anew in every process: the library keeps no state
// and reads nothing, and an attacker who cannot see them cannot aim.

static const uint32_t small_table = 16;
static const uint64_t empty_slot = UINT64_MAX;

static inline uint64_t rotl(uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

struct sip_state {
  uint64_t v0, v1, v2, v3;
};

static inline void sip_round(sip_state* s) {
  s->v0 += s->v1;
  s->v1 = rotl(s->v1, 13) ^ s->v0;
  s->v0 = rotl(s->v0, 32);
  s->v2 += s->v3;
  s->v3 = rotl(s->v3, 16) ^ s->v2;
  s->v0 += s->v3;
  s->v3 = rotl(s->v3, 21) ^ s->v0;
  s->v2 += s->v1;
  s->v1 = rotl(s->v1, 17) ^ s->v2;
  s->v2 = rotl(s->v2, 32);
}

static inline void sip_block(sip_state* s, uint64_t m) {
  s->v3 ^= m;
  sip_round(s);
  s->v0 ^= m;
}

// SipHash-1-3 of the message (seed as 8 bytes, then the key bytes).
uint64_t kvl_key_hash(const uint64_t key[2], uint64_t seed, const char* bytes,
                      uint64_t len) {
  sip_state s = {key[0] ^ UINT64_C(0x736f6d6570736575),
                 key[1] ^ UINT64_C(0x646f72616e646f6d),
                 key[0] ^ UINT64_C(0x6c7967656e657261),
                 key[1] ^ UINT64_C(0x7465646279746573)};
  sip_block(&s, seed);
  const unsigned char* b = (const unsigned char*)bytes;
  uint64_t i = 0;
  for (; len - i >= 8; i += 8) {
    uint64_t m;
    memcpy(&m, b + i, 8);
    sip_block(&s, m);
  }
  uint64_t last = (len + 8) << 56;
  for (int j = 0; i + j < len; j++) last |= (uint64_t)b[i + j] << (8 * j);
  sip_block(&s, last);
  s.v2 ^= 0xff;
  sip_round(&s);
  sip_round(&s);
  sip_round(&s);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

static inline uint32_t key_tag(const kvl_parser* p, uint32_t parent,
                               const char* bytes, uint64_t len) {
  return (uint32_t)(kvl_key_hash(p->hash_key, parent, bytes, len) >> 32);
}

// splitmix64's finaliser: every input bit moves every output bit.
static inline uint64_t mix64(uint64_t x) {
  x = (x ^ (x >> 30)) * UINT64_C(0xbf58476d1ce4e5b9);
  x = (x ^ (x >> 27)) * UINT64_C(0x94d049bb133111eb);
  return x ^ (x >> 31);
}

// The call's hash key, from the addresses of its stack, of the input, of
// its first transient block and of the library's code.
static void seed_index(kvl_parser* p) {
  uint64_t stack = (uint64_t)(uintptr_t)&p;
  uint64_t input = (uint64_t)(uintptr_t)p->lex.data;
  uint64_t block = (uint64_t)(uintptr_t)p->nodes;
  uint64_t code = (uint64_t)(uintptr_t)&seed_index;
  p->hash_key[0] = mix64(stack ^ mix64(block));
  p->hash_key[1] = mix64(input ^ mix64(code ^ p->hash_key[0]));
}

// A walked table also keeps a 32-bit mask with one bit set per child key,
// chosen by the key's length and three of its bytes. Most lookups are for
// keys not there yet (every new key is looked up first); a clear bit says so
// without walking the children.
static inline uint32_t key_bit(const char* bytes, uint64_t len) {
  const unsigned char* b = (const unsigned char*)bytes;
  uint32_t h = (uint32_t)len * 7u;
  if (len) h += b[0] * 3u + b[len - 1] * 5u + b[len / 2];
  return UINT32_C(1) << (h & 31);
}

uint32_t find_child(const kvl_parser* p, uint32_t parent, const kvl_key* key) {
  const kvl_node* up = &p->nodes[parent];
  if (up->child_count <= small_table) {
    if (!(up->key_bits & key_bit(key->bytes, key->len))) return KVL_NO_NODE;
    for (uint32_t i = up->first_child; i != KVL_NO_NODE;
         i = p->nodes[i].next_sibling) {
      const kvl_node* node = &p->nodes[i];
      if (node->key &&
          kvl_same_key(node->key, node->key_len, key->bytes, key->len))
        return i;
    }
    return KVL_NO_NODE;
  }
  uint64_t mask = p->slot_count - 1;
  uint32_t tag = key_tag(p, parent, key->bytes, key->len);
  uint64_t s = tag & mask;
  for (;;) {
    uint64_t slot = p->slots[s];
    if (slot == empty_slot) return KVL_NO_NODE;
    if ((uint32_t)(slot >> 32) == tag) {
      uint32_t n = (uint32_t)slot;
      const kvl_node* node = &p->nodes[n];
      if (node->parent == parent &&
          kvl_same_key(node->key, node->key_len, key->bytes, key->len))
        return n;
    }
    s = (s + 1) & mask;
  }
}

static inline void put_slot(uint64_t* slots, uint64_t mask, uint64_t slot) {
  uint64_t s = (slot >> 32) & mask;
  while (slots[s] != empty_slot) s = (s + 1) & mask;
  slots[s] = slot;
}

// Doubles the index (or creates it) and re-enters every slot by its tag.
static void grow_index(kvl_parser* p) {
  uint64_t slot_count =
      p->slot_count == 0 ? initial_slot_count : 2 * p->slot_count;
  uint64_t* slots = (uint64_t*)kvl_alloc((size_t)slot_count, sizeof(uint64_t));
  memset(slots, 0xff, (size_t)slot_count * sizeof(uint64_t));
  for (uint64_t i = 0; i < p->slot_count; i++)
    if (p->slots[i] != empty_slot) put_slot(slots, slot_count - 1, p->slots[i]);
  p->slots = slots;
  p->slot_count = slot_count;
}

void index_insert(kvl_parser* p, uint32_t node) {
  if (p->slot_count < 2 * p->keyed_count + 2) grow_index(p);
  const kvl_node* n = &p->nodes[node];
  uint64_t tag = key_tag(p, n->parent, n->key, n->key_len);
  put_slot(p->slots, p->slot_count - 1, tag << 32 | node);
  p->keyed_count++;
}

// Indexes the new keyed child `node` of `up` once `up` is past small.
static void index_child(kvl_parser* p, const kvl_node* up, uint32_t node) {
  if (up->child_count <= small_table) return;
  if (up->child_count > small_table + 1) {
    index_insert(p, node);
    return;
  }
  for (uint32_t i = up->first_child; i != KVL_NO_NODE;
       i = p->nodes[i].next_sibling)
    if (p->nodes[i].key) index_insert(p, i);
}

// ---------------------------------------------------------------------------
// Node insertion: the one place where nodes are born, and so where the item
// and depth limits trip. Limit faults point at the parser's current token.

static kvl_status limit_fault(kvl_parser* p, kvl_status status,
                              const char* limit, uint64_t limit_value) {
  return kvl_record_fault(p->fault, status, p->tok.line, p->tok.column,
                          p->tok.offset, limit, limit_value);
}

static void grow_nodes(kvl_parser* p) {
  uint32_t capacity = p->capacity > max_node_count / 2 ? max_node_count
                                                       : 2 * p->capacity;
  kvl_node* nodes = p->nodes;
  kvl_node_data* data = p->data;
  take_node_blocks(p, capacity);
  memcpy(p->nodes, nodes, (size_t)p->count * sizeof(kvl_node));
  if (data) memcpy(p->data, data, (size_t)p->count * sizeof(kvl_node_data));
}

kvl_status add_node(kvl_parser* p, uint32_t parent, uint8_t kind,
                    const kvl_key* key, uint32_t* out_index) {
  const kvl_opts* opts = p->opts;
  uint64_t new_depth = (uint64_t)p->nodes[parent].depth + 1;
  // The limits count every node ever added: a check drops the contents of
  // closed arrays and inline tables, and must fault where a parse would.
  if (opts->max_items < p->created)
    return limit_fault(p, KVL_ITEM_LIMIT, "max_items", opts->max_items);
  if (opts->max_depth < new_depth)
    return limit_fault(p, KVL_DEPTH_LIMIT, "max_depth", opts->max_depth);
  if (p->created == max_node_count)
    return limit_fault(p, KVL_ITEM_LIMIT, "max_items", opts->max_items);
  if (p->count == p->capacity) grow_nodes(p);

  p->created++;
  uint32_t i = p->count++;
  if (key) {
    init_node(p, i, kind, parent, (uint32_t)new_depth, key->offset);
    kvl_node* n = &p->nodes[i];
    n->key = key->bytes;
    n->key_len = key->len;
    n->key_has_nul = key->has_nul;
  } else {
    init_node(p, i, kind, parent, (uint32_t)new_depth, p->tok.offset);
  }

  kvl_node* up = &p->nodes[parent];
  if (up->last_child == KVL_NO_NODE)
    up->first_child = i;
  else
    p->nodes[up->last_child].next_sibling = i;
  up->child_count++;
  up->last_child = i;

  if (key) {
    up->key_bits |= key_bit(key->bytes, key->len);
    index_child(p, up, i);
  }
  *out_index = i;
  return KVL_OK;
}
