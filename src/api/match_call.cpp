// Matching the elements of two arrays by value, for the editor: which old
// element each new one is, so that an insert, a removal or a sort keeps
// every element with its own text and comments.
//
// Elements compare as kvl_same_exact() has it. Each is hashed once
// (its type, data and names, a string by its cached CHARSXP), so the
// comparisons of the matching cost a word each, and a pair is confirmed
// with kvl_same_exact() before it is kept. After the common head and
// tail, the middle is matched as a longest common subsequence with the
// classic table of prefix lengths (two rows of lengths, and two bits of
// direction per cell) while that table is small; beyond it, greedily in
// order: each old element takes the first equal new one after the last
// match, found by binary search in the new elements sorted by hash.
#include <algorithm>
#include <cstring>

#include "api/rapi.h"
#include "build/build.h"
#include "core/alloc.h"

static inline uint64_t mix(uint64_t h, uint64_t v) {
  v *= 0x9e3779b97f4a7c15ULL;
  v ^= v >> 29;
  return (h ^ v) * 0x100000001b3ULL + 0x7f4a7c15ULL;
}

static uint64_t value_hash(SEXP x);

// Equal hashes wherever kvl_same_exact() finds two values the same, and
// unequal wherever it finds them apart save by chance: the table of the
// matching pairs elements by hash alone, and a pair of different values
// with one hash costs it a longer match. So a string is hashed by its text
// in UTF-8, which identical() compares (the same text in two encodings is
// one string), not by its cache entry; NA apart from "NA".
static uint64_t strings_hash(uint64_t h, SEXP s) {
  for (R_xlen_t i = 0; i < XLENGTH(s); i++) {
    SEXP c = STRING_ELT(s, i);
    if (c == NA_STRING) {
      h = mix(h, 1);
      continue;
    }
    const char* t = Rf_getCharCE(c) == CE_BYTES ? R_CHAR(c) : Rf_translateCharUTF8(c);
    // (A text R did not translate is the string's own, of known length.)
    const size_t len = t == R_CHAR(c) ? (size_t)LENGTH(c) : std::strlen(t);
    // A word at a time: the texts of a large array are most of its bytes.
    uint64_t w = mix(0x2545f4914f6cdd1dULL, (uint64_t)len);
    size_t k = 0;
    for (; k + 8 <= len; k += 8) {
      uint64_t v;
      std::memcpy(&v, t + k, 8);
      w = mix(w, v);
    }
    uint64_t v = 0;
    std::memcpy(&v, t + k, len - k);
    h = mix(h, mix(w, v));
  }
  return h;
}

static uint64_t value_hash(SEXP x) {
  R_CheckStack();
  uint64_t h = mix(0x51ed270b27f0c3a1ULL, (uint64_t)TYPEOF(x));
  switch (TYPEOF(x)) {
    case LGLSXP:
      for (R_xlen_t i = 0; i < XLENGTH(x); i++) h = mix(h, (uint64_t)(uint32_t)LOGICAL(x)[i]);
      break;
    case INTSXP:
      for (R_xlen_t i = 0; i < XLENGTH(x); i++) h = mix(h, (uint64_t)(uint32_t)INTEGER(x)[i]);
      break;
    case REALSXP: {
      // By the bits (-0 is not 0), but every NaN one NaN, as the
      // comparison has it, unless the doubles hold integer64 values.
      const bool int64 = Rf_inherits(x, "integer64");
      for (R_xlen_t i = 0; i < XLENGTH(x); i++) {
        double d = REAL(x)[i];
        uint64_t bits;
        if (ISNAN(d) && !int64) {
          bits = R_IsNA(d) ? 1 : 2;
        } else {
          std::memcpy(&bits, &d, sizeof bits);
        }
        h = mix(h, bits);
      }
      break;
    }
    case STRSXP:
      h = strings_hash(h, x);
      break;
    case VECSXP:
      for (R_xlen_t i = 0; i < XLENGTH(x); i++) h = mix(h, value_hash(VECTOR_ELT(x, i)));
      break;
    default:
      break;
  }
  SEXP names = Rf_getAttrib(x, R_NamesSymbol);
  if (TYPEOF(names) == STRSXP) h = strings_hash(mix(h, 3), names);
  SEXP cls = Rf_getAttrib(x, R_ClassSymbol);
  if (TYPEOF(cls) == STRSXP) h = strings_hash(mix(h, 5), cls);
  return h;
}

// identical()'s flags: 16 its defaults, 1 doubles by their bits (-0 is not
// 0, each NaN one NaN and NA another), 2 with every NaN's bits too.
static const int identical_bits_nan_one = 16 | 1;
static const int identical_bits = 16 | 1 | 2;

// Whether an integer64 vector stands in or below `x`.
static bool holds_integer64(SEXP x) {
  R_CheckStack();
  if (TYPEOF(x) == REALSXP) return Rf_inherits(x, "integer64");
  if (TYPEOF(x) != VECSXP) return false;
  for (R_xlen_t i = 0; i < XLENGTH(x); i++)
    if (holds_integer64(VECTOR_ELT(x, i))) return true;
  return false;
}

// Bits first (the common case, and exact for every type); only where those
// differ are the NaNs taken as one, unless an integer64, whose NaN patterns
// are numbers, is among the values.
bool kvl_same_exact(SEXP a, SEXP b) {
  if (a == b || R_compute_identical(a, b, identical_bits)) return true;
  return R_compute_identical(a, b, identical_bits_nan_one) && !holds_integer64(a);
}

struct match_ctx {
  SEXP old_items, new_items;
  const uint64_t* ho;
  const uint64_t* hn;
  int* at;  // per old element: the new one it is (0-based), or -1
};

static inline bool same(const match_ctx* c, R_xlen_t i, R_xlen_t j) {
  return c->ho[i] == c->hn[j] &&
         kvl_same_exact(VECTOR_ELT(c->old_items, i), VECTOR_ELT(c->new_items, j));
}

// Cells of the table, past which the middle is matched greedily.
static const double table_cells = 16e6;

static void match_table(match_ctx* c, R_xlen_t o0, R_xlen_t p, R_xlen_t n0, R_xlen_t q) {
  // len[j]: the longest common subsequence of old[o0, o0 + i) and
  // new[n0, n0 + j); dir: 1 diagonal, 2 up (drop an old), 3 left.
  uint32_t* prev = (uint32_t*)kvl_alloc((size_t)q + 1, sizeof(uint32_t));
  uint32_t* cur = (uint32_t*)kvl_alloc((size_t)q + 1, sizeof(uint32_t));
  size_t cells = (size_t)(p + 1) * (size_t)(q + 1);
  uint8_t* dir = (uint8_t*)kvl_alloc((cells + 3) / 4, 1);
  std::memset(dir, 0, (cells + 3) / 4);
  std::memset(prev, 0, ((size_t)q + 1) * sizeof(uint32_t));
  auto set_dir = [&](R_xlen_t i, R_xlen_t j, uint8_t d) {
    size_t k = (size_t)i * (size_t)(q + 1) + (size_t)j;
    dir[k >> 2] |= (uint8_t)(d << ((k & 3) * 2));
  };
  auto get_dir = [&](R_xlen_t i, R_xlen_t j) -> uint8_t {
    size_t k = (size_t)i * (size_t)(q + 1) + (size_t)j;
    return (uint8_t)((dir[k >> 2] >> ((k & 3) * 2)) & 3);
  };
  for (R_xlen_t i = 1; i <= p; i++) {
    cur[0] = 0;
    uint64_t hi = c->ho[o0 + i - 1];
    for (R_xlen_t j = 1; j <= q; j++) {
      if (hi == c->hn[n0 + j - 1]) {
        cur[j] = prev[j - 1] + 1;
        set_dir(i, j, 1);
      } else if (prev[j] >= cur[j - 1]) {
        cur[j] = prev[j];
        set_dir(i, j, 2);
      } else {
        cur[j] = cur[j - 1];
        set_dir(i, j, 3);
      }
    }
    uint32_t* t = prev;
    prev = cur;
    cur = t;
  }
  R_xlen_t i = p, j = q;
  while (i > 0 && j > 0) {
    uint8_t d = get_dir(i, j);
    if (d == 1) {
      if (same(c, o0 + i - 1, n0 + j - 1)) c->at[o0 + i - 1] = (int)(n0 + j - 1);
      i--;
      j--;
    } else if (d == 2) {
      i--;
    } else {
      j--;
    }
  }
}

// Elements grouped by hash, each group's positions in order: an
// open-addressing table of the distinct hashes (a power of two at least
// twice their count) and, per group, a run of `pos`.
struct hash_groups {
  uint64_t* key;
  uint32_t* group;  // per slot: group + 1, 0 for an empty slot
  uint64_t mask;
  R_xlen_t* first;  // per group: its run in pos is [first[g], first[g + 1])
  R_xlen_t* pos;
};

static uint64_t slot_of(const hash_groups* t, uint64_t h) {
  uint64_t k = (h ^ (h >> 31)) & t->mask;
  while (t->group[k] && t->key[k] != h) k = (k + 1) & t->mask;
  return k;
}

static void group_by_hash(hash_groups* t, const uint64_t* hn, R_xlen_t n0, R_xlen_t q) {
  uint64_t slots = 2;
  while (slots < 2 * (uint64_t)q) slots <<= 1;
  t->mask = slots - 1;
  t->key = (uint64_t*)kvl_alloc((size_t)slots, sizeof(uint64_t));
  t->group = (uint32_t*)kvl_alloc((size_t)slots, sizeof(uint32_t));
  std::memset(t->group, 0, (size_t)slots * sizeof(uint32_t));
  uint32_t* of = (uint32_t*)kvl_alloc((size_t)q + 1, sizeof(uint32_t));
  R_xlen_t* count = (R_xlen_t*)kvl_alloc((size_t)q + 2, sizeof(R_xlen_t));
  uint32_t groups = 0;
  for (R_xlen_t j = 0; j < q; j++) {
    const uint64_t h = hn[n0 + j], k = slot_of(t, h);
    if (!t->group[k]) {
      t->key[k] = h;
      t->group[k] = ++groups;
      count[groups - 1] = 0;
    }
    of[j] = t->group[k] - 1;
    count[of[j]]++;
  }
  t->first = (R_xlen_t*)kvl_alloc((size_t)groups + 1, sizeof(R_xlen_t));
  t->first[0] = 0;
  for (uint32_t g = 0; g < groups; g++) t->first[g + 1] = t->first[g] + count[g];
  for (uint32_t g = 0; g < groups; g++) count[g] = t->first[g];
  t->pos = (R_xlen_t*)kvl_alloc((size_t)q + 1, sizeof(R_xlen_t));
  for (R_xlen_t j = 0; j < q; j++) t->pos[count[of[j]]++] = n0 + j;
}

// Each old element takes the first equal new one after the last match.
static void match_greedy(match_ctx* c, R_xlen_t o0, R_xlen_t p, R_xlen_t n0, R_xlen_t q) {
  hash_groups t;
  group_by_hash(&t, c->hn, n0, q);
  R_xlen_t last = n0 - 1;
  for (R_xlen_t i = o0; i < o0 + p; i++) {
    const uint64_t k = slot_of(&t, c->ho[i]);
    if (!t.group[k]) continue;
    const uint32_t g = t.group[k] - 1;
    const R_xlen_t* run = t.pos + t.first[g];
    const R_xlen_t* end = t.pos + t.first[g + 1];
    for (const R_xlen_t* at = std::lower_bound(run, end, last + 1); at < end; at++) {
      if (same(c, i, *at)) {
        c->at[i] = (int)*at;
        last = *at;
        break;
      }
    }
  }
}

extern "C" SEXP korvel_match_elements(SEXP old_items, SEXP new_items) {
  const R_xlen_t n = XLENGTH(old_items), m = XLENGTH(new_items);
  uint64_t* ho = (uint64_t*)kvl_alloc((size_t)n + 1, sizeof(uint64_t));
  uint64_t* hn = (uint64_t*)kvl_alloc((size_t)m + 1, sizeof(uint64_t));
  for (R_xlen_t i = 0; i < n; i++) ho[i] = value_hash(VECTOR_ELT(old_items, i));
  // An element R left alone in a copy is the old one's object: its hash is
  // known (most elements of a large array that a patch changed in places).
  for (R_xlen_t j = 0; j < m; j++) {
    SEXP x = VECTOR_ELT(new_items, j);
    hn[j] = j < n && x == VECTOR_ELT(old_items, j) ? ho[j] : value_hash(x);
  }
  SEXP result = PROTECT(Rf_allocVector(INTSXP, n));
  int* at = INTEGER(result);
  for (R_xlen_t i = 0; i < n; i++) at[i] = -1;
  match_ctx c = {old_items, new_items, ho, hn, at};
  R_xlen_t head = 0;
  while (head < n && head < m && same(&c, head, head)) {
    at[head] = (int)head;
    head++;
  }
  R_xlen_t tail = 0;
  while (tail < n - head && tail < m - head && same(&c, n - 1 - tail, m - 1 - tail)) {
    at[n - 1 - tail] = (int)(m - 1 - tail);
    tail++;
  }
  const R_xlen_t p = n - head - tail, q = m - head - tail;
  if (p > 0 && q > 0) {
    if ((double)(p + 1) * (double)(q + 1) <= table_cells) match_table(&c, head, p, head, q);
    else match_greedy(&c, head, p, head, q);
  }
  for (R_xlen_t i = 0; i < n; i++) at[i] = at[i] < 0 ? NA_INTEGER : at[i] + 1;
  UNPROTECT(1);
  return result;
}

// A cheap stand-in for an element's hash: of a table, the hash of its
// first entry where that is a single string (a package's name), else the
// whole hash. Equal elements have equal ones.
static uint64_t element_print(SEXP x) {
  if (TYPEOF(x) == VECSXP && XLENGTH(x) > 0) {
    SEXP first = VECTOR_ELT(x, 0);
    if (TYPEOF(first) == STRSXP && XLENGTH(first) == 1 && ATTRIB(first) == R_NilValue)
      return strings_hash(mix(0x3c6ef372fe94f82bULL, (uint64_t)XLENGTH(x)), first);
  }
  return value_hash(x);
}

// Whether no element of `these` (at positions `at`, from 1) is the same as
// any element of `items`: found by the stand-in hashes, each candidate
// compared whole.
static bool none_the_same(SEXP these, const int* at, R_xlen_t n, SEXP items,
                          const hash_groups* t) {
  for (R_xlen_t k = 0; k < n; k++) {
    SEXP x = VECTOR_ELT(these, at[k] - 1);
    const uint64_t slot = slot_of(t, element_print(x));
    if (!t->group[slot]) continue;
    const uint32_t g = t->group[slot] - 1;
    for (R_xlen_t r = t->first[g]; r < t->first[g + 1]; r++)
      if (kvl_same_exact(x, VECTOR_ELT(items, t->pos[r]))) return false;
  }
  return true;
}

// Whether korvel_match_elements(old_items, new_items) pairs every element
// but those at `changed` (positions from 1, the same in both lists, which
// are equally long and hold the same objects elsewhere) with itself, and
// pairs none of those: so when none of the changed elements, old or new, is
// the same as any element of the other list. The only equal pairs are then
// of unchanged elements, whose sequence is one on both sides: a longest
// common subsequence takes all of them, each with itself (no other of that
// length exists), and so does the greedy pass (up to two different
// elements with one 64-bit hash, after which the matching may pair
// otherwise: the patch is then made by position all the same, and checked
// as any is). The stand-in hashes of the unchanged elements cost a fraction
// of their whole hashes, which is what a patch of a hundred versions in a
// lock file of thousands paid. FALSE also where it cannot be told so (the
// caller then matches).
extern "C" SEXP korvel_pairs_in_place(SEXP old_items, SEXP new_items, SEXP changed) {
  const R_xlen_t n = XLENGTH(old_items), c = XLENGTH(changed);
  if (XLENGTH(new_items) != n || TYPEOF(changed) != INTSXP) return Rf_ScalarLogical(0);
  const int* at = INTEGER(changed);
  for (R_xlen_t k = 0; k < c; k++)
    if (at[k] < 1 || at[k] > n) return Rf_ScalarLogical(0);
  uint64_t* po = (uint64_t*)kvl_alloc((size_t)n + 1, sizeof(uint64_t));
  uint64_t* pn = (uint64_t*)kvl_alloc((size_t)n + 1, sizeof(uint64_t));
  uint8_t* is_changed = (uint8_t*)kvl_alloc((size_t)n + 1, 1);
  std::memset(is_changed, 0, (size_t)n + 1);
  for (R_xlen_t k = 0; k < c; k++) is_changed[at[k] - 1] = 1;
  for (R_xlen_t i = 0; i < n; i++) {
    SEXP o = VECTOR_ELT(old_items, i);
    if (!is_changed[i] && o != VECTOR_ELT(new_items, i)) return Rf_ScalarLogical(0);
    po[i] = element_print(o);
    pn[i] = is_changed[i] ? element_print(VECTOR_ELT(new_items, i)) : po[i];
  }
  hash_groups in_new, in_old;
  group_by_hash(&in_new, pn, 0, n);
  group_by_hash(&in_old, po, 0, n);
  bool ok = none_the_same(old_items, at, c, new_items, &in_new) &&
            none_the_same(new_items, at, c, old_items, &in_old);
  return Rf_ScalarLogical(ok ? 1 : 0);
}

// The positions (from 1) at which the lists `a` and `b` hold elements that
// are not the same (kvl_same_exact()), over the length of the shorter: where
// an edit's walk must look, found without a call of identical() per element
// from R.
static SEXP differing(SEXP a, SEXP b, bool by_bits) {
  const R_xlen_t n = std::min(XLENGTH(a), XLENGTH(b));
  R_xlen_t count = 0;
  int* at = (int*)kvl_alloc((size_t)n + 1, sizeof(int));
  for (R_xlen_t i = 0; i < n; i++) {
    SEXP x = VECTOR_ELT(a, i), y = VECTOR_ELT(b, i);
    bool same = by_bits ? x == y || R_compute_identical(x, y, identical_bits) : kvl_same_exact(x, y);
    if (!same) at[count++] = (int)(i + 1);
  }
  SEXP result = Rf_allocVector(INTSXP, count);
  if (count) std::memcpy(INTEGER(result), at, (size_t)count * sizeof(int));
  return result;
}

extern "C" SEXP korvel_differing(SEXP a, SEXP b) { return differing(a, b, false); }

// The same, where the elements are not identical bit for bit (every NaN's
// bits too): the cells of a data frame's rows, which are the same rows
// wherever every cell is the same so.
extern "C" SEXP korvel_differing_bits(SEXP a, SEXP b) { return differing(a, b, true); }

// Whether every element of the list `x` is a table as R holds one: a named
// list that is no data frame (what an array of tables holds).
extern "C" SEXP korvel_all_tables(SEXP x) {
  for (R_xlen_t i = 0; i < XLENGTH(x); i++) {
    SEXP e = VECTOR_ELT(x, i);
    if (TYPEOF(e) != VECSXP || Rf_isNull(Rf_getAttrib(e, R_NamesSymbol)) ||
        Rf_inherits(e, "data.frame"))
      return Rf_ScalarLogical(0);
  }
  return Rf_ScalarLogical(1);
}

// For each element of the list `new_items`, the position (from 1) of an
// element of `old_items` the same as it (kvl_same_exact()), each old one
// taken once, in no order (NA where none is left): the moves of a sequence
// diff, whose matched elements are taken out before.
extern "C" SEXP korvel_pair_equal(SEXP old_items, SEXP new_items) {
  const R_xlen_t n = XLENGTH(old_items), m = XLENGTH(new_items);
  uint64_t* ho = (uint64_t*)kvl_alloc((size_t)n + 1, sizeof(uint64_t));
  uint8_t* used = (uint8_t*)kvl_alloc((size_t)n + 1, 1);
  for (R_xlen_t i = 0; i < n; i++) {
    ho[i] = value_hash(VECTOR_ELT(old_items, i));
    used[i] = 0;
  }
  hash_groups t;
  group_by_hash(&t, ho, 0, n);
  SEXP result = PROTECT(Rf_allocVector(INTSXP, m));
  int* at = INTEGER(result);
  for (R_xlen_t j = 0; j < m; j++) {
    SEXP x = VECTOR_ELT(new_items, j);
    at[j] = NA_INTEGER;
    const uint64_t slot = slot_of(&t, value_hash(x));
    if (!t.group[slot]) continue;
    const uint32_t g = t.group[slot] - 1;
    for (R_xlen_t r = t.first[g]; r < t.first[g + 1]; r++) {
      const R_xlen_t i = t.pos[r];
      if (!used[i] && kvl_same_exact(VECTOR_ELT(old_items, i), x)) {
        used[i] = 1;
        at[j] = (int)(i + 1);
        break;
      }
    }
  }
  UNPROTECT(1);
  return result;
}

// ---------------------------------------------------------------------------
// Rows of a data frame as the tables they came from
// ---------------------------------------------------------------------------
// The editor compares and matches a frame read with `frames = TRUE` by its
// rows. R gathers the cells of each column in a call or two; putting them
// together row by row is a loop R would pay a few calls a cell for, so it
// is done here: each of the `rows` rows holds, under the column names, the
// cells of its row that `keep` marks (a missing cell is a key the table
// does not have); a frame without columns has rows of no keys.

extern "C" SEXP korvel_rows_of_cells(SEXP cells, SEXP keep, SEXP names, SEXP rows) {
  if (TYPEOF(cells) != VECSXP || TYPEOF(keep) != VECSXP || XLENGTH(keep) != XLENGTH(cells) ||
      TYPEOF(names) != STRSXP || XLENGTH(names) != XLENGTH(cells) ||
      TYPEOF(rows) != INTSXP || XLENGTH(rows) != 1 || INTEGER(rows)[0] < 0)
    Rf_error("internal error: bad arguments to korvel_rows_of_cells");
  const R_xlen_t ncol = XLENGTH(cells), nrow = INTEGER(rows)[0];
  for (R_xlen_t j = 0; j < ncol; j++) {
    if (TYPEOF(VECTOR_ELT(cells, j)) != VECSXP || XLENGTH(VECTOR_ELT(cells, j)) != nrow ||
        TYPEOF(VECTOR_ELT(keep, j)) != LGLSXP || XLENGTH(VECTOR_ELT(keep, j)) != nrow)
      Rf_error("internal error: bad arguments to korvel_rows_of_cells");
  }
  SEXP out = PROTECT(Rf_allocVector(VECSXP, nrow));
  for (R_xlen_t r = 0; r < nrow; r++) {
    R_xlen_t n = 0;
    for (R_xlen_t j = 0; j < ncol; j++) n += LOGICAL(VECTOR_ELT(keep, j))[r] == 1;
    SEXP row = PROTECT(Rf_allocVector(VECSXP, n));
    SEXP row_names = PROTECT(Rf_allocVector(STRSXP, n));
    R_xlen_t k = 0;
    for (R_xlen_t j = 0; j < ncol; j++) {
      if (LOGICAL(VECTOR_ELT(keep, j))[r] != 1) continue;
      SET_VECTOR_ELT(row, k, VECTOR_ELT(VECTOR_ELT(cells, j), r));
      SET_STRING_ELT(row_names, k, STRING_ELT(names, j));
      k++;
    }
    Rf_setAttrib(row, R_NamesSymbol, row_names);
    SET_VECTOR_ELT(out, r, row);
    UNPROTECT(2);
  }
  UNPROTECT(1);
  return out;
}

// How deep a value an edit takes goes, as the reader counts a document's
// nesting (the root is level 1, each list a level, and so is a vector that
// is an array: one without names, of other than one element or marked
// AsIs), followed only to one level past `limit`; and whether a POSIXlt
// stands in it, a list to R that is one value to TOML and is not entered. The walk keeps its own stack of lists, so a value
// nested past any limit costs no C stack.
struct reach_frame {
  SEXP list;
  R_xlen_t next;
};

static const char* const reach_names[] = {"depth", "posixlt"};

extern "C" SEXP korvel_value_reach(SEXP x, SEXP limit) {
  const double cap = Rf_asReal(limit);
  int deepest = 0;
  bool posixlt = false;
  kvl_grow<reach_frame> stack = {nullptr, 0, 0};
  auto enter = [&](SEXP v) {
    if (TYPEOF(v) != VECSXP) {
      if (Rf_isVectorAtomic(v) && Rf_isNull(Rf_getAttrib(v, R_NamesSymbol)) &&
          (XLENGTH(v) != 1 || Rf_inherits(v, "AsIs")) && (int)stack.len + 1 > deepest)
        deepest = (int)stack.len + 1;
      return;
    }
    if (Rf_inherits(v, "POSIXlt")) {
      posixlt = true;
      return;
    }
    *kvl_grow_push(&stack) = {v, 0};
    if ((int)stack.len > deepest) deepest = (int)stack.len;
  };
  enter(x);
  while (stack.len && !(deepest > cap)) {
    reach_frame* top = &stack.data[stack.len - 1];
    if (top->next == XLENGTH(top->list)) {
      stack.len--;
      continue;
    }
    enter(VECTOR_ELT(top->list, top->next++));
  }
  SEXP result = PROTECT(new_named_list(2, reach_names));
  SET_VECTOR_ELT(result, 0, Rf_ScalarInteger(deepest));
  SET_VECTOR_ELT(result, 1, Rf_ScalarLogical(posixlt));
  UNPROTECT(1);
  return result;
}
