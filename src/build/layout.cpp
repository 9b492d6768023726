// The layout table: where each node of a parsed document stands in its
// text, for an editor that rewrites some entries and keeps every other byte.
//
// The node table keeps one offset per node: its own key (the last part of a
// dotted key), the last key of the header that defines it, or the first
// token of an array element. Everything else is found by lexing a few
// tokens from there, with the document's own lexer started at that offset:
// the key's end and the equals sign, a scalar's token, the line ending after
// a value, the closer of a header. The closer of an array or inline table
// is the first bracket after the end of its last element, so containers are
// closed in reverse node order, children (which always come after their
// parent) first. Each node costs a handful of tokens and no allocation.
//
// An edit looks at few nodes, while a large document has millions, and R
// columns for every node cost more than the parse. So the caller may name
// the nodes it will look at, by paths: each with its ancestors, and its
// children or its whole subtree. Only those become rows; the passes above
// still run over every node, since a container's end depends on all of its
// elements, but they keep only offsets for the others.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "build/build.h"
#include "lex/lex.h"

static const char* const layout_names[] = {
    "id",   "parent", "kind", "origin", "key",  "kstart", "kend",
    "vstart", "vend", "lstart", "lend", "bend", "tend",   "after",
    "first_header"};
enum {
  COL_ID = 0, COL_PARENT, COL_KIND, COL_ORIGIN, COL_KEY, COL_KSTART, COL_KEND,
  COL_VSTART, COL_VEND, COL_LSTART, COL_LEND, COL_BEND, COL_TEND, COL_AFTER,
  COL_COUNT, COL_FIRST_HEADER = COL_COUNT
};
static const int span_first = COL_KSTART;
static const int span_count = COL_COUNT - span_first;

static const uint64_t none = UINT64_MAX;

// Spans are written straight into the R columns, as doubles (exact below
// 2^53 bytes), NA where a node has none: the columns are the table's one
// large piece of memory, and first touching fresh pages is most of its cost.
struct layout_ctx {
  const kvl_doc* doc;
  kvl_lex lex;
  kvl_fault fault;
  double* span[span_count];  // the span columns, one row per kept node
  uint32_t* row;             // a node's row, or KVL_NO_NODE
  uint64_t* start;           // a value's first byte, or a header's line start
  uint64_t* extent;          // end of a node's text, children included
  uint64_t* tail;            // end of the last block at or below a table
  uint8_t* nested;           // inside an array or an inline table
  uint64_t* headers;         // line starts of the header lines
  uint64_t header_count;
  double discard;            // where the spans of nodes without a row go
  bool values_only;          // spans of the single values kept, and no others
};

static inline double& span_of(layout_ctx* c, int col, uint32_t i) {
  uint32_t r = c->row[i];
  return r == KVL_NO_NODE ? c->discard : c->span[col - span_first][r];
}

static inline bool kept(const layout_ctx* c, uint32_t i) {
  return c->row[i] != KVL_NO_NODE;
}

static inline bool has(double span) { return !std::isnan(span); }

// One token at `pos`. The lexer is placed there as if a line started at
// `pos` (columns are not wanted) and never scans back. False only on a
// fault, which a document the parser accepted does not have.
static bool token_at(layout_ctx* c, uint64_t pos, int value_context,
                     kvl_token* t) {
  c->lex.pos = pos;
  c->lex.line_start = pos;
  c->lex.col_pos = pos;
  c->lex.wide = UINT64_MAX;
  return kvl_lex_next(&c->lex, value_context, t, &c->fault) == KVL_OK;
}

// The first token at or after `pos` that is not a line break (inside a
// container), or also not a comma.
static bool solid_at(layout_ctx* c, uint64_t pos, int value_context,
                     bool skip_commas, kvl_token* t) {
  for (;;) {
    if (!token_at(c, pos, value_context, t)) return false;
    if (t->type != KVL_TOK_NEWLINE && !(skip_commas && t->type == KVL_TOK_COMMA))
      return true;
    pos = t->offset + t->len;
  }
}

static uint64_t line_start_at(const layout_ctx* c, uint64_t offset) {
  const uint8_t* d = c->doc->input;
  while (offset > 0 && d[offset - 1] != '\n') offset--;
  return offset;
}

// Past the line ending of a line whose last token ends at `pos`, its
// comment included; the end of the input on the last line.
static uint64_t line_end_after(layout_ctx* c, uint64_t pos) {
  kvl_token t;
  if (!token_at(c, pos, 0, &t)) return none;
  return t.type == KVL_TOK_NEWLINE ? t.offset + t.len : c->doc->size;
}

// A key path from its part at `pos`: the end of its last part, and the
// token after it (an equals sign, or a header's closer).
static bool key_path_at(layout_ctx* c, uint64_t pos, uint64_t* kend,
                        kvl_token* after) {
  kvl_token t;
  if (!token_at(c, pos, 0, &t)) return false;
  for (;;) {
    *kend = t.offset + t.len;
    if (!token_at(c, *kend, 0, after)) return false;
    if (after->type != KVL_TOK_DOT) return true;
    if (!token_at(c, after->offset + after->len, 0, &t)) return false;
  }
}

static inline bool holds_value(const kvl_node* n) {
  return n->kind == KVL_NODE_VALUE || n->kind == KVL_NODE_ARRAY ||
         (n->kind == KVL_NODE_TABLE && n->origin == KVL_ORIGIN_INLINE);
}

static inline bool is_container(const kvl_node* n) {
  return n->kind == KVL_NODE_ARRAY ||
         (n->kind == KVL_NODE_TABLE && n->origin == KVL_ORIGIN_INLINE);
}

// Forward: keys, headers, value starts and the ends of scalars.
static void open_node(layout_ctx* c, uint32_t i) {
  const kvl_doc* doc = c->doc;
  const kvl_node* n = &doc->nodes[i];
  const kvl_node* p = &doc->nodes[n->parent];
  uint64_t off = doc->data[i].offset;
  c->nested[i] = c->nested[n->parent] || is_container(p);
  if (n->kind == KVL_NODE_TABLE && n->origin == KVL_ORIGIN_HEADER) {
    // A header's table, or an element of an array of tables.
    uint64_t ls = line_start_at(c, off);
    c->start[i] = ls;
    c->headers[c->header_count++] = ls;
    if (!kept(c, i)) return;
    uint64_t kend;
    kvl_token close;
    if (!key_path_at(c, off, &kend, &close)) return;
    span_of(c, COL_LSTART, i) = (double)ls;
    uint64_t lend = line_end_after(c, close.offset + close.len);
    if (lend != none) span_of(c, COL_LEND, i) = (double)lend;
    return;
  }
  if (n->kind == KVL_NODE_TABLE && n->origin == KVL_ORIGIN_DOTTED) {
    if (!kept(c, i)) return;
    span_of(c, COL_KSTART, i) = (double)off;
    if (!c->nested[i]) span_of(c, COL_LSTART, i) = (double)line_start_at(c, off);
    return;
  }
  if (!holds_value(n)) return;
  uint64_t vstart = off;
  if (n->key) {
    uint64_t kend;
    kvl_token eq, value;
    if (!key_path_at(c, off, &kend, &eq) || eq.type != KVL_TOK_EQUALS) return;
    if (!token_at(c, eq.offset + eq.len, 1, &value)) return;
    vstart = value.offset;
    if (kept(c, i)) {
      span_of(c, COL_KEND, i) = (double)kend;
      if (!c->nested[i]) {
        uint64_t ls = line_start_at(c, off);
        span_of(c, COL_LSTART, i) = (double)ls;
        span_of(c, COL_KSTART, i) =
            (double)kvl_skip_blanks(doc->input, doc->size, ls);
      }
    }
  }
  c->start[i] = vstart;
  span_of(c, COL_VSTART, i) = (double)vstart;
  if (n->kind == KVL_NODE_VALUE) {
    kvl_token t;
    if (!token_at(c, vstart, 1, &t)) return;
    span_of(c, COL_VEND, i) = (double)(t.offset + t.len);
    c->extent[i] = t.offset + t.len;
  }
}

static uint64_t block_end(const layout_ctx* c, uint64_t line_start);

// Backward: a container ends at the first closer after its last element;
// any other node's text ends with its last child's.
static void close_node(layout_ctx* c, uint32_t i) {
  const kvl_node* n = &c->doc->nodes[i];
  if (is_container(n) && c->start[i] != none) {
    uint64_t from = c->extent[i] != none ? c->extent[i] : c->start[i] + 1;
    kvl_token t;
    if (solid_at(c, from, n->kind == KVL_NODE_ARRAY, true, &t)) {
      span_of(c, COL_VEND, i) = (double)(t.offset + t.len);
      c->extent[i] = t.offset + t.len;
    }
  }
  uint32_t p = n->parent;
  uint64_t end = c->extent[i];
  if (end != none && (c->extent[p] == none || c->extent[p] < end))
    c->extent[p] = end;
  if (n->kind == KVL_NODE_TABLE && n->origin == KVL_ORIGIN_HEADER) {
    uint64_t b = block_end(c, c->start[i]);
    span_of(c, COL_BEND, i) = (double)b;
    if (c->tail[i] == none || c->tail[i] < b) c->tail[i] = b;
  }
  if (kept(c, i) && c->tail[i] != none) span_of(c, COL_TEND, i) = (double)c->tail[i];
  if (c->tail[i] != none && (c->tail[p] == none || c->tail[p] < c->tail[i]))
    c->tail[p] = c->tail[i];
}

// Forward again, once every value has its end: what follows each value
// (the line ending of a key/value line, or the comma or closer inside a
// container), and where each entry of an inline table starts.
static void follow_node(layout_ctx* c, uint32_t i) {
  const kvl_doc* doc = c->doc;
  const kvl_node* n = &doc->nodes[i];
  if (!kept(c, i)) return;
  if (holds_value(n) && has(span_of(c, COL_VEND, i))) {
    uint64_t vend = (uint64_t)span_of(c, COL_VEND, i);
    if (!c->nested[i]) {
      uint64_t lend = line_end_after(c, vend);
      if (lend != none) span_of(c, COL_LEND, i) = (double)lend;
    } else {
      kvl_token t;
      int in_array = doc->nodes[n->parent].kind == KVL_NODE_ARRAY;
      if (solid_at(c, vend, in_array, false, &t)) span_of(c, COL_AFTER, i) = t.offset;
    }
  }
  // The entries of an inline table start after the brace or the comma
  // before them. Its dotted keys share parts between entries, and their
  // starts are left out.
  if (n->kind == KVL_NODE_TABLE && n->origin == KVL_ORIGIN_INLINE &&
      c->start[i] != none) {
    uint64_t from = c->start[i] + 1;
    for (uint32_t k = n->first_child; k != KVL_NO_NODE;
         k = doc->nodes[k].next_sibling) {
      kvl_token t;
      if (!solid_at(c, from, 0, true, &t)) return;
      if (holds_value(&doc->nodes[k])) span_of(c, COL_KSTART, k) = t.offset;
      if (c->extent[k] == none) return;
      from = c->extent[k];
    }
  }
}

static uint64_t block_end(const layout_ctx* c, uint64_t line_start) {
  const uint64_t* h = c->headers;
  const uint64_t* at = std::upper_bound(h, h + c->header_count, line_start);
  return at == h + c->header_count ? c->doc->size : *at;
}

static uint64_t* offsets_of(uint32_t n) {
  uint64_t* a = (uint64_t*)kvl_alloc((size_t)n, sizeof(uint64_t));
  for (uint32_t i = 0; i < n; i++) a[i] = none;
  return a;
}

static void fill_spans(layout_ctx* c) {
  const kvl_doc* doc = c->doc;
  uint32_t n = doc->count;
  c->start = offsets_of(n);
  c->extent = offsets_of(n);
  c->tail = offsets_of(n);
  c->nested = (uint8_t*)kvl_alloc((size_t)n, 1);
  c->nested[0] = 0;
  c->headers = (uint64_t*)kvl_alloc((size_t)n + 1, sizeof(uint64_t));
  c->header_count = 0;
  if (c->values_only) {
    // A single value needs no container's end: its own tokens and the
    // nesting of its ancestors, which a pass over the node table gives.
    for (uint32_t i = 1; i < n; i++) {
      const kvl_node* p = &doc->nodes[doc->nodes[i].parent];
      c->nested[i] = c->nested[doc->nodes[i].parent] || is_container(p);
    }
    for (uint32_t i = 1; i < n; i++) {
      if (!kept(c, i) || doc->nodes[i].kind != KVL_NODE_VALUE) continue;
      open_node(c, i);
      follow_node(c, i);
    }
    return;
  }
  for (uint32_t i = 1; i < n; i++) open_node(c, i);
  std::sort(c->headers, c->headers + c->header_count);
  for (uint32_t i = n - 1; i >= 1; i--) close_node(c, i);
  for (uint32_t i = 1; i < n; i++) follow_node(c, i);
}

// ---------------------------------------------------------------------------
// The nodes kept as rows
// ---------------------------------------------------------------------------

static uint32_t child_named(const kvl_doc* doc, uint32_t table, SEXP key) {
  if (TYPEOF(key) != STRSXP || XLENGTH(key) < 1 || STRING_ELT(key, 0) == NA_STRING)
    return KVL_NO_NODE;
  const char* k = Rf_translateCharUTF8(STRING_ELT(key, 0));
  uint64_t len = std::strlen(k);
  for (uint32_t i = doc->nodes[table].first_child; i != KVL_NO_NODE;
       i = doc->nodes[i].next_sibling) {
    const kvl_node* ch = &doc->nodes[i];
    if (ch->key && !ch->key_has_nul && kvl_same_key(ch->key, ch->key_len, k, len))
      return i;
  }
  return KVL_NO_NODE;
}

static uint32_t child_numbered(const kvl_doc* doc, uint32_t parent, SEXP pos) {
  if (!Rf_isNumeric(pos) || XLENGTH(pos) < 1) return KVL_NO_NODE;
  double x = Rf_asReal(pos);
  if (!(x >= 1.0 && x <= (double)doc->nodes[parent].child_count)) return KVL_NO_NODE;
  uint32_t i = doc->nodes[parent].first_child;
  for (uint32_t k = 1; k < (uint32_t)x; k++) i = doc->nodes[i].next_sibling;
  return i;
}

// The node a path names, or the last one it reaches.
static uint32_t node_at_path(const kvl_doc* doc, SEXP path) {
  uint32_t cur = 0;
  for (R_xlen_t k = 0; k < Rf_xlength(path); k++) {
    SEXP el = VECTOR_ELT(path, k);
    uint32_t next = TYPEOF(el) == STRSXP ? child_named(doc, cur, el)
                                         : child_numbered(doc, cur, el);
    if (next == KVL_NO_NODE) break;
    cur = next;
  }
  return cur;
}

// Marks `node` and everything below it, with a stack of R's memory.
static void keep_subtree(const kvl_doc* doc, uint8_t* keep, uint32_t* stack,
                         uint32_t node) {
  uint32_t top = 0;
  stack[top++] = node;
  while (top) {
    uint32_t i = stack[--top];
    keep[i] = 1;
    for (uint32_t k = doc->nodes[i].first_child; k != KVL_NO_NODE;
         k = doc->nodes[k].next_sibling)
      stack[top++] = k;
  }
}

// The children of `node` (with the tables its dotted keys make, whole),
// or all of it when it is an array or inline table.
static void keep_children(const kvl_doc* doc, uint8_t* keep, uint32_t* stack,
                          uint32_t node) {
  const kvl_node* n = &doc->nodes[node];
  if (is_container(n)) return keep_subtree(doc, keep, stack, node);
  keep[node] = 1;
  for (uint32_t k = n->first_child; k != KVL_NO_NODE;
       k = doc->nodes[k].next_sibling) {
    const kvl_node* ch = &doc->nodes[k];
    if (ch->kind == KVL_NODE_TABLE && ch->origin == KVL_ORIGIN_DOTTED)
      keep_subtree(doc, keep, stack, k);
    else
      keep[k] = 1;
  }
}

// Rows for the nodes the paths name: each path's node with its ancestors
// and its parent's children, and its own children, or all below it where
// `whole` says so. Without paths, every node. Where every `whole` is NA,
// each node with its ancestors alone, and only single values get spans.
// Returns the row count.
static uint32_t choose_rows(layout_ctx* c, SEXP paths, SEXP whole) {
  const kvl_doc* doc = c->doc;
  uint32_t n = doc->count;
  c->row = (uint32_t*)kvl_alloc((size_t)n, sizeof(uint32_t));
  if (Rf_isNull(paths)) {
    for (uint32_t i = 0; i < n; i++) c->row[i] = i;
    return n;
  }
  uint8_t* keep = (uint8_t*)kvl_alloc((size_t)n, 1);
  std::memset(keep, 0, n);
  uint32_t* stack = (uint32_t*)kvl_alloc((size_t)n, sizeof(uint32_t));
  keep[0] = 1;
  c->values_only = Rf_xlength(paths) > 0;
  for (R_xlen_t k = 0; k < Rf_xlength(paths); k++)
    if (LOGICAL(whole)[k] != NA_LOGICAL) c->values_only = false;
  for (R_xlen_t k = 0; k < Rf_xlength(paths); k++) {
    uint32_t node = node_at_path(doc, VECTOR_ELT(paths, k));
    if (c->values_only) keep[node] = 1;
    else if (LOGICAL(whole)[k] == 1) keep_subtree(doc, keep, stack, node);
    else keep_children(doc, keep, stack, node);
    if (node != 0 && !c->values_only)
      keep_children(doc, keep, stack, doc->nodes[node].parent);
    for (uint32_t a = node; a != 0; a = doc->nodes[a].parent) keep[a] = 1;
  }
  uint32_t rows = 0;
  for (uint32_t i = 0; i < n; i++) c->row[i] = keep[i] ? rows++ : KVL_NO_NODE;
  return rows;
}

SEXP kvl_layout(const kvl_doc* doc, const kvl_opts* opts, SEXP paths,
                SEXP whole) {
  layout_ctx c;
  std::memset(&c, 0, sizeof c);
  c.doc = doc;
  c.lex.data = doc->input;
  c.lex.size = doc->size;
  c.lex.version = opts->version;
  c.lex.max_string = KVL_NO_LIMIT;
  c.lex.line = 1;
  uint32_t rows = choose_rows(&c, paths, whole);

  uint32_t n = doc->count;
  SEXP out = PROTECT(new_named_list(COL_COUNT + 1, layout_names));
  SEXP ints[COL_KEY];
  for (int k = 0; k < COL_KEY; k++) {
    ints[k] = Rf_allocVector(INTSXP, rows);
    SET_VECTOR_ELT(out, k, ints[k]);
  }
  SEXP keys = Rf_allocVector(STRSXP, rows);
  SET_VECTOR_ELT(out, COL_KEY, keys);
  for (int k = span_first; k < COL_COUNT; k++) {
    SEXP col = Rf_allocVector(REALSXP, rows);
    SET_VECTOR_ELT(out, k, col);
    double* d = REAL(col);
    for (uint32_t i = 0; i < rows; i++) d[i] = NA_REAL;
    c.span[k - span_first] = d;
  }
  fill_spans(&c);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t r = c.row[i];
    if (r == KVL_NO_NODE) continue;
    const kvl_node* node = &doc->nodes[i];
    INTEGER(ints[COL_ID])[r] = (int)i + 1;
    INTEGER(ints[COL_PARENT])[r] = i == 0 ? 0 : (int)node->parent + 1;
    INTEGER(ints[COL_KIND])[r] = node->kind;
    INTEGER(ints[COL_ORIGIN])[r] = node->origin;
    if (node->key && !node->key_has_nul)
      SET_STRING_ELT(keys, r, Rf_mkCharLenCE(node->key, (int)node->key_len,
                                             CE_UTF8));
    else
      SET_STRING_ELT(keys, r, NA_STRING);
  }
  SET_VECTOR_ELT(out, COL_FIRST_HEADER,
                 Rf_ScalarReal(c.header_count ? (double)c.headers[0] : NA_REAL));
  UNPROTECT(1);
  return out;
}
