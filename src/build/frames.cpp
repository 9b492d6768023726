// Arrays of tables as data frames.
#include <cstring>

#include "build/builder.h"

// ---------------------------------------------------------------------------
// Data frames
//
// Under the frames option an array of tables, or an array holding only
// inline tables, becomes a data frame: a row per table, a column per key in
// order of first appearance. A first pass over the rows maps every cell to
// its column and finds each column's common class; a second writes each
// cell straight into its column, so no list is made per row. Records mostly
// repeat their keys in one order, so a key is first compared with the
// column after the previous cell's, and looked up in a hash of the column
// keys only when that misses.
//
// A column of one common class is an atomic vector, NA where a row lacks
// the key; any other column is a list of the values as built without
// frames, with a logical NA for a missing cell. The second pass meets the
// cells in document order and checks each key at its first cell, so the
// first fault is the one a build without frames reports.
// ---------------------------------------------------------------------------

struct frame_column {
  const char* key;
  uint64_t key_len;
  uint32_t first;  // node of the key's first cell, which names the column
  uint32_t cells;  // rows that hold the key
  int cls;         // common class of the cells; CLASS_COMPOUND: a list
  SEXP vec;        // the column once made; the frame protects it
};

struct frame_plan {
  kvl_grow<frame_column> cols;
  uint32_t* slots;      // column indices by key hash; all ones is empty
  uint64_t slot_count;  // 0, or a power of two above twice the columns
  const uint64_t* hash_key;  // the parse's, for kvl_key_hash
};

bool is_record_array(const kvl_doc* doc, const kvl_node* array) {
  if (array->child_count == 0) return false;
  for (uint32_t i = array->first_child; i != KVL_NO_NODE;
       i = doc->nodes[i].next_sibling)
    if (doc->nodes[i].kind != KVL_NODE_TABLE) return false;
  return true;
}

static uint64_t key_hash(const frame_plan* plan, const char* key, uint64_t len) {
  return kvl_key_hash(plan->hash_key, 0, key, len);
}

static void slot_insert(frame_plan* plan, uint32_t col) {
  const frame_column* c = &plan->cols.data[col];
  uint64_t mask = plan->slot_count - 1;
  uint64_t s = key_hash(plan, c->key, c->key_len) & mask;
  while (plan->slots[s] != KVL_NO_NODE) s = (s + 1) & mask;
  plan->slots[s] = col;
}

// Both arrays grow by doubling into fresh blocks, the hash being refilled.
static void plan_grow(frame_plan* plan) {
  kvl_grow_reserve(&plan->cols, plan->cols.len + 1);
  if (2 * (uint64_t)(plan->cols.len + 1) >= plan->slot_count) {
    plan->slot_count = plan->slot_count ? plan->slot_count * 2 : 32;
    plan->slots = (uint32_t*)kvl_alloc(plan->slot_count, sizeof(uint32_t));
    std::memset(plan->slots, 0xff, plan->slot_count * sizeof(uint32_t));
    for (uint32_t c = 0; c < plan->cols.len; c++) slot_insert(plan, c);
  }
}

// The column of the cell `node`, added when its key is new; `guess` is
// the column tried first.
static uint32_t column_of(frame_plan* plan, const kvl_doc* doc, uint32_t node,
                          uint32_t guess) {
  const kvl_node* n = &doc->nodes[node];
  const char* key = n->key ? n->key : "";
  if (guess < plan->cols.len &&
      kvl_same_key(plan->cols.data[guess].key, plan->cols.data[guess].key_len, key,
                   n->key_len))
    return guess;
  if (plan->slot_count) {
    uint64_t mask = plan->slot_count - 1;
    for (uint64_t s = key_hash(plan, key, n->key_len) & mask;
         plan->slots[s] != KVL_NO_NODE; s = (s + 1) & mask) {
      const frame_column* c = &plan->cols.data[plan->slots[s]];
      if (kvl_same_key(c->key, c->key_len, key, n->key_len))
        return plan->slots[s];
    }
  }
  plan_grow(plan);
  uint32_t col = (uint32_t)plan->cols.len++;
  frame_column* c = &plan->cols.data[col];
  c->key = key;
  c->key_len = n->key_len;
  c->first = node;
  c->cells = 0;
  c->cls = -1;
  c->vec = R_NilValue;
  slot_insert(plan, col);
  return col;
}

// First pass: the column of every cell, in document order, and the
// columns' classes. Returns the cells' column indices.
static uint32_t* plan_columns(const builder* opts,
                              const kvl_node* array, frame_plan* plan) {
  const kvl_doc* doc = opts->doc;
  uint64_t cells = 0;
  for (uint32_t r = array->first_child; r != KVL_NO_NODE;
       r = doc->nodes[r].next_sibling)
    cells += doc->nodes[r].child_count;
  uint32_t* cell_col = (uint32_t*)kvl_alloc(cells + 1, sizeof(uint32_t));
  uint64_t k = 0;
  for (uint32_t r = array->first_child; r != KVL_NO_NODE;
       r = doc->nodes[r].next_sibling) {
    uint32_t guess = 0;
    for (uint32_t i = doc->nodes[r].first_child; i != KVL_NO_NODE;
         i = doc->nodes[i].next_sibling) {
      uint32_t col = column_of(plan, doc, i, guess);
      frame_column* c = &plan->cols.data[col];
      c->cells++;
      c->cls = combine_class(opts, c->cls, class_of(doc, i));
      cell_col[k++] = col;
      guess = col + 1;
    }
  }
  return cell_col;
}

// A column of `rows` missing cells, to be overwritten where rows hold the
// key. Returned unprotected.
static SEXP missing_column(const builder* opts, int cls, SEXPTYPE type,
                           R_xlen_t rows) {
  SEXP vec = Rf_allocVector(type, rows);
  switch (type) {
    case LGLSXP:
      for (R_xlen_t i = 0; i < rows; i++) LOGICAL(vec)[i] = NA_LOGICAL;
      break;
    case INTSXP:
      for (R_xlen_t i = 0; i < rows; i++) INTEGER(vec)[i] = NA_INTEGER;
      break;
    case REALSXP:
      if (holds_int64(opts, cls)) {
        // bit64's NA is the smallest 64-bit integer.
        const int64_t na = INT64_MIN;
        for (R_xlen_t i = 0; i < rows; i++)
          std::memcpy(REAL(vec) + i, &na, sizeof(double));
      } else {
        for (R_xlen_t i = 0; i < rows; i++) REAL(vec)[i] = NA_REAL;
      }
      break;
    case STRSXP:
      for (R_xlen_t i = 0; i < rows; i++) SET_STRING_ELT(vec, i, NA_STRING);
      break;
    default: {
      SEXP na = attr_value(opts, ATTR_NA_CELL);
      for (R_xlen_t i = 0; i < rows; i++) SET_VECTOR_ELT(vec, i, na);
      break;
    }
  }
  return vec;
}

// The frame's size is checked before anything is made: rows times columns
// can grow as the square of the document (each row a key of its own), so
// the cells of one frame count against the document's item limit, and R
// counts rows in signed 32 bits.
static bool frame_too_large(builder* opts, uint32_t index,
                            uint32_t rows, uint32_t cols) {
  uint64_t cells = (uint64_t)rows * cols;
  if (cells <= opts->max_cells && rows <= (uint32_t)INT_MAX) return false;
  node_fault(opts, index, KVL_ITEM_LIMIT, "max_items", opts->max_cells);
  return true;
}

// Second pass: every cell into its column, the names at first cells.
static int fill_columns(builder* opts, const kvl_node* array,
                        frame_plan* plan, const uint32_t* cell_col,
                        SEXP names) {
  const kvl_doc* doc = opts->doc;
  uint64_t k = 0;
  R_xlen_t row = 0;
  for (uint32_t r = array->first_child; r != KVL_NO_NODE;
       r = doc->nodes[r].next_sibling, row++) {
    for (uint32_t i = doc->nodes[r].first_child; i != KVL_NO_NODE;
         i = doc->nodes[i].next_sibling) {
      uint32_t col = cell_col[k++];
      const frame_column* c = &plan->cols.data[col];
      if (i == c->first && !set_key(opts, names, col, i)) return 0;
      if (c->cls != CLASS_COMPOUND) {
        if (!set_element(opts, c->vec, row, i, class_of(doc, i), c->cls))
          return 0;
        continue;
      }
      SEXP value = build_node(opts, i);
      if (opts->fault.status) return 0;
      SET_VECTOR_ELT(c->vec, row, value);
    }
  }
  return 1;
}

SEXP build_frame(builder* opts, uint32_t index) {
  const kvl_node* array = &opts->doc->nodes[index];
  const uint32_t rows = array->child_count;
  frame_plan plan;
  std::memset(&plan, 0, sizeof plan);
  plan.hash_key = opts->doc->hash_key;
  const uint32_t* cell_col = plan_columns(opts, array, &plan);
  if (frame_too_large(opts, index, rows, plan.cols.len)) return R_NilValue;

  SEXP frame = PROTECT(Rf_allocVector(VECSXP, plan.cols.len));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, plan.cols.len));
  for (uint32_t col = 0; col < plan.cols.len; col++) {
    frame_column* c = &plan.cols.data[col];
    SEXPTYPE type =
        c->cls == CLASS_COMPOUND ? VECSXP : vector_type(opts, c->cls);
    c->vec = c->cells < rows ? missing_column(opts, c->cls, type, rows)
                             : Rf_allocVector(type, rows);
    SET_VECTOR_ELT(frame, col, c->vec);
  }
  if (!fill_columns(opts, array, &plan, cell_col, names)) {
    UNPROTECT(2);
    return R_NilValue;
  }
  for (uint32_t col = 0; col < plan.cols.len; col++)
    if (plan.cols.data[col].cls != CLASS_COMPOUND)
      apply_class(opts, plan.cols.data[col].vec, plan.cols.data[col].cls);

  Rf_setAttrib(frame, R_NamesSymbol, names);
  // Row names in R's compact form c(NA, -rows): no names, only a count.
  SEXP row_names = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(row_names)[0] = NA_INTEGER;
  INTEGER(row_names)[1] = -(int)rows;
  Rf_setAttrib(frame, R_RowNamesSymbol, row_names);
  set_class(opts, frame, ATTR_DATA_FRAME);
  UNPROTECT(3);
  return frame;
}
