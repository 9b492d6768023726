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
// parent) first. Each node costs a handful of tokens and no allocation, and
// the table no R object but its columns.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "../lex/lex.h"
#include "build.h"

static const char* const layout_names[] = {
    "parent", "kind", "origin", "key",  "kstart", "kend", "vstart",
    "vend",   "lstart", "lend", "bend", "after"};
enum {
  COL_PARENT = 0, COL_KIND, COL_ORIGIN, COL_KEY, COL_KSTART, COL_KEND,
  COL_VSTART, COL_VEND, COL_LSTART, COL_LEND, COL_BEND, COL_AFTER, COL_COUNT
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
  double* span[span_count];  // the span columns
  uint64_t* extent;          // end of a node's text, children included
  uint8_t* nested;           // inside an array or an inline table
  uint64_t* headers;         // line starts of the header lines
  uint64_t header_count;
};

static inline double& span_of(layout_ctx* c, int col, uint32_t i) {
  return c->span[col - span_first][i];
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
    uint64_t kend;
    kvl_token close;
    if (!key_path_at(c, off, &kend, &close)) return;
    uint64_t ls = line_start_at(c, off);
    span_of(c, COL_LSTART, i) = ls;
    uint64_t lend = line_end_after(c, close.offset + close.len);
    if (lend != none) span_of(c, COL_LEND, i) = (double)lend;
    c->headers[c->header_count++] = ls;
    return;
  }
  if (n->kind == KVL_NODE_TABLE && n->origin == KVL_ORIGIN_DOTTED) {
    span_of(c, COL_KSTART, i) = off;
    if (!c->nested[i]) span_of(c, COL_LSTART, i) = line_start_at(c, off);
    return;
  }
  if (!holds_value(n)) return;
  uint64_t vstart = off;
  if (n->key) {
    uint64_t kend;
    kvl_token eq, value;
    if (!key_path_at(c, off, &kend, &eq) || eq.type != KVL_TOK_EQUALS) return;
    if (!token_at(c, eq.offset + eq.len, 1, &value)) return;
    span_of(c, COL_KEND, i) = kend;
    vstart = value.offset;
    if (!c->nested[i]) {
      uint64_t ls = line_start_at(c, off);
      span_of(c, COL_LSTART, i) = ls;
      span_of(c, COL_KSTART, i) = kvl_skip_blanks(doc->input, doc->size, ls);
    }
  }
  span_of(c, COL_VSTART, i) = vstart;
  if (n->kind == KVL_NODE_VALUE) {
    kvl_token t;
    if (!token_at(c, vstart, 1, &t)) return;
    span_of(c, COL_VEND, i) = t.offset + t.len;
    c->extent[i] = t.offset + t.len;
  }
}

// Backward: a container ends at the first closer after its last element;
// any other node's text ends with its last child's.
static void close_node(layout_ctx* c, uint32_t i) {
  const kvl_node* n = &c->doc->nodes[i];
  if (is_container(n) && has(span_of(c, COL_VSTART, i))) {
    uint64_t from = c->extent[i] != none
                        ? c->extent[i]
                        : (uint64_t)span_of(c, COL_VSTART, i) + 1;
    kvl_token t;
    if (solid_at(c, from, n->kind == KVL_NODE_ARRAY, true, &t)) {
      span_of(c, COL_VEND, i) = t.offset + t.len;
      c->extent[i] = t.offset + t.len;
    }
  }
  uint64_t end = c->extent[i];
  uint32_t p = n->parent;
  if (end != none && (c->extent[p] == none || c->extent[p] < end))
    c->extent[p] = end;
}

// Forward again, once every value has its end: what follows each value
// (the line ending of a key/value line, or the comma or closer inside a
// container), and where each entry of an inline table starts.
static void follow_node(layout_ctx* c, uint32_t i) {
  const kvl_doc* doc = c->doc;
  const kvl_node* n = &doc->nodes[i];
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
      has(span_of(c, COL_VSTART, i))) {
    uint64_t from = (uint64_t)span_of(c, COL_VSTART, i) + 1;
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

static void fill_spans(layout_ctx* c) {
  const kvl_doc* doc = c->doc;
  uint32_t n = doc->count;
  c->extent = (uint64_t*)R_alloc((size_t)n, sizeof(uint64_t));
  for (uint32_t i = 0; i < n; i++) c->extent[i] = none;
  c->nested = (uint8_t*)R_alloc((size_t)n, 1);
  c->nested[0] = 0;
  c->headers = (uint64_t*)R_alloc((size_t)n + 1, sizeof(uint64_t));
  c->header_count = 0;
  for (uint32_t i = 1; i < n; i++) open_node(c, i);
  for (uint32_t i = n - 1; i >= 1; i--) close_node(c, i);
  for (uint32_t i = 1; i < n; i++) follow_node(c, i);
  std::sort(c->headers, c->headers + c->header_count);
  for (uint32_t i = 1; i < n; i++)
    if (doc->nodes[i].kind == KVL_NODE_TABLE &&
        doc->nodes[i].origin == KVL_ORIGIN_HEADER &&
        has(span_of(c, COL_LSTART, i)))
      span_of(c, COL_BEND, i) =
          (double)block_end(c, (uint64_t)span_of(c, COL_LSTART, i));
}

SEXP kvl_layout(const kvl_doc* doc, const kvl_opts* opts) {
  layout_ctx c;
  std::memset(&c, 0, sizeof c);
  c.doc = doc;
  c.lex.data = doc->input;
  c.lex.size = doc->size;
  c.lex.version = opts->version;
  c.lex.max_string = KVL_NO_LIMIT;
  c.lex.line = 1;

  uint32_t n = doc->count;
  SEXP out = PROTECT(new_named_list(COL_COUNT, layout_names));
  SEXP parent = Rf_allocVector(INTSXP, n);
  SET_VECTOR_ELT(out, COL_PARENT, parent);
  SEXP kind = Rf_allocVector(INTSXP, n);
  SET_VECTOR_ELT(out, COL_KIND, kind);
  SEXP origin = Rf_allocVector(INTSXP, n);
  SET_VECTOR_ELT(out, COL_ORIGIN, origin);
  SEXP keys = Rf_allocVector(STRSXP, n);
  SET_VECTOR_ELT(out, COL_KEY, keys);
  for (int k = span_first; k < COL_COUNT; k++) {
    SEXP col = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(out, k, col);
    double* d = REAL(col);
    for (uint32_t i = 0; i < n; i++) d[i] = NA_REAL;
    c.span[k - span_first] = d;
  }
  fill_spans(&c);
  int* pa = INTEGER(parent);
  int* ki = INTEGER(kind);
  int* og = INTEGER(origin);
  for (uint32_t i = 0; i < n; i++) {
    const kvl_node* node = &doc->nodes[i];
    pa[i] = i == 0 ? 0 : (int)node->parent + 1;
    ki[i] = node->kind;
    og[i] = node->origin;
    if (node->key && !node->key_has_nul)
      SET_STRING_ELT(keys, i, Rf_mkCharLenCE(node->key, (int)node->key_len,
                                             CE_UTF8));
    else
      SET_STRING_ELT(keys, i, NA_STRING);
  }
  UNPROTECT(1);
  return out;
}
