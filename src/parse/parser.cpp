// The parser driver: reads a document line by line, one token at a time,
// into the node table. Arrays and inline tables nest on an explicit,
// heap-allocated stack instead of the machine stack, so a hostile document
// nested a million deep costs memory, bounded by max_depth, never a crash.

#include <cstring>

#include "parse/parse.h"

static const uint32_t initial_key_capacity = 8;
static const uint32_t initial_stack_capacity = 16;

// A quoted empty key must stay keyed (non-null) even if its decoder hands
// back no buffer for zero bytes.
static const char empty_key[1] = {0};

// ---------------------------------------------------------------------------
// Tokens and faults. Key context is the default; value context is used only
// right after an equals sign and everywhere inside an array.

static inline kvl_status next_token(kvl_parser* p, int value_context) {
  return kvl_lex_next(&p->lex, value_context, &p->tok, p->fault);
}

// next_token after an array element or an inline table's key/value: a
// comma or the closing `close` (of kind `close_kind`) is taken directly.
static inline kvl_status next_after_item(kvl_parser* p, int value_context,
                                         uint8_t close, uint32_t close_kind) {
  if (kvl_lex_take(&p->lex, ',', KVL_TOK_COMMA, &p->tok) ||
      kvl_lex_take(&p->lex, close, close_kind, &p->tok))
    return KVL_OK;
  return next_token(p, value_context);
}

// next_token where a key is expected.
static inline kvl_status next_key(kvl_parser* p) {
  return kvl_lex_key(&p->lex, &p->tok, p->fault);
}

// next_token when the token expected next is the punctuation `want`: it is
// taken directly when it is there, and anything else is scanned as usual.
static inline kvl_status next_expected(kvl_parser* p, int value_context,
                                       uint8_t want, uint32_t kind) {
  if (kvl_lex_take(&p->lex, want, kind, &p->tok)) return KVL_OK;
  return next_token(p, value_context);
}

// The current token is not allowed where it stands.
static kvl_status unexpected(kvl_parser* p) {
  return kvl_record_fault(p->fault, KVL_UNEXPECTED_TOKEN, p->tok.line,
                          p->tok.column, p->tok.offset);
}

// A key part collides with what is already defined.
static kvl_status key_fault(kvl_parser* p, kvl_status status,
                            const kvl_key* key) {
  return kvl_record_fault(p->fault, status, key->line, key->column,
                          key->offset);
}

static inline bool is_key_token(uint32_t type) {
  return type == KVL_TOK_BARE_KEY || type == KVL_TOK_BASIC_STRING ||
         type == KVL_TOK_LITERAL_STRING;
}

// ---------------------------------------------------------------------------
// Keys. A dotted key is read whole into the key path before any node is
// touched, so that its parts can be checked against the table in order.

static void append_key(kvl_parser* p) {
  kvl_key* k = kvl_grow_push(&p->keys, initial_key_capacity);
  kvl_key_of(&p->lex, &p->tok, &k->bytes, &k->len, &k->has_nul);
  if (!k->bytes) k->bytes = empty_key;
  k->line = p->tok.line;
  k->column = p->tok.column;
  k->offset = p->tok.offset;
}

// Reads key parts separated by dots, starting at the current token. On
// success the current token is the one after the key. A key/value expects
// its equals sign next (`equals`); a header's closing bracket may be "]]",
// so a header takes no shortcut.
static kvl_status read_key_path(kvl_parser* p, bool equals) {
  p->keys.len = 0;
  for (;;) {
    if (!is_key_token(p->tok.type)) return unexpected(p);
    append_key(p);
    kvl_status st = equals ? next_expected(p, 0, '=', KVL_TOK_EQUALS)
                           : next_token(p, 0);
    if (st) return st;
    if (p->tok.type != KVL_TOK_DOT) return KVL_OK;
    st = next_key(p);
    if (st) return st;
  }
}

// ---------------------------------------------------------------------------
// Key/values. Every part but the last names a table that this key/value may
// pass through: one it creates, or one created implicitly by a header or by
// another dotted key. Tables defined by headers and inline tables are closed
// to dotted keys; the last part must be new.

static kvl_status resolve_key_value(kvl_parser* p, uint32_t table,
                                    uint32_t* out_leaf) {
  uint32_t at = table;
  uint32_t last = p->keys.len - 1;
  for (uint32_t i = 0; i < last; i++) {
    const kvl_key* part = &p->keys.data[i];
    uint32_t found = find_child(p, at, part);
    if (found == KVL_NO_NODE) {
      kvl_status st = add_node(p, at, KVL_NODE_TABLE, part, &at);
      if (st) return st;
      p->nodes[at].origin = KVL_ORIGIN_DOTTED;
      continue;
    }
    kvl_node* n = &p->nodes[found];
    if (n->kind == KVL_NODE_VALUE) return key_fault(p, KVL_DUPLICATE_KEY, part);
    if (n->kind != KVL_NODE_TABLE)
      return key_fault(p, KVL_TABLE_REDEFINED, part);
    if (n->origin == KVL_ORIGIN_INLINE)
      return key_fault(p, KVL_INLINE_TABLE_EXTENDED, part);
    if (n->origin == KVL_ORIGIN_HEADER)
      return key_fault(p, KVL_TABLE_REDEFINED, part);
    n->origin = KVL_ORIGIN_DOTTED;
    at = found;
  }
  const kvl_key* part = &p->keys.data[last];
  if (find_child(p, at, part) != KVL_NO_NODE)
    return key_fault(p, KVL_DUPLICATE_KEY, part);
  return add_node(p, at, KVL_NODE_VALUE, part, out_leaf);
}

// ---------------------------------------------------------------------------
// Values. A scalar is decoded into its node at once; an array or inline table
// opens a container on the stack, which the container loop then fills.

static void push_container(kvl_parser* p, uint32_t node, uint8_t is_table,
                           uint8_t state) {
  kvl_container* c = kvl_grow_push(&p->stack, initial_stack_capacity);
  c->node = node;
  c->is_table = is_table;
  c->state = state;
}

// Array states: a value or "]" may come next; a value was just read.
enum { ARRAY_OPEN = 0, ARRAY_AFTER_VALUE = 1 };
// Inline table states: just read a key/value; (TOML 1.0) just read a comma,
// so a key must follow; just opened, or (TOML 1.1) just read a comma.
enum { TABLE_AFTER_VALUE = 1, TABLE_NEED_KEY = 2, TABLE_OPEN = 3 };

static kvl_status begin_value(kvl_parser* p, uint32_t node) {
  uint32_t type = p->tok.type;
  kvl_node* n = &p->nodes[node];
  if (type == KVL_TOK_LBRACKET) {
    n->kind = KVL_NODE_ARRAY;
    push_container(p, node, 0, ARRAY_OPEN);
    return KVL_OK;
  }
  if (type == KVL_TOK_LBRACE) {
    n->kind = KVL_NODE_TABLE;
    n->origin = KVL_ORIGIN_INLINE;
    push_container(p, node, 1, TABLE_OPEN);
    return KVL_OK;
  }
  if (type >= KVL_TOK_BASIC_STRING && type <= KVL_TOK_LOCAL_TIME) {
    n->kind = KVL_NODE_VALUE;
    // A check keeps no values and asks for the verdict only, as does a
    // layout.
    kvl_value* value = p->data && !p->no_values ? &p->data[node].value : nullptr;
    if (p->no_values && type == KVL_TOK_FLOAT) {
      kvl_value scratch;
      kvl_status st = kvl_value_of(&p->lex, &p->tok, &scratch, p->fault);
      p->overflow |= scratch.overflow;
      return st;
    }
    return kvl_value_of(&p->lex, &p->tok, value, p->fault);
  }
  return unexpected(p);
}

// A key, an equals sign and the start of its value, in `table`; the current
// token is the key's first.
static kvl_status key_value(kvl_parser* p, uint32_t table) {
  kvl_status st = read_key_path(p, true);
  if (st) return st;
  if (p->tok.type != KVL_TOK_EQUALS) return unexpected(p);
  uint32_t leaf;
  st = resolve_key_value(p, table, &leaf);
  if (st) return st;
  st = next_token(p, 1);
  if (st) return st;
  return begin_value(p, leaf);
}

// One step of the innermost inline table.
static kvl_status inline_table_step(kvl_parser* p) {
  bool v11 = p->lex.version > 10;
  kvl_status st = p->stack.data[p->stack.len - 1].state == TABLE_AFTER_VALUE
                      ? next_after_item(p, 0, '}', KVL_TOK_RBRACE)
                      : next_key(p);
  while (!st && v11 && p->tok.type == KVL_TOK_NEWLINE) st = next_token(p, 0);
  if (st) return st;
  kvl_container* top = &p->stack.data[p->stack.len - 1];
  if (top->state == TABLE_AFTER_VALUE) {
    if (p->tok.type == KVL_TOK_RBRACE) {
      p->stack.len--;
      return KVL_OK;
    }
    if (p->tok.type != KVL_TOK_COMMA) return unexpected(p);
    top->state = v11 ? TABLE_OPEN : TABLE_NEED_KEY;
    return KVL_OK;
  }
  if (p->tok.type == KVL_TOK_RBRACE && top->state == TABLE_OPEN) {
    p->stack.len--;
    return KVL_OK;
  }
  top->state = TABLE_AFTER_VALUE;
  return key_value(p, top->node);
}

// One step of the innermost array.
static kvl_status array_step(kvl_parser* p) {
  kvl_status st = p->stack.data[p->stack.len - 1].state == ARRAY_AFTER_VALUE
                      ? next_after_item(p, 1, ']', KVL_TOK_RBRACKET)
                      : next_token(p, 1);
  while (!st && p->tok.type == KVL_TOK_NEWLINE) st = next_token(p, 1);
  if (st) return st;
  kvl_container* top = &p->stack.data[p->stack.len - 1];
  if (p->tok.type == KVL_TOK_RBRACKET) {
    p->stack.len--;
    return KVL_OK;
  }
  if (top->state != ARRAY_AFTER_VALUE) {
    top->state = ARRAY_AFTER_VALUE;
    uint32_t element;
    st = add_node(p, top->node, KVL_NODE_VALUE, nullptr, &element);
    if (st) return st;
    return begin_value(p, element);
  }
  if (p->tok.type != KVL_TOK_COMMA) return unexpected(p);
  top->state = ARRAY_OPEN;
  return KVL_OK;
}

// Runs until every container opened by the current key/value is closed.
static kvl_status container_loop(kvl_parser* p) {
  while (p->stack.len) {
    kvl_status st = p->stack.data[p->stack.len - 1].is_table ? inline_table_step(p)
                                                          : array_step(p);
    if (st) return st;
  }
  return KVL_OK;
}

// ---------------------------------------------------------------------------
// Headers. The path is walked from the root: missing parts become implicit
// tables, an array of tables is entered at its latest element, and the last
// part is defined once (a table) or extended by one element (an array of
// tables). The defined table takes the position of the header's last part.

static void define_table(kvl_parser* p, uint32_t node, const kvl_key* part) {
  p->nodes[node].origin = KVL_ORIGIN_HEADER;
  if (p->data) {
    p->data[node].offset = part->offset;
  }
}

// Part i of the header being read, under `at`: the node found there, or a
// new node of `kind`, which *added then reports. Consecutive headers mostly
// share their leading parts ([a.b] then [[a.b.c]]), so the answer for each
// of the first parts is remembered and taken again when both the parent and
// the key are the same. Header nodes are never removed or renamed (a check
// drops only the contents of closed containers, which no header reaches),
// so a remembered answer stays true; this saves the lookups into large
// tables that otherwise dominate big documents.
static kvl_status header_part(kvl_parser* p, uint32_t i, uint32_t at,
                              uint8_t kind, uint32_t* out, bool* added) {
  const kvl_key* part = &p->keys.data[i];
  kvl_header_memo* m = i < KVL_HEADER_MEMO ? &p->memo[i] : nullptr;
  *added = false;
  if (m && m->key && m->parent == at &&
      kvl_same_key(m->key, m->key_len, part->bytes, part->len)) {
    *out = m->node;
    return KVL_OK;
  }
  uint32_t node = find_child(p, at, part);
  if (node == KVL_NO_NODE) {
    kvl_status st = add_node(p, at, kind, part, &node);
    if (st) return st;
    *added = true;
  }
  if (m) {
    m->parent = at;
    m->node = node;
    m->key = part->bytes;
    m->key_len = part->len;
  }
  *out = node;
  return KVL_OK;
}

static kvl_status walk_header_path(kvl_parser* p, uint32_t* out_parent) {
  uint32_t at = 0;
  uint32_t last = p->keys.len - 1;
  for (uint32_t i = 0; i < last; i++) {
    uint32_t found;
    bool added;
    kvl_status st = header_part(p, i, at, KVL_NODE_TABLE, &found, &added);
    if (st) return st;
    if (added) {
      at = found;
      continue;
    }
    const kvl_key* part = &p->keys.data[i];
    const kvl_node* n = &p->nodes[found];
    if (n->kind == KVL_NODE_ARRAY_OF_TABLES) {
      at = n->last_child;
      continue;
    }
    if (n->kind == KVL_NODE_VALUE) return key_fault(p, KVL_DUPLICATE_KEY, part);
    if (n->kind == KVL_NODE_ARRAY) return key_fault(p, KVL_TABLE_REDEFINED, part);
    if (n->origin == KVL_ORIGIN_INLINE)
      return key_fault(p, KVL_INLINE_TABLE_EXTENDED, part);
    at = found;
  }
  *out_parent = at;
  return KVL_OK;
}

// What an existing node at a header's last part makes of the header: 0
// when a [table] header may define it (a table so far only implied) or an
// [[array]] header may extend it (an array of tables); else the fault.
static kvl_status header_clash(const kvl_node* n, bool array_of_tables) {
  if (n->kind == KVL_NODE_VALUE) return KVL_DUPLICATE_KEY;
  if (array_of_tables)
    return n->kind == KVL_NODE_ARRAY_OF_TABLES ? KVL_OK : KVL_TABLE_REDEFINED;
  if (n->kind == KVL_NODE_TABLE && n->origin == KVL_ORIGIN_INLINE)
    return KVL_INLINE_TABLE_EXTENDED;
  if (n->kind != KVL_NODE_TABLE || n->origin != KVL_ORIGIN_IMPLICIT)
    return KVL_TABLE_REDEFINED;
  return KVL_OK;
}

// The table a header defines: the last part itself for [a.b], a new
// element of the array of tables at the last part for [[a.b]].
static kvl_status define_header(kvl_parser* p, bool array_of_tables,
                                uint32_t* current) {
  uint32_t at;
  kvl_status st = walk_header_path(p, &at);
  if (st) return st;
  uint32_t last = p->keys.len - 1, node;
  bool added;
  st = header_part(p, last, at,
                   array_of_tables ? KVL_NODE_ARRAY_OF_TABLES : KVL_NODE_TABLE,
                   &node, &added);
  if (st) return st;
  const kvl_key* part = &p->keys.data[last];
  if (!added) {
    st = header_clash(&p->nodes[node], array_of_tables);
    if (st) return key_fault(p, st, part);
  }
  if (array_of_tables) {
    st = add_node(p, node, KVL_NODE_TABLE, nullptr, &node);
    if (st) return st;
  }
  define_table(p, node, part);
  *current = node;
  return KVL_OK;
}

// A header line from its opening bracket to its closing one.
static kvl_status header(kvl_parser* p, uint32_t* current) {
  bool array_of_tables = p->tok.type == KVL_TOK_LBRACKET2;
  kvl_status st = next_key(p);
  if (st) return st;
  st = read_key_path(p, false);
  if (st) return st;
  uint32_t close = array_of_tables ? KVL_TOK_RBRACKET2 : KVL_TOK_RBRACKET;
  if (p->tok.type != close) return unexpected(p);
  return define_header(p, array_of_tables, current);
}

// ---------------------------------------------------------------------------
// The line loop. Every header and key/value must end its line: only a
// newline (after an optional comment) or the end of input may follow.

static void finish(kvl_parser* p, kvl_doc* doc) {
  doc->nodes = p->nodes;
  doc->data = p->data;
  doc->count = p->count;
  doc->input = p->lex.data;
  doc->size = p->lex.size;
  doc->hash_key[0] = p->hash_key[0];
  doc->hash_key[1] = p->hash_key[1];
  doc->overflow = p->overflow;
}

// A check keeps nothing of an array or inline table once it is closed:
// nothing can be added to either later, and a later key or header that
// reaches one faults on the container's own node without looking inside.
// Its contents are the nodes made while it was open, the last ones in the
// table, so they are dropped by cutting the table back, which keeps the
// memory a check touches to what tables hold. Only done when none of them
// entered the key index, whose slots would point at reused nodes.
static void drop_contents(kvl_parser* p, uint32_t container) {
  kvl_node* n = &p->nodes[container];
  n->first_child = KVL_NO_NODE;
  n->last_child = KVL_NO_NODE;
  n->child_count = 0;
  n->key_bits = 0;
  p->count = container + 1;
}

static kvl_status parse_document(const uint8_t* input, uint64_t len,
                                 const kvl_opts* opts, kvl_doc* doc,
                                 kvl_fault* fault, uint8_t check_only,
                                 uint8_t no_values = 0) {
  kvl_parser parser;
  memset(&parser, 0, sizeof parser);
  kvl_parser* p = &parser;
  p->opts = opts;
  p->fault = fault;
  p->check_only = check_only;
  p->no_values = no_values;
  kvl_status st = kvl_lex_init(&p->lex, input, len, opts, fault);
  if (st) return st;
  p->lex.arena = &p->arena;
  create_node_table(p);
  uint32_t current = 0;

  for (;;) {
    st = next_key(p);
    if (st) return st;
    uint32_t type = p->tok.type;
    if (type == KVL_TOK_EOF) {
      finish(p, doc);
      return KVL_OK;
    }
    if (type == KVL_TOK_NEWLINE) continue;
    if (type == KVL_TOK_LBRACKET || type == KVL_TOK_LBRACKET2) {
      st = header(p, &current);
    } else if (is_key_token(type)) {
      st = key_value(p, current);
      if (!st && p->stack.len) {
        uint32_t container = p->stack.data[0].node;
        uint64_t keyed = p->keyed_count;
        st = container_loop(p);
        if (!st && check_only && p->keyed_count == keyed)
          drop_contents(p, container);
      }
    } else {
      return unexpected(p);
    }
    if (st) return st;

    st = next_expected(p, 0, '\n', KVL_TOK_NEWLINE);
    if (st) return st;
    if (p->tok.type == KVL_TOK_EOF) {
      finish(p, doc);
      return KVL_OK;
    }
    if (p->tok.type != KVL_TOK_NEWLINE) return unexpected(p);
  }
}

kvl_status kvl_parse(const uint8_t* input, uint64_t len, const kvl_opts* opts,
                     kvl_doc* doc, kvl_fault* fault) {
  return parse_document(input, len, opts, doc, fault, 0);
}

kvl_status kvl_parse_layout(const uint8_t* input, uint64_t len, const kvl_opts* opts,
                            kvl_doc* doc, kvl_fault* fault) {
  return parse_document(input, len, opts, doc, fault, 0, 1);
}

kvl_status kvl_parse_check_only(const uint8_t* input, uint64_t len,
                                const kvl_opts* opts, kvl_doc* doc,
                                kvl_fault* fault) {
  return parse_document(input, len, opts, doc, fault, 1);
}

kvl_status kvl_parse_check(const uint8_t* input, uint64_t len,
                           const kvl_opts* opts, kvl_doc* doc,
                           kvl_fault* fault) {
  if (kvl_quick_check(input, len, opts)) {
    memset(doc, 0, sizeof *doc);
    memset(fault, 0, sizeof *fault);
    doc->input = input;
    doc->size = len;
    return KVL_OK;
  }
  return parse_document(input, len, opts, doc, fault, 1);
}
