// The quick check: a second reader of whole documents, for the check alone,
// that answers "valid" or "cannot tell" and nothing else.
//
// The parser (parser.cpp) stays the one authority on faults: whenever the
// quick check meets a fault, or anything it does not handle in full (a
// dotted key, a quoted key with escapes or in an inline table, a carriage
// return, a 1.1 escape, an inline table over several lines, a limit within
// reach), it gives up and the parser reads the document from the start,
// so every fault is reported by the parser's code with its own status and
// position. What the quick check accepts the parser accepts: its rules are
// the parser's, applied to the common shape of a document, with no token
// records, no positions and no node table.
//
// Strings and comments are stepped over by the block scanners
// (lex/blocks.cpp), which also stop at every byte >= 0x80 for its UTF-8 to
// be checked there: nowhere else may such a byte stand (quoted keys are
// read by the same scanners), so the document needs no UTF-8 pass of its
// own. Value runs are cut by the scanner's own functions and judged by the
// decoders (the plainest numbers, dates and times by their quick yes,
// beside the decoders), so the grammar of a value has one folder.
//
// Keys are kept as the rules need them, not as a tree:
// - the tables that headers make (and arrays of tables), each linked under
//   the table it stands in and walked from there while they are few, the
//   many of a large table in one index keyed by (parent, key); the latest
//   header's parts are remembered, as the parser does, since consecutive
//   headers mostly share them;
// - the key/values of a section (the lines under one header): the first
//   few compared as they come through a small filter of their hashes, a
//   long section sorted by hash (a radix sort) once it ends and neighbours
//   compared, which reads memory in order where a set probed per key would
//   miss the cache on every key of a large table; their hashes stay, one
//   range per table, for a later header that names a key under that table;
// - the keys of an open inline table in a short list.
// Keys are compared by a keyed 32-bit hash, then by their bytes; between a
// header's part and the key/values listed before it, equal hashes are
// taken for equal keys (which could only mean a fault): the rare false
// alarm only hands the document to the parser. A probe that runs long gives
// up too, rather than let chosen keys make the work quadratic.
#include <cstring>

#define R_NO_REMAP
#include <R_ext/Utils.h>

#include "lex/bytes.h"
#include "parse/parse.h"

enum : uint8_t { Q_IMPLICIT = 0, Q_DEFINED = 1, Q_ARRAY_OF_TABLES = 2 };

constexpr uint32_t Q_EMPTY = UINT32_MAX;    // a free slot of the index
constexpr uint32_t Q_LEAF = UINT32_C(1) << 31;  // a key/value's slot, | parent
constexpr uint32_t Q_MAX_NEST = 64;      // arrays and inline tables open at once
constexpr uint32_t Q_MAX_PARTS = 16;     // parts of a header
constexpr uint32_t Q_MAX_PROBE = 64;     // slots a probe may step over
constexpr uint64_t Q_SCAN_LEAVES = 16;   // key/values of a table walked, not indexed
constexpr uint32_t Q_SCAN_CHILDREN = 16; // tables under a table walked, not indexed
constexpr uint64_t Q_INLINE_KEYS = 64;   // keys of one inline table
constexpr uint64_t Q_FILTERED_KEYS = 32; // a section's keys compared as they come

// A table or array of tables made by a header (or the root). Tables made
// under one table are walked from it while they are few (their records lie
// close together, where each probe of the index is a cache miss); past
// Q_SCAN_CHILDREN all of them enter the index, as the parser does.
struct quick_table {
  uint8_t kind;
  uint8_t indexed;       // its key/values entered the index
  uint32_t depth;
  uint32_t parent;
  uint32_t element;      // array of tables: its latest element
  uint32_t leaf_begin;   // the hashes of its key/values in `leaves`
  uint32_t leaf_count;
  uint32_t first_child;  // tables made under it, newest first
  uint32_t next_sibling;
  uint32_t child_count;
  uint32_t key;          // its own key: offset in the input, length, hash
  uint32_t key_len;
  uint32_t hash;
};

struct quick_key {
  const uint8_t* bytes;
  uint32_t len;
  uint32_t hash;
};

// A slot of the index, eight bytes so that a large table's index stays in
// cache: the hash of parent and key, which also places the slot when the
// index grows, and the table (whose record holds its parent and key), or
// Q_LEAF | parent for a key/value, matched by hash alone. Offsets
// and counts fit 32 bits: longer input is left to the parser.
struct quick_slot {
  uint32_t hash;
  uint32_t ref;  // Q_EMPTY when free
};

// The records' first room, on the stack.
constexpr uint64_t Q_LOCAL_TABLES = 16;
constexpr uint64_t Q_LOCAL_KEYS = 64;
constexpr uint64_t Q_LOCAL_INLINE_KEYS = 16;

struct quick_local {
  quick_table tables[Q_LOCAL_TABLES];
  uint32_t leaves[Q_LOCAL_KEYS];
  uint64_t section[Q_LOCAL_KEYS];
  quick_key inline_keys[Q_LOCAL_INLINE_KEYS];
};

// A header part found before: (parent, key) -> table.
struct quick_memo {
  uint32_t parent;
  uint32_t table;
  const uint8_t* key;
  uint64_t len;
};

struct quick {
  const uint8_t* d;
  uint64_t n;
  uint64_t i;
  const kvl_opts* opts;
  uint64_t max_items;  // the limits, at hand
  uint64_t max_depth;
  uint64_t max_string;
  kvl_simd simd;
  uint32_t ticks;
  uint64_t created;  // nodes the parser would make, the root included
  uint8_t watch;     // note a float past the double range in `overflow`
  uint8_t overflow;
  uint64_t seed;
  kvl_grow<quick_table> tables;
  kvl_grow<uint64_t> section;  // hash << 32 | key offset, this section's
  kvl_grow<uint32_t> leaves;   // key hashes of every section
  uint64_t seen[4];            // a filter of this section's key hashes
  kvl_grow<quick_key> inline_keys;
  quick_slot* slots;
  uint64_t slot_mask;
  uint64_t slot_used;
  uint32_t current;  // the table of the current section
  quick_memo memo[Q_MAX_PARTS];
};

// ---------------------------------------------------------------------------
// Keys

static inline bool is_bare(uint8_t b) {
  return (scan_tables.cls[b] & C_BARE) != 0;
}

// The bare key at `i` (known to start with a bare byte); its end. Keys are
// short: a byte loop beats a 16-byte block here.
static inline uint64_t bare_key_end(const quick* q, uint64_t i) {
  uint64_t k = i + 1;
  while (k < q->n && is_bare(q->d[k])) k++;
  return k;
}

// A finaliser: every input bit moves every output bit.
static inline uint64_t mix(uint64_t x) {
  x = (x ^ (x >> 32)) * UINT64_C(0xd6e8feb86659fd93);
  x = (x ^ (x >> 32)) * UINT64_C(0xd6e8feb86659fd93);
  return x ^ (x >> 32);
}

// Both 64-bit halves of a product folded into one: every bit of either
// factor moves the high half, so the fold mixes in one multiply (a plain
// 64-bit product carries no change down to the bits below it).
static inline uint64_t fold_multiply(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __uint128_t p = (__uint128_t)a * b;
  return (uint64_t)(p >> 64) ^ (uint64_t)p;
#else
  return mix(a ^ mix(b));
#endif
}

// A keyed hash of a key's bytes, a multiply per eight. The last partial
// word is read whole where the input goes on (and masked), else a byte at
// a time.
static inline uint32_t key_hash(const quick* q, const uint8_t* k,
                                uint64_t len) {
  const uint64_t m = UINT64_C(0x9E3779B97F4A7C15);
  uint64_t h = q->seed ^ len;
  uint64_t i = 0;
  for (; len - i >= 8; i += 8) {
    uint64_t w;
    memcpy(&w, k + i, 8);
    h = fold_multiply(h ^ w, m);
  }
  uint64_t rest = len - i, w = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (rest && (uint64_t)(q->d + q->n - (k + i)) >= 8) {
    memcpy(&w, k + i, 8);
    w &= ~UINT64_C(0) >> (64 - 8 * rest);
  } else
#endif
    for (uint64_t j = 0; j < rest; j++) w |= (uint64_t)k[i + j] << (8 * j);
  uint64_t f = fold_multiply(h ^ w, UINT64_C(0xd6e8feb86659fd93));
  return (uint32_t)(f ^ (f >> 32));
}

static inline bool same_bytes(const uint8_t* a, uint64_t alen,
                              const uint8_t* b, uint64_t blen) {
  return kvl_same_key((const char*)a, alen, (const char*)b, blen);
}

// One more node, as the parser would add it at `depth`, within the limits.
static inline bool count_node(quick* q, uint64_t depth) {
  if (q->max_items < q->created || q->max_depth < depth ||
      q->created >= 4294967294u)
    return false;
  q->created++;
  if ((++q->ticks & 0xFFFFu) == 0) R_CheckUserInterrupt();
  return true;
}

// The index of header-made tables (and of key/values, once a table's are
// entered): the slot of (parent, key), found or empty, or null when the
// probe ran long.
static inline uint32_t slot_hash(uint32_t parent, uint32_t hash) {
  return hash ^ (uint32_t)mix(parent);
}

static quick_slot* index_probe(quick* q, uint32_t parent, const uint8_t* key,
                               uint32_t len, uint32_t hash) {
  const uint32_t h = slot_hash(parent, hash);
  uint64_t s = h & q->slot_mask;
  for (uint32_t step = 0; step < Q_MAX_PROBE; step++) {
    quick_slot* slot = &q->slots[s];
    if (slot->ref == Q_EMPTY) return slot;
    if (slot->hash == h) {
      if (slot->ref & Q_LEAF) {
        if ((slot->ref & ~Q_LEAF) == parent) return slot;
      } else {
        const quick_table* t = &q->tables.data[slot->ref];
        if (t->parent == parent && same_bytes(q->d + t->key, t->key_len, key, len))
          return slot;
      }
    }
    s = (s + 1) & q->slot_mask;
  }
  return nullptr;
}

static void index_create(quick* q, uint64_t count) {
  q->slots = (quick_slot*)kvl_alloc((size_t)count, sizeof(quick_slot));
  memset(q->slots, 0xff, (size_t)count * sizeof(quick_slot));
  q->slot_mask = count - 1;
}

// The first free slot from the home of slot hash `h`, for an entry known
// to be absent.
static quick_slot* free_slot(quick* q, uint32_t h) {
  uint64_t s = h & q->slot_mask;
  for (uint32_t step = 0; step < Q_MAX_PROBE; step++) {
    if (q->slots[s].ref == Q_EMPTY) return &q->slots[s];
    s = (s + 1) & q->slot_mask;
  }
  return nullptr;
}

// Enters `ref` under `parent` with `hash`; the index is known to be free of
// its key.
static bool index_put(quick* q, uint32_t parent, uint32_t hash, uint32_t ref) {
  // Made when first needed: most documents have no table this large.
  if (!q->slots) index_create(q, 1024);
  if (2 * (q->slot_used + 1) > q->slot_mask + 1) {
    quick_slot* old = q->slots;
    uint64_t count = q->slot_mask + 1;
    index_create(q, 2 * count);
    for (uint64_t s = 0; s < count; s++) {
      if (old[s].ref == Q_EMPTY) continue;
      quick_slot* to = free_slot(q, old[s].hash);
      if (!to) return false;
      *to = old[s];
    }
  }
  const uint32_t h = slot_hash(parent, hash);
  quick_slot* slot = free_slot(q, h);
  if (!slot) return false;
  slot->hash = h;
  slot->ref = ref;
  q->slot_used++;
  return true;
}

// ---------------------------------------------------------------------------
// Sections: the key/values under one header, unique among themselves and
// among the tables headers made under the same table.

static void open_section(quick* q, uint32_t table) {
  q->current = table;
  q->section.len = 0;
  memset(q->seen, 0, sizeof q->seen);
  q->tables.data[table].leaf_begin = (uint32_t)q->leaves.len;
}

// The bytes of the key whose token the quick check took at `at`: a bare
// key, or the content of a quoted key without escapes, which ends at the
// first quote like its own.
static inline void key_bytes(const quick* q, uint32_t at, const uint8_t** bytes,
                             uint64_t* len) {
  const uint8_t b = q->d[at];
  if (b == '"' || b == '\'') {
    const uint8_t* s = q->d + at + 1;
    *bytes = s;
    *len = (uint64_t)((const uint8_t*)memchr(s, b, (size_t)(q->n - at - 1)) - s);
  } else {
    *bytes = q->d + at;
    *len = bare_key_end(q, at) - at;
  }
}

static inline bool same_leaf(const quick* q, uint64_t a, uint64_t b) {
  const uint8_t *x, *y;
  uint64_t xl, yl;
  key_bytes(q, (uint32_t)a, &x, &xl);
  key_bytes(q, (uint32_t)b, &y, &yl);
  return same_bytes(x, xl, y, yl);
}

// Sorts v[0, n) by the hash in the high half, through `tmp` of n: three
// passes of 11 bits each.
static void sort_by_hash(uint64_t* v, uint64_t* tmp, uint64_t n) {
  for (int shift = 32; shift < 65; shift += 11) {
    uint64_t count[2049];
    memset(count, 0, sizeof count);
    for (uint64_t j = 0; j < n; j++) count[((v[j] >> shift) & 2047) + 1]++;
    for (int b = 0; b < 2048; b++) count[b + 1] += count[b];
    for (uint64_t j = 0; j < n; j++) tmp[count[(v[j] >> shift) & 2047]++] = v[j];
    uint64_t* t = v;
    v = tmp;
    tmp = t;
  }
  // An odd number of passes leaves the result in the scratch.
  memcpy(tmp, v, (size_t)n * sizeof *v);
}

// Ends the current section: false when two of its key/values are one key.
static bool close_section(quick* q) {
  quick_table* t = &q->tables.data[q->current];
  uint64_t n = q->section.len;
  uint64_t* v = q->section.data;
  t->leaf_count = (uint32_t)n;
  if (n <= Q_FILTERED_KEYS) return true;  // add_leaf compared them
  sort_by_hash(v, (uint64_t*)kvl_alloc((size_t)n, sizeof(uint64_t)), n);
  for (uint64_t a = 1; a < n; a++) {
    for (uint64_t b = a; b > 0 && (v[b - 1] >> 32) == (v[a] >> 32); b--)
      if (same_leaf(q, v[a], v[b - 1])) return false;
  }
  return true;
}

// The table a header made under `at` keyed k: true with *found, or with
// UINT32_MAX when there is none; false when the probe ran long or hit one
// of at's key/values.
static bool table_child(quick* q, uint32_t at, const quick_key* k,
                        uint32_t* found) {
  const quick_table* up = &q->tables.data[at];
  *found = UINT32_MAX;
  if (up->child_count <= Q_SCAN_CHILDREN) {
    for (uint32_t c = up->first_child; c != UINT32_MAX;
         c = q->tables.data[c].next_sibling) {
      const quick_table* t = &q->tables.data[c];
      if (t->hash == k->hash &&
          same_bytes(q->d + t->key, t->key_len, k->bytes, k->len)) {
        *found = c;
        return true;
      }
    }
    return true;
  }
  quick_slot* s = index_probe(q, at, k->bytes, k->len, k->hash);
  if (!s) return false;
  if (s->ref == Q_EMPTY) return true;
  if (s->ref & Q_LEAF) return false;
  *found = s->ref;
  return true;
}

// A key/value of the current section, keyed k by the token at `at`.
static bool add_leaf(quick* q, const quick_key* k, uint64_t at) {
  const quick_table* t = &q->tables.data[q->current];
  const uint32_t hash = k->hash;
  if (t->child_count) {
    uint32_t found;
    if (!table_child(q, q->current, k, &found) || found != UINT32_MAX)
      return false;
  }
  uint64_t entry = (uint64_t)hash << 32 | at;
  if (q->section.len < Q_FILTERED_KEYS) {
    // A 256-bit filter by hash: only a key whose bit is taken already is
    // compared with the keys before it; longer sections are sorted once
    // they end.
    uint64_t* w = &q->seen[(hash >> 6) & 3];
    uint64_t m = UINT64_C(1) << (hash & 63);
    if (*w & m) {
      for (uint64_t j = 0; j < q->section.len; j++) {
        uint64_t o = q->section.data[j];
        if ((uint32_t)(o >> 32) == hash && same_leaf(q, o, entry)) return false;
      }
    }
    *w |= m;
  }
  *kvl_grow_push(&q->section) = entry;
  *kvl_grow_push(&q->leaves) = hash;
  return count_node(q, (uint64_t)t->depth + 1);
}

// True when no key/value of `table` is named `key`.
static bool no_leaf(quick* q, uint32_t table, const quick_key* k) {
  quick_table* t = &q->tables.data[table];
  if (t->leaf_count == 0) return true;
  if (t->indexed) {
    quick_slot* s = index_probe(q, table, k->bytes, k->len, k->hash);
    return s && (s->ref == Q_EMPTY || !(s->ref & Q_LEAF));
  }
  if (t->leaf_count <= Q_SCAN_LEAVES) {
    const uint32_t* l = q->leaves.data + t->leaf_begin;
    for (uint64_t j = 0; j < t->leaf_count; j++)
      if (l[j] == k->hash) return false;
    return true;
  }
  // Many: entered into the index once, found there from now on.
  t->indexed = 1;
  if (!q->slots) index_create(q, 1024);
  uint64_t end = (uint64_t)t->leaf_begin + t->leaf_count;
  for (uint64_t j = t->leaf_begin; j < end; j++) {
    uint32_t hash = q->leaves.data[j];
    quick_slot* s = index_probe(q, table, nullptr, 0, hash);
    if (!s || s->ref != Q_EMPTY) return false;
    if (!index_put(q, table, hash, Q_LEAF | table)) return false;
  }
  quick_slot* s = index_probe(q, table, k->bytes, k->len, k->hash);
  return s && s->ref == Q_EMPTY;
}

// ---------------------------------------------------------------------------
// Headers, by the parser's rules (walk_header_path, header_clash): parts
// before the last pass through tables and into an array of tables' latest
// element; the last is a table only implied so far, or new, or (for [[ ]])
// an array of tables.

static uint32_t new_table(quick* q, uint8_t kind, uint32_t depth) {
  quick_table* t = kvl_grow_push(&q->tables);
  memset(t, 0, sizeof *t);
  t->kind = kind;
  t->depth = depth;
  t->first_child = UINT32_MAX;
  t->next_sibling = UINT32_MAX;
  return (uint32_t)(q->tables.len - 1);
}

// Links the new table `child`, keyed k, under `at`.
static bool add_child(quick* q, uint32_t at, uint32_t child, const quick_key* k) {
  quick_table* t = &q->tables.data[child];
  quick_table* up = &q->tables.data[at];
  t->parent = at;
  t->key = (uint32_t)(k->bytes - q->d);
  t->key_len = k->len;
  t->hash = k->hash;
  t->next_sibling = up->first_child;
  up->first_child = child;
  up->child_count++;
  if (up->child_count <= Q_SCAN_CHILDREN) return true;
  if (up->child_count > Q_SCAN_CHILDREN + 1)
    return index_put(q, at, k->hash, child);
  for (uint32_t c = up->first_child; c != UINT32_MAX;
       c = q->tables.data[c].next_sibling) {
    const quick_table* o = &q->tables.data[c];
    if (!index_put(q, at, o->hash, c)) return false;
  }
  return true;
}

// Part `i` under `at`: found (*table) or made as `kind`; false when the
// parser would fault or the quick check cannot tell.
static bool header_part(quick* q, uint32_t i, uint32_t at, const quick_key* k,
                        uint8_t kind, uint32_t* table, bool* made) {
  quick_memo* m = &q->memo[i];
  *made = false;
  if (m->key && m->parent == at && same_bytes(m->key, m->len, k->bytes, k->len)) {
    *table = m->table;
    return true;
  }
  uint32_t found;
  if (!table_child(q, at, k, &found)) return false;
  if (found == UINT32_MAX) {
    if (!no_leaf(q, at, k)) return false;
    uint32_t depth = q->tables.data[at].depth + 1;
    // Table numbers stay below the index's leaf bit.
    if (!count_node(q, depth) || q->tables.len + 2 >= Q_LEAF) return false;
    found = new_table(q, kind, depth);
    if (!add_child(q, at, found, k)) return false;
    *made = true;
  }
  m->parent = at;
  m->table = found;
  m->key = k->bytes;
  m->len = k->len;
  *table = found;
  return true;
}

static bool define_header(quick* q, const quick_key* parts, uint32_t count,
                          bool array_of_tables) {
  uint32_t at = 0;
  bool made;
  for (uint32_t i = 0; i + 1 < count; i++) {
    uint32_t found;
    if (!header_part(q, i, at, &parts[i], Q_IMPLICIT, &found, &made)) return false;
    const quick_table* t = &q->tables.data[found];
    at = t->kind == Q_ARRAY_OF_TABLES ? t->element : found;
  }
  uint32_t node;
  if (!header_part(q, count - 1, at, &parts[count - 1],
                   array_of_tables ? Q_ARRAY_OF_TABLES : Q_DEFINED, &node, &made))
    return false;
  quick_table* t = &q->tables.data[node];
  if (!made) {
    if (array_of_tables ? t->kind != Q_ARRAY_OF_TABLES : t->kind != Q_IMPLICIT)
      return false;
    t->kind = array_of_tables ? Q_ARRAY_OF_TABLES : Q_DEFINED;
  }
  if (array_of_tables) {
    uint32_t depth = t->depth + 1;
    if (!count_node(q, depth) || q->tables.len + 2 >= Q_LEAF) return false;
    // No header reaches an element once the next is made, so the last one
    // made, if nothing came after it, gives its room to the new one.
    if (!made) {
      const quick_table* last = &q->tables.data[t->element];
      if ((uint64_t)last->leaf_begin + last->leaf_count == q->leaves.len)
        q->leaves.len = last->leaf_begin;
      if (t->element == q->tables.len - 1) q->tables.len--;
    }
    uint32_t element = new_table(q, Q_DEFINED, depth);
    q->tables.data[node].element = element;
    node = element;
  }
  open_section(q, node);
  return true;
}

// ---------------------------------------------------------------------------
// Bytes between tokens

// Mostly no blank or one space (" = ", ", "): those without a loop.
static inline uint64_t skip_blanks(const quick* q, uint64_t i) {
  const uint8_t* d = q->d;
  if (i < q->n && d[i] == ' ') i++;
  if (i < q->n && (d[i] == ' ' || d[i] == '\t')) return kvl_skip_blanks(d, q->n, i);
  return i;
}

// A comment from its '#' at `*i` to its line feed or the end of input.
static bool skip_comment(const quick* q, uint64_t* i) {
  uint64_t k = *i + 1;
  for (;;) {
    k = kvl_find_control(q->d, q->n, k, q->simd);
    if (k < q->n && q->d[k] == '\t') {
      k++;
      continue;
    }
    if (k < q->n && q->d[k] >= 0x80) {
      uint64_t end = kvl_utf8_run(q->d, q->n, k);
      if (end == k) return false;
      k = end;
      continue;
    }
    *i = k;
    return k == q->n || q->d[k] == '\n';
  }
}

// Blanks, comments and line feeds, as within an array.
static bool skip_gap(quick* q) {
  uint64_t i = q->i;
  for (;;) {
    i = skip_blanks(q, i);
    if (i < q->n && q->d[i] == '#' && !skip_comment(q, &i)) return false;
    if (i < q->n && q->d[i] == '\n') {
      i++;
      continue;
    }
    q->i = i;
    return true;
  }
}

// What may end a header or key/value's line: blanks, a comment, then a
// line feed or the end of input.
static inline bool end_line(quick* q) {
  uint64_t i = skip_blanks(q, q->i);
  if (i < q->n && q->d[i] == '#' && !skip_comment(q, &i)) return false;
  if (i == q->n) {
    q->i = i;
    return true;
  }
  if (q->d[i] != '\n') return false;
  q->i = i + 1;
  return true;
}

// The one-line quoted key at `i` when it has no escape: fills *k with its
// content and returns where the token ends; else 0, and a key with
// escapes, a multi-line quote (a fault) or anything wrong is left to the
// parser. Out of line: most keys are bare.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
static uint64_t quoted_key(const quick* q, uint64_t i, quick_key* key) {
  const uint8_t* d = q->d;
  const uint8_t quote = d[i];
  if (q->n - i >= 3 && d[i + 1] == quote && d[i + 2] == quote) return 0;
  uint64_t k = i + 1;
  for (;;) {
    k = kvl_find_string_stop(d, q->n, k, quote, quote == '"', q->simd);
    if (k >= q->n) return 0;
    const uint8_t c = d[k];
    if (c == quote) break;
    if (c == '\t') {
      k++;
    } else if (c >= 0x80) {
      uint64_t end = kvl_utf8_run(d, q->n, k);
      if (end == k) return 0;
      k = end;
    } else {
      return 0;
    }
  }
  const uint64_t len = k - (i + 1);
  if (len > q->max_string) return 0;
  key->bytes = d + i + 1;
  key->len = (uint32_t)len;
  key->hash = key_hash(q, key->bytes, len);
  return k + 1;
}

// The key whose token starts at `i` (i < n): a bare key, or a quoted key
// without escapes, whose bytes are its content. Fills *k and returns where
// the token ends, or 0 when the key is left to the parser.
static inline uint64_t quick_key_at(const quick* q, uint64_t i, quick_key* k) {
  const uint8_t b = q->d[i];
  if (!is_bare(b)) return b == '"' || b == '\'' ? quoted_key(q, i, k) : 0;
  const uint64_t end = bare_key_end(q, i);
  const uint64_t len = end - i;
  if (len > q->max_string) return 0;
  k->bytes = q->d + i;
  k->len = (uint32_t)len;
  k->hash = key_hash(q, k->bytes, len);
  return end;
}

// ---------------------------------------------------------------------------
// Values

// An escape from its backslash at `*k`, as scan_escape judges it; the
// escapes of TOML 1.1 alone are left to the parser.
static bool quick_escape(const quick* q, uint64_t* k) {
  const uint8_t* d = q->d;
  uint64_t at = *k;
  if (at + 1 >= q->n) return false;
  uint32_t digits;
  switch (d[at + 1]) {
    case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
      *k = at + 2;
      return true;
    case 'u':
      digits = 4;
      break;
    case 'U':
      digits = 8;
      break;
    default:
      return false;
  }
  uint64_t first = at + 2;
  if (q->n - first < digits) return false;
  uint32_t cp = 0;
  for (uint32_t j = 0; j < digits; j++) {
    uint8_t h = d[first + j];
    if (!(scan_tables.cls[h] & C_HEX)) return false;
    cp = (cp << 4) | (uint32_t)(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
  }
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
  *k = first + digits;
  return true;
}

// A one-line string from its quote at q->i.
static bool quick_line_string(quick* q) {
  const uint8_t quote = q->d[q->i];
  const bool basic = quote == '"';
  uint64_t k = q->i + 1;
  for (;;) {
    k = kvl_find_string_stop(q->d, q->n, k, quote, basic, q->simd);
    if (k >= q->n) return false;
    uint8_t b = q->d[k];
    if (b == quote) break;
    if (b == '\t') {
      k++;
    } else if (b == '\\' && basic) {
      if (!quick_escape(q, &k)) return false;
    } else if (b >= 0x80) {
      uint64_t end = kvl_utf8_run(q->d, q->n, k);
      if (end == k) return false;
      k = end;
    } else {
      return false;
    }
  }
  // The token's length bounds the decoded length from above.
  if (k + 1 - q->i > q->max_string) return false;
  q->i = k + 1;
  return true;
}

// A multi-line string from the first of its opening quotes at q->i.
static bool quick_ml_string(quick* q) {
  const uint8_t* d = q->d;
  const uint64_t n = q->n;
  const uint8_t quote = d[q->i];
  const bool basic = quote == '"';
  uint64_t k = q->i + 3;
  if (k < n && d[k] == '\n') k++;
  for (;;) {
    k = kvl_find_string_stop(d, n, k, quote, basic, q->simd);
    if (k >= n) return false;
    uint8_t b = d[k];
    if (b == quote) {
      uint64_t r = 1;
      while (k + r < n && d[k + r] == quote) r++;
      if (r <= 2) {
        k += r;
        continue;
      }
      k += (r - 3 < 2 ? r - 3 : 2) + 3;
      break;
    }
    if (b == '\n' || b == '\t') {
      k++;
    } else if (b == '\\' && basic) {
      uint64_t j = skip_blanks(q, k + 1);
      if (j < n && d[j] == '\n') {
        // A line-ending backslash: blanks and line feeds go with it.
        k = j;
        while (k < n && (d[k] == ' ' || d[k] == '\t' || d[k] == '\n')) k++;
      } else if (!quick_escape(q, &k)) {
        return false;
      }
    } else if (b >= 0x80) {
      uint64_t end = kvl_utf8_run(d, n, k);
      if (end == k) return false;
      k = end;
    } else {
      return false;
    }
  }
  if (k - q->i > q->max_string) return false;
  q->i = k;
  return true;
}

// A float that may pass the double range (a number with an exponent, or
// hundreds of digits) converted, for a caller that will build the values;
// what is no float fails to convert and says nothing.
static void watch_float(quick* q, const uint8_t* t, uint64_t len) {
  if (!(t[0] == '+' || t[0] == '-' || (unsigned)(t[0] - '0') <= 9)) return;
  bool may = len > 300;
  for (uint64_t j = 0; j < len && !may; j++) may = t[j] == 'e' || t[j] == 'E';
  if (!may) return;
  kvl_value scratch;
  memset(&scratch, 0, sizeof scratch);
  if (kvl_decode_float(t, len, &scratch) == KVL_OK && scratch.overflow) q->overflow = 1;
}

// A number, boolean, date or time: cut and sorted by the scanner's own
// functions, judged by the decoders.
static bool quick_run(quick* q) {
  const uint64_t s = q->i;
  const uint64_t k = kvl_value_run_end(q->d, q->n, s);
  const uint8_t* t = q->d + s;
  const uint64_t len = k - s;
  q->i = k;
  if (q->watch) watch_float(q, t, len);
  if (kvl_plain_number(t, len) || kvl_plain_datetime(t, len)) return true;
  uint32_t kind = kvl_run_kind(t, len);
  switch (kind) {
    case KVL_TOK_BOOL:
      return true;
    case KVL_TOK_INTEGER:
      return kvl_decode_integer(t, len, nullptr) == KVL_OK;
    case KVL_TOK_FLOAT:
      return kvl_decode_float(t, len, nullptr) == KVL_OK;
    case KVL_TOK_DATETIME:
    case KVL_TOK_LOCAL_DATETIME:
    case KVL_TOK_LOCAL_DATE:
    case KVL_TOK_LOCAL_TIME: {
      kvl_value scratch;  // the date-time record only, which it fills
      return kvl_decode_datetime(t, len, kind, q->opts->version, &scratch) ==
             KVL_OK;
    }
    default:
      return false;
  }
}

static bool quick_value(quick* q, uint64_t depth, uint32_t nest);

// An array from its '[' at q->i; its elements are nodes at depth + 1.
static bool quick_array(quick* q, uint64_t depth, uint32_t nest) {
  if (nest >= Q_MAX_NEST) return false;
  q->i++;
  bool after_value = false;
  for (;;) {
    if (!skip_gap(q) || q->i >= q->n) return false;
    uint8_t b = q->d[q->i];
    if (b == ']') {
      q->i++;
      return true;
    }
    if (after_value) {
      if (b != ',') return false;
      q->i++;
      after_value = false;
      continue;
    }
    if (!count_node(q, depth + 1) || !quick_value(q, depth + 1, nest + 1))
      return false;
    after_value = true;
  }
}

// An inline table on one line from its '{' at q->i; its keys are nodes at
// depth + 1. A trailing comma or a line break inside is left to the
// parser, which judges them by version.
static bool quick_inline_table(quick* q, uint64_t depth, uint32_t nest) {
  if (nest >= Q_MAX_NEST) return false;
  const uint64_t first = q->inline_keys.len;
  uint64_t i = skip_blanks(q, q->i + 1);
  if (i < q->n && q->d[i] == '}') {
    q->i = i + 1;
    return true;
  }
  for (;;) {
    if (i >= q->n || !is_bare(q->d[i])) return false;
    uint64_t end = bare_key_end(q, i);
    uint64_t len = end - i;
    if (len > q->max_string || q->inline_keys.len - first >= Q_INLINE_KEYS)
      return false;
    quick_key k = {q->d + i, (uint32_t)len, key_hash(q, q->d + i, len)};
    for (uint64_t j = first; j < q->inline_keys.len; j++) {
      const quick_key* o = &q->inline_keys.data[j];
      if (o->hash == k.hash && same_bytes(o->bytes, o->len, k.bytes, k.len))
        return false;
    }
    *kvl_grow_push(&q->inline_keys) = k;
    i = skip_blanks(q, end);
    if (i >= q->n || q->d[i] != '=') return false;
    if (!count_node(q, depth + 1)) return false;
    q->i = skip_blanks(q, i + 1);
    if (!quick_value(q, depth + 1, nest + 1)) return false;
    i = skip_blanks(q, q->i);
    if (i >= q->n) return false;
    if (q->d[i] == '}') break;
    if (q->d[i] != ',') return false;
    i = skip_blanks(q, i + 1);
  }
  q->inline_keys.len = first;
  q->i = i + 1;
  return true;
}

// The value at q->i of a node at `depth`.
static bool quick_value(quick* q, uint64_t depth, uint32_t nest) {
  if (q->i >= q->n) return false;
  const uint8_t* d = q->d;
  uint8_t b = d[q->i];
  if (b == '"' || b == '\'') {
    bool triple = q->n - q->i >= 3 && d[q->i + 1] == b && d[q->i + 2] == b;
    return triple ? quick_ml_string(q) : quick_line_string(q);
  }
  if (b == '[') return quick_array(q, depth, nest);
  if (b == '{') return quick_inline_table(q, depth, nest);
  if (scan_tables.cls[b] & C_VALUE) return quick_run(q);
  return false;
}

// ---------------------------------------------------------------------------
// Lines

static bool quick_key_value(quick* q) {
  quick_key k;
  uint64_t end = quick_key_at(q, q->i, &k);
  if (!end) return false;
  uint64_t eq = skip_blanks(q, end);
  if (eq >= q->n || q->d[eq] != '=') return false;
  if (!add_leaf(q, &k, q->i)) return false;
  q->i = skip_blanks(q, eq + 1);
  uint64_t depth = (uint64_t)q->tables.data[q->current].depth + 1;
  return quick_value(q, depth, 0) && end_line(q);
}

static bool quick_header(quick* q) {
  const uint8_t* d = q->d;
  const uint64_t n = q->n;
  uint64_t i = q->i;
  bool array_of_tables = i + 1 < n && d[i + 1] == '[';
  i += array_of_tables ? 2 : 1;
  quick_key parts[Q_MAX_PARTS];
  uint32_t count = 0;
  for (;;) {
    i = skip_blanks(q, i);
    if (i >= n || count == Q_MAX_PARTS) return false;
    uint64_t end = quick_key_at(q, i, &parts[count]);
    if (!end) return false;
    count++;
    i = skip_blanks(q, end);
    if (i < n && d[i] == '.') {
      i++;
      continue;
    }
    break;
  }
  if (i >= n || d[i] != ']') return false;
  bool double_close = i + 1 < n && d[i + 1] == ']';
  if (double_close != array_of_tables) return false;
  q->i = i + (array_of_tables ? 2 : 1);
  if (!close_section(q)) return false;
  return define_header(q, parts, count, array_of_tables) && end_line(q);
}

static bool quick_document(quick* q) {
  for (;;) {
    uint64_t i = skip_blanks(q, q->i);
    if (i < q->n && q->d[i] == '#' && !skip_comment(q, &i)) return false;
    q->i = i;
    if (i == q->n) return close_section(q);
    uint8_t b = q->d[i];
    bool ok;
    if (b == '\n') {
      q->i = i + 1;
      continue;
    }
    if (b == '[') {
      ok = quick_header(q);
    } else if (is_bare(b) || b == '"' || b == '\'') {
      ok = quick_key_value(q);
    } else {
      return false;
    }
    if (!ok) return false;
  }
}

static bool quick_run_all(const uint8_t* input, uint64_t len, const kvl_opts* opts,
                          kvl_simd simd, bool watch, uint64_t* count, bool* overflow);

bool kvl_quick_check_with(const uint8_t* input, uint64_t len,
                          const kvl_opts* opts, kvl_simd simd) {
  uint64_t count;
  bool overflow;
  return quick_run_all(input, len, opts, simd, false, &count, &overflow);
}

bool kvl_quick_open(const uint8_t* input, uint64_t len, const kvl_opts* opts,
                    uint64_t* count) {
  bool overflow = false;
  return quick_run_all(input, len, opts, kvl_simd_detect(), true, count, &overflow) &&
         !overflow;
}

static bool quick_run_all(const uint8_t* input, uint64_t len, const kvl_opts* opts,
                          kvl_simd simd, bool watch, uint64_t* count, bool* overflow) {
  if (opts->max_size < len || len > UINT32_MAX) return false;
  quick qs;
  memset(&qs, 0, sizeof qs);
  quick* q = &qs;
  q->watch = watch;
  q->d = input;
  q->n = len;
  q->opts = opts;
  q->max_items = opts->max_items;
  q->max_depth = opts->max_depth;
  q->max_string = opts->max_string;
  q->simd = simd;
  q->created = 1;
  uint64_t stack = (uint64_t)(uintptr_t)&qs;
  q->seed = mix(stack ^ mix((uint64_t)(uintptr_t)input ^
                            (uint64_t)(uintptr_t)&kvl_quick_check_with));
  if (len >= 3 && input[0] == 0xEF && input[1] == 0xBB && input[2] == 0xBF)
    q->i = 3;
  // A small document needs no transient memory: its records start on the
  // stack and move to transient memory only if they outgrow it.
  quick_local local;
  q->tables = {local.tables, 0, Q_LOCAL_TABLES};
  q->leaves = {local.leaves, 0, Q_LOCAL_KEYS};
  q->section = {local.section, 0, Q_LOCAL_KEYS};
  q->inline_keys = {local.inline_keys, 0, Q_LOCAL_INLINE_KEYS};
  // A large one takes room for what documents of its size hold at once:
  // pages never written cost nothing, and growing would copy and touch it
  // all again.
  uint64_t leaves = len / 16 < (UINT64_C(1) << 24) ? len / 16 : UINT64_C(1) << 24;
  uint64_t tables = len / 256 < (UINT64_C(1) << 20) ? len / 256 : UINT64_C(1) << 20;
  if (leaves > Q_LOCAL_KEYS) {
    kvl_grow_reserve(&q->leaves, leaves);
    kvl_hint_huge_pages(q->leaves.data, (size_t)q->leaves.cap * sizeof(uint32_t));
  }
  if (tables > Q_LOCAL_TABLES) {
    kvl_grow_reserve(&q->tables, tables);
    kvl_hint_huge_pages(q->tables.data, (size_t)q->tables.cap * sizeof(quick_table));
  }
  new_table(q, Q_DEFINED, 0);
  open_section(q, 0);
  const bool ok = quick_document(q);
  *count = q->created;
  *overflow = q->overflow;
  return ok;
}

bool kvl_quick_check(const uint8_t* input, uint64_t len, const kvl_opts* opts) {
  return kvl_quick_check_with(input, len, opts, kvl_simd_detect());
}
