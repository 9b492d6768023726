// The document writer: walks an R value from its root list and lays out
// key/value lines, section headers, inline tables and arrays.
//
// A table is written in two passes over its elements: first every entry
// that stays on its key's line, then every entry that becomes a section of
// its own ([name] or [[name]]), so that no key/value line can fall under a
// later header. Recursion follows the value's nesting; each level asks R's
// stack guard, and the depth rule stops a value deeper than max_depth
// before the stack could.
#include "emit/writer.h"

static int write_value(kvl_emitter* em, SEXP x, uint32_t bits, int32_t depth,
                       int allow_multiline);
static int write_table(kvl_emitter* em, SEXP x, int32_t depth,
                       kvl_header_path* hdr);

// An element of a container at `depth` may be written only when its own
// depth stays within max_depth.
static inline int depth_ok(kvl_emitter* em, int64_t depth) {
  if (depth <= em->opts.max_depth) return 1;
  return emit_fail(em, KVL_EMIT_DEPTH_LIMIT, nullptr);
}

static void emit_indent(kvl_emitter* em) {
  int32_t n = em->opts.indent;
  if (n <= 0) return;
  char* p = emit_room(em, (uint64_t)n);
  std::memset(p, ' ', (size_t)n);
  em->text_len += (uint64_t)n;
}

static void header_push(kvl_header_path* hdr, SEXP name) {
  if (hdr->key_count == hdr->key_cap) {
    int32_t cap = hdr->key_cap ? hdr->key_cap * 2 : 16;
    SEXP* keys = (SEXP*)kvl_alloc((size_t)cap, sizeof(SEXP));
    uint64_t* ends = (uint64_t*)kvl_alloc((size_t)cap, sizeof(uint64_t));
    if (hdr->key_count) {
      std::memcpy(keys, hdr->keys, (size_t)hdr->key_count * sizeof(SEXP));
      std::memcpy(ends, hdr->ends, (size_t)hdr->key_count * sizeof(uint64_t));
    }
    hdr->keys = keys;
    hdr->ends = ends;
    hdr->key_cap = cap;
  }
  hdr->keys[hdr->key_count++] = name;
}

static void header_pop(kvl_header_path* hdr) {
  hdr->key_count--;
  if (hdr->rendered > hdr->key_count) hdr->rendered = hdr->key_count;
}

// Keeps the bytes just written to the output from `from` on as the header
// text of name i.
static void header_keep(kvl_emitter* em, kvl_header_path* hdr, int32_t i,
                        uint64_t from) {
  uint64_t len = i ? hdr->ends[i - 1] : 0;
  uint64_t n = em->text_len - from;
  if (len + n > hdr->text_cap) {
    uint64_t cap = hdr->text_cap ? hdr->text_cap : 256;
    while (cap < len + n) cap *= 2;
    char* text = kvl_alloc(cap, 1);
    if (len) std::memcpy(text, hdr->text, len);
    hdr->text = text;
    hdr->text_cap = cap;
  }
  std::memcpy(hdr->text + len, em->text + from, n);
  hdr->ends[i] = len + n;
}

static int write_header(kvl_emitter* em, kvl_header_path* hdr, int is_array) {
  if (em->text_len) emit_newline(em);
  emit_append(em, is_array ? "[[" : "[", is_array ? 2 : 1);
  if (hdr->rendered) emit_append(em, hdr->text, hdr->ends[hdr->rendered - 1]);
  for (int32_t i = hdr->rendered; i < hdr->key_count; i++) {
    const uint64_t from = em->text_len;
    if (i) emit_byte(em, '.');
    if (!write_key(em, hdr->keys[i])) return 0;
    header_keep(em, hdr, i, from);
    hdr->rendered = i + 1;
  }
  emit_append(em, is_array ? "]]\n" : "]\n", is_array ? 3 : 2);
  em->line_start = em->text_len;
  return 1;
}

// True, after an element of a one-line array was written, when the line
// has passed the width at which the entry will be rewritten.
static inline bool past_wrap(kvl_emitter* em) {
  if (em->wrap_at == 0 || em->text_len <= em->wrap_at) return false;
  em->wrapped = 1;
  return true;
}

// ---------------------------------------------------------------------------
// Data frame cells
//
// A data frame's columns are classified once per frame, not once per cell:
// `bits` holds each column's class bits and `checked` whether an atomic
// column has passed its check (done at its first written cell, so that a
// failure names the same row and column as a check per cell would).
// ---------------------------------------------------------------------------

struct frame_columns {
  SEXP names;
  uint32_t* bits;
  uint8_t* checked;
};

static void frame_columns_of(SEXP df, frame_columns* fc) {
  R_xlen_t cols = XLENGTH(df);
  fc->names = Rf_getAttrib(df, R_NamesSymbol);
  fc->bits = (uint32_t*)kvl_alloc((size_t)cols + 1, sizeof(uint32_t));
  fc->checked = (uint8_t*)kvl_alloc((size_t)cols + 1, 1);
  for (R_xlen_t c = 0; c < cols; c++) {
    fc->bits[c] = class_bits(VECTOR_ELT(df, c));
    fc->checked[c] = 0;
  }
}

// A cell that is left out of its row whatever drop_na says.
static int cell_missing(SEXP col, uint32_t bits, R_xlen_t row) {
  if (TYPEOF(col) == VECSXP) {
    SEXP e = VECTOR_ELT(col, row);
    return is_missing(e, class_bits(e));
  }
  return is_na_at(col, bits, row);
}

// Writes the value of one cell after its key.
static int write_cell(kvl_emitter* em, SEXP df, frame_columns* fc,
                      R_xlen_t c, R_xlen_t row, int32_t depth,
                      int allow_multiline) {
  SEXP col = VECTOR_ELT(df, c);
  if (TYPEOF(col) == VECSXP)
  {
    SEXP e = VECTOR_ELT(col, row);
    return write_value(em, e, class_bits(e), depth, allow_multiline);
  }
  if (!fc->checked[c]) {
    if (!check_atomic(em, col, fc->bits[c])) return 0;
    fc->checked[c] = 1;
  }
  emit_tick(em);
  return write_scalar(em, col, fc->bits[c], row, allow_multiline);
}

// `name = value` for the cell of column c in `row`, a row at `depth`.
static int write_cell_entry(kvl_emitter* em, SEXP df, frame_columns* fc,
                            R_xlen_t c, R_xlen_t row, int32_t depth,
                            int allow_multiline) {
  SEXP name = STRING_ELT(fc->names, c);
  path_push_key(em, name);
  if (!write_key(em, name)) return 0;
  emit_append(em, " = ", 3);
  if (!depth_ok(em, (int64_t)depth + 1)) return 0;
  if (!write_cell(em, df, fc, c, row, depth + 1, allow_multiline)) return 0;
  path_pop(em);
  return 1;
}

static int write_row(kvl_emitter* em, SEXP df, frame_columns* fc,
                     R_xlen_t row, int32_t depth) {
  emit_byte(em, '{');
  R_xlen_t cols = XLENGTH(df);
  bool any = false;
  for (R_xlen_t c = 0; c < cols; c++) {
    if (cell_missing(VECTOR_ELT(df, c), fc->bits[c], row)) continue;
    emit_append(em, any ? ", " : " ", any ? 2 : 1);
    any = true;
    if (!write_cell_entry(em, df, fc, c, row, depth, 0)) return 0;
  }
  if (any)
    emit_append(em, " }", 2);
  else
    emit_byte(em, '}');
  return 1;
}

// The rows of a data frame as inline tables, between brackets; one per
// line when `multiline`.
static int write_rows(kvl_emitter* em, SEXP df, int32_t depth, int multiline) {
  frame_columns fc;
  frame_columns_of(df, &fc);
  R_xlen_t rows = data_frame_rows(df);
  emit_byte(em, '[');
  for (R_xlen_t r = 0; r < rows; r++) {
    if (multiline) {
      emit_newline(em);
      emit_indent(em);
    } else if (r) {
      emit_append(em, ", ", 2);
    }
    path_push_index(em, r);
    if (!depth_ok(em, (int64_t)depth + 1)) return 0;
    if (!write_row(em, df, &fc, r, depth + 1)) return 0;
    path_pop(em);
    if (multiline)
      emit_byte(em, ',');
    else if (past_wrap(em))
      return 0;
  }
  if (multiline && rows) emit_newline(em);
  emit_byte(em, ']');
  return 1;
}

// ---------------------------------------------------------------------------
// Inline values
// ---------------------------------------------------------------------------

// Plain vectors (no class but "AsIs") are the bulk of most arrays; their
// elements are tested and written straight from the data pointer, read
// once, rather than through the general scalar dispatch.
static inline bool plain_missing(int type, const void* data, R_xlen_t k) {
  switch (type) {
    case REALSXP: {
      double v = ((const double*)data)[k];
      return ISNAN(v) && R_IsNA(v);
    }
    case STRSXP:
      return ((const SEXP*)data)[k] == R_NaString;
    default:  // integer and logical
      return ((const int*)data)[k] == NA_INTEGER;
  }
}

static inline int write_plain(kvl_emitter* em, int type, const void* data,
                              R_xlen_t k) {
  switch (type) {
    case REALSXP:
      write_float(em, ((const double*)data)[k], 0);
      return 1;
    case INTSXP:
      emit_int64(em, ((const int*)data)[k]);
      return 1;
    case LGLSXP:
      if (((const int*)data)[k])
        emit_append(em, "true", 4);
      else
        emit_append(em, "false", 5);
      return 1;
    default:
      return write_string(em, ((const SEXP*)data)[k], 0, 0);
  }
}

// The elements of x (sitting at `depth`), without the brackets. One path
// entry serves every element: its index moves along.
static int write_items(kvl_emitter* em, SEXP x, uint32_t bits, int32_t depth,
                       int multiline) {
  const int type = TYPEOF(x);
  const bool atomic = type != VECSXP;
  const bool plain = atomic && (bits & KC_CLASSES & ~(uint32_t)KC_ASIS) == 0;
  const void* data = nullptr;
  if (plain) data = type == STRSXP ? (const void*)STRING_PTR_RO(x) : DATAPTR_RO(x);
  const R_xlen_t n = XLENGTH(x);
  bool any = false;
  path_push_index(em, 0);
  const int32_t top = em->path_count - 1;
  for (R_xlen_t k = 0; k < n; k++) {
    em->path[top].index = k;
    SEXP e = atomic ? R_NilValue : VECTOR_ELT(x, k);
    const uint32_t e_bits = atomic ? 0 : class_bits(e);
    const bool missing = plain ? plain_missing(type, data, k)
                         : atomic ? is_na_at(x, bits, k) != 0
                                  : is_missing(e, e_bits) != 0;
    if (missing) {
      if (em->opts.drop_na != 1) return emit_fail(em, KVL_EMIT_NA, nullptr);
      em->dropped = 1;
      continue;
    }
    if (multiline) {
      emit_newline(em);
      emit_indent(em);
    } else if (any) {
      emit_append(em, ", ", 2);
    }
    any = true;
    if (!depth_ok(em, (int64_t)depth + 1)) return 0;
    if (atomic) {
      emit_tick(em);
      if (!(plain ? write_plain(em, type, data, k)
                  : write_scalar(em, x, bits, k, 0)))
        return 0;
    } else if (!write_value(em, e, e_bits, depth + 1, 0)) {
      return 0;
    }
    if (multiline)
      emit_byte(em, ',');
    else if (past_wrap(em))
      return 0;
  }
  path_pop(em);
  if (multiline && any) emit_newline(em);
  return 1;
}

static int write_inline_table(kvl_emitter* em, SEXP x, int32_t depth) {
  if (!check_names(em, x)) return 0;
  SEXP names = Rf_getAttrib(x, R_NamesSymbol);
  R_xlen_t n = XLENGTH(x);
  emit_byte(em, '{');
  bool any = false;
  for (R_xlen_t i = 0; i < n; i++) {
    SEXP name = STRING_ELT(names, i);
    SEXP e = VECTOR_ELT(x, i);
    const uint32_t e_bits = class_bits(e);
    path_push_key(em, name);
    if (is_missing(e, e_bits)) {
      if (em->opts.drop_na != 1) return emit_fail(em, KVL_EMIT_NA, nullptr);
      path_pop(em);
      continue;
    }
    emit_append(em, any ? ", " : " ", any ? 2 : 1);
    any = true;
    if (!write_key(em, name)) return 0;
    emit_append(em, " = ", 3);
    if (!depth_ok(em, (int64_t)depth + 1)) return 0;
    if (!write_value(em, e, e_bits, depth + 1, 0)) return 0;
    path_pop(em);
  }
  if (any)
    emit_append(em, " }", 2);
  else
    emit_byte(em, '}');
  return 1;
}

static int write_value(kvl_emitter* em, SEXP x, uint32_t bits, int32_t depth,
                       int allow_multiline) {
  R_CheckStack();
  emit_tick(em);
  if (is_atomic_type(x)) {
    if (!check_atomic(em, x, bits)) return 0;
    if (XLENGTH(x) == 1 && !(bits & KC_ASIS)) {
      if (is_na_at(x, bits, 0)) return emit_fail(em, KVL_EMIT_NA, nullptr);
      return write_scalar(em, x, bits, 0, allow_multiline);
    }
    emit_byte(em, '[');
    if (!write_items(em, x, bits, depth, 0)) return 0;
    emit_byte(em, ']');
    return 1;
  }
  if (x == R_NilValue) return emit_fail(em, KVL_EMIT_NA, nullptr);
  if (TYPEOF(x) != VECSXP)
    return emit_fail(em, KVL_EMIT_UNSUPPORTED_TYPE, nullptr);
  if (bits & KC_DATA_FRAME) {
    if (!check_data_frame(em, x)) return 0;
    return write_rows(em, x, depth, 0);
  }
  if (!is_plain_list(x, bits))
    return emit_fail(em, KVL_EMIT_UNSUPPORTED_TYPE, nullptr);
  if (!(bits & KC_NAMES)) {
    emit_byte(em, '[');
    if (!write_items(em, x, bits, depth, 0)) return 0;
    emit_byte(em, ']');
    return 1;
  }
  return write_inline_table(em, x, depth);
}

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

// Array-like values are the ones the line width may spread over lines.
static bool array_like(SEXP e, uint32_t bits) {
  if (is_atomic_type(e)) return XLENGTH(e) != 1 || (bits & KC_ASIS);
  if (TYPEOF(e) != VECSXP) return false;
  return !(is_plain_list(e, bits) && (bits & KC_NAMES));
}

static R_xlen_t element_count(SEXP e, uint32_t bits) {
  if (TYPEOF(e) == VECSXP && (bits & KC_DATA_FRAME)) return data_frame_rows(e);
  return XLENGTH(e);
}

// One key/value line of a table at `depth`. A too long array line is
// written again from its start, one element per line.
static int write_entry(kvl_emitter* em, SEXP name, SEXP e, uint32_t bits,
                       int32_t depth) {
  path_push_key(em, name);
  if (is_missing(e, bits)) {
    if (em->opts.drop_na != 1) return emit_fail(em, KVL_EMIT_NA, nullptr);
    path_pop(em);
    return 1;
  }
  if (!write_key(em, name)) return 0;
  emit_append(em, " = ", 3);
  if (!depth_ok(em, (int64_t)depth + 1)) return 0;
  const uint64_t start = em->text_len;
  const int32_t width = em->opts.width;
  const bool wrappable =
      width > 0 && array_like(e, bits) && element_count(e, bits) > 0;
  if (wrappable) em->wrap_at = em->line_start + (uint64_t)width;
  const int32_t path_count = em->path_count;
  int ok = write_value(em, e, bits, depth + 1, 1);
  em->wrap_at = 0;
  if (!ok && !em->wrapped) return 0;
  if (em->wrapped || (wrappable && em->text_len - em->line_start > (uint64_t)width)) {
    em->wrapped = 0;
    em->path_count = path_count;
    em->text_len = start;
    if (bits & KC_DATA_FRAME) {
      if (!write_rows(em, e, depth + 1, 1)) return 0;
    } else {
      emit_byte(em, '[');
      if (!write_items(em, e, bits, depth + 1, 1)) return 0;
      emit_byte(em, ']');
    }
  }
  emit_newline(em);
  path_pop(em);
  return 1;
}

// The commonest entry, a single logical, number or string with no
// attribute (what a reader makes of most values), written without asking R
// again what write_entry() asks of any value: its type is known, it is not
// an array, and it may not be missing (a missing one takes write_entry()).
static int write_scalar_entry(kvl_emitter* em, SEXP name, SEXP e, int type,
                              int32_t depth) {
  const void* data = type == STRSXP ? (const void*)STRING_PTR_RO(e) : DATAPTR_RO(e);
  path_push_key(em, name);
  if (!write_key(em, name)) return 0;
  emit_append(em, " = ", 3);
  if (!depth_ok(em, (int64_t)depth + 1)) return 0;
  emit_tick(em);
  if (type == STRSXP) {
    if (!write_string(em, ((const SEXP*)data)[0], 1, 0)) return 0;
  } else if (!write_plain(em, type, data, 0)) {
    return 0;
  }
  emit_newline(em);
  path_pop(em);
  return 1;
}

static inline bool is_plain_scalar(SEXP e, uint32_t bits, int* type) {
  if (bits) return false;
  *type = TYPEOF(e);
  if (*type != LGLSXP && *type != INTSXP && *type != REALSXP && *type != STRSXP) return false;
  if (XLENGTH(e) != 1) return false;
  const void* data = *type == STRSXP ? (const void*)STRING_PTR_RO(e) : DATAPTR_RO(e);
  return !plain_missing(*type, data, 0);
}

// The [[name]] header of element k of an array of tables that is an entry
// of a table at `depth`: the array sits at depth + 1, the element at + 2.
static int open_element_section(kvl_emitter* em, kvl_header_path* hdr,
                                R_xlen_t k, int32_t depth) {
  path_push_index(em, k);
  if (!depth_ok(em, (int64_t)depth + 2)) return 0;
  return write_header(em, hdr, 1);
}

// [[name]] sections, one per row of a data frame.
static int write_frame_sections(kvl_emitter* em, SEXP df, int32_t depth,
                                kvl_header_path* hdr) {
  if (!depth_ok(em, (int64_t)depth + 1)) return 0;
  if (!check_data_frame(em, df)) return 0;
  frame_columns fc;
  frame_columns_of(df, &fc);
  R_xlen_t rows = data_frame_rows(df), cols = XLENGTH(df);
  for (R_xlen_t r = 0; r < rows; r++) {
    if (!open_element_section(em, hdr, r, depth)) return 0;
    for (R_xlen_t c = 0; c < cols; c++) {
      if (cell_missing(VECTOR_ELT(df, c), fc.bits[c], r)) continue;
      if (!write_cell_entry(em, df, &fc, c, r, depth + 2, 1)) return 0;
      emit_newline(em);
    }
    path_pop(em);
  }
  return 1;
}

// [[name]] sections, one per element table of an unnamed list.
static int write_table_array(kvl_emitter* em, SEXP x, int32_t depth,
                             kvl_header_path* hdr) {
  if (!depth_ok(em, (int64_t)depth + 1)) return 0;
  R_xlen_t n = XLENGTH(x);
  for (R_xlen_t k = 0; k < n; k++) {
    if (!open_element_section(em, hdr, k, depth)) return 0;
    if (!write_table(em, VECTOR_ELT(x, k), depth + 2, hdr)) return 0;
    path_pop(em);
  }
  return 1;
}

// A table section needs a header line of its own unless every element
// becomes a section (or is dropped): their headers then name it.
static bool needs_header(kvl_emitter* em, SEXP x) {
  R_xlen_t n = XLENGTH(x);
  if (n == 0) return true;
  for (R_xlen_t i = 0; i < n; i++) {
    SEXP e = VECTOR_ELT(x, i);
    uint32_t bits = class_bits(e);
    if (is_section(em, e, bits)) continue;
    if (!is_missing(e, bits) || em->opts.drop_na != 1) return true;
  }
  return false;
}

static int write_section(kvl_emitter* em, SEXP name, SEXP e, uint32_t bits,
                         int32_t depth, kvl_header_path* hdr) {
  path_push_key(em, name);
  header_push(hdr, name);
  int ok;
  if (bits & KC_DATA_FRAME) {
    ok = write_frame_sections(em, e, depth, hdr);
  } else if (!(bits & KC_NAMES)) {
    ok = write_table_array(em, e, depth, hdr);
  } else {
    ok = (!needs_header(em, e) || write_header(em, hdr, 0)) &&
         write_table(em, e, depth + 1, hdr);
  }
  if (!ok) return 0;
  header_pop(hdr);
  path_pop(em);
  return 1;
}

static int write_table(kvl_emitter* em, SEXP x, int32_t depth,
                       kvl_header_path* hdr) {
  R_CheckStack();
  if (!depth_ok(em, depth)) return 0;
  if (!check_names(em, x)) return 0;
  R_xlen_t n = XLENGTH(x);
  if (n == 0) return 1;
  // The names belong to x, which the caller's value keeps alive for the
  // whole call, so they need no protection of their own.
  SEXP names = Rf_getAttrib(x, R_NamesSymbol);
  // The first pass remembers where the sections are, so that the second
  // visits only them (none at all in most tables); past `most` of them it
  // looks at every element again.
  const int most = 32;
  R_xlen_t sections[most];
  int found = 0;
  for (R_xlen_t i = 0; i < n; i++) {
    SEXP e = VECTOR_ELT(x, i);
    uint32_t bits = class_bits(e);
    int type;
    if (is_plain_scalar(e, bits, &type)) {
      if (!write_scalar_entry(em, STRING_ELT(names, i), e, type, depth)) return 0;
      continue;
    }
    if (is_section(em, e, bits)) {
      if (found < most) sections[found] = i;
      found++;
      continue;
    }
    if (!write_entry(em, STRING_ELT(names, i), e, bits, depth)) return 0;
  }
  for (R_xlen_t i = 0, k = 0; k < found && i < n; i++) {
    if (found <= most) i = sections[k];
    SEXP e = VECTOR_ELT(x, i);
    uint32_t bits = class_bits(e);
    if (found > most && !is_section(em, e, bits)) continue;
    k++;
    if (!write_section(em, STRING_ELT(names, i), e, bits, depth, hdr))
      return 0;
  }
  return 1;
}

void kvl_emit(SEXP value, const kvl_emit_opts* opts, kvl_emit_result* result,
              kvl_emit_text* out) {
  kvl_emitter em;
  std::memset(&em, 0, sizeof em);
  em.opts = *opts;
  em.out = out;
  em.text = out->bytes;
  em.native_utf8 = native_encoding_is_utf8();
  kvl_header_path hdr;
  std::memset(&hdr, 0, sizeof hdr);
  // The root must be a table: a plain list with names, or an empty list.
  const uint32_t bits = class_bits(value);
  if (!is_plain_list(value, bits) ||
      (XLENGTH(value) > 0 && !(bits & KC_NAMES)))
    emit_fail(&em, KVL_EMIT_UNSUPPORTED_TYPE, nullptr);
  else
    write_table(&em, value, 0, &hdr);
  emit_finish(&em, result);
}
