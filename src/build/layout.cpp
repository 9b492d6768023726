// The layout table: where each node of a parsed document stands in its
// text, for an editor that rewrites some entries and keeps every other byte.
//
// The node table keeps one offset per node (its key, the last key of its
// header, or the first token of an array element), and the token list of
// the same bytes has everything else. One pass over the tokens pairs every
// bracket and brace of a value with its closer and notes the start of every
// header line; then each node finds its own token by binary search and reads
// its spans from the tokens around it: key paths are a few tokens long, and
// a value's end is its first token, or that token's closer. So the whole
// table costs linear time besides the searches, and no R object but its
// columns.
#include <cstring>

#include "build.h"

// The spans of the table, in this order; byte offsets from 0, ends
// exclusive, NA where a node has no such span.
static const char* const layout_names[] = {
    "parent", "kind", "origin", "key",  "kstart", "kend", "vstart",
    "vend",   "lstart", "lend", "bend", "after"};
enum {
  COL_PARENT = 0, COL_KIND, COL_ORIGIN, COL_KEY, COL_KSTART, COL_KEND,
  COL_VSTART, COL_VEND, COL_LSTART, COL_LEND, COL_BEND, COL_AFTER, COL_COUNT
};
static const int span_first = COL_KSTART;

static const uint64_t none = UINT64_MAX;

struct layout_tokens {
  const kvl_token* tok;
  uint64_t count;        // "eof" included
  uint64_t* closer;      // token index of the closer of a value's [ or {
  uint8_t* nested;       // 1 for a token inside an array or inline table
  uint64_t* headers;     // line starts of the header lines, in order
  uint64_t header_count;
  const uint8_t* input;
  uint64_t size;
};

static inline bool is_key_token(uint32_t t) {
  return t == KVL_TOK_BARE_KEY || t == KVL_TOK_BASIC_STRING ||
         t == KVL_TOK_LITERAL_STRING;
}

static inline uint64_t end_of(const kvl_token* t) { return t->offset + t->len; }

static uint64_t line_start_at(const layout_tokens* lt, uint64_t offset) {
  while (offset > 0 && lt->input[offset - 1] != '\n') offset--;
  return offset;
}

// Pairs brackets and braces. A header's bracket is one that opens a line
// outside every container; the closers of headers are left unpaired.
static void pair_brackets(layout_tokens* lt) {
  uint64_t n = lt->count;
  lt->closer = (uint64_t*)R_alloc((size_t)n, sizeof(uint64_t));
  lt->nested = (uint8_t*)R_alloc((size_t)n, 1);
  uint64_t* stack = (uint64_t*)R_alloc((size_t)n + 1, sizeof(uint64_t));
  lt->headers = (uint64_t*)R_alloc((size_t)n + 1, sizeof(uint64_t));
  uint64_t depth = 0;
  lt->header_count = 0;
  for (uint64_t i = 0; i < n; i++) {
    uint32_t t = lt->tok[i].type;
    lt->closer[i] = none;
    lt->nested[i] = depth > 0;
    bool line_first = i == 0 || lt->tok[i - 1].type == KVL_TOK_NEWLINE;
    if (depth == 0 && line_first &&
        (t == KVL_TOK_LBRACKET || t == KVL_TOK_LBRACKET2)) {
      lt->headers[lt->header_count++] =
          line_start_at(lt, lt->tok[i].offset);
      // Skip to the header's closer: its key may hold nothing to pair.
      while (i + 1 < n && lt->tok[i + 1].type != KVL_TOK_RBRACKET &&
             lt->tok[i + 1].type != KVL_TOK_RBRACKET2) {
        i++;
        lt->closer[i] = none;
        lt->nested[i] = 0;
      }
      continue;
    }
    if (t == KVL_TOK_LBRACKET || t == KVL_TOK_LBRACE) {
      stack[depth++] = i;
    } else if ((t == KVL_TOK_RBRACKET || t == KVL_TOK_RBRACE) && depth > 0) {
      lt->closer[stack[--depth]] = i;
      lt->nested[i] = depth > 0;
    }
  }
}

// The token at `offset`. Nodes come mostly in document order, so the search
// first steps on from the last token found, and only when that is far
// behind or ahead halves the whole list.
static uint64_t token_at(const layout_tokens* lt, uint64_t offset,
                         uint64_t* hint) {
  uint64_t i = *hint;
  if (i < lt->count && lt->tok[i].offset <= offset) {
    for (int steps = 0; steps < 32 && i < lt->count; steps++, i++) {
      if (lt->tok[i].offset >= offset) {
        *hint = i;
        return i;
      }
    }
  }
  uint64_t lo = 0, hi = lt->count;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (lt->tok[mid].offset < offset) lo = mid + 1;
    else hi = mid;
  }
  *hint = lo;
  return lo;
}

// After the line of a statement that ends with token `last`: past the
// comment and line ending that close it, or the end of the input.
static uint64_t line_end_after(const layout_tokens* lt, uint64_t last) {
  uint64_t i = last + 1;
  if (i < lt->count && lt->tok[i].type == KVL_TOK_NEWLINE)
    return end_of(&lt->tok[i]);
  return lt->size;
}

// The first token after `i` that is not a line break, inside a container.
static uint64_t next_solid(const layout_tokens* lt, uint64_t i) {
  i++;
  while (i < lt->count && lt->tok[i].type == KVL_TOK_NEWLINE) i++;
  return i;
}

static uint64_t block_end(const layout_tokens* lt, uint64_t line_start) {
  uint64_t lo = 0, hi = lt->header_count;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (lt->headers[mid] <= line_start) lo = mid + 1;
    else hi = mid;
  }
  return lo < lt->header_count ? lt->headers[lo] : lt->size;
}

static void set_value_spans(const layout_tokens* lt, uint64_t first,
                            double* row[]) {
  uint64_t last = lt->closer[first] != none ? lt->closer[first] : first;
  *row[COL_VSTART - span_first] = (double)lt->tok[first].offset;
  *row[COL_VEND - span_first] = (double)end_of(&lt->tok[last]);
  if (lt->nested[first]) {
    uint64_t after = next_solid(lt, last);
    if (after < lt->count)
      *row[COL_AFTER - span_first] = (double)lt->tok[after].offset;
  } else {
    *row[COL_LEND - span_first] = (double)line_end_after(lt, last);
  }
}

// The spans of one node whose own token is `t`.
static void node_spans(const layout_tokens* lt, const kvl_node* node,
                       uint64_t t, double* row[]) {
  if (!node->key) {
    if (node->kind == KVL_NODE_TABLE && node->origin == KVL_ORIGIN_HEADER) {
      // An array-of-tables element: its [[...]] header names it.
      while (t > 0 && lt->tok[t].type != KVL_TOK_LBRACKET2) t--;
      uint64_t ls = line_start_at(lt, lt->tok[t].offset);
      uint64_t close = t;
      while (close < lt->count && lt->tok[close].type != KVL_TOK_RBRACKET2)
        close++;
      *row[COL_LSTART - span_first] = (double)ls;
      *row[COL_LEND - span_first] = (double)line_end_after(lt, close);
      *row[COL_BEND - span_first] = (double)block_end(lt, ls);
      return;
    }
    set_value_spans(lt, t, row);  // an array element
    return;
  }
  uint64_t first = t;
  while (first >= 2 && lt->tok[first - 1].type == KVL_TOK_DOT &&
         is_key_token(lt->tok[first - 2].type))
    first -= 2;
  uint64_t last = t;
  while (last + 2 < lt->count && lt->tok[last + 1].type == KVL_TOK_DOT &&
         is_key_token(lt->tok[last + 2].type))
    last += 2;
  *row[COL_KSTART - span_first] = (double)lt->tok[first].offset;
  *row[COL_KEND - span_first] = (double)end_of(&lt->tok[last]);
  uint64_t ls = line_start_at(lt, lt->tok[first].offset);
  uint32_t before = first > 0 ? lt->tok[first - 1].type : KVL_TOK_NEWLINE;
  if (before == KVL_TOK_LBRACKET || before == KVL_TOK_LBRACKET2) {
    // A header. Only the table it defines (its last key) owns the line.
    if (last != t) return;
    if (node->kind != KVL_NODE_TABLE) return;  // [[x]]: its elements own it
    *row[COL_LSTART - span_first] = (double)ls;
    *row[COL_LEND - span_first] = (double)line_end_after(lt, last + 1);
    *row[COL_BEND - span_first] = (double)block_end(lt, ls);
    return;
  }
  if (!lt->nested[first])
    *row[COL_LSTART - span_first] = (double)ls;
  if (last != t) return;  // a table made by a dotted key
  set_value_spans(lt, last + 2, row);  // past the equals sign
}

SEXP kvl_layout(const kvl_doc* doc, const kvl_token* tokens, uint64_t count) {
  layout_tokens lt;
  std::memset(&lt, 0, sizeof lt);
  lt.tok = tokens;
  lt.count = count;
  lt.input = doc->input;
  lt.size = doc->size;
  pair_brackets(&lt);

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
  double* cols[COL_COUNT - span_first];
  for (int c = span_first; c < COL_COUNT; c++) {
    SEXP col = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(out, c, col);
    cols[c - span_first] = REAL(col);
    for (uint32_t i = 0; i < n; i++) REAL(col)[i] = NA_REAL;
  }
  uint64_t hint = 0;
  for (uint32_t i = 0; i < n; i++) {
    const kvl_node* node = &doc->nodes[i];
    INTEGER(parent)[i] = i == 0 ? 0 : (int)node->parent + 1;
    INTEGER(kind)[i] = node->kind;
    INTEGER(origin)[i] = node->origin;
    if (node->key && !node->key_has_nul)
      SET_STRING_ELT(keys, i, Rf_mkCharLenCE(node->key, (int)node->key_len,
                                             CE_UTF8));
    else
      SET_STRING_ELT(keys, i, NA_STRING);
    if (i == 0) continue;
    double* row[COL_COUNT - span_first];
    for (int c = 0; c < COL_COUNT - span_first; c++) row[c] = cols[c] + i;
    node_spans(&lt, node, token_at(&lt, doc->data[i].offset, &hint), row);
  }
  UNPROTECT(1);
  return out;
}
