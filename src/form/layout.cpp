// The form table: where each node of a parsed document stands in its text,
// and the comments, blank lines and spellings around it, for an editor that
// rewrites some entries and keeps every other byte.
//
// The node table keeps one offset per node: its own key (the last part of a
// dotted key), the last key of the header that defines it, or the first
// token of an array element. Everything else is found by lexing a few
// tokens from there, with the document's own lexer started at that offset:
// the key's end and the equals sign, a scalar's token, the line ending and
// comment after a value, the closer of a header. The closer of an array or
// inline table is the first bracket after the end of its last element, so
// containers are closed in reverse node order, children (which always come
// after their parent) first. Each node costs a handful of tokens and no
// allocation.
//
// Comments and blank lines stand only between tokens, so the lines above a
// node are read back from it only as far as the end of the token before
// it: past that, a line that looks like a comment may be the inside of a
// multi-line string. That token is known without lexing backward. Before a
// key/value line it is the last value of the key/value lines before it, or
// the last header's line; top-level values come in node order as in the
// text, and the headers are sorted once by their line. Inside an array or
// inline table it is the node before in node order (or the opening
// bracket), after which only commas and closers can come. Each such line is
// then classed by lexing from its start.
//
// The caller may name the nodes it will look at (form/rows.cpp); only those
// become rows. The passes still run over every node, since a container's
// end depends on all of its elements, but keep only offsets for the others.
//
// Columns, one row per kept node (offsets 0-based, ends exclusive, NA where
// none): id, parent, kind, origin, key; kstart/kend the key, vstart/vend
// the value, lstart/lend the line(s) of an entry on lines of its own (line
// ending included), bend the end of a header's block (before the comment
// lines above the next header), tend the end of the last block at or below
// a table, after the token after a value inside a container; line the start
// of the node's first line, eq its equals sign, lead the comment lines
// directly above it, gap the blank lines above those, cstart/cend the
// comment on its last line; follows what the line after an entry or block
// holds; token, base, group, exponent and zone the value's spelling. Then
// first_header, crlf and bom for the document.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "form/form.h"
#include "lex/lex.h"

static const char* const form_names[KVL_FORM_FIELDS] = {
    "id",     "parent", "kind",  "origin",  "key",    "kstart",   "kend",
    "vstart", "vend",   "lstart", "lend",   "bend",   "tend",     "after",
    "line",   "eq",     "lead",  "gap",     "cstart", "cend",     "follows",
    "token",  "base",   "group", "exponent", "zone",  "first_header",
    "crlf",   "bom"};
static const int span_first = KVL_FORM_KSTART;
static const int span_count = KVL_FORM_FOLLOWS - span_first;

static const uint64_t none = UINT64_MAX;

// A header line and the node it defines.
struct header_line {
  uint64_t start;
  uint32_t node;
};

inline bool operator<(const header_line& a, const header_line& b) {
  return a.start < b.start;
}

// Spans are written straight into the R columns, as doubles (exact below
// 2^53 bytes), NA where a node has none: the columns are the table's one
// large piece of memory, and first touching fresh pages is most of its cost.
// The character columns are kept as a byte per row and made at the end.
struct form_ctx {
  const kvl_doc* doc;
  kvl_lex lex;
  kvl_fault fault;
  double* span[span_count];  // the span columns, one row per kept node
  uint8_t* follows;          // kvl_line_kind per row
  uint8_t* token;            // value token kind per row, 0 for none
  uint8_t* zone;             // a date-time's offset: its last bytes
  int* base;                 // the integer columns, R's
  int* group;
  int* exponent;
  uint32_t* row;             // a node's row, or KVL_NO_NODE
  uint64_t* start;           // a value's first byte, or a header's line start
  uint64_t* extent;          // end of a node's text, children included
  uint64_t* tail;            // rank of the last header (by line) at or below
  uint8_t* nested;           // inside an array or an inline table
  kvl_grow<header_line> headers;  // sorted by line once all are known
  uint64_t* header_floor;    // where the lines above a header may start
  uint64_t* header_lead;     // the comment lines above a header, found once
  uint64_t origin;           // the first line's start: past a byte-order mark
  uint64_t near_off;         // the last offset whose line start was found
  uint64_t near_start;       // and that start
  double discard;            // where the spans of nodes without a row go
  bool values_only;          // spans of the single values kept, and no others
};

static inline double& span_of(form_ctx* c, int col, uint32_t i) {
  uint32_t r = c->row[i];
  return r == KVL_NO_NODE ? c->discard : c->span[col - span_first][r];
}

static inline bool kept(const form_ctx* c, uint32_t i) {
  return c->row[i] != KVL_NO_NODE;
}

static inline bool has(double span) { return !std::isnan(span); }

static inline bool holds_value(const kvl_node* n) {
  return n->kind == KVL_NODE_VALUE || n->kind == KVL_NODE_ARRAY ||
         (n->kind == KVL_NODE_TABLE && n->origin == KVL_ORIGIN_INLINE);
}

static inline bool is_container(const kvl_node* n) {
  return n->kind == KVL_NODE_ARRAY ||
         (n->kind == KVL_NODE_TABLE && n->origin == KVL_ORIGIN_INLINE);
}

static inline bool is_header(const kvl_node* n) {
  return n->kind == KVL_NODE_TABLE && n->origin == KVL_ORIGIN_HEADER;
}

static inline bool is_dotted(const kvl_node* n) {
  return n->kind == KVL_NODE_TABLE && n->origin == KVL_ORIGIN_DOTTED;
}

// ---------------------------------------------------------------------------
// Tokens and lines
// ---------------------------------------------------------------------------

// One token at `pos`. The lexer is placed there as if a line started at
// `pos` (columns are not wanted) and never scans back. False only on a
// fault, which a document the parser accepted does not have.
static bool token_at(form_ctx* c, uint64_t pos, int value_context,
                     kvl_token* t) {
  c->lex.pos = pos;
  c->lex.line_start = pos;
  c->lex.col_pos = pos;
  c->lex.wide = UINT64_MAX;
  return kvl_lex_next(&c->lex, value_context, t, &c->fault) == KVL_OK;
}

// The first token at or after `pos` that is not a line break (inside a
// container), or also not a comma.
static bool solid_at(form_ctx* c, uint64_t pos, int value_context,
                     bool skip_commas, kvl_token* t) {
  for (;;) {
    if (!token_at(c, pos, value_context, t)) return false;
    if (t->type != KVL_TOK_NEWLINE && !(skip_commas && t->type == KVL_TOK_COMMA))
      return true;
    pos = t->offset + t->len;
  }
}

// The comment the lexer passed over between `pos` and the token `t` it cut
// from there: the lexer skips blanks, then a comment up to the line ending.
static bool comment_before(const form_ctx* c, uint64_t pos, const kvl_token* t,
                           uint64_t* cstart, uint64_t* cend) {
  uint64_t from = kvl_skip_blanks(c->doc->input, c->doc->size, pos);
  if (from >= t->offset) return false;
  *cstart = from;
  *cend = t->offset;
  return true;
}

static inline void put_comment(form_ctx* c, uint32_t i, uint64_t cstart,
                               uint64_t cend) {
  span_of(c, KVL_FORM_CSTART, i) = (double)cstart;
  span_of(c, KVL_FORM_CEND, i) = (double)cend;
}

// Start of the line holding `offset`, never before a byte-order mark. The
// start found last is remembered, so that offsets met in order along one
// long line (the elements of a large array) cost the line once in all.
static uint64_t line_start_of(form_ctx* c, uint64_t offset) {
  const uint8_t* d = c->doc->input;
  bool onward = c->near_off <= offset;
  uint64_t stop = onward ? c->near_off : 0;
  uint64_t k = offset;
  while (k > stop && d[k - 1] != '\n') k--;
  uint64_t ls = onward && k == stop ? c->near_start : k;
  c->near_off = offset;
  c->near_start = ls;
  return ls < c->origin ? c->origin : ls;
}

// The rest of a line whose last token ends at `pos`: past its line ending
// (the end of the input on the last line), and its comment into node i's
// columns.
static uint64_t line_tail(form_ctx* c, uint32_t i, uint64_t pos) {
  kvl_token t;
  if (!token_at(c, pos, 0, &t)) return none;
  uint64_t cs, ce;
  if (comment_before(c, pos, &t, &cs, &ce)) put_comment(c, i, cs, ce);
  return t.type == KVL_TOK_NEWLINE ? t.offset + t.len : c->doc->size;
}

// What the line that starts at `ls` holds, as its first token shows.
static kvl_line_kind line_kind_at(form_ctx* c, uint64_t ls) {
  if (ls >= c->doc->size) return KVL_LINE_END;
  kvl_token t;
  if (!token_at(c, ls, 0, &t)) return KVL_LINE_ENTRY;
  if (t.type == KVL_TOK_NEWLINE || t.type == KVL_TOK_EOF) {
    uint64_t cs, ce;
    return comment_before(c, ls, &t, &cs, &ce) ? KVL_LINE_COMMENT : KVL_LINE_BLANK;
  }
  if (t.type == KVL_TOK_LBRACKET || t.type == KVL_TOK_LBRACKET2) return KVL_LINE_HEADER;
  return KVL_LINE_ENTRY;
}

// Start of the line that ends where the line at `ls` starts, or none when
// that line starts before `floor`, the end of the token before the node
// being looked at (or the first line's start).
static uint64_t line_above(const form_ctx* c, uint64_t ls, uint64_t floor) {
  if (ls <= floor || ls <= c->origin) return none;
  const uint8_t* d = c->doc->input;
  uint64_t k = ls - 1;
  while (k > floor && d[k - 1] != '\n') k--;
  if (k == floor && k != c->origin && d[k - 1] != '\n') return none;
  return k;
}

// The comment lines directly above the line at `ls` (*lead), and the blank
// lines directly above those (*gap, when asked for), none of them starting
// before `floor`.
static void lines_above(form_ctx* c, uint64_t ls, uint64_t floor,
                        uint64_t* lead, uint64_t* gap) {
  uint64_t at = ls, up;
  kvl_line_kind kind = KVL_LINE_NONE;
  while ((up = line_above(c, at, floor)) != none &&
         (kind = line_kind_at(c, up)) == KVL_LINE_COMMENT)
    at = up;
  *lead = at;
  if (!gap) return;
  // `up`, when there is one, is the line above the comments, of `kind`.
  while (up != none && kind == KVL_LINE_BLANK) {
    at = up;
    up = line_above(c, at, floor);
    if (up != none) kind = line_kind_at(c, up);
  }
  *gap = at;
}

static void put_lines_above(form_ctx* c, uint32_t i, uint64_t floor) {
  double line = span_of(c, KVL_FORM_LINE, i);
  if (!has(line)) return;
  uint64_t ls = (uint64_t)line, lead = ls, gap = ls;
  if (floor != none) lines_above(c, ls, floor, &lead, &gap);
  span_of(c, KVL_FORM_LEAD, i) = (double)lead;
  span_of(c, KVL_FORM_GAP, i) = (double)gap;
}

// A key path from its part at `pos`: the end of its last part, and the
// token after it (an equals sign, or a header's closer).
static bool key_path_at(form_ctx* c, uint64_t pos, uint64_t* kend,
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

// ---------------------------------------------------------------------------
// The passes
// ---------------------------------------------------------------------------

static void put_spelling(form_ctx* c, uint32_t i, const kvl_token* t) {
  uint32_t r = c->row[i];
  c->token[r] = (uint8_t)t->type;
  kvl_spelling s;
  kvl_spelling_of(c->doc->input + t->offset, t->len, t->type, &s);
  if (s.base >= 0) c->base[r] = s.base;
  if (s.group >= 0) c->group[r] = s.group;
  if (s.exponent >= 0) c->exponent[r] = s.exponent;
  c->zone[r] = (uint8_t)s.zone_len;
}

// Forward: keys, headers, value starts and the ends and spellings of
// scalars.
static void open_node(form_ctx* c, uint32_t i) {
  const kvl_doc* doc = c->doc;
  const kvl_node* n = &doc->nodes[i];
  const kvl_node* p = &doc->nodes[n->parent];
  uint64_t off = doc->data[i].offset;
  c->nested[i] = c->nested[n->parent] || is_container(p);
  if (is_header(n)) {
    // A header's table, or an element of an array of tables.
    uint64_t ls = line_start_of(c, off);
    c->start[i] = ls;
    *kvl_grow_push(&c->headers) = {ls, i};
    if (!kept(c, i)) return;
    uint64_t kend;
    kvl_token close;
    if (!key_path_at(c, off, &kend, &close)) return;
    span_of(c, KVL_FORM_LSTART, i) = (double)ls;
    span_of(c, KVL_FORM_LINE, i) = (double)ls;
    uint64_t lend = line_tail(c, i, close.offset + close.len);
    if (lend != none) span_of(c, KVL_FORM_LEND, i) = (double)lend;
    return;
  }
  if (n->kind == KVL_NODE_ARRAY_OF_TABLES) {
    if (kept(c, i)) span_of(c, KVL_FORM_LINE, i) = (double)line_start_of(c, off);
    return;
  }
  if (is_dotted(n)) {
    if (!kept(c, i)) return;
    uint64_t ls = line_start_of(c, off);
    span_of(c, KVL_FORM_KSTART, i) = (double)off;
    span_of(c, KVL_FORM_LINE, i) = (double)ls;
    if (!c->nested[i]) span_of(c, KVL_FORM_LSTART, i) = (double)ls;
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
      uint64_t ls = line_start_of(c, off);
      span_of(c, KVL_FORM_KEND, i) = (double)kend;
      span_of(c, KVL_FORM_EQ, i) = (double)eq.offset;
      span_of(c, KVL_FORM_LINE, i) = (double)ls;
      if (!c->nested[i]) {
        span_of(c, KVL_FORM_LSTART, i) = (double)ls;
        span_of(c, KVL_FORM_KSTART, i) =
            (double)kvl_skip_blanks(doc->input, doc->size, ls);
      }
    }
  } else if (kept(c, i)) {
    span_of(c, KVL_FORM_LINE, i) = (double)line_start_of(c, vstart);
  }
  c->start[i] = vstart;
  span_of(c, KVL_FORM_VSTART, i) = (double)vstart;
  if (n->kind == KVL_NODE_VALUE) {
    kvl_token t;
    if (!token_at(c, vstart, 1, &t)) return;
    span_of(c, KVL_FORM_VEND, i) = (double)(t.offset + t.len);
    c->extent[i] = t.offset + t.len;
    if (kept(c, i)) put_spelling(c, i, &t);
  }
}

// Backward: a container ends at the first closer after its last element;
// any other node's text ends with its last child's, and its last block is
// its last child's or its own.
static void close_node(form_ctx* c, uint32_t i) {
  const kvl_node* n = &c->doc->nodes[i];
  if (is_container(n) && c->start[i] != none) {
    uint64_t from = c->extent[i] != none ? c->extent[i] : c->start[i] + 1;
    kvl_token t;
    if (solid_at(c, from, n->kind == KVL_NODE_ARRAY, true, &t)) {
      span_of(c, KVL_FORM_VEND, i) = (double)(t.offset + t.len);
      c->extent[i] = t.offset + t.len;
    }
  }
  uint32_t p = n->parent;
  uint64_t end = c->extent[i];
  if (end != none && (c->extent[p] == none || c->extent[p] < end))
    c->extent[p] = end;
  uint64_t t = c->tail[i];
  if (t != none && (c->tail[p] == none || c->tail[p] < t)) c->tail[p] = t;
}

// The floor of the lines above a node inside an array or inline table: the
// end of the node before it, or its container's opening bracket; between
// that and the node there are only commas and closers.
static uint64_t nested_floor(const form_ctx* c, uint32_t i) {
  uint32_t p = c->doc->nodes[i].parent;
  if (i - 1 == p)
    return is_container(&c->doc->nodes[p]) && c->start[p] != none ? c->start[p] + 1
                                                                   : none;
  return c->extent[i - 1];
}

// Whether only blanks stand before `first` on the node's line.
static bool starts_line(form_ctx* c, uint32_t i, uint64_t first) {
  double ls = span_of(c, KVL_FORM_LINE, i);
  return has(ls) &&
         kvl_skip_blanks(c->doc->input, c->doc->size, (uint64_t)ls) == first;
}

// After a value inside an array or inline table: the comment on its last
// line (after the value, or after the comma right behind it), and the token
// that follows (its comma or the closer).
static void follow_nested(form_ctx* c, uint32_t i, uint64_t vend) {
  const kvl_node* n = &c->doc->nodes[i];
  int in_array = c->doc->nodes[n->parent].kind == KVL_NODE_ARRAY;
  kvl_token t, u;
  if (!token_at(c, vend, in_array, &t)) return;
  uint64_t cs, ce;
  if (comment_before(c, vend, &t, &cs, &ce)) {
    put_comment(c, i, cs, ce);
  } else if (t.type == KVL_TOK_COMMA) {
    uint64_t after_comma = t.offset + t.len;
    if (token_at(c, after_comma, in_array, &u) &&
        comment_before(c, after_comma, &u, &cs, &ce))
      put_comment(c, i, cs, ce);
  }
  if (t.type == KVL_TOK_NEWLINE && !solid_at(c, t.offset + t.len, in_array, false, &t))
    return;
  span_of(c, KVL_FORM_AFTER, i) = (double)t.offset;
}

// Forward again, once every value has its end: what follows each value
// (the line ending of a key/value line, or the comma or closer inside a
// container), the lines above a node that starts its line, and where each
// entry of an inline table starts. `floor` bounds the lines above a
// key/value line or a dotted key's table.
static void follow_node(form_ctx* c, uint32_t i, uint64_t floor) {
  const kvl_doc* doc = c->doc;
  const kvl_node* n = &doc->nodes[i];
  if (!kept(c, i) || is_header(n)) return;
  bool nested = c->nested[i];
  if (holds_value(n) && has(span_of(c, KVL_FORM_VEND, i))) {
    uint64_t vend = (uint64_t)span_of(c, KVL_FORM_VEND, i);
    if (!nested) {
      uint64_t lend = line_tail(c, i, vend);
      if (lend != none) {
        span_of(c, KVL_FORM_LEND, i) = (double)lend;
        if (!c->values_only) c->follows[c->row[i]] = line_kind_at(c, lend);
      }
    } else {
      follow_nested(c, i, vend);
    }
  }
  if (c->values_only) return;
  if (holds_value(n) || is_dotted(n)) {
    // A key/value line starts its line; a dotted key's table, an element or
    // an inline table's entry may not.
    uint64_t first = n->key ? doc->data[i].offset : c->start[i];
    if (!nested && !is_dotted(n)) put_lines_above(c, i, floor);
    else if (first != none && starts_line(c, i, first))
      put_lines_above(c, i, nested ? nested_floor(c, i) : floor);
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
      if (holds_value(&doc->nodes[k])) span_of(c, KVL_FORM_KSTART, k) = t.offset;
      if (c->extent[k] == none) return;
      from = c->extent[k];
    }
  }
}

// The floor of the lines above header k, the top-level values before it
// ending at `values_end`: the end of that value or of the header before.
static uint64_t header_floor(const form_ctx* c, uint64_t k, uint64_t values_end) {
  uint64_t h = k ? c->headers.data[k - 1].start + 1 : c->origin;
  return std::max(h, values_end);
}

// The comment lines above header k, found when first asked for.
static uint64_t header_lead(form_ctx* c, uint64_t k) {
  if (c->header_lead[k] == none)
    lines_above(c, c->headers.data[k].start, c->header_floor[k],
                &c->header_lead[k], nullptr);
  return c->header_lead[k];
}

// Where the block of the header k ends: at the comment lines above the next
// header, or at the end of the input.
static uint64_t block_end(form_ctx* c, uint64_t k) {
  return k + 1 < c->headers.len ? header_lead(c, k + 1) : c->doc->size;
}

// The follow pass, which also finds the floor of the lines above each
// header: headers are met, by line, between the top-level values, which come
// in node order as in the text.
static void follow_nodes(form_ctx* c) {
  const kvl_doc* doc = c->doc;
  uint64_t values_end = c->origin, h = 0;
  for (uint32_t i = 1; i < doc->count; i++) {
    const kvl_node* n = &doc->nodes[i];
    bool top = !c->nested[i] && (holds_value(n) || is_dotted(n));
    uint64_t floor = none;
    if (top) {
      // A value starts on its key's line.
      uint64_t off = holds_value(n) ? c->start[i] : doc->data[i].offset;
      for (; h < c->headers.len && c->headers.data[h].start < off; h++)
        c->header_floor[h] = header_floor(c, h, values_end);
      floor = header_floor(c, h, values_end);
    }
    follow_node(c, i, floor);
    if (top && holds_value(n) && c->extent[i] != none)
      values_end = std::max(values_end, c->extent[i]);
  }
  for (; h < c->headers.len; h++)
    c->header_floor[h] = header_floor(c, h, values_end);
}

// Headers by line: the lines above each kept one, its block's end and what
// follows it.
static void finish_headers(form_ctx* c) {
  for (uint64_t k = 0; k < c->headers.len; k++) {
    uint32_t i = c->headers.data[k].node;
    if (!kept(c, i)) continue;
    uint64_t gap;
    lines_above(c, c->headers.data[k].start, c->header_floor[k], &c->header_lead[k],
                &gap);
    span_of(c, KVL_FORM_LEAD, i) = (double)c->header_lead[k];
    span_of(c, KVL_FORM_GAP, i) = (double)gap;
    uint64_t b = block_end(c, k);
    span_of(c, KVL_FORM_BEND, i) = (double)b;
    c->follows[c->row[i]] = line_kind_at(c, b);
  }
}

// The end of the last block at or below each kept table: the block of the
// last header (by line) there.
static void finish_tails(form_ctx* c) {
  const kvl_doc* doc = c->doc;
  for (uint32_t i = 1; i < doc->count; i++)
    if (kept(c, i) && c->tail[i] != none)
      span_of(c, KVL_FORM_TEND, i) = (double)block_end(c, c->tail[i]);
}

static uint64_t* offsets_of(uint32_t n) {
  uint64_t* a = (uint64_t*)kvl_alloc((size_t)n, sizeof(uint64_t));
  for (uint32_t i = 0; i < n; i++) a[i] = none;
  return a;
}

static void fill_spans(form_ctx* c) {
  const kvl_doc* doc = c->doc;
  uint32_t n = doc->count;
  c->start = offsets_of(n);
  c->extent = offsets_of(n);
  c->tail = offsets_of(n);
  c->nested = (uint8_t*)kvl_alloc((size_t)n, 1);
  c->nested[0] = 0;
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
      follow_node(c, i, none);
    }
    return;
  }
  for (uint32_t i = 1; i < n; i++) open_node(c, i);
  // Headers mostly define new tables, which come in node order as in the
  // text: then there is nothing to sort.
  header_line* h = c->headers.data;
  if (!std::is_sorted(h, h + c->headers.len)) std::sort(h, h + c->headers.len);
  c->header_floor = (uint64_t*)kvl_alloc((size_t)c->headers.len + 1, sizeof(uint64_t));
  c->header_lead = offsets_of((uint32_t)c->headers.len + 1);
  // A table's last block is found as the rank, by line, of its last header.
  for (uint64_t k = 0; k < c->headers.len; k++) c->tail[h[k].node] = k;
  for (uint32_t i = n - 1; i >= 1; i--) close_node(c, i);
  follow_nodes(c);
  finish_headers(c);
  finish_tails(c);
}

// ---------------------------------------------------------------------------
// The R table
// ---------------------------------------------------------------------------

// The words of the character columns, each made once: kinds, origins, line
// kinds, then token kinds by their codes.
enum {
  WORD_KIND = 0,
  WORD_ORIGIN = WORD_KIND + 4,
  WORD_LINE = WORD_ORIGIN + 4,
  WORD_TOKEN = WORD_LINE + 6,
  WORD_COUNT = WORD_TOKEN + KVL_TOK_LAST + 1
};

static SEXP form_words() {
  SEXP w = PROTECT(Rf_allocVector(STRSXP, WORD_COUNT));
  for (int k = 0; k < 4; k++) {
    SET_STRING_ELT(w, WORD_KIND + k, Rf_mkChar(kvl_form_kind_names[k]));
    SET_STRING_ELT(w, WORD_ORIGIN + k, Rf_mkChar(kvl_form_origin_names[k]));
  }
  SET_STRING_ELT(w, WORD_LINE, NA_STRING);
  for (int k = 1; k < 6; k++)
    SET_STRING_ELT(w, WORD_LINE + k, Rf_mkChar(kvl_line_kind_names[k]));
  for (uint32_t k = 0; k <= KVL_TOK_LAST; k++)
    SET_STRING_ELT(w, WORD_TOKEN + k, k < KVL_TOK_BASIC_STRING ? NA_STRING
                                                               : Rf_mkChar(kvl_tok_name(k)));
  UNPROTECT(1);
  return w;
}

static SEXP column(SEXP out, int k, SEXPTYPE type, R_xlen_t rows) {
  SEXP col = Rf_allocVector(type, rows);
  SET_VECTOR_ELT(out, k, col);
  return col;
}

static int* na_ints(SEXP out, int k, SEXPTYPE type, R_xlen_t rows) {
  int* v = type == LGLSXP ? LOGICAL(column(out, k, type, rows))
                          : INTEGER(column(out, k, type, rows));
  for (R_xlen_t r = 0; r < rows; r++) v[r] = NA_INTEGER;
  return v;
}

// The offset of a date-time as written; consecutive rows mostly share one,
// whose string, already in the column, is taken again.
struct zone_memo {
  const uint8_t* bytes;
  uint32_t len;
  SEXP text;
};

static SEXP zone_text(zone_memo* m, const uint8_t* bytes, uint32_t len) {
  if (m->bytes && m->len == len && std::memcmp(m->bytes, bytes, len) == 0)
    return m->text;
  m->bytes = bytes;
  m->len = len;
  m->text = Rf_mkCharLenCE((const char*)bytes, (int)len, CE_UTF8);
  return m->text;
}

static void fill_rows(form_ctx* c, SEXP out, SEXP words, uint32_t rows) {
  const kvl_doc* doc = c->doc;
  int* id = INTEGER(column(out, KVL_FORM_ID, INTSXP, rows));
  int* parent = INTEGER(column(out, KVL_FORM_PARENT, INTSXP, rows));
  SEXP kind = column(out, KVL_FORM_KIND, STRSXP, rows);
  SEXP origin = column(out, KVL_FORM_ORIGIN, STRSXP, rows);
  SEXP keys = column(out, KVL_FORM_KEY, STRSXP, rows);
  SEXP follows = column(out, KVL_FORM_FOLLOWS, STRSXP, rows);
  SEXP token = column(out, KVL_FORM_TOKEN, STRSXP, rows);
  SEXP zone = column(out, KVL_FORM_ZONE, STRSXP, rows);
  const double* vend = c->span[KVL_FORM_VEND - span_first];
  zone_memo memo = {nullptr, 0, R_NilValue};
  for (uint32_t i = 0; i < doc->count; i++) {
    uint32_t r = c->row[i];
    if (r == KVL_NO_NODE) continue;
    const kvl_node* node = &doc->nodes[i];
    id[r] = (int)i + 1;
    parent[r] = i == 0 ? 0 : (int)node->parent + 1;
    SET_STRING_ELT(kind, r, STRING_ELT(words, WORD_KIND + node->kind));
    SET_STRING_ELT(origin, r, node->kind == KVL_NODE_TABLE
                                  ? STRING_ELT(words, WORD_ORIGIN + node->origin)
                                  : NA_STRING);
    if (node->key && !node->key_has_nul)
      SET_STRING_ELT(keys, r, Rf_mkCharLenCE(node->key, (int)node->key_len,
                                             CE_UTF8));
    else
      SET_STRING_ELT(keys, r, NA_STRING);
    SET_STRING_ELT(follows, r, STRING_ELT(words, WORD_LINE + c->follows[r]));
    SET_STRING_ELT(token, r, STRING_ELT(words, WORD_TOKEN + c->token[r]));
    if (c->zone[r] && has(vend[r]))
      SET_STRING_ELT(zone, r, zone_text(&memo, doc->input + (uint64_t)vend[r] - c->zone[r],
                                        c->zone[r]));
    else
      SET_STRING_ELT(zone, r, NA_STRING);
  }
}

static SEXP named_list(int n, const char* const* names) {
  SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP nm = Rf_allocVector(STRSXP, n);
  Rf_setAttrib(out, R_NamesSymbol, nm);
  for (int k = 0; k < n; k++) SET_STRING_ELT(nm, k, Rf_mkChar(names[k]));
  UNPROTECT(1);
  return out;
}

static uint8_t* bytes_of(uint32_t rows) {
  uint8_t* b = (uint8_t*)kvl_alloc((size_t)rows + 1, 1);
  std::memset(b, 0, (size_t)rows + 1);
  return b;
}

// The first line ending of the document, which new lines copy.
static bool first_ending_crlf(const kvl_doc* doc) {
  const void* lf = std::memchr(doc->input, '\n', (size_t)doc->size);
  if (!lf) return false;
  const uint8_t* at = (const uint8_t*)lf;
  return at > doc->input && at[-1] == '\r';
}

// The context of one pass over `doc`; true where the text starts with a
// byte-order mark.
static bool form_start(form_ctx* c, const kvl_doc* doc, const kvl_opts* opts) {
  std::memset(c, 0, sizeof *c);
  c->doc = doc;
  c->lex.data = doc->input;
  c->lex.size = doc->size;
  c->lex.version = opts->version;
  c->lex.max_string = KVL_NO_LIMIT;
  c->lex.line = 1;
  const uint8_t* d = doc->input;
  bool bom = doc->size >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF;
  c->origin = bom ? 3 : 0;
  c->near_off = c->near_start = 0;
  c->row = (uint32_t*)kvl_alloc((size_t)doc->count, sizeof(uint32_t));
  return bom;
}

bool kvl_form_value(const kvl_doc* doc, const kvl_opts* opts, uint32_t node,
                    kvl_value_form* out) {
  if (node == 0 || node >= doc->count || doc->nodes[node].kind != KVL_NODE_VALUE)
    return false;
  form_ctx c;
  form_start(&c, doc, opts);
  // The rows a path to the value keeps (kvl_form_rows()): the value and its
  // ancestors, in node order, which puts a parent before its children.
  for (uint32_t i = 0; i < doc->count; i++) c.row[i] = KVL_NO_NODE;
  uint32_t rows = 1;
  for (uint32_t a = node; a != 0; a = doc->nodes[a].parent) rows++;
  uint32_t r = rows;
  for (uint32_t a = node;; a = doc->nodes[a].parent) {
    c.row[a] = --r;
    if (a == 0) break;
  }
  c.values_only = true;
  for (int k = 0; k < span_count; k++) {
    double* v = (double*)kvl_alloc((size_t)rows, sizeof(double));
    for (uint32_t j = 0; j < rows; j++) v[j] = NA_REAL;
    c.span[k] = v;
  }
  int* ints = (int*)kvl_alloc((size_t)rows * 3, sizeof(int));
  for (uint32_t j = 0; j < rows * 3; j++) ints[j] = NA_INTEGER;
  c.base = ints;
  c.group = ints + rows;
  c.exponent = ints + 2 * rows;
  c.follows = bytes_of(rows);
  c.token = bytes_of(rows);
  c.zone = bytes_of(rows);
  fill_spans(&c);
  const uint32_t at = c.row[node];
  out->vstart = c.span[KVL_FORM_VSTART - span_first][at];
  out->vend = c.span[KVL_FORM_VEND - span_first][at];
  out->lend = c.span[KVL_FORM_LEND - span_first][at];
  out->token = c.token[at];
  out->base = c.base[at];
  out->group = c.group[at];
  out->exponent = c.exponent[at];
  out->zone_len = c.zone[at] && has(out->vend) ? c.zone[at] : 0;
  out->zone = out->zone_len ? doc->input + (uint64_t)out->vend - out->zone_len : nullptr;
  out->crlf = first_ending_crlf(doc);
  return true;
}

SEXP kvl_form(const kvl_doc* doc, const kvl_opts* opts, SEXP paths,
              SEXP whole) {
  form_ctx c;
  bool bom = form_start(&c, doc, opts);
  uint32_t rows = kvl_form_rows(doc, paths, whole, c.row, &c.values_only);

  SEXP out = PROTECT(named_list(KVL_FORM_FIELDS, form_names));
  SEXP words = PROTECT(form_words());
  for (int k = span_first; k < KVL_FORM_FOLLOWS; k++) {
    double* v = REAL(column(out, k, REALSXP, rows));
    for (uint32_t r = 0; r < rows; r++) v[r] = NA_REAL;
    c.span[k - span_first] = v;
  }
  c.base = na_ints(out, KVL_FORM_BASE, INTSXP, rows);
  c.group = na_ints(out, KVL_FORM_GROUP, INTSXP, rows);
  c.exponent = na_ints(out, KVL_FORM_EXPONENT, LGLSXP, rows);
  c.follows = bytes_of(rows);
  c.token = bytes_of(rows);
  c.zone = bytes_of(rows);
  fill_spans(&c);
  fill_rows(&c, out, words, rows);
  SET_VECTOR_ELT(out, KVL_FORM_FIRST_HEADER,
                 Rf_ScalarReal(c.headers.len ? (double)header_lead(&c, 0) : NA_REAL));
  SET_VECTOR_ELT(out, KVL_FORM_CRLF, Rf_ScalarLogical(first_ending_crlf(doc)));
  SET_VECTOR_ELT(out, KVL_FORM_BOM, Rf_ScalarLogical(bom));
  UNPROTECT(2);
  return out;
}
