// form: the editor's native routines on the documents the input makes.
// Included into fuzz.cpp, whose helpers it uses.
//
// The form table of every node (korvel_form): its spans lie inside the
// input and in order, a key spelled bare is its own text, each row's
// parent comes before it, the path of a single value's row finds that
// value's span and spelling (korvel_value_at), and the rows of a path's
// table (whole TRUE, FALSE or NA) are those rows of the full table, with the
// same columns. A value's span
// replaced by its own bytes gives the document back (korvel_splice), and
// replaced by another value's text gives a document that reads that value
// there. On the arrays of the value: korvel_match_elements pairs elements
// in order, the same and as many as a longest common subsequence has;
// korvel_pair_equal pairs each element with an unused same one while one
// is left; korvel_differing finds exactly the positions that differ;
// korvel_one_change finds the one single value changed in a copy.

// Columns of the form table that hold byte offsets.
static const char* const form_spans[] = {
    "kstart", "kend", "vstart", "vend", "lstart", "lend", "bend", "tend",
    "after", "line", "eq", "lead", "gap", "cstart", "cend"};
// Pairs of those that stand in that order where both are there.
static const char* const form_order[][2] = {
    {"kstart", "kend"}, {"vstart", "vend"}, {"lstart", "lend"},
    {"cstart", "cend"}, {"kend", "eq"},     {"eq", "vstart"},
    {"lead", "lstart"}, {"gap", "lead"},    {"vend", "after"}};

static SEXP read_options_list(int version, SEXP select) {
  static const char* const names[] = {"version", "simplify", "floats", "select"};
  SEXP o = PROTECT(Rf_allocVector(VECSXP, 4));
  SEXP nm = PROTECT(Rf_allocVector(STRSXP, 4));
  for (int i = 0; i < 4; i++) SET_STRING_ELT(nm, i, Rf_mkChar(names[i]));
  Rf_setAttrib(o, R_NamesSymbol, nm);
  SET_VECTOR_ELT(o, 0, Rf_ScalarInteger(version));
  SET_VECTOR_ELT(o, 1, Rf_ScalarLogical(1));
  SET_VECTOR_ELT(o, 2, Rf_mkString("mark"));
  SET_VECTOR_ELT(o, 3, select);
  UNPROTECT(2);
  return o;
}

static SEXP call_form(SEXP doc, int version, SEXP paths, SEXP whole) {
  SEXP v = PROTECT(Rf_ScalarInteger(version));
  SEXP out = korvel_form(doc, v, R_NilValue, R_NilValue, R_NilValue, R_NilValue,
                         paths, whole);
  UNPROTECT(1);
  return out;
}

static bool is_bare_key(const uint8_t* d, double from, double to) {
  if (!(to > from)) return false;
  for (size_t i = (size_t)from; i < (size_t)to; i++) {
    uint8_t c = d[i];
    if (!(std::isalnum(c) || c == '_' || c == '-')) return false;
  }
  return true;
}

static void require_form_shape(SEXP form, const uint8_t* d, size_t n) {
  SEXP id = elt(form, "id"), parent = elt(form, "parent"), key = elt(form, "key");
  R_xlen_t rows = Rf_xlength(id);
  REQUIRE(rows >= 1 && INTEGER(parent)[0] == 0, "the root is not the first row");
  for (const char* col : form_spans) {
    SEXP c = elt(form, col);
    REQUIRE(Rf_xlength(c) == rows, std::string("column ") + col + " has another length");
    for (R_xlen_t i = 0; i < rows; i++) {
      double v = REAL(c)[i];
      REQUIRE(ISNAN(v) || (v >= 0 && v <= (double)n && v == std::floor(v)),
              std::string(col) + " of row " + std::to_string(i + 1) + " is " + num(v) +
                  ", outside the input of " + std::to_string(n) + " bytes");
    }
  }
  for (auto& pair : form_order) {
    SEXP a = elt(form, pair[0]), b = elt(form, pair[1]);
    for (R_xlen_t i = 0; i < rows; i++) {
      double x = REAL(a)[i], y = REAL(b)[i];
      REQUIRE(ISNAN(x) || ISNAN(y) || x <= y,
              std::string(pair[0]) + " " + num(x) + " after " + pair[1] + " " + num(y) +
                  " in row " + std::to_string(i + 1));
    }
  }
  SEXP ks = elt(form, "kstart"), ke = elt(form, "kend");
  for (R_xlen_t i = 0; i < rows; i++) {
    if (i > 0)
      REQUIRE(INTEGER(parent)[i] >= 1 && INTEGER(parent)[i] < INTEGER(id)[i],
              "row " + std::to_string(i + 1) + " has its parent after it");
    SEXP k = STRING_ELT(key, i);
    double s = REAL(ks)[i], e = REAL(ke)[i];
    if (k == NA_STRING || ISNAN(s) || ISNAN(e) || !is_bare_key(d, s, e)) continue;
    REQUIRE(std::string((const char*)d + (size_t)s, (size_t)(e - s)) == R_CHAR(k),
            "the bare key at " + num(s) + " is not the key " + R_CHAR(k));
  }
}

// The steps from the root to row r of a full table (parents by row): keys,
// and positions among an array's elements.
static SEXP row_steps(SEXP form, R_xlen_t r) {
  SEXP parent = elt(form, "parent"), key = elt(form, "key");
  std::vector<R_xlen_t> way;
  for (R_xlen_t i = r; i > 0; i = INTEGER(parent)[i] - 1) way.push_back(i);
  SEXP steps = PROTECT(Rf_allocVector(VECSXP, (R_xlen_t)way.size()));
  for (size_t j = 0; j < way.size(); j++) {
    R_xlen_t i = way[way.size() - 1 - j];
    SEXP k = STRING_ELT(key, i);
    if (k != NA_STRING) {
      SET_VECTOR_ELT(steps, (R_xlen_t)j, Rf_ScalarString(k));
    } else {
      int at = 0, up = INTEGER(parent)[i];
      for (R_xlen_t m = 0; m <= i; m++)
        if (INTEGER(parent)[m] == up) at++;
      SET_VECTOR_ELT(steps, (R_xlen_t)j, Rf_ScalarReal((double)at));
    }
  }
  UNPROTECT(1);
  return steps;
}

static bool same_cell(SEXP a, R_xlen_t i, SEXP b, R_xlen_t j) {
  switch (TYPEOF(a)) {
    case REALSXP: {
      double x = REAL(a)[i], y = REAL(b)[j];
      return (ISNAN(x) && ISNAN(y)) || x == y;
    }
    case INTSXP: return INTEGER(a)[i] == INTEGER(b)[j];
    case LGLSXP: return LOGICAL(a)[i] == LOGICAL(b)[j];
    case STRSXP: return STRING_ELT(a, i) == STRING_ELT(b, j);
    default: return false;
  }
}

// Every row of `part` is the row of `full` with its id, with the same
// cells in `cols` (all columns but id and parent when null; with `cols`,
// only the rows of single values, the only ones such tables fill).
static void require_rows_of(SEXP part, SEXP full, const char* const* cols, int ncols,
                            const std::string& what) {
  SEXP pid = elt(part, "id");
  SEXP names = Rf_getAttrib(part, R_NamesSymbol);
  for (R_xlen_t i = 0; i < Rf_xlength(pid); i++) {
    R_xlen_t j = INTEGER(pid)[i] - 1;
    REQUIRE(j >= 0 && j < Rf_xlength(elt(full, "id")), what + ": a row of no node");
    if (cols && std::strcmp(R_CHAR(STRING_ELT(elt(full, "kind"), j)), "value")) continue;
    for (R_xlen_t c = 0; c < Rf_xlength(part); c++) {
      const char* name = R_CHAR(STRING_ELT(names, c));
      SEXP pc = VECTOR_ELT(part, c);
      if (Rf_xlength(pc) != Rf_xlength(pid) || !std::strcmp(name, "id") ||
          !std::strcmp(name, "parent"))
        continue;
      bool wanted = cols == nullptr;
      for (int k = 0; k < ncols && !wanted; k++) wanted = !std::strcmp(cols[k], name);
      if (!wanted) continue;
      REQUIRE(same_cell(pc, i, elt(full, name), j),
              what + ": column " + name + " of node " + std::to_string(j + 1) +
                  " differs from the full table's");
    }
  }
}

// The document with bytes [s, e) replaced by `text`.
static SEXP splice_one(SEXP doc, double s, double e, const char* text) {
  SEXP st = PROTECT(Rf_ScalarReal(s));
  SEXP en = PROTECT(Rf_ScalarReal(e));
  SEXP tx = PROTECT(Rf_mkString(text));
  SEXP out = korvel_splice(doc, st, en, tx);
  UNPROTECT(3);
  return out;
}

// Scalar texts a value's span may take, and what each reads as.
static const char* const new_value_texts[] = {"1", "'x'", "[]", "{}", "2.5", "true"};

static void check_rows(SEXP doc, const uint8_t* d, size_t n, int version, SEXP form,
                       uint32_t h) {
  R_xlen_t rows = Rf_xlength(elt(form, "id"));
  SEXP kind = elt(form, "kind"), parent = elt(form, "parent"), key = elt(form, "key");
  SEXP vs = elt(form, "vstart"), ve = elt(form, "vend");
  static const char* const value_cols[] = {"vstart", "vend", "token", "base", "group",
                                           "exponent", "zone", "kind", "key"};
  for (int pick = 0; pick < 3 && rows > 1; pick++) {
    R_xlen_t r = 1 + (R_xlen_t)((h >> (pick * 7)) % (uint32_t)(rows - 1));
    SEXP steps = PROTECT(row_steps(form, r));
    SEXP plain = PROTECT(read_options_list(version, R_NilValue));
    // (A list as the leaf: no text to splice, the row's facts alone.)
    SEXP no_leaf = PROTECT(Rf_allocVector(VECSXP, 0));
    SEXP yes = PROTECT(Rf_ScalarLogical(1));
    SEXP at = PROTECT(korvel_value_at(doc, plain, steps, no_leaf, yes));
    if (std::strcmp(R_CHAR(STRING_ELT(kind, r)), "value") == 0) {
      SEXP one = elt(at, "form");
      REQUIRE(one != R_NilValue &&
                  REAL(elt(one, "vstart"))[0] == REAL(vs)[r] &&
                  REAL(elt(one, "vend"))[0] == REAL(ve)[r],
              "the path of row " + std::to_string(r + 1) + " finds another value");
      static const char* const facts[] = {"lend", "token", "base", "group", "exponent",
                                          "zone"};
      for (const char* f : facts)
        REQUIRE(same_cell(elt(one, f), 0, elt(form, f), r),
                std::string("the value's ") + f + " differs from the full table's");
      REQUIRE(LOGICAL(elt(one, "crlf"))[0] == LOGICAL(elt(form, "crlf"))[0],
              "the value's crlf differs from the full table's");
      // The old value read from its token alone is the one a read selects.
      SEXP before = elt(at, "before");
      if (before != R_NilValue) {
        SEXP sel = PROTECT(read_options_list(version, steps));
        SEXP got = PROTECT(korvel_read(doc, sel));
        std::string where = "value";
        REQUIRE(elt(got, "fault") == R_NilValue &&
                    same_value(elt(got, "value"), before, &where),
                "the old value read from its token differs from the read's: " + where);
        UNPROTECT(2);
      }
      // A plain new value, spliced and read back in the same call: as the
      // whole edited text reads it, with the document's node count.
      SEXP leaf = PROTECT((h >> (pick * 3)) & 1 ? Rf_ScalarInteger((int)(h & 0xfff))
                                                : Rf_mkString("x y"));
      SEXP done = PROTECT(korvel_value_at(doc, plain, steps, leaf, R_NilValue));
      SEXP quick = elt(done, "read");
      if (quick != R_NilValue) {
        SEXP sel = PROTECT(read_options_list(version, steps));
        SEXP whole = PROTECT(korvel_read(elt(done, "bytes"), sel));
        std::string where = "value";
        REQUIRE(elt(whole, "fault") == R_NilValue && elt(quick, "fault") == R_NilValue &&
                    same_value(elt(whole, "value"), elt(quick, "value"), &where) &&
                    LOGICAL(elt(whole, "has_local"))[0] == LOGICAL(elt(quick, "has_local"))[0] &&
                    REAL(elt(whole, "count"))[0] == REAL(elt(quick, "count"))[0],
                "a plain edit reads back otherwise than its whole text: " + where);
        UNPROTECT(2);
      }
      UNPROTECT(2);
    }
    UNPROTECT(4);
    SEXP up = PROTECT(R_NilValue);
    SEXP paths = PROTECT(Rf_allocVector(VECSXP, 1));
    SET_VECTOR_ELT(paths, 0, steps);
    for (int w : {1, 0}) {
      SEXP whole = PROTECT(Rf_ScalarLogical(w));
      SEXP part = PROTECT(call_form(doc, version, paths, whole));
      REQUIRE(elt(part, "fault") == R_NilValue, "a path's form table has a fault");
      require_rows_of(elt(part, "form"), form, nullptr, 0,
                      std::string("whole = ") + (w ? "TRUE" : "FALSE"));
      UNPROTECT(2);
    }
    SEXP na = PROTECT(Rf_ScalarLogical(NA_LOGICAL));
    SEXP part = PROTECT(call_form(doc, version, paths, na));
    require_rows_of(elt(part, "form"), form, value_cols, 9, "whole = NA");
    UNPROTECT(5);

    // The value's span, spliced.
    double s = REAL(vs)[r], e = REAL(ve)[r];
    if (ISNAN(s) || ISNAN(e)) continue;
    std::string own((const char*)d + (size_t)s, (size_t)(e - s));
    if (std::memchr(own.data(), 0, own.size()) == nullptr) {
      SEXP same = PROTECT(splice_one(doc, s, e, own.c_str()));
      REQUIRE(Rf_xlength(same) == (R_xlen_t)n && std::memcmp(RAW(same), d, n) == 0,
              "a value spliced with its own bytes changes the document");
      UNPROTECT(1);
    }
    const char* text = new_value_texts[(h >> (pick * 5 + 3)) % 6];
    SEXP edited = PROTECT(splice_one(doc, s, e, text));
    SEXP steps2 = PROTECT(row_steps(form, r));
    SEXP opts = PROTECT(read_options_list(version, steps2));
    SEXP got = PROTECT(korvel_read(edited, opts));
    SEXP fault = elt(got, "fault");
    REQUIRE(fault == R_NilValue && elt(got, "missing") == R_NilValue,
            "the " + std::string(R_CHAR(STRING_ELT(kind, r))) + " at " + num(s) +
                " replaced by " + text + " does not read: " + fault_text(fault));
    SEXP want_doc = PROTECT(raw_of((const uint8_t*)"v = ", 4));
    SEXP tail = PROTECT(raw_of((const uint8_t*)text, std::strlen(text)));
    SEXP one = PROTECT(Rf_allocVector(RAWSXP, 4 + Rf_xlength(tail)));
    std::memcpy(RAW(one), RAW(want_doc), 4);
    std::memcpy(RAW(one) + 4, RAW(tail), (size_t)Rf_xlength(tail));
    SEXP vsel = PROTECT(Rf_allocVector(VECSXP, 1));
    SET_VECTOR_ELT(vsel, 0, Rf_mkString("v"));
    SEXP vopts = PROTECT(read_options_list(version, vsel));
    SEXP want = PROTECT(korvel_read(one, vopts));
    std::string where = "value";
    REQUIRE(same_value(elt(want, "value"), elt(got, "value"), &where),
            "the value spliced in as " + std::string(text) + " reads otherwise: " + where);
    UNPROTECT(10);
  }
}

// ---------------------------------------------------------------------------
// The matching routines, on the arrays of a value

// A longest common subsequence's length, by the same sameness.
static R_xlen_t lcs_length(SEXP a, SEXP b) {
  R_xlen_t n = Rf_xlength(a), m = Rf_xlength(b);
  std::vector<R_xlen_t> prev((size_t)m + 1, 0), cur((size_t)m + 1, 0);
  for (R_xlen_t i = 1; i <= n; i++) {
    for (R_xlen_t j = 1; j <= m; j++)
      cur[(size_t)j] = kvl_same_exact(VECTOR_ELT(a, i - 1), VECTOR_ELT(b, j - 1))
                           ? prev[(size_t)j - 1] + 1
                           : std::max(prev[(size_t)j], cur[(size_t)j - 1]);
    std::swap(prev, cur);
  }
  return prev[(size_t)m];
}

// A variant of the list `old`: elements dropped, repeated, moved, as the
// bytes of h say, some of them copies (the same value, another object).
static SEXP shuffled(SEXP old, uint32_t h) {
  R_xlen_t n = Rf_xlength(old);
  // Which old element each new one is (-1: a new integer), and whether
  // it is a copy; the copies are made once the list holds them.
  std::vector<std::pair<R_xlen_t, bool>> plan;
  for (R_xlen_t i = 0; i < n; i++) {
    uint32_t op = (h >> ((i * 3) % 29)) & 7;
    if (op == 0) continue;
    plan.push_back({i, op == 1});
    if (op == 2) plan.push_back({(R_xlen_t)((i * 7 + h) % (uint32_t)n), false});
  }
  if (plan.size() > 1 && (h & 0x100)) std::swap(plan[0], plan[plan.size() - 1]);
  if (h & 0x200) plan.push_back({-1, false});
  SEXP v = PROTECT(Rf_allocVector(VECSXP, (R_xlen_t)plan.size()));
  for (size_t k = 0; k < plan.size(); k++) {
    R_xlen_t i = plan[k].first;
    SEXP e = i < 0 ? Rf_ScalarInteger((int)(h >> 3)) : VECTOR_ELT(old, i);
    SET_VECTOR_ELT(v, (R_xlen_t)k, e);
    if (plan[k].second) SET_VECTOR_ELT(v, (R_xlen_t)k, Rf_duplicate(e));
  }
  UNPROTECT(1);
  return v;
}

static void check_matching(SEXP old, uint32_t h) {
  SEXP now = PROTECT(shuffled(old, h));
  R_xlen_t n = Rf_xlength(old), m = Rf_xlength(now);
  SEXP match = PROTECT(korvel_match_elements(old, now));
  REQUIRE(Rf_xlength(match) == n, "match_elements: one position per old element");
  int last = 0;
  R_xlen_t matched = 0;
  for (R_xlen_t i = 0; i < n; i++) {
    int j = INTEGER(match)[i];
    if (j == NA_INTEGER) continue;
    REQUIRE(j > last && j <= m, "match_elements: positions out of order or range");
    REQUIRE(kvl_same_exact(VECTOR_ELT(old, i), VECTOR_ELT(now, j - 1)),
            "match_elements pairs elements that differ");
    last = j;
    matched++;
  }
  if ((double)n * (double)m <= 4e4)
    REQUIRE(matched == lcs_length(old, now),
            "match_elements keeps " + std::to_string(matched) +
                " elements where a common subsequence keeps " +
                std::to_string(lcs_length(old, now)));

  SEXP pair = PROTECT(korvel_pair_equal(old, now));
  REQUIRE(Rf_xlength(pair) == m, "pair_equal: one position per new element");
  std::vector<char> used((size_t)n, 0);
  for (R_xlen_t j = 0; j < m; j++) {
    int i = INTEGER(pair)[j];
    if (i == NA_INTEGER) continue;
    REQUIRE(i >= 1 && i <= n && !used[(size_t)i - 1], "pair_equal takes an element twice");
    REQUIRE(kvl_same_exact(VECTOR_ELT(old, i - 1), VECTOR_ELT(now, j)),
            "pair_equal pairs elements that differ");
    used[(size_t)i - 1] = 1;
  }
  for (R_xlen_t j = 0; j < m; j++) {
    if (INTEGER(pair)[j] != NA_INTEGER) continue;
    for (R_xlen_t i = 0; i < n; i++)
      REQUIRE(used[(size_t)i] || !kvl_same_exact(VECTOR_ELT(old, i), VECTOR_ELT(now, j)),
              "pair_equal leaves an element unpaired while a same one is free");
  }

  SEXP diff = PROTECT(korvel_differing(old, now));
  std::vector<int> want;
  for (R_xlen_t i = 0; i < std::min(n, m); i++)
    if (!kvl_same_exact(VECTOR_ELT(old, i), VECTOR_ELT(now, i))) want.push_back((int)i + 1);
  REQUIRE(Rf_xlength(diff) == (R_xlen_t)want.size() &&
              (want.empty() || std::memcmp(INTEGER(diff), want.data(),
                                           sizeof(int) * want.size()) == 0),
          "differing finds other positions than those that differ");
  UNPROTECT(4);
}

// A copy of `value` with the single value at a path chosen by h replaced
// by an integer: one_change must find that path, or no change where the
// integer is what stood there.
static void check_one_change(SEXP value, uint32_t h) {
  SEXP now = PROTECT(Rf_duplicate(value));
  SEXP at = now;
  std::vector<int> index;
  while (TYPEOF(at) == VECSXP && Rf_xlength(at) > 0 && !Rf_inherits(at, "data.frame")) {
    R_xlen_t i = (R_xlen_t)(h % (uint32_t)Rf_xlength(at));
    h = h / 5 + 0x9e3779b9u;
    SEXP e = VECTOR_ELT(at, i);
    index.push_back((int)i + 1);
    if (TYPEOF(e) != VECSXP) {
      if (!Rf_isVectorAtomic(e) || Rf_xlength(e) != 1 || Rf_inherits(e, "AsIs") ||
          Rf_getAttrib(e, R_NamesSymbol) != R_NilValue) {
        UNPROTECT(1);
        return;
      }
      SEXP leaf = PROTECT(Rf_ScalarInteger((int)(h & 0xffff)));
      bool unchanged = kvl_same_exact(e, leaf);
      SET_VECTOR_ELT(at, i, leaf);
      SEXP change = PROTECT(korvel_one_change(value, now));
      if (unchanged) {
        REQUIRE(change == R_NilValue, "one_change finds a change in an equal copy");
      } else {
        REQUIRE(change != R_NilValue, "one_change misses the one change");
        SEXP got = VECTOR_ELT(change, 1);
        REQUIRE(Rf_xlength(got) == (R_xlen_t)index.size() &&
                    std::memcmp(INTEGER(got), index.data(), sizeof(int) * index.size()) == 0,
                "one_change finds the change elsewhere");
        REQUIRE(kvl_same_exact(VECTOR_ELT(change, 2), leaf), "one_change's leaf differs");
      }
      UNPROTECT(3);
      return;
    }
    at = e;
  }
  UNPROTECT(1);
}

static void each_list(SEXP x, uint32_t h, int* budget) {
  if (TYPEOF(x) != VECSXP || *budget <= 0) return;
  (*budget)--;
  check_matching(x, h);
  for (R_xlen_t i = 0; i < Rf_xlength(x) && *budget > 0; i++)
    each_list(VECTOR_ELT(x, i), h * 31 + (uint32_t)i, budget);
}

static void run_form(const uint8_t* d, size_t n) {
  SEXP doc = PROTECT(raw_of(d, n));
  uint32_t h = input_hash(d, n);
  int version = (h & 1) ? 11 : 10;
  SEXP full = PROTECT(call_form(doc, version, R_NilValue, R_NilValue));
  SEXP fault = elt(full, "fault");
  limits none = {R_NilValue, R_NilValue, R_NilValue, R_NilValue};
  SEXP checked = PROTECT(call_check(doc, version, none));
  REQUIRE((fault == R_NilValue) == (checked == R_NilValue) &&
              (checked == R_NilValue || same_fault(fault, checked)),
          "form " + fault_text(fault) + ", check " + fault_text(checked));
  if (fault != R_NilValue) {
    UNPROTECT(3);
    return;
  }
  SEXP form = elt(full, "form");
  require_form_shape(form, d, n);
  SEXP opts = PROTECT(read_options_list(version, R_NilValue));
  SEXP read = PROTECT(korvel_read(doc, opts));
  SEXP na = PROTECT(R_NilValue);
  SEXP single = PROTECT(R_NilValue);
  // A document whose values R cannot hold (a key with a NUL) is no
  // editor's: its rows are not followed further.
  if (elt(read, "fault") != R_NilValue) {
    UNPROTECT(7);
    return;
  }
  // A document opened without its value counts its nodes as the read does.
  SEXP opened = PROTECT(korvel_open_layout(doc, opts));
  REQUIRE(opened == R_NilValue || REAL(opened)[0] == REAL(elt(read, "count"))[0],
          "the node count of a document opened without its value differs from the read's");
  UNPROTECT(1);
  check_rows(doc, d, n, version, form, h >> 1);
  SEXP value = elt(read, "value");
  if (value != R_NilValue) {
    int budget = 8;
    each_list(value, h, &budget);
    check_one_change(value, h >> 3);
  }
  deep_inputs++;
  UNPROTECT(7);
}
