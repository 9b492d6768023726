// The document node table: one flat array of nodes that only grows, plus an
// open-addressing key index over (parent, key) used while parsing.
#define R_NO_REMAP
#include <R_ext/Memory.h>

#include <cstring>

#include "parse.h"

static const uint32_t initial_node_capacity = 64;
static const uint64_t initial_slot_count = 64;
static const uint32_t max_node_count = 4294967294u;

void create_node_table(kvl_parser* p) {
  p->nodes = (kvl_node*)R_alloc(initial_node_capacity, sizeof(kvl_node));
  p->capacity = initial_node_capacity;
  p->count = 1;
  kvl_node* root = &p->nodes[0];
  memset(root, 0, sizeof *root);
  root->kind = KVL_NODE_TABLE;
  root->origin = KVL_ORIGIN_HEADER;
  root->parent = KVL_NO_NODE;
  root->first_child = KVL_NO_NODE;
  root->last_child = KVL_NO_NODE;
  root->next_sibling = KVL_NO_NODE;
  root->line = 1;
  root->column = 1;
  p->slots = nullptr;
  p->slot_count = 0;
  p->keyed_count = 0;
}

// ---------------------------------------------------------------------------
// Key index. 64-bit FNV-1a over the key bytes, its basis mixed with the
// parent index so that equal keys under different parents spread apart. The
// high bits are folded down before masking, because FNV's low bits alone mix
// poorly. Linear probing; the index is kept at most half full by add_node, so
// every probe ends at an empty slot.

static inline uint64_t key_hash(uint32_t parent, const char* bytes,
                                uint64_t len) {
  uint64_t h = UINT64_C(0xcbf29ce484222325) ^ (uint64_t)parent;
  const unsigned char* b = (const unsigned char*)bytes;
  for (uint64_t i = 0; i < len; i++) {
    h ^= b[i];
    h *= UINT64_C(0x100000001b3);
  }
  return h;
}

static inline uint64_t slot_of(uint64_t h, uint64_t slot_count) {
  return (h ^ (h >> 29)) & (slot_count - 1);
}

static inline bool same_key(const char* a, uint64_t alen, const char* b,
                            uint64_t blen) {
  return alen == blen && (alen == 0 || memcmp(a, b, alen) == 0);
}

uint32_t find_child(const kvl_parser* p, uint32_t parent, const kvl_key* key) {
  if (p->slot_count == 0) return KVL_NO_NODE;
  uint64_t mask = p->slot_count - 1;
  uint64_t s = slot_of(key_hash(parent, key->bytes, key->len), p->slot_count);
  for (;;) {
    uint32_t n = p->slots[s];
    if (n == KVL_NO_NODE) return KVL_NO_NODE;
    const kvl_node* node = &p->nodes[n];
    if (node->parent == parent &&
        same_key(node->key, node->key_len, key->bytes, key->len))
      return n;
    s = (s + 1) & mask;
  }
}

void index_insert(kvl_parser* p, uint32_t node) {
  const kvl_node* n = &p->nodes[node];
  uint64_t mask = p->slot_count - 1;
  uint64_t s = slot_of(key_hash(n->parent, n->key, n->key_len), p->slot_count);
  while (p->slots[s] != KVL_NO_NODE) s = (s + 1) & mask;
  p->slots[s] = node;
}

// Doubles the index (or creates it) and re-enters every keyed node.
static void grow_index(kvl_parser* p) {
  uint64_t slot_count =
      p->slot_count == 0 ? initial_slot_count : 2 * p->slot_count;
  p->slots = (uint32_t*)R_alloc(slot_count, sizeof(uint32_t));
  memset(p->slots, 0xff, slot_count * sizeof(uint32_t));
  p->slot_count = slot_count;
  for (uint32_t i = 1; i < p->count; i++)
    if (p->nodes[i].key) index_insert(p, i);
}

// ---------------------------------------------------------------------------
// Node insertion: the one place where nodes are born, and so where the item
// and depth limits trip. Limit faults point at the parser's current token.

static kvl_status limit_fault(kvl_parser* p, kvl_status status,
                              const char* limit, uint64_t limit_value) {
  kvl_fault* f = p->fault;
  f->status = status;
  f->line = p->tok.line;
  f->column = p->tok.column;
  f->offset = p->tok.offset;
  f->limit = limit;
  f->limit_value = limit_value;
  return status;
}

static void grow_nodes(kvl_parser* p) {
  uint32_t capacity = p->capacity > max_node_count / 2 ? max_node_count
                                                       : 2 * p->capacity;
  kvl_node* nodes = (kvl_node*)R_alloc(capacity, sizeof(kvl_node));
  memcpy(nodes, p->nodes, (size_t)p->count * sizeof(kvl_node));
  p->nodes = nodes;
  p->capacity = capacity;
}

kvl_status add_node(kvl_parser* p, uint32_t parent, uint8_t kind,
                    const kvl_key* key, uint32_t* out_index) {
  const kvl_opts* opts = p->opts;
  uint64_t new_depth = (uint64_t)p->nodes[parent].depth + 1;
  if (opts->max_items < p->count)
    return limit_fault(p, KVL_ITEM_LIMIT, "max_items", opts->max_items);
  if (opts->max_depth < new_depth)
    return limit_fault(p, KVL_DEPTH_LIMIT, "max_depth", opts->max_depth);
  if (p->count == max_node_count)
    return limit_fault(p, KVL_ITEM_LIMIT, "max_items", opts->max_items);
  if (p->count == p->capacity) grow_nodes(p);

  uint32_t i = p->count++;
  kvl_node* n = &p->nodes[i];
  memset(n, 0, sizeof *n);
  n->kind = kind;
  n->depth = (uint32_t)new_depth;
  n->parent = parent;
  n->first_child = KVL_NO_NODE;
  n->last_child = KVL_NO_NODE;
  n->next_sibling = KVL_NO_NODE;
  if (key) {
    n->key = key->bytes;
    n->key_len = key->len;
    n->key_has_nul = key->has_nul;
    n->line = key->line;
    n->column = key->column;
    n->offset = key->offset;
  } else {
    n->line = p->tok.line;
    n->column = p->tok.column;
    n->offset = p->tok.offset;
  }

  kvl_node* up = &p->nodes[parent];
  if (up->last_child == KVL_NO_NODE)
    up->first_child = i;
  else
    p->nodes[up->last_child].next_sibling = i;
  up->child_count++;
  up->last_child = i;

  if (key) {
    if (p->slot_count < 2 * p->keyed_count + 2)
      grow_index(p);
    else
      index_insert(p, i);
    p->keyed_count++;
  }
  *out_index = i;
  return KVL_OK;
}
