// write: the emitter on arbitrary R values. Included into fuzz.cpp, whose
// helpers it uses.
//
// The input's bytes build an R value: every type the writer takes and some
// it refuses (complex, raw, matrices, classes of no meaning), every marker
// class, factors with codes out of range, strings in each encoding mark
// with any bytes, names duplicated, empty or NA, data frames with missing
// cells, nesting to some depth. korvel_emit writes it under layout options
// the input chooses. A refusal is one of the writer's statuses with the
// path of a value; a text is accepted by both TOML versions, reads back as
// the value (the tables' keys, the arrays' lengths, every plain scalar:
// logicals, numbers to the bit, text as UTF-8; values of other classes are
// taken on trust) and, written again, reads back the same.

struct byte_source {
  const uint8_t* d;
  size_t n, at;
};

static uint8_t next_byte(byte_source* s) { return s->at < s->n ? s->d[s->at++] : 0; }

static uint32_t next_u32(byte_source* s) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v = v << 8 | next_byte(s);
  return v;
}

static double next_double(byte_source* s) {
  static const double specials[] = {0.0, -0.0, 1.5, 3.0, 1e300, -2.5e-300,
                                    9007199254740993.0, 9223372036854775808.0,
                                    -9223372036854775808.0, 1e16, 0.1, 4.9e-324};
  uint8_t k = next_byte(s);
  if (k < 128) return (double)(int8_t)next_byte(s);
  if (k < 200) return specials[k % 12];
  if (k < 210) return R_PosInf;
  if (k < 215) return R_NegInf;
  if (k < 220) return R_NaN;
  if (k < 225) return NA_REAL;
  uint64_t bits = (uint64_t)next_u32(s) << 32 | next_u32(s);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// A short text: mostly ASCII letters, sometimes any byte but NUL.
static SEXP next_char(byte_source* s) {
  uint8_t k = next_byte(s);
  if (k == 255) return NA_STRING;
  char buf[16];
  int len = k % 12;
  for (int i = 0; i < len; i++) {
    uint8_t c = next_byte(s);
    buf[i] = (char)(c < 128 ? "abcxyz_-. \n\"'\\#=[]{}0195"[c % 24] : (c == 0x80 ? 1 : c));
  }
  static const cetype_t marks[] = {CE_NATIVE, CE_UTF8, CE_LATIN1, CE_BYTES};
  return Rf_mkCharLenCE(buf, len, marks[(k >> 4) % 4 == 3 && (k & 1) ? 3 : (k >> 4) % 3]);
}

static void set_class(SEXP x, const char* a, const char* b = nullptr, const char* c = nullptr) {
  int n = 1 + (b != nullptr) + (c != nullptr);
  SEXP k = PROTECT(Rf_allocVector(STRSXP, n));
  SET_STRING_ELT(k, 0, Rf_mkChar(a));
  if (b) SET_STRING_ELT(k, 1, Rf_mkChar(b));
  if (c) SET_STRING_ELT(k, 2, Rf_mkChar(c));
  Rf_setAttrib(x, R_ClassSymbol, k);
  UNPROTECT(1);
}

static R_xlen_t next_length(byte_source* s) {
  uint8_t k = next_byte(s);
  return k < 160 ? 1 : k < 200 ? 0 : k % 6;
}

static SEXP gen_value(byte_source* s, int depth);

// Names for a list of n: mostly distinct letters, sometimes a repeat, an
// empty or NA name, or text of any mark.
static SEXP gen_names(byte_source* s, R_xlen_t n) {
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; i++) {
    uint8_t k = next_byte(s);
    char buf[8];
    std::snprintf(buf, sizeof buf, "k%d", (int)i);
    SEXP nm = k < 200 ? Rf_mkChar(buf) : k < 215 ? Rf_mkChar("k0")
              : k < 220 ? Rf_mkChar("") : k < 223 ? NA_STRING : next_char(s);
    SET_STRING_ELT(names, i, nm);
  }
  UNPROTECT(1);
  return names;
}

static SEXP gen_list(byte_source* s, int depth, bool named) {
  R_xlen_t n = next_byte(s) % 5;
  SEXP x = PROTECT(Rf_allocVector(VECSXP, n));
  for (R_xlen_t i = 0; i < n; i++) SET_VECTOR_ELT(x, i, gen_value(s, depth + 1));
  if (named) Rf_setAttrib(x, R_NamesSymbol, gen_names(s, n));
  UNPROTECT(1);
  return x;
}

// An atomic vector of `type` and length n, its elements from the input.
static SEXP gen_atomic(byte_source* s, SEXPTYPE type, R_xlen_t n) {
  SEXP x = PROTECT(Rf_allocVector(type, n));
  for (R_xlen_t i = 0; i < n; i++) {
    uint8_t k = next_byte(s);
    switch (type) {
      case LGLSXP: LOGICAL(x)[i] = k % 7 == 6 ? NA_LOGICAL : k & 1; break;
      case INTSXP:
        INTEGER(x)[i] = k % 9 == 8 ? NA_INTEGER
                        : k % 9 == 7 ? (int)next_u32(s) : (int)(int8_t)k;
        break;
      case REALSXP: REAL(x)[i] = next_double(s); break;
      case STRSXP: SET_STRING_ELT(x, i, next_char(s)); break;
      case CPLXSXP: COMPLEX(x)[i].r = k, COMPLEX(x)[i].i = 1; break;
      case RAWSXP: RAW(x)[i] = k; break;
      default: break;
    }
  }
  UNPROTECT(1);
  return x;
}

static SEXP gen_data_frame(byte_source* s, int depth) {
  R_xlen_t cols = 1 + next_byte(s) % 3, rows = next_byte(s) % 4;
  static const SEXPTYPE types[] = {LGLSXP, INTSXP, REALSXP, STRSXP};
  SEXP df = PROTECT(Rf_allocVector(VECSXP, cols));
  for (R_xlen_t c = 0; c < cols; c++) {
    uint8_t k = next_byte(s);
    SEXP col = k % 5 == 4 ? Rf_allocVector(VECSXP, rows)
                          : gen_atomic(s, types[k % 4], rows);
    SET_VECTOR_ELT(df, c, col);
    if (TYPEOF(col) == VECSXP)
      for (R_xlen_t r = 0; r < rows; r++) SET_VECTOR_ELT(col, r, gen_value(s, depth + 1));
  }
  Rf_setAttrib(df, R_NamesSymbol, gen_names(s, cols));
  SEXP rn = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(rn)[0] = NA_INTEGER;
  INTEGER(rn)[1] = -(int)rows;
  Rf_setAttrib(df, R_RowNamesSymbol, rn);
  set_class(df, "data.frame");
  UNPROTECT(2);
  return df;
}

static SEXP gen_value(byte_source* s, int depth) {
  uint8_t op = next_byte(s) % 30;
  if (depth > 6 && op >= 20) op %= 14;
  SEXP x;
  switch (op) {
    case 0: case 1: return gen_atomic(s, LGLSXP, next_length(s));
    case 2: case 3: return gen_atomic(s, INTSXP, next_length(s));
    case 4: case 5: return gen_atomic(s, REALSXP, next_length(s));
    case 6: case 7: return gen_atomic(s, STRSXP, next_length(s));
    case 8: {  // a factor, some codes outside its levels
      R_xlen_t n = next_length(s);
      x = PROTECT(Rf_allocVector(INTSXP, n));
      for (R_xlen_t i = 0; i < n; i++) {
        uint8_t k = next_byte(s);
        INTEGER(x)[i] = k == 255 ? NA_INTEGER : k % 5;
      }
      Rf_setAttrib(x, R_LevelsSymbol, gen_atomic(s, STRSXP, 1 + next_byte(s) % 3));
      set_class(x, "factor");
      break;
    }
    case 9: {  // a date-time class, in UTC or another zone
      static const char* const zones[] = {"UTC", "GMT", "", "Europe/Paris"};
      uint8_t k = next_byte(s);
      x = PROTECT(gen_atomic(s, k & 1 ? REALSXP : INTSXP, next_length(s)));
      if (k % 6 == 0) {
        set_class(x, "Date");
      } else if (k % 6 < 3) {
        set_class(x, "POSIXct", "POSIXt");
        Rf_setAttrib(x, Rf_install("tzone"), Rf_mkString(zones[(k >> 3) % 4]));
      } else if (k % 6 == 3) {
        set_class(x, "toml_local_datetime", "POSIXct", "POSIXt");
        Rf_setAttrib(x, Rf_install("tzone"), Rf_mkString(zones[(k >> 3) % 2]));
      } else {
        set_class(x, "difftime");
        Rf_setAttrib(x, Rf_install("units"), Rf_mkString(k & 8 ? "secs" : "mins"));
      }
      break;
    }
    case 10: {  // text markers, over texts that may or may not suit them
      static const char* const texts[] = {"07:32:00", "23:59:60.5", "123456789012345678901",
                                          "-9223372036854775809", "1_0", "x"};
      static const char* const markers[] = {"toml_local_time", "toml_bigint",
                                            "toml_literal", "toml_multiline"};
      uint8_t k = next_byte(s);
      R_xlen_t n = next_length(s);
      x = PROTECT(Rf_allocVector(STRSXP, n));
      for (R_xlen_t i = 0; i < n; i++) {
        uint8_t t = next_byte(s);
        SET_STRING_ELT(x, i, t < 200 ? Rf_mkChar(texts[t % 6]) : next_char(s));
      }
      set_class(x, markers[k % 4], "character");
      break;
    }
    case 11: {  // numbers marked as floats or as integer64 (any bits)
      uint8_t k = next_byte(s);
      x = PROTECT(gen_atomic(s, REALSXP, next_length(s)));
      set_class(x, k & 1 ? "toml_float" : "integer64", k & 1 ? "numeric" : nullptr);
      break;
    }
    case 12: {  // an atomic vector as an array (AsIs, a dim of one or two)
      uint8_t k = next_byte(s);
      static const SEXPTYPE types[] = {LGLSXP, INTSXP, REALSXP, STRSXP};
      R_xlen_t n = 1 + k % 4;
      x = PROTECT(gen_atomic(s, types[(k >> 2) % 4], n));
      if (k & 0x40) {
        SEXP dim = PROTECT(Rf_allocVector(INTSXP, k & 0x80 ? 2 : 1));
        INTEGER(dim)[0] = k & 0x80 ? 1 : (int)n;
        if (k & 0x80) INTEGER(dim)[1] = (int)n;
        Rf_setAttrib(x, R_DimSymbol, dim);
        UNPROTECT(1);
      } else {
        set_class(x, "AsIs");
      }
      break;
    }
    case 13: {  // what has no TOML form
      uint8_t k = next_byte(s);
      if (k % 3 == 0) return gen_atomic(s, CPLXSXP, 1);
      if (k % 3 == 1) return gen_atomic(s, RAWSXP, 2);
      x = PROTECT(gen_atomic(s, INTSXP, 1));
      set_class(x, "foo");
      break;
    }
    case 20: case 21: case 22: case 23: case 24:
      return gen_list(s, depth, true);
    case 25: {  // an inline table
      x = PROTECT(gen_list(s, depth, true));
      set_class(x, "toml_inline");
      break;
    }
    case 26: case 27: return gen_list(s, depth, false);
    case 28: return gen_data_frame(s, depth);
    case 29: {  // a chain of lists, some levels deep
      int levels = next_byte(s) % 40;
      x = PROTECT(gen_value(s, 7));
      for (int i = 0; i < levels; i++) {
        SEXP up = PROTECT(Rf_allocVector(VECSXP, 1));
        SET_VECTOR_ELT(up, 0, x);
        if (i & 1) Rf_setAttrib(up, R_NamesSymbol, Rf_mkString("d"));
        UNPROTECT(2);
        x = PROTECT(up);
      }
      break;
    }
    default: return gen_atomic(s, INTSXP, 1);
  }
  UNPROTECT(1);
  return x;
}

// ---------------------------------------------------------------------------
// What reads back

// Classes whose values are compared: the plain ones and those that change
// nothing of a scalar's value.
static bool plain_class(SEXP x) {
  SEXP k = Rf_getAttrib(x, R_ClassSymbol);
  for (R_xlen_t i = 0; i < Rf_xlength(k); i++) {
    const char* c = R_CHAR(STRING_ELT(k, i));
    if (std::strcmp(c, "AsIs") && std::strcmp(c, "toml_float") && std::strcmp(c, "numeric") &&
        std::strcmp(c, "character") && std::strcmp(c, "toml_literal") &&
        std::strcmp(c, "toml_multiline") && std::strcmp(c, "factor"))
      return false;
  }
  return true;
}

// A string's text as the writer takes it: bytes marked "bytes" as they
// are, others in UTF-8. Unmarked text that is not ASCII is the session's
// encoding, which the writer converts by its own means: "?" stands for it.
static std::string utf8_text(SEXP c) {
  if (Rf_getCharCE(c) == CE_BYTES) return R_CHAR(c);
  if (Rf_getCharCE(c) == CE_NATIVE) {
    for (const char* p = R_CHAR(c); *p; p++)
      if ((unsigned char)*p >= 0x80) return "?";
  }
  return Rf_translateCharUTF8(c);
}

// The text of element i of a character vector or factor.
static std::string text_at(SEXP x, R_xlen_t i) {
  if (Rf_isFactor(x)) {
    int code = INTEGER(x)[i];
    return utf8_text(STRING_ELT(Rf_getAttrib(x, R_LevelsSymbol), code - 1));
  }
  return utf8_text(STRING_ELT(x, i));
}

static bool same_scalar(SEXP x, R_xlen_t i, SEXP v, R_xlen_t j, std::string* where) {
  if (!plain_class(x) || !plain_class(v)) return true;
  bool ok = true;
  if (TYPEOF(x) == LGLSXP) {
    ok = TYPEOF(v) == LGLSXP && LOGICAL(v)[j] == LOGICAL(x)[i];
  } else if (TYPEOF(x) == STRSXP || Rf_isFactor(x)) {
    std::string t = text_at(x, i);
    ok = TYPEOF(v) == STRSXP && (t == "?" || t == text_at(v, j));
  } else if (TYPEOF(x) == INTSXP || TYPEOF(x) == REALSXP) {
    double a = TYPEOF(x) == INTSXP ? (double)INTEGER(x)[i] : REAL(x)[i];
    if (TYPEOF(v) == STRSXP) return true;  // a big integer, as text
    double b = TYPEOF(v) == INTSXP ? (double)INTEGER(v)[j]
               : TYPEOF(v) == REALSXP ? REAL(v)[j] : R_NaReal;
    ok = (TYPEOF(v) == INTSXP || TYPEOF(v) == REALSXP) &&
         (std::isnan(a) ? std::isnan(b) : a == b && std::signbit(a) == std::signbit(b));
  }
  if (!ok) *where += ": a scalar reads back otherwise";
  return ok;
}

static bool is_table(SEXP x) {
  return TYPEOF(x) == VECSXP && !Rf_inherits(x, "data.frame") &&
         Rf_getAttrib(x, R_NamesSymbol) != R_NilValue;
}

static bool is_scalar(SEXP x) {
  return Rf_isVectorAtomic(x) && Rf_xlength(x) == 1 && !Rf_inherits(x, "AsIs") &&
         Rf_getAttrib(x, R_DimSymbol) == R_NilValue;
}

static bool same_as_written(SEXP x, SEXP v, std::string* where);

// Element i of an array as held by x (a list, or an atomic vector), against
// element i of v.
static bool same_element(SEXP x, R_xlen_t i, SEXP v, std::string* where) {
  std::string w = *where + "[" + std::to_string(i + 1) + "]";
  bool ok;
  if (TYPEOF(x) == VECSXP && TYPEOF(v) == VECSXP) {
    ok = same_as_written(VECTOR_ELT(x, i), VECTOR_ELT(v, i), &w);
  } else if (TYPEOF(x) == VECSXP) {
    SEXP e = VECTOR_ELT(x, i);
    ok = is_scalar(e) ? same_scalar(e, 0, v, i, &w) : (w += ": not a scalar", false);
  } else if (TYPEOF(v) == VECSXP) {
    SEXP e = VECTOR_ELT(v, i);
    ok = is_scalar(e) ? same_scalar(x, i, e, 0, &w) : (w += ": read back as no scalar", false);
  } else {
    ok = same_scalar(x, i, v, i, &w);
  }
  if (!ok) *where = w;
  return ok;
}

static bool same_as_written(SEXP x, SEXP v, std::string* where) {
  if (Rf_inherits(x, "data.frame") || !plain_class(x)) return true;
  if (is_table(x)) {
    if (!is_table(v) && !(TYPEOF(v) == VECSXP && Rf_xlength(v) == 0 && Rf_xlength(x) == 0)) {
      *where += ": a table reads back as no table";
      return false;
    }
    SEXP xn = Rf_getAttrib(x, R_NamesSymbol), vn = Rf_getAttrib(v, R_NamesSymbol);
    if (Rf_xlength(x) != Rf_xlength(v)) {
      *where += ": a table reads back with another number of keys";
      return false;
    }
    for (R_xlen_t i = 0; i < Rf_xlength(x); i++) {
      std::string key = utf8_text(STRING_ELT(xn, i));
      if (key == "?") continue;
      R_xlen_t j = 0;
      while (j < Rf_xlength(v) && key != utf8_text(STRING_ELT(vn, j))) j++;
      if (j == Rf_xlength(v)) {
        *where += ": key " + key + " is not read back";
        return false;
      }
      std::string w = *where + "/" + key;
      if (!same_as_written(VECTOR_ELT(x, i), VECTOR_ELT(v, j), &w)) {
        *where = w;
        return false;
      }
    }
    return true;
  }
  if (is_scalar(x)) return is_scalar(v) ? same_scalar(x, 0, v, 0, where)
                                        : (*where += ": a scalar reads back as no scalar", false);
  // an array: a list without names, or an atomic vector
  if (is_scalar(v) || is_table(v) || Rf_xlength(v) != Rf_xlength(x)) {
    *where += ": an array reads back as no array of its length";
    return false;
  }
  for (R_xlen_t i = 0; i < Rf_xlength(x); i++)
    if (!same_element(x, i, v, where)) return false;
  return true;
}

static bool known_emit_status(const std::string& s) {
  return s == "unsupported_type" || s == "na" || s == "invalid" || s == "depth_limit";
}

static SEXP emit_with(SEXP x, uint32_t h, bool drop_na) {
  static const int indents[] = {0, 2, 4};
  static const int inline_maxes[] = {0, 3, INT32_MAX};
  static const int widths[] = {0, 20, 80};
  static const int depths[] = {1023, 3, 8};
  SEXP o[6];
  o[0] = PROTECT(scalar_int(indents[h % 3]));
  o[1] = PROTECT(scalar_int(inline_maxes[(h >> 2) % 3]));
  o[2] = PROTECT(scalar_int(widths[(h >> 4) % 3]));
  o[3] = PROTECT(Rf_ScalarLogical(drop_na));
  o[4] = PROTECT(Rf_ScalarLogical((h >> 6) & 1));
  o[5] = PROTECT(scalar_int(depths[(h >> 7) % 3]));
  SEXP out = korvel_emit(x, o[0], o[1], o[2], o[3], o[4], o[5]);
  UNPROTECT(6);
  return out;
}

static void run_write(const uint8_t* d, size_t n) {
  byte_source src = {d, n, 0};
  uint32_t h = next_u32(&src);
  SEXP x = PROTECT(gen_list(&src, 0, true));
  // Further members, while the input lasts, so that long inputs build
  // large documents.
  while (src.at < src.n && Rf_xlength(x) < 64) {
    SEXP more = PROTECT(Rf_lengthgets(x, Rf_xlength(x) + 1));
    SEXP names = PROTECT(Rf_lengthgets(Rf_getAttrib(x, R_NamesSymbol), Rf_xlength(more)));
    char buf[16];
    std::snprintf(buf, sizeof buf, "m%d", (int)Rf_xlength(x));
    SET_STRING_ELT(names, Rf_xlength(more) - 1, Rf_mkChar(buf));
    SET_VECTOR_ELT(more, Rf_xlength(more) - 1, gen_value(&src, 0));
    Rf_setAttrib(more, R_NamesSymbol, names);
    UNPROTECT(3);
    x = PROTECT(more);
  }
  bool drop_na = (h >> 10) & 1;
  SEXP emitted = PROTECT(emit_with(x, h, drop_na));
  std::string status = str_of(elt(emitted, "status"));
  if (status != "ok") {
    REQUIRE(known_emit_status(status), "the writer gives the status " + status);
    REQUIRE(TYPEOF(elt(emitted, "path")) == STRSXP, "a refusal names no path");
    REQUIRE(elt(emitted, "text") == R_NilValue, "a refusal gives a text");
    UNPROTECT(2);
    return;
  }
  SEXP text = STRING_ELT(elt(emitted, "text"), 0);
  const uint8_t* td = (const uint8_t*)R_CHAR(text);
  size_t tn = (size_t)LENGTH(text);
  SEXP tdoc = PROTECT(raw_of(td, tn));
  std::string shown = "written as:\n" + std::string((const char*)td, tn);
  limits none = {R_NilValue, R_NilValue, R_NilValue, R_NilValue};
  for (int v : {10, 11}) {
    SEXP c = PROTECT(call_check(tdoc, v, none));
    REQUIRE(c == R_NilValue, "TOML " + std::string(v == 10 ? "1.0" : "1.1") +
                                 " refuses the written text: " + fault_text(c) + "\n" + shown);
    UNPROTECT(1);
  }
  build_opts marked = {1, 0, 0, 0, 0, 3};
  SEXP back = PROTECT(call_parse(tdoc, 11, none, marked, R_NilValue));
  REQUIRE(elt(back, "fault") == R_NilValue,
          "the written text reads back with " + fault_text(elt(back, "fault")) + "\n" + shown);
  std::string where = "value";
  if (!drop_na)
    REQUIRE(same_as_written(x, elt(back, "value"), &where),
            "read back otherwise at " + where + "\n" + shown);
  // Written again, what was read reads back the same.
  SEXP value = PROTECT(with_wallclock(elt(back, "value")));
  SEXP again = PROTECT(emit_with(value, h, false));
  REQUIRE(str_of(elt(again, "status")) == "ok",
          "what the text reads as cannot be written: " + str_of(elt(again, "status")) +
              " at " + str_of(elt(again, "path")) + "\n" + shown);
  SEXP t2 = STRING_ELT(elt(again, "text"), 0);
  SEXP tdoc2 = PROTECT(raw_of((const uint8_t*)R_CHAR(t2), (size_t)LENGTH(t2)));
  SEXP back2 = PROTECT(call_parse(tdoc2, 11, none, marked, R_NilValue));
  where = "value";
  REQUIRE(elt(back2, "fault") == R_NilValue &&
              same_value(elt(back, "value"), elt(back2, "value"), &where),
          "written again, the value reads back otherwise at " + where + "\n" + shown);
  deep_inputs++;
  UNPROTECT(8);
}
