// The document model: a flat, growable table of nodes linked by 32-bit
// indices (parent, first and last child, next sibling), found again by key
// through an open-addressing hash index, keyed anew for every call, while
// parsing. Node 0 is the root; children always come after their parent.
#ifndef KORVEL_PARSE_H
#define KORVEL_PARSE_H

#include <cstring>

#include "core/records.h"
#include "decode/decode.h"
#include "lex/lex.h"

constexpr uint32_t KVL_NO_NODE = UINT32_MAX;

enum kvl_node_kind : uint8_t {
  KVL_NODE_TABLE = 0,
  KVL_NODE_ARRAY_OF_TABLES = 1,
  KVL_NODE_ARRAY = 2,
  KVL_NODE_VALUE = 3
};

// How a table came to exist; decides what may add to it later.
enum kvl_origin : uint8_t {
  KVL_ORIGIN_IMPLICIT = 0,
  KVL_ORIGIN_HEADER = 1,
  KVL_ORIGIN_DOTTED = 2,
  KVL_ORIGIN_INLINE = 3
};

// A node as parsing and walking see it. What only building and the
// positions table need lives apart, in `kvl_node_data` at the same index,
// so that a check, which keeps none of it, writes and walks half the memory.
struct kvl_node {
  uint8_t kind;
  uint8_t origin;
  uint8_t key_has_nul;
  uint32_t depth;
  uint32_t parent;
  uint32_t first_child;
  uint32_t last_child;
  uint32_t next_sibling;
  uint32_t child_count;
  uint32_t key_bits;  // one bit per keyed child, by key_bit(); a quick "absent"
  const char* key;  // null for unkeyed nodes; "" (non-null) counts as keyed
  uint64_t key_len;
};

// Only the offset is kept: line and column follow from it and the input
// (kvl_line_cursor), and are wanted only for the positions table and a
// build fault, while every node would pay for them.
struct kvl_node_data {
  uint64_t offset;
  kvl_value value;  // kind 3 only
};

struct kvl_doc {
  kvl_node* nodes;
  kvl_node_data* data;  // null when the document was only checked
  uint32_t count;
  const uint8_t* input;  // the parsed bytes, which the caller keeps
  uint64_t size;
  uint64_t hash_key[2];  // the parse's key for kvl_key_hash
  uint8_t overflow;      // a layout met a float past the double range
};

// One part of a dotted key, as read.
struct kvl_key {
  const char* bytes;
  uint64_t len;
  uint8_t has_nul;
  uint64_t line;
  uint64_t column;
  uint64_t offset;
};

// A header part found before: `node` is the child of `parent` keyed `key`.
struct kvl_header_memo {
  uint32_t parent;
  uint32_t node;
  const char* key;
  uint64_t key_len;
};

constexpr uint32_t KVL_HEADER_MEMO = 8;  // leading header parts remembered

// An open array (is_table 0) or inline table (is_table 1) and its state.
struct kvl_container {
  uint32_t node;
  uint8_t is_table;
  uint8_t state;
};

struct kvl_parser {
  kvl_lex lex;  // first, so the parser can stand in for its lexer
  const kvl_opts* opts;
  kvl_fault* fault;
  kvl_token tok;
  kvl_node* nodes;
  kvl_node_data* data;  // null for a check, which keeps no values
  uint32_t count;
  uint32_t capacity;
  uint64_t created;  // nodes ever added, the root included; see add_node
  uint64_t* slots;  // hash tag << 32 | node index; all ones is empty
  uint64_t slot_count;
  uint64_t keyed_count;  // nodes in the key index
  uint64_t hash_key[2];  // the index's SipHash key, new for every call
  kvl_grow<kvl_key> keys;         // the parts of the key being read
  kvl_grow<kvl_container> stack;  // open arrays and inline tables
  kvl_header_memo memo[KVL_HEADER_MEMO];  // the latest header's parts
  kvl_arena arena;     // decoded keys and strings of this call
  uint8_t check_only;  // keep no node data; leave string values undecoded
  uint8_t no_values;   // keep the nodes' offsets but decode no value
  uint8_t overflow;    // (a layout's) a float past the double range was met
};

// Parses a whole document into `doc`. Returns 0 or the first fault's status.
kvl_status kvl_parse(const uint8_t* input, uint64_t len, const kvl_opts* opts,
                     kvl_doc* doc, kvl_fault* fault);

// kvl_parse for a caller that wants where the nodes stand but not their
// values (the editor's form of a document): the same nodes, offsets, keys
// and faults, no value decoded, so the doc must not be built. Floats are
// read, so that doc->overflow tells whether one is past the double range
// (which R cannot hold, and a build refuses).
kvl_status kvl_parse_layout(const uint8_t* input, uint64_t len, const kvl_opts* opts,
                            kvl_doc* doc, kvl_fault* fault);

// kvl_parse for a caller that only wants the verdict: the quick check
// first, which answers for most valid documents (doc is then left with no
// nodes), else the parse keeping no node data (doc->data is null) and not
// decoding string values, which cannot fail to once scanned; either way the
// doc must not be built. Faults are those of kvl_parse.
kvl_status kvl_parse_check(const uint8_t* input, uint64_t len,
                           const kvl_opts* opts, kvl_doc* doc,
                           kvl_fault* fault);

// The check's parse without the quick check in front (kvl_parse_check as
// it was), for the fuzz target that compares the two.
kvl_status kvl_parse_check_only(const uint8_t* input, uint64_t len,
                                const kvl_opts* opts, kvl_doc* doc,
                                kvl_fault* fault);

// The quick check (quick.cpp): true only when the document is valid under
// `opts`, as kvl_parse would find it; false when it is not, or when the
// quick check cannot tell, and then only kvl_parse knows the fault. Block
// scanners of the widest kind the processor runs, or of kind `simd`.
bool kvl_quick_check(const uint8_t* input, uint64_t len, const kvl_opts* opts);
// The quick check for a caller that will build the values later: true only
// when the document is valid and holds no float past the double range, with
// the parser's node count in *count; false says nothing.
bool kvl_quick_open(const uint8_t* input, uint64_t len, const kvl_opts* opts,
                    uint64_t* count);
bool kvl_quick_check_with(const uint8_t* input, uint64_t len,
                          const kvl_opts* opts, kvl_simd simd);

// Key bytes equal. Most keys are short and most comparisons fail at the
// first bytes, where a call to memcmp would cost more than the comparison.
inline bool kvl_same_key(const char* a, uint64_t alen, const char* b,
                         uint64_t blen) {
  if (alen != blen) return false;
  if (alen > 16) return memcmp(a, b, alen) == 0;
  for (uint64_t i = 0; i < alen; i++)
    if (a[i] != b[i]) return false;
  return true;
}

// A keyed hash of key bytes after a seed: keys come from documents nobody
// vetted, so every table that finds keys again by hash uses this one, under
// the key of its parse, and no document can choose keys that pile up.
uint64_t kvl_key_hash(const uint64_t key[2], uint64_t seed, const char* bytes,
                      uint64_t len);

// Node table operations, used within this folder.
void create_node_table(kvl_parser* p);
uint32_t find_child(const kvl_parser* p, uint32_t parent, const kvl_key* key);
kvl_status add_node(kvl_parser* p, uint32_t parent, uint8_t kind,
                    const kvl_key* key, uint32_t* out_index);
void index_insert(kvl_parser* p, uint32_t node);

#endif
