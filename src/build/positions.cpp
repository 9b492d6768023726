// Selecting one node by a path from R, and the positions table.
//
// Selection walks child lists (the parser's key index is gone by now), so
// it costs one pass over the children of each table on the path.
//
// The positions table is filled in tree pre-order. Its rows are counted
// first so that each column is allocated once at its final length, and all
// paths are built in one growing buffer: a child's segment is appended, its
// row written, its own children walked, and the buffer cut back to where it
// was. Both walks recurse and ask R's stack guard at every level.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "build/build.h"

typedef kvl_grow<char> kvl_buf;

struct kvl_pos_ctx {
  const kvl_doc* doc;
  kvl_buf path;
  SEXP paths;
  SEXP types;
  double* lines;
  double* columns;
  double* offsets;
  uint64_t row;
  SEXP type_strings;  // the R strings of type_names, made once per table
};

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

// The child of `table` whose key bytes are exactly s[0, n), or KVL_NO_NODE.
// Keys holding a zero byte never match: no R string can name them.
static uint32_t child_by_key(const kvl_doc* doc, uint32_t table, const char* s,
                             uint64_t n) {
  for (uint32_t i = doc->nodes[table].first_child; i != KVL_NO_NODE;
       i = doc->nodes[i].next_sibling) {
    const kvl_node* c = &doc->nodes[i];
    if (c->key_len == n && !c->key_has_nul &&
        (n == 0 || std::memcmp(c->key, s, n) == 0))
      return i;
  }
  return KVL_NO_NODE;
}

static uint32_t child_at(const kvl_doc* doc, uint32_t parent, uint32_t pos,
                         kvl_select_memo* memo) {
  uint32_t k = 1, i = doc->nodes[parent].first_child;
  if (memo->parent == parent && memo->pos <= pos) {
    k = memo->pos;
    i = memo->node;
  }
  for (; k < pos; k++) i = doc->nodes[i].next_sibling;
  *memo = {parent, pos, i};
  return i;
}

// One step of a path from `cur`; KVL_NO_NODE when it cannot be taken.
static uint32_t select_step(const kvl_doc* doc, uint32_t cur, SEXP elem,
                            kvl_select_memo* memo) {
  const kvl_node* node = &doc->nodes[cur];
  if (TYPEOF(elem) == STRSXP) {
    // A missing name (no string, or NA) selects nothing.
    if (XLENGTH(elem) < 1 || STRING_ELT(elem, 0) == NA_STRING)
      return KVL_NO_NODE;
    if (node->kind != KVL_NODE_TABLE) return KVL_NO_NODE;
    const char* key = Rf_translateCharUTF8(STRING_ELT(elem, 0));
    return child_by_key(doc, cur, key, std::strlen(key));
  }
  // Anything that is not a number of length one selects nothing, rather
  // than letting R's coercion raise an error.
  if (!Rf_isVectorAtomic(elem) || TYPEOF(elem) == RAWSXP || XLENGTH(elem) < 1)
    return KVL_NO_NODE;
  double x = Rf_asReal(elem);
  if (node->kind != KVL_NODE_ARRAY && node->kind != KVL_NODE_ARRAY_OF_TABLES)
    return KVL_NO_NODE;
  if (!(x >= 1.0 && x <= (double)node->child_count)) return KVL_NO_NODE;
  return child_at(doc, cur, (uint32_t)x, memo);
}

uint32_t kvl_select(const kvl_doc* doc, SEXP path, int64_t* missing) {
  kvl_select_memo memo = {KVL_NO_NODE, 0, KVL_NO_NODE};
  return kvl_select_from(doc, path, missing, &memo);
}

uint32_t kvl_select_from(const kvl_doc* doc, SEXP path, int64_t* missing,
                         kvl_select_memo* memo) {
  uint32_t cur = 0;
  R_xlen_t n = Rf_xlength(path);
  for (R_xlen_t i = 0; i < n; i++) {
    cur = select_step(doc, cur, VECTOR_ELT(path, i), memo);
    if (cur == KVL_NO_NODE) {
      *missing = (int64_t)i;
      return KVL_NO_NODE;
    }
  }
  return cur;
}

// ---------------------------------------------------------------------------
// Path text
//
// Keys made only of ASCII letters, digits, "_" and "-" are written bare;
// any other key is quoted with the escapes of a TOML basic string, so the
// text can be pasted back into a document.
// ---------------------------------------------------------------------------

static void path_append(kvl_buf* buf, const char* bytes, uint64_t n) {
  kvl_grow_reserve(buf, buf->len + n, 256);
  if (n) std::memcpy(buf->data + buf->len, bytes, (size_t)n);
  buf->len += n;
}

static bool is_bare_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '-';
}

static void path_append_key(kvl_buf* buf, const char* key, uint64_t len) {
  bool bare = len > 0;
  for (uint64_t i = 0; bare && i < len; i++)
    bare = is_bare_byte((unsigned char)key[i]);
  if (bare) {
    path_append(buf, key, len);
    return;
  }
  static const char hex[] = "0123456789ABCDEF";
  path_append(buf, "\"", 1);
  uint64_t run = 0;  // start of the pending run of bytes copied unchanged
  for (uint64_t i = 0; i < len; i++) {
    unsigned char c = (unsigned char)key[i];
    if (c >= 0x20 && c != 0x7F && c != '"' && c != '\\') continue;
    path_append(buf, key + run, i - run);
    run = i + 1;
    if (c == '"') {
      path_append(buf, "\\\"", 2);
    } else if (c == '\\') {
      path_append(buf, "\\\\", 2);
    } else {
      char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      path_append(buf, esc, 6);
    }
  }
  path_append(buf, key + run, len - run);
  path_append(buf, "\"", 1);
}

// The segment of `node` (not the root), 1-based position `pos` among its
// parent's children for unkeyed nodes.
static void append_segment(kvl_buf* buf, const kvl_node* node, uint32_t pos) {
  if (node->key) {
    if (buf->len) path_append(buf, ".", 1);
    path_append_key(buf, node->key, node->key_len);
  } else {
    char text[16];
    int n = std::snprintf(text, sizeof text, "[%u]", (unsigned)pos);
    path_append(buf, text, (uint64_t)n);
  }
}

static void path_of(const kvl_doc* doc, uint32_t node, kvl_buf* buf) {
  if (node == 0) return;
  R_CheckStack();
  const kvl_node* n = &doc->nodes[node];
  path_of(doc, n->parent, buf);
  uint32_t pos = 0;
  if (!n->key) {
    pos = 1;
    for (uint32_t i = doc->nodes[n->parent].first_child; i != node;
         i = doc->nodes[i].next_sibling)
      pos++;
  }
  append_segment(buf, n, pos);
}

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------

// The types of the positions table, by type_of().
enum kvl_type : int {
  TYPE_TABLE, TYPE_INLINE_TABLE, TYPE_ARRAY_OF_TABLES, TYPE_ARRAY,
  TYPE_INTEGER, TYPE_FLOAT, TYPE_BOOL, TYPE_DATETIME, TYPE_DATETIME_LOCAL,
  TYPE_DATE_LOCAL, TYPE_TIME_LOCAL, TYPE_STRING, TYPE_COUNT
};

static const char* const type_names[TYPE_COUNT] = {
    "table",          "inline_table", "array_of_tables", "array",
    "integer",        "float",        "bool",            "datetime",
    "datetime-local", "date-local",   "time-local",      "string"};

static int type_of(const kvl_doc* doc, uint32_t index) {
  const kvl_node* node = &doc->nodes[index];
  switch (node->kind) {
    case KVL_NODE_TABLE:
      return node->origin == KVL_ORIGIN_INLINE ? TYPE_INLINE_TABLE : TYPE_TABLE;
    case KVL_NODE_ARRAY_OF_TABLES:
      return TYPE_ARRAY_OF_TABLES;
    case KVL_NODE_ARRAY:
      return TYPE_ARRAY;
    default:
      break;
  }
  switch (doc->data[index].value.kind) {
    case KVL_TOK_INTEGER:
      return TYPE_INTEGER;
    case KVL_TOK_FLOAT:
      return TYPE_FLOAT;
    case KVL_TOK_BOOL:
      return TYPE_BOOL;
    case KVL_TOK_DATETIME:
      return TYPE_DATETIME;
    case KVL_TOK_LOCAL_DATETIME:
      return TYPE_DATETIME_LOCAL;
    case KVL_TOK_LOCAL_DATE:
      return TYPE_DATE_LOCAL;
    case KVL_TOK_LOCAL_TIME:
      return TYPE_TIME_LOCAL;
    default:
      return TYPE_STRING;
  }
}

static uint64_t count_below(const kvl_doc* doc, uint32_t node) {
  R_CheckStack();
  uint64_t n = 0;
  for (uint32_t i = doc->nodes[node].first_child; i != KVL_NO_NODE;
       i = doc->nodes[i].next_sibling)
    n += 1 + count_below(doc, i);
  return n;
}

static void put_row(kvl_pos_ctx* ctx, uint32_t node) {
  uint64_t r = ctx->row++;
  SET_STRING_ELT(ctx->paths, (R_xlen_t)r,
                 Rf_mkCharLenCE(ctx->path.data ? ctx->path.data : "",
                                (int)ctx->path.len, CE_UTF8));
  SET_STRING_ELT(ctx->types, (R_xlen_t)r,
                 STRING_ELT(ctx->type_strings, type_of(ctx->doc, node)));
  ctx->offsets[r] = (double)ctx->doc->data[node].offset;
}

// Lines and columns, once every row has its offset: the rows are taken in
// order of offset (tree order is not: a table defined by a later header,
// an inline table's dotted keys) so one pass over the input counts them.
static void fill_lines(const kvl_doc* doc, const double* offsets, double* lines,
                       double* columns, uint64_t rows) {
  if (rows == 0) return;
  uint32_t* order = (uint32_t*)kvl_alloc((size_t)rows, sizeof(uint32_t));
  for (uint64_t r = 0; r < rows; r++) order[r] = (uint32_t)r;
  // In place: std::sort takes no memory of its own.
  std::sort(order, order + rows, [offsets](uint32_t a, uint32_t b) {
    return offsets[a] < offsets[b];
  });
  kvl_line_cursor cursor;
  kvl_line_cursor_init(&cursor, doc->input, doc->size);
  for (uint64_t k = 0; k < rows; k++) {
    uint32_t r = order[k];
    uint64_t line, column;
    kvl_line_cursor_seek(&cursor, (uint64_t)offsets[r], &line, &column);
    lines[r] = (double)line;
    columns[r] = (double)column;
  }
}

static void walk_positions(kvl_pos_ctx* ctx, uint32_t node) {
  R_CheckStack();
  const kvl_node* nodes = ctx->doc->nodes;
  uint64_t mark = ctx->path.len;
  uint32_t pos = 1;
  for (uint32_t i = nodes[node].first_child; i != KVL_NO_NODE;
       i = nodes[i].next_sibling, pos++) {
    append_segment(&ctx->path, &nodes[i], pos);
    put_row(ctx, i);
    walk_positions(ctx, i);
    ctx->path.len = mark;
  }
}

SEXP kvl_positions(const kvl_doc* doc, uint32_t root) {
  static const char* const names[] = {"path", "type", "line", "column",
                                      "offset"};
  R_CheckStack();
  R_xlen_t rows = (R_xlen_t)(count_below(doc, root) + (root != 0 ? 1 : 0));

  SEXP table = PROTECT(Rf_allocVector(VECSXP, 5));
  SEXP nms = PROTECT(Rf_allocVector(STRSXP, 5));
  for (int i = 0; i < 5; i++) SET_STRING_ELT(nms, i, Rf_mkChar(names[i]));
  Rf_setAttrib(table, R_NamesSymbol, nms);

  kvl_pos_ctx ctx;
  std::memset(&ctx, 0, sizeof ctx);
  ctx.doc = doc;
  ctx.type_strings = PROTECT(Rf_allocVector(STRSXP, TYPE_COUNT));
  for (int i = 0; i < TYPE_COUNT; i++)
    SET_STRING_ELT(ctx.type_strings, i, Rf_mkChar(type_names[i]));
  SET_VECTOR_ELT(table, 0, ctx.paths = Rf_allocVector(STRSXP, rows));
  SET_VECTOR_ELT(table, 1, ctx.types = Rf_allocVector(STRSXP, rows));
  SEXP col = Rf_allocVector(REALSXP, rows);
  SET_VECTOR_ELT(table, 2, col);
  ctx.lines = REAL(col);
  col = Rf_allocVector(REALSXP, rows);
  SET_VECTOR_ELT(table, 3, col);
  ctx.columns = REAL(col);
  col = Rf_allocVector(REALSXP, rows);
  SET_VECTOR_ELT(table, 4, col);
  ctx.offsets = REAL(col);

  if (root != 0) {
    path_of(doc, root, &ctx.path);
    put_row(&ctx, root);
  }
  walk_positions(&ctx, root);
  fill_lines(doc, ctx.offsets, ctx.lines, ctx.columns, (uint64_t)rows);
  UNPROTECT(3);
  return table;
}
