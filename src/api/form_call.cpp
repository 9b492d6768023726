// The form routine, for the editor: parses a document and returns the form
// table of its nodes, all of them or those that `paths` name (form/), or
// the fault list of the first fault, as the parse routine reports one.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "api/rapi.h"
#include "api/read_opts.h"
#include "core/alloc.h"
#include "build/build.h"
#include "form/form.h"
#include "parse/parse.h"

static const char* const form_result_names[] = {"form", "fault"};

extern "C" SEXP korvel_form(SEXP doc, SEXP version, SEXP max_size,
                            SEXP max_depth, SEXP max_items, SEXP max_string,
                            SEXP paths, SEXP whole) {
  kvl_opts opts;
  kvl_opts_from_r(&opts, version, max_size, max_depth, max_items, max_string);
  SEXP result = PROTECT(new_named_list(2, form_result_names));
  const uint8_t* bytes = RAW(doc);
  uint64_t len = (uint64_t)XLENGTH(doc);
  kvl_doc parsed;
  kvl_fault fault;
  std::memset(&parsed, 0, sizeof parsed);
  std::memset(&fault, 0, sizeof fault);
  if (kvl_parse_layout(bytes, len, &opts, &parsed, &fault)) {
    SET_VECTOR_ELT(result, 1, kvl_fault_to_r(&fault));
  } else {
    SET_VECTOR_ELT(result, 0, kvl_form(&parsed, &opts, paths, whole));
  }
  UNPROTECT(1);
  return result;
}

// Replaces the byte ranges [starts[i], ends[i]) of `doc`, which come in
// order and do not overlap, by the UTF-8 bytes of texts[i]: one new raw
// vector, copied in pieces, however large the document.
extern "C" SEXP korvel_splice(SEXP doc, SEXP starts, SEXP ends, SEXP texts) {
  R_xlen_t n = XLENGTH(starts);
  const uint8_t* in = RAW(doc);
  uint64_t size = (uint64_t)XLENGTH(doc);
  uint64_t total = size;
  for (R_xlen_t i = 0; i < n; i++)
    total += (uint64_t)XLENGTH(STRING_ELT(texts, i)) -
             (uint64_t)(REAL(ends)[i] - REAL(starts)[i]);
  SEXP out = PROTECT(Rf_allocVector(RAWSXP, (R_xlen_t)total));
  uint8_t* o = RAW(out);
  uint64_t at = 0;
  for (R_xlen_t i = 0; i < n; i++) {
    uint64_t s = (uint64_t)REAL(starts)[i], e = (uint64_t)REAL(ends)[i];
    std::memcpy(o, in + at, (size_t)(s - at));
    o += s - at;
    SEXP t = STRING_ELT(texts, i);
    std::memcpy(o, R_CHAR(t), (size_t)XLENGTH(t));
    o += XLENGTH(t);
    at = e;
  }
  std::memcpy(o, in + at, (size_t)(size - at));
  UNPROTECT(1);
  return out;
}

// The one single value in which `now` differs from `old`, two values that
// are lists down to it: at each level both lists have identical attributes
// and the same length, and exactly one element differs as identical() sees
// it (elements a copy in R left alone are the same object and compare at
// once). Returns list(steps, index, leaf): the keys of the way down (a
// character vector when every level is named, else a list of keys and
// positions), the positions, and the new value; NULL when the two differ
// anywhere else or nowhere, or where the old value is not a single value
// (an array, a table of rows) or the new one not an atomic vector.
static const char* const change_names[] = {"steps", "index", "leaf"};

// An atomic vector of one value, or a named one (a table of R's making).
static bool single_value(SEXP x) {
  if (!Rf_isVectorAtomic(x)) return false;
  if (!Rf_isNull(Rf_getAttrib(x, R_NamesSymbol))) return true;
  return XLENGTH(x) == 1 && !Rf_inherits(x, "AsIs");
}

static bool same_attribute(SEXP o, SEXP n, SEXP name) {
  return R_compute_identical(Rf_getAttrib(o, name), Rf_getAttrib(n, name), 16);
}

// Whether two lists carry identical attributes, through R's API alone: the
// three that R copies apart are compared one by one, every other one is
// carried over onto two empty lists and those are compared.
static bool same_attributes(SEXP o, SEXP n) {
  if (!same_attribute(o, n, R_NamesSymbol) || !same_attribute(o, n, R_DimSymbol) ||
      !same_attribute(o, n, R_DimNamesSymbol))
    return false;
  SEXP a = PROTECT(Rf_allocVector(VECSXP, 0));
  SEXP b = PROTECT(Rf_allocVector(VECSXP, 0));
  Rf_copyMostAttrib(o, a);
  Rf_copyMostAttrib(n, b);
  const bool same = R_compute_identical(a, b, 16);
  UNPROTECT(2);
  return same;
}

// The position of the one element in which two lists of the same length
// differ, when exactly one does.
static bool one_differing(SEXP o, SEXP n, R_xlen_t* at) {
  R_xlen_t found = -1;
  for (R_xlen_t i = 0; i < XLENGTH(o); i++) {
    SEXP a = VECTOR_ELT(o, i), b = VECTOR_ELT(n, i);
    if (kvl_same_exact(a, b)) continue;
    if (found >= 0) return false;
    found = i;
  }
  *at = found;
  return found >= 0;
}

extern "C" SEXP korvel_one_change(SEXP old, SEXP now) {
  // The way down, noted as it is checked: the element taken at each level.
  kvl_grow<R_xlen_t> way = {nullptr, 0, 0};
  bool named = true;
  SEXP o = old, n = now;
  while (TYPEOF(o) == VECSXP && !Rf_inherits(o, "data.frame")) {
    R_xlen_t i;
    if (TYPEOF(n) != VECSXP || XLENGTH(o) != XLENGTH(n) || !same_attributes(o, n) ||
        !one_differing(o, n, &i))
      return R_NilValue;
    if (Rf_isNull(Rf_getAttrib(o, R_NamesSymbol))) named = false;
    *kvl_grow_push(&way) = i;
    o = VECTOR_ELT(o, i);
    n = VECTOR_ELT(n, i);
  }
  const R_xlen_t depth = (R_xlen_t)way.len;
  if (depth == 0 || !single_value(o) || !Rf_isVectorAtomic(n)) return R_NilValue;
  SEXP result = PROTECT(new_named_list(3, change_names));
  SEXP index = Rf_allocVector(INTSXP, depth);
  SET_VECTOR_ELT(result, 1, index);
  SEXP steps = Rf_allocVector(named ? STRSXP : VECSXP, depth);
  SET_VECTOR_ELT(result, 0, steps);
  SET_VECTOR_ELT(result, 2, n);
  o = old;
  for (R_xlen_t d = 0; d < depth; d++) {
    const R_xlen_t i = way.data[d];
    INTEGER(index)[d] = (int)(i + 1);
    SEXP keys = Rf_getAttrib(o, R_NamesSymbol);
    if (named) {
      SET_STRING_ELT(steps, d, STRING_ELT(keys, i));
    } else {
      SET_VECTOR_ELT(steps, d, Rf_isNull(keys) ? Rf_ScalarInteger((int)(i + 1))
                                               : Rf_ScalarString(STRING_ELT(keys, i)));
    }
    o = VECTOR_ELT(o, i);
  }
  UNPROTECT(1);
  return result;
}

// Every single value in which `now` differs from `old`, two values of one
// shape: down to each change both are lists (no data frames) of the same
// length with identical attributes, and where they differ, either both are
// lists again or the old element is a single value (single_value()) and the
// new one an atomic vector. Returns list(steps, index, leaf, arrays): for
// each change, its path as a list of keys and positions (a position where a
// list has no names), its positions from the root, and the new value; for
// each list without names in which elements differ (an array), its
// positions and those of the elements that differ. NULL where the two
// differ in any other way, or nowhere.
static const char* const changes_names[] = {"steps", "index", "leaf", "arrays"};
static const char* const changed_array_names[] = {"index", "changed"};

// The changes found so far: each one's positions (a run of `way`), its new
// value, and the arrays that hold some.
struct change_list {
  kvl_grow<R_xlen_t> way;       // the positions of the walk down, as it goes
  kvl_grow<R_xlen_t> at;        // each change's positions, one run after another
  kvl_grow<uint64_t> at_end;    // where each change's run ends
  kvl_grow<SEXP> leaf;          // each change's new value (held by `now`)
  kvl_grow<R_xlen_t> arrays;     // each array's positions, then its changed elements
  kvl_grow<uint64_t> array_end;  // per array: where those two runs end
};

static void push_run(kvl_grow<R_xlen_t>* to, const kvl_grow<R_xlen_t>* run) {
  for (uint64_t k = 0; k < run->len; k++) *kvl_grow_push(to) = run->data[k];
}

static bool collect_changes(SEXP o, SEXP n, change_list* c) {
  if (TYPEOF(n) != VECSXP || Rf_inherits(n, "data.frame") || XLENGTH(o) != XLENGTH(n) ||
      !same_attributes(o, n))
    return false;
  const bool array = Rf_isNull(Rf_getAttrib(o, R_NamesSymbol));
  kvl_grow<R_xlen_t> changed = {nullptr, 0, 0};  // an array's differing elements
  for (R_xlen_t i = 0; i < XLENGTH(o); i++) {
    SEXP a = VECTOR_ELT(o, i), b = VECTOR_ELT(n, i);
    if (kvl_same_exact(a, b)) continue;
    *kvl_grow_push(&c->way) = i;
    if (TYPEOF(a) == VECSXP && !Rf_inherits(a, "data.frame")) {
      if (!collect_changes(a, b, c)) return false;
    } else if (single_value(a) && Rf_isVectorAtomic(b)) {
      push_run(&c->at, &c->way);
      *kvl_grow_push(&c->at_end) = c->at.len;
      *kvl_grow_push(&c->leaf) = b;
    } else {
      return false;
    }
    c->way.len--;
    if (array) *kvl_grow_push(&changed) = i;
  }
  if (changed.len) {
    push_run(&c->arrays, &c->way);
    *kvl_grow_push(&c->array_end) = c->arrays.len;
    push_run(&c->arrays, &changed);
    *kvl_grow_push(&c->array_end) = c->arrays.len;
  }
  return true;
}

static SEXP positions_of(const R_xlen_t* at, uint64_t from, uint64_t to) {
  SEXP v = Rf_allocVector(INTSXP, (R_xlen_t)(to - from));
  for (uint64_t k = from; k < to; k++) INTEGER(v)[k - from] = (int)(at[k] + 1);
  return v;
}

extern "C" SEXP korvel_changes(SEXP old, SEXP now) {
  change_list c;
  std::memset(&c, 0, sizeof c);
  if (TYPEOF(old) != VECSXP || Rf_inherits(old, "data.frame") ||
      !collect_changes(old, now, &c) || c.leaf.len == 0)
    return R_NilValue;
  SEXP result = PROTECT(new_named_list(4, changes_names));
  const R_xlen_t count = (R_xlen_t)c.leaf.len;
  SEXP steps = Rf_allocVector(VECSXP, count);
  SET_VECTOR_ELT(result, 0, steps);
  SEXP index = Rf_allocVector(VECSXP, count);
  SET_VECTOR_ELT(result, 1, index);
  SEXP leaves = Rf_allocVector(VECSXP, count);
  SET_VECTOR_ELT(result, 2, leaves);
  uint64_t from = 0;
  for (R_xlen_t k = 0; k < count; k++) {
    const uint64_t to = c.at_end.data[k];
    SET_VECTOR_ELT(index, k, positions_of(c.at.data, from, to));
    SET_VECTOR_ELT(leaves, k, c.leaf.data[k]);
    SEXP path = Rf_allocVector(VECSXP, (R_xlen_t)(to - from));
    SET_VECTOR_ELT(steps, k, path);
    SEXP x = old;
    for (uint64_t j = from; j < to; j++) {
      const R_xlen_t i = c.at.data[j];
      SEXP keys = Rf_getAttrib(x, R_NamesSymbol);
      SET_VECTOR_ELT(path, (R_xlen_t)(j - from),
                     Rf_isNull(keys) ? Rf_ScalarInteger((int)(i + 1))
                                     : Rf_ScalarString(STRING_ELT(keys, i)));
      x = VECTOR_ELT(x, i);
    }
    from = to;
  }
  const R_xlen_t narrays = (R_xlen_t)(c.array_end.len / 2);
  SEXP arrays = Rf_allocVector(VECSXP, narrays);
  SET_VECTOR_ELT(result, 3, arrays);
  from = 0;
  for (R_xlen_t k = 0; k < narrays; k++) {
    const uint64_t mid = c.array_end.data[2 * k], to = c.array_end.data[2 * k + 1];
    SEXP one = new_named_list(2, changed_array_names);
    SET_VECTOR_ELT(arrays, k, one);
    SET_VECTOR_ELT(one, 0, positions_of(c.arrays.data, from, mid));
    SET_VECTOR_ELT(one, 1, positions_of(c.arrays.data, mid, to));
    from = to;
  }
  UNPROTECT(1);
  return result;
}

// Two strings of any marked encoding with the same UTF-8 text.
static bool same_text(SEXP a, SEXP b) {
  return std::strcmp(Rf_translateCharUTF8(a), Rf_translateCharUTF8(b)) == 0;
}

// The spelling facts of the single value that `steps` lead to, for an edit
// that replaces its token by the text of `leaf`: the parse's form table of
// the path's rows (of all below an inline table among them, whose dotted
// keys the path's rows alone do not show), and in it the value's row, found
// as the path walks down: below an ancestor only the next node is a row,
// below the value's container the value alone or every element, of which a
// position step takes its own. Where the text of `leaf` is one that no
// spelling changes (the commonest edits: a switch, a plain integer where a
// plain decimal one stood, a text with nothing to escape where a basic
// string stood), the edit is made and read back in the same call, as
// korvel_splice_read() makes it. Returns list(form, fault, bytes, read,
// before, count): form the row's columns (vstart, vend, lend, token, base,
// group, exponent, zone, crlf), NULL where the path reaches no single value;
// bytes and read NULL where the edit is left to R; before, where `before` is
// TRUE (a document whose value is not built), the old value read from its
// token alone, if the path is one of keys and of positions in lists only
// (see list_path()); count the old text's node count.
static const char* const value_at_result_names[] = {"form", "fault", "bytes", "read",
                                                    "before", "count"};
static const char* const value_at_names[] = {"vstart", "vend", "lend", "token", "base",
                                             "group", "exponent", "zone", "crlf"};
static const int value_at_columns[] = {KVL_FORM_VSTART, KVL_FORM_VEND, KVL_FORM_LEND,
                                       KVL_FORM_TOKEN, KVL_FORM_BASE, KVL_FORM_GROUP,
                                       KVL_FORM_EXPONENT, KVL_FORM_ZONE, KVL_FORM_CRLF};

static bool is_word(SEXP s, const char* word) {
  return s != NA_STRING && std::strcmp(R_CHAR(s), word) == 0;
}

// The row (from 0) that `steps` reach in a form table of a path's rows, or
// -1: a key step takes the child with that key; a position step the only
// child row, or at the last step the child at that position.
static R_xlen_t path_row(SEXP form, SEXP steps) {
  const int* id = INTEGER(VECTOR_ELT(form, KVL_FORM_ID));
  const int* up = INTEGER(VECTOR_ELT(form, KVL_FORM_PARENT));
  SEXP key = VECTOR_ELT(form, KVL_FORM_KEY);
  const R_xlen_t rows = XLENGTH(key), last = XLENGTH(steps) - 1;
  R_xlen_t r = 0;
  for (R_xlen_t j = 0; j <= last; j++) {
    SEXP name = R_NilValue;
    double at = 0;
    if (TYPEOF(steps) == STRSXP) {
      name = STRING_ELT(steps, j);
    } else {
      SEXP s = VECTOR_ELT(steps, j);
      if (TYPEOF(s) == STRSXP && XLENGTH(s) == 1) name = STRING_ELT(s, 0);
      else if (Rf_isNumeric(s) && XLENGTH(s) == 1) at = Rf_asReal(s);
      else return -1;
    }
    // Children follow their parent, so the search starts below it.
    R_xlen_t found = -1, count = 0, only = -1, nth = -1;
    for (R_xlen_t k = r + 1; k < rows; k++) {
      if (up[k] != id[r]) continue;
      if (name != R_NilValue) {
        SEXP kk = STRING_ELT(key, k);
        if (kk != NA_STRING && (kk == name || same_text(kk, name))) {
          found = k;
          break;
        }
        continue;
      }
      count++;
      only = k;
      if (at >= 1 && (double)count == std::floor(at)) nth = k;
    }
    if (name == R_NilValue) found = count == 1 ? only : j == last ? nth : -1;
    if (found < 0) return -1;
    r = found;
  }
  return r;
}

// The text of `leaf` in the place of a value of that token kind, base and
// grouping, where no spelling changes it; NULL elsewhere (R renders it).
static SEXP plain_text(SEXP leaf, uint32_t token, int base, int group) {
  if (ATTRIB(leaf) != R_NilValue || XLENGTH(leaf) != 1) return R_NilValue;
  char digits[16];
  switch (TYPEOF(leaf)) {
    case LGLSXP:
      if (LOGICAL(leaf)[0] == NA_LOGICAL) return R_NilValue;
      return Rf_mkString(LOGICAL(leaf)[0] ? "true" : "false");
    case INTSXP:
      if (INTEGER(leaf)[0] == NA_INTEGER || base != 10 || group != 0) return R_NilValue;
      std::snprintf(digits, sizeof digits, "%d", INTEGER(leaf)[0]);
      return Rf_mkString(digits);
    case STRSXP: {
      if (STRING_ELT(leaf, 0) == NA_STRING || token != KVL_TOK_BASIC_STRING)
        return R_NilValue;
      SEXP quoted = korvel_plain_basic(leaf);
      return TYPEOF(quoted) == STRSXP ? quoted : R_NilValue;
    }
    default:
      return R_NilValue;
  }
}

// A value token's kind from its name in a form table's column; 0 for none.
static uint32_t token_code(SEXP word) {
  for (uint32_t k = KVL_TOK_BASIC_STRING; k <= KVL_TOK_LAST; k++)
    if (is_word(word, kvl_tok_name(k))) return k;
  return 0;
}

// The value's row from the form table of its path, where the path passes an
// inline table: the rows of all below it, whose dotted keys the path's rows
// alone do not show. False where the path reaches no single value.
static bool value_row_inline(const kvl_doc* parsed, const kvl_opts* opts, SEXP path,
                             SEXP steps, kvl_value_form* out) {
  SEXP paths = PROTECT(Rf_allocVector(VECSXP, 1));
  SET_VECTOR_ELT(paths, 0, path);
  SEXP all = PROTECT(Rf_ScalarLogical(1));
  SEXP form = PROTECT(kvl_form(parsed, opts, paths, all));
  const R_xlen_t r = path_row(form, steps);
  bool found = r >= 0 && is_word(STRING_ELT(VECTOR_ELT(form, KVL_FORM_KIND), r),
                                 kvl_form_kind_names[KVL_NODE_VALUE]);
  if (found) {
    out->vstart = REAL(VECTOR_ELT(form, KVL_FORM_VSTART))[r];
    out->vend = REAL(VECTOR_ELT(form, KVL_FORM_VEND))[r];
    out->lend = REAL(VECTOR_ELT(form, KVL_FORM_LEND))[r];
    out->base = INTEGER(VECTOR_ELT(form, KVL_FORM_BASE))[r];
    out->group = INTEGER(VECTOR_ELT(form, KVL_FORM_GROUP))[r];
    out->exponent = LOGICAL(VECTOR_ELT(form, KVL_FORM_EXPONENT))[r];
    out->crlf = LOGICAL(VECTOR_ELT(form, KVL_FORM_CRLF))[0] == 1;
    out->token = token_code(STRING_ELT(VECTOR_ELT(form, KVL_FORM_TOKEN), r));
    SEXP zone = STRING_ELT(VECTOR_ELT(form, KVL_FORM_ZONE), r);
    out->zone_len = zone == NA_STRING ? 0 : (uint32_t)XLENGTH(zone);
    out->zone = out->zone_len ? (const uint8_t*)R_CHAR(zone) : nullptr;
  }
  UNPROTECT(3);
  return found;
}

static bool under_inline_table(const kvl_doc* doc, uint32_t node) {
  for (uint32_t a = doc->nodes[node].parent; a != 0; a = doc->nodes[a].parent)
    if (doc->nodes[a].kind == KVL_NODE_TABLE && doc->nodes[a].origin == KVL_ORIGIN_INLINE)
      return true;
  return false;
}

static SEXP scalar_text(const char* word) {
  return word ? Rf_mkString(word) : Rf_ScalarString(NA_STRING);
}

static SEXP int_or_na(int v, SEXPTYPE type) {
  SEXP x = Rf_allocVector(type, 1);
  if (type == LGLSXP) LOGICAL(x)[0] = v;
  else INTEGER(x)[0] = v;
  return x;
}

// The row as R reads it, columns named by value_at_names.
static SEXP value_row_r(const kvl_value_form* f) {
  const int n = (int)(sizeof value_at_names / sizeof *value_at_names);
  SEXP row = PROTECT(new_named_list(n, value_at_names));
  SET_VECTOR_ELT(row, 0, Rf_ScalarReal(f->vstart));
  SET_VECTOR_ELT(row, 1, Rf_ScalarReal(f->vend));
  SET_VECTOR_ELT(row, 2, Rf_ScalarReal(f->lend));
  SET_VECTOR_ELT(row, 3, scalar_text(f->token >= KVL_TOK_BASIC_STRING ? kvl_tok_name(f->token)
                                                                     : nullptr));
  SET_VECTOR_ELT(row, 4, int_or_na(f->base, INTSXP));
  SET_VECTOR_ELT(row, 5, int_or_na(f->group, INTSXP));
  SET_VECTOR_ELT(row, 6, int_or_na(f->exponent, LGLSXP));
  SET_VECTOR_ELT(row, 7, f->zone_len ? Rf_ScalarString(Rf_mkCharLenCE(
                                           (const char*)f->zone, (int)f->zone_len, CE_UTF8))
                                     : Rf_ScalarString(NA_STRING));
  SET_VECTOR_ELT(row, 8, Rf_ScalarLogical(f->crlf ? 1 : 0));
  UNPROTECT(1);
  return row;
}

// Whether each position of `path` (which leads to `node`) is one in an
// array none of whose elements is a single value: such an array is a list
// in R, where one of single values may be an atomic vector, and the
// value's position in R is then that of the path.
static bool list_path(const kvl_doc* doc, SEXP path, uint32_t node) {
  R_xlen_t k = Rf_xlength(path);
  for (uint32_t at = node; at != 0; at = doc->nodes[at].parent) {
    const kvl_node* up = &doc->nodes[doc->nodes[at].parent];
    if (--k < 0) return false;
    if (TYPEOF(VECTOR_ELT(path, k)) == STRSXP) {
      if (up->kind != KVL_NODE_TABLE) return false;
      continue;
    }
    if (up->kind != KVL_NODE_ARRAY && up->kind != KVL_NODE_ARRAY_OF_TABLES) return false;
    for (uint32_t i = up->first_child; i != KVL_NO_NODE; i = doc->nodes[i].next_sibling)
      if (doc->nodes[i].kind == KVL_NODE_VALUE) return false;
  }
  return k == 0;
}

extern "C" SEXP korvel_value_at(SEXP doc, SEXP options, SEXP steps, SEXP leaf,
                                SEXP before) {
  kvl_read_opts req;
  kvl_read_opts_from_r(&req, options);
  const void* vmax = vmaxget();
  SEXP result = PROTECT(new_named_list(6, value_at_result_names));
  kvl_doc parsed;
  if (!kvl_parse_into(doc, &req, &parsed, result, 1, true)) {
    UNPROTECT(1);
    return result;
  }
  SEXP path = PROTECT(kvl_steps_list(steps));
  const uint32_t node = kvl_form_node(&parsed, path);
  kvl_value_form at;
  bool found = node != KVL_NO_NODE && parsed.nodes[node].kind == KVL_NODE_VALUE &&
               (under_inline_table(&parsed, node)
                    ? value_row_inline(&parsed, &req.parse, path, steps, &at)
                    : kvl_form_value(&parsed, &req.parse, node, &at));
  if (found) {
    SET_VECTOR_ELT(result, 0, value_row_r(&at));
    const uint64_t count = parsed.count;
    SET_VECTOR_ELT(result, 5, Rf_ScalarReal((double)count));
    if (Rf_asLogical(before) == 1 && !ISNAN(at.vstart) && !ISNAN(at.vend) &&
        list_path(&parsed, path, node))
      SET_VECTOR_ELT(result, 4, kvl_token_value(RAW(doc) + (uint64_t)at.vstart,
                                                (uint64_t)(at.vend - at.vstart), &req));
    SEXP text = ISNAN(at.vstart) || ISNAN(at.vend)
                    ? R_NilValue
                    : plain_text(leaf, at.token, at.base, at.group);
    if (text != R_NilValue) {
      PROTECT(text);
      // The parse of the old text is done with: its node table goes before
      // the new text's is made, as between two calls.
      vmaxset(vmax);
      SEXP from = PROTECT(Rf_ScalarReal(at.vstart)), to = PROTECT(Rf_ScalarReal(at.vend));
      SEXP bytes = korvel_splice(doc, from, to, text);
      SET_VECTOR_ELT(result, 2, bytes);
      req.path = path;
      SEXP t = STRING_ELT(text, 0);
      SEXP read = kvl_read_token((const uint8_t*)R_CHAR(t), (uint64_t)XLENGTH(t),
                                 (uint64_t)XLENGTH(bytes), count, &req);
      SET_VECTOR_ELT(result, 3, Rf_isNull(read) ? kvl_read_counted(bytes, &req) : read);
      UNPROTECT(3);
    }
  }
  UNPROTECT(2);
  return result;
}

// The spelling facts of the single values at each of `paths` (lists of keys
// and positions, as korvel_changes() gives them), for a patch that replaces
// their tokens by the texts of `leaves`: one parse, and the form table of
// those values and their ancestors. Returns list(form, fault, text): form
// one row per path (the columns of korvel_value_at()), text each value's
// text where no spelling changes it (plain_text()), else NA. form is NULL
// where a path reaches no single value or passes through an inline table
// (whose entries the general walk edits).
static const char* const values_at_result_names[] = {"form", "fault", "text"};

static R_xlen_t row_of_node(const int* id, R_xlen_t rows, uint32_t node) {
  R_xlen_t lo = 0, hi = rows;
  while (lo < hi) {
    const R_xlen_t mid = lo + (hi - lo) / 2;
    if ((uint32_t)id[mid] < node + 1) lo = mid + 1;
    else hi = mid;
  }
  return lo < rows && (uint32_t)id[lo] == node + 1 ? lo : -1;
}

extern "C" SEXP korvel_values_at(SEXP doc, SEXP options, SEXP paths, SEXP leaves) {
  kvl_read_opts req;
  kvl_read_opts_from_r(&req, options);
  SEXP result = PROTECT(new_named_list(3, values_at_result_names));
  kvl_doc parsed;
  if (!kvl_parse_into(doc, &req, &parsed, result, 1, true)) {
    UNPROTECT(1);
    return result;
  }
  const R_xlen_t n = XLENGTH(paths);
  uint32_t* node = (uint32_t*)kvl_alloc((size_t)n + 1, sizeof(uint32_t));
  kvl_select_memo memo = {KVL_NO_NODE, 0, KVL_NO_NODE};
  for (R_xlen_t k = 0; k < n; k++) {
    int64_t missing = 0;
    node[k] = kvl_select_from(&parsed, VECTOR_ELT(paths, k), &missing, &memo);
    if (node[k] == KVL_NO_NODE || parsed.nodes[node[k]].kind != KVL_NODE_VALUE ||
        under_inline_table(&parsed, node[k])) {
      UNPROTECT(1);
      return result;
    }
  }
  SEXP whole = PROTECT(Rf_allocVector(LGLSXP, n));
  for (R_xlen_t k = 0; k < n; k++) LOGICAL(whole)[k] = NA_LOGICAL;
  SEXP form = PROTECT(kvl_form(&parsed, &req.parse, paths, whole));
  const int* id = INTEGER(VECTOR_ELT(form, KVL_FORM_ID));
  const R_xlen_t rows = XLENGTH(VECTOR_ELT(form, KVL_FORM_ID));
  const int columns = (int)(sizeof value_at_names / sizeof *value_at_names);
  SEXP table = PROTECT(new_named_list(columns, value_at_names));
  for (int j = 0; j < columns - 1; j++)
    SET_VECTOR_ELT(table, j, Rf_allocVector(TYPEOF(VECTOR_ELT(form, value_at_columns[j])), n));
  SET_VECTOR_ELT(table, columns - 1, VECTOR_ELT(form, KVL_FORM_CRLF));
  SEXP text = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t k = 0; k < n; k++) {
    const R_xlen_t r = row_of_node(id, rows, node[k]);
    if (r < 0) {
      UNPROTECT(5);
      return result;
    }
    for (int j = 0; j < columns - 1; j++) {
      SEXP col = VECTOR_ELT(form, value_at_columns[j]), out = VECTOR_ELT(table, j);
      switch (TYPEOF(col)) {
        case REALSXP: REAL(out)[k] = REAL(col)[r]; break;
        case INTSXP: INTEGER(out)[k] = INTEGER(col)[r]; break;
        case LGLSXP: LOGICAL(out)[k] = LOGICAL(col)[r]; break;
        default: SET_STRING_ELT(out, k, STRING_ELT(col, r)); break;
      }
    }
    SEXP plain = plain_text(VECTOR_ELT(leaves, k),
                            token_code(STRING_ELT(VECTOR_ELT(form, KVL_FORM_TOKEN), r)),
                            INTEGER(VECTOR_ELT(form, KVL_FORM_BASE))[r],
                            INTEGER(VECTOR_ELT(form, KVL_FORM_GROUP))[r]);
    SET_STRING_ELT(text, k, plain == R_NilValue ? NA_STRING : STRING_ELT(plain, 0));
  }
  SET_VECTOR_ELT(result, 0, table);
  SET_VECTOR_ELT(result, 2, text);
  UNPROTECT(5);
  return result;
}
