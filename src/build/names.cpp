// Names vectors shared by tables with the same keys.
#include "build/builder.h"

// ---------------------------------------------------------------------------
// Shared names
//
// Tables with the same keys in the same order (the rows of an array of
// tables, sibling sections, the levels of a nested shape) share one names
// vector: each further table then costs R one list instead of a list, a
// character vector and a string lookup per key. The vector is marked not
// mutable, so R copies it before any change and no caller can tell.
//
// A per-call cache of NAMES_CACHE_SLOTS slots maps a hash of the key
// sequence to the first table that had it; a probe compares the keys
// themselves. Probes stop after NAMES_PROBES slots, so keys chosen to
// collide cost a few comparisons per table at most, never a walk. The
// names vectors live in a protected pool, NAMES_POOL of them; past that,
// tables get names of their own as before. A small document cannot have
// many tables, so its cache and pool are sized from its node count: a few
// hundred bytes, not the 40 KB the large document uses.
// ---------------------------------------------------------------------------

constexpr uint32_t NAMES_CACHE_SLOTS = 2048;  // a power of two
constexpr uint32_t NAMES_POOL = 1024;
constexpr uint32_t NAMES_PROBES = 8;
constexpr uint32_t NAMES_MAX_KEYS = 4096;  // longer tables are not shared

// Room for the tables of `doc`, counted when the document is small enough
// that the count could matter.
static void size_names_cache(kvl_names_cache* cache, const kvl_doc* doc) {
  uint32_t pool = NAMES_POOL;
  if (doc->count < 2 * NAMES_POOL) {
    pool = 0;
    for (uint32_t i = 0; i < doc->count; i++)
      pool += doc->nodes[i].kind == KVL_NODE_TABLE;
    if (pool > NAMES_POOL) pool = NAMES_POOL;
  }
  uint32_t slots = 8;
  while (slots < 2 * pool && slots < NAMES_CACHE_SLOTS) slots *= 2;
  cache->pool_size = pool;
  cache->slot_mask = slots - 1;
}

static uint64_t key_sequence_hash(const kvl_doc* doc, const kvl_node* table) {
  uint64_t h = UINT64_C(0x9e3779b97f4a7c15) ^ table->child_count;
  for (uint32_t i = table->first_child; i != KVL_NO_NODE;
       i = doc->nodes[i].next_sibling) {
    const kvl_node* child = &doc->nodes[i];
    const unsigned char* b = (const unsigned char*)child->key;
    uint64_t len = child->key_len;
    h = (h ^ len) * UINT64_C(0x100000001b3);
    for (uint64_t j = 0; j < len; j++) h = (h ^ b[j]) * UINT64_C(0x100000001b3);
  }
  return h ^ (h >> 29);
}

static bool same_key_sequence(const kvl_doc* doc, uint32_t a, uint32_t b) {
  const kvl_node* nodes = doc->nodes;
  if (nodes[a].child_count != nodes[b].child_count) return false;
  uint32_t i = nodes[a].first_child, j = nodes[b].first_child;
  for (; i != KVL_NO_NODE; i = nodes[i].next_sibling, j = nodes[j].next_sibling)
    if (!kvl_same_key(nodes[i].key, nodes[i].key_len, nodes[j].key,
                      nodes[j].key_len))
      return false;
  return true;
}

// The names of an earlier table with the same keys, or R_NilValue.
SEXP shared_names(builder* opts, uint32_t index, uint64_t* hash) {
  const kvl_node* table = &opts->doc->nodes[index];
  if (table->child_count > NAMES_MAX_KEYS) return R_NilValue;
  kvl_names_cache* cache = opts->names;
  if (!cache->slots) {
    size_names_cache(cache, opts->doc);
    cache->slots = (names_slot*)kvl_alloc(cache->slot_mask + 1, sizeof(names_slot));
    for (uint32_t k = 0; k <= cache->slot_mask; k++)
      cache->slots[k].table = KVL_NO_NODE;
    SET_VECTOR_ELT(opts->attrs, ATTR_NAMES_POOL,
                   Rf_allocVector(VECSXP, cache->pool_size));
  }
  uint64_t h = key_sequence_hash(opts->doc, table);
  *hash = h;
  for (uint32_t probe = 0; probe < NAMES_PROBES; probe++) {
    const names_slot* slot = &cache->slots[(h + probe) & cache->slot_mask];
    if (slot->table == KVL_NO_NODE) break;
    if (slot->hash == h && same_key_sequence(opts->doc, slot->table, index))
      return VECTOR_ELT(attr_value(opts, ATTR_NAMES_POOL), slot->pooled);
  }
  return R_NilValue;
}

// Offers a table's own names for sharing, once its children are built
// (which may have filled slots meanwhile): taken while the pool has room
// and a free slot lies within the probe distance.
void share_names(builder* opts, uint32_t index, uint64_t hash,
                        SEXP names) {
  kvl_names_cache* cache = opts->names;
  if (opts->doc->nodes[index].child_count > NAMES_MAX_KEYS ||
      cache->pooled == cache->pool_size)
    return;
  for (uint32_t probe = 0; probe < NAMES_PROBES; probe++) {
    names_slot* slot = &cache->slots[(hash + probe) & cache->slot_mask];
    if (slot->table != KVL_NO_NODE) continue;
    MARK_NOT_MUTABLE(names);
    SET_VECTOR_ELT(attr_value(opts, ATTR_NAMES_POOL), cache->pooled, names);
    slot->hash = hash;
    slot->table = index;
    slot->pooled = cache->pooled++;
    return;
  }
}
