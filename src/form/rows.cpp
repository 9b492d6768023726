// The nodes kept as rows. An edit looks at few nodes, while a large document
// has millions, and R columns for every node cost more than the parse. So
// the caller may name the nodes it will look at, by paths: each with its
// ancestors, and its children or its whole subtree.
#include <cstring>

#include "form/form.h"

static inline bool is_container(const kvl_node* n) {
  return n->kind == KVL_NODE_ARRAY ||
         (n->kind == KVL_NODE_TABLE && n->origin == KVL_ORIGIN_INLINE);
}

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

// The last element reached by position, from which a later step into the
// same array at a later position goes on: a patch names the elements of an
// array in order, and each would otherwise walk the siblings from the first.
struct element_memo {
  uint32_t parent;
  uint32_t pos;
  uint32_t node;
};

static uint32_t child_numbered(const kvl_doc* doc, uint32_t parent, SEXP pos,
                               element_memo* memo) {
  if (!Rf_isNumeric(pos) || XLENGTH(pos) < 1) return KVL_NO_NODE;
  double x = Rf_asReal(pos);
  if (!(x >= 1.0 && x <= (double)doc->nodes[parent].child_count)) return KVL_NO_NODE;
  uint32_t want = (uint32_t)x, k = 1, i = doc->nodes[parent].first_child;
  if (memo->parent == parent && memo->pos <= want) {
    k = memo->pos;
    i = memo->node;
  }
  for (; k < want; k++) i = doc->nodes[i].next_sibling;
  *memo = {parent, want, i};
  return i;
}

// The node a path names, or the last one it reaches.
static uint32_t node_at_path(const kvl_doc* doc, SEXP path, element_memo* memo) {
  uint32_t cur = 0;
  for (R_xlen_t k = 0; k < Rf_xlength(path); k++) {
    SEXP el = VECTOR_ELT(path, k);
    uint32_t next = TYPEOF(el) == STRSXP ? child_named(doc, cur, el)
                                         : child_numbered(doc, cur, el, memo);
    if (next == KVL_NO_NODE) break;
    cur = next;
  }
  return cur;
}

uint32_t kvl_form_node(const kvl_doc* doc, SEXP path) {
  element_memo memo = {KVL_NO_NODE, 0, KVL_NO_NODE};
  uint32_t cur = 0;
  for (R_xlen_t k = 0; k < Rf_xlength(path); k++) {
    SEXP el = VECTOR_ELT(path, k);
    if (XLENGTH(el) != 1) return KVL_NO_NODE;
    cur = TYPEOF(el) == STRSXP ? child_named(doc, cur, el)
                               : child_numbered(doc, cur, el, &memo);
    if (cur == KVL_NO_NODE) return KVL_NO_NODE;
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

uint32_t kvl_form_rows(const kvl_doc* doc, SEXP paths, SEXP whole,
                       uint32_t* row, bool* values_only) {
  uint32_t n = doc->count;
  *values_only = false;
  if (Rf_isNull(paths)) {
    for (uint32_t i = 0; i < n; i++) row[i] = i;
    // Every node; with `whole` NA, the columns of single values alone.
    *values_only = TYPEOF(whole) == LGLSXP && XLENGTH(whole) == 1 &&
                   LOGICAL(whole)[0] == NA_LOGICAL;
    return n;
  }
  uint8_t* keep = (uint8_t*)kvl_alloc((size_t)n, 1);
  std::memset(keep, 0, n);
  uint32_t* stack = (uint32_t*)kvl_alloc((size_t)n, sizeof(uint32_t));
  keep[0] = 1;
  bool single = Rf_xlength(paths) > 0;
  for (R_xlen_t k = 0; k < Rf_xlength(paths); k++)
    if (LOGICAL(whole)[k] != NA_LOGICAL) single = false;
  // The paths of many elements of one array share their parent, whose
  // children are kept once (a patch of a large array of tables names a
  // hundred of its thousands of elements).
  uint8_t* children_kept = (uint8_t*)kvl_alloc((size_t)n, 1);
  std::memset(children_kept, 0, n);
  element_memo memo = {KVL_NO_NODE, 0, KVL_NO_NODE};
  for (R_xlen_t k = 0; k < Rf_xlength(paths); k++) {
    uint32_t node = node_at_path(doc, VECTOR_ELT(paths, k), &memo);
    if (single) keep[node] = 1;
    else if (LOGICAL(whole)[k] == 1) keep_subtree(doc, keep, stack, node);
    else if (!children_kept[node]) keep_children(doc, keep, stack, node);
    if (!single && LOGICAL(whole)[k] != 1) children_kept[node] = 1;
    if (node != 0 && !single) {
      uint32_t up = doc->nodes[node].parent;
      if (!children_kept[up]) keep_children(doc, keep, stack, up);
      children_kept[up] = 1;
    }
    for (uint32_t a = node; a != 0; a = doc->nodes[a].parent) keep[a] = 1;
  }
  uint32_t rows = 0;
  for (uint32_t i = 0; i < n; i++) row[i] = keep[i] ? rows++ : KVL_NO_NODE;
  *values_only = single;
  return rows;
}
