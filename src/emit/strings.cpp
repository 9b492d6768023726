// Strings and keys: the four TOML string forms and bare or quoted keys.
//
// Every text arrives as validated UTF-8 (utf8_of), so bytes of 0x80 and
// above are copied as they are and only ASCII needs a decision. That
// decision is one table load per byte: what the byte becomes inside a basic
// string, and whether it may stand in a bare key. Output is reserved a chunk
// at a time for the longest escape (six bytes per input byte), so the inner
// loop stores without a bounds test.
#include "emit/writer.h"

// What a byte becomes inside a basic string: 0 itself, 'u' the \u00XX form,
// else the letter of its short escape. Built at compile time.
struct escape_table {
  uint8_t of[256];
  constexpr escape_table() : of() {
    for (int c = 0; c < 0x20; c++) of[c] = 'u';
    of[0x7F] = 'u';
    of['\b'] = 'b';
    of['\t'] = 't';
    of['\n'] = 'n';
    of['\f'] = 'f';
    of['\r'] = 'r';
    of['"'] = '"';
    of['\\'] = '\\';
  }
};
static constexpr escape_table escapes;

// Bytes that may stand in a bare key: A-Z a-z 0-9 _ -.
struct bare_key_table {
  bool ok[256];
  constexpr bare_key_table() : ok() {
    for (int c = 'a'; c <= 'z'; c++) ok[c] = true;
    for (int c = 'A'; c <= 'Z'; c++) ok[c] = true;
    for (int c = '0'; c <= '9'; c++) ok[c] = true;
    ok['_'] = true;
    ok['-'] = true;
  }
};
static constexpr bare_key_table bare_keys;

static const char hex_digits[] = "0123456789ABCDEF";

// Stores the escaped form of c at p; returns the end.
static inline char* put_escaped(char* p, uint8_t c) {
  uint8_t e = escapes.of[c];
  if (!e) {
    *p = (char)c;
    return p + 1;
  }
  p[0] = '\\';
  if (e != 'u') {
    p[1] = (char)e;
    return p + 2;
  }
  p[1] = 'u';
  p[2] = '0';
  p[3] = '0';
  p[4] = hex_digits[c >> 4];
  p[5] = hex_digits[c & 15];
  return p + 6;
}

void write_escaped(kvl_emitter* em, uint8_t c) {
  char* p = emit_room(em, 6);
  em->text_len += (uint64_t)(put_escaped(p, c) - p);
}

// True when any of the eight bytes of w must be escaped in a basic string:
// below 0x20, 0x7F, a double quote or a backslash (bytes of 0x80 and above
// never are). Each test sets a byte's high bit only where it holds, apart
// from borrows that only follow a byte that already matched.
static inline bool word_needs_escape(uint64_t w) {
  const uint64_t ones = UINT64_C(0x0101010101010101);
  const uint64_t high = UINT64_C(0x8080808080808080);
  const uint64_t ascii = ~w & high;
  const uint64_t control = (w - ones * 0x20) & ascii;
  const uint64_t q = w ^ (ones * '"');
  const uint64_t bs = w ^ (ones * '\\');
  const uint64_t del = w ^ (ones * 0x7F);
  const uint64_t eq = ((q - ones) & ~q) | ((bs - ones) & ~bs) |
                      ((del - ones) & ~del);
  return ((control | eq) & high) != 0;
}

// Writes s[0, n) into a basic string's content. Most text needs no escape:
// eight bytes at a time are tested and copied as they stand, and only a
// word that holds a byte to escape goes byte by byte through `put`, which
// stores the form of byte i at p and returns the end. The output is
// reserved a chunk at a time for the longest form (six bytes per byte), so
// the inner loop stores without a bounds test.
template <typename Put>
static void write_bytes(kvl_emitter* em, const char* s, uint64_t n, Put put) {
  static const uint64_t chunk = 4096;
  const uint8_t* b = (const uint8_t*)s;
  uint64_t i = 0;
  while (i < n) {
    const uint64_t end = n - i < chunk ? n : i + chunk;
    char* start = emit_room(em, (end - i) * 6);
    char* p = start;
    for (; i + 8 <= end; i += 8) {
      uint64_t w;
      std::memcpy(&w, b + i, 8);
      if (!word_needs_escape(w)) {
        std::memcpy(p, &w, 8);
        p += 8;
        continue;
      }
      for (int k = 0; k < 8; k++) p = put(p, b, i + k);
    }
    for (; i < end; i++) p = put(p, b, i);
    em->text_len += (uint64_t)(p - start);
  }
}

static void write_basic(kvl_emitter* em, const char* s, uint64_t n) {
  emit_byte(em, '"');
  write_bytes(em, s, n, [](char* p, const uint8_t* b, uint64_t i) {
    return put_escaped(p, b[i]);
  });
  emit_byte(em, '"');
}

// A line feed stays raw; a double quote is escaped only where it would
// make two in a row or end the content, so the text can never close the
// string early or run into the closing delimiter.
void write_ml_basic(kvl_emitter* em, const char* s, uint64_t n) {
  emit_append(em, "\"\"\"\n", 4);
  write_bytes(em, s, n, [n](char* p, const uint8_t* b, uint64_t i) {
    const uint8_t c = b[i];
    if (c == '\n') {
      *p = '\n';
      return p + 1;
    }
    if (c != '"') return put_escaped(p, c);
    if (i + 1 < n && b[i + 1] != '"') {
      *p = '"';
      return p + 1;
    }
    p[0] = '\\';
    p[1] = '"';
    return p + 2;
  });
  emit_append(em, "\"\"\"", 3);
}

// A key is copied as it is tested; the rare key that turns out not to be
// bare is written again over the copy, quoted. The tables of a document
// mostly repeat a few keys, each one R string (R keeps one copy of each
// text): a bare key is remembered by that string, and met again it is
// copied without a look at R's string. Every name written is held by the
// value for the whole call, so a remembered string cannot be freed and
// its address reused.
int write_key(kvl_emitter* em, SEXP name) {
  kvl_key_seen* seen =
      &em->keys_seen[((uintptr_t)name >> 4) & (kvl_keys_seen - 1)];
  if (seen->name == name) {
    emit_append(em, seen->bytes, seen->len);
    return 1;
  }
  uint64_t n;
  const char* s = utf8_of(em, name, &n);
  if (!s) return 0;
  char* p = emit_room(em, n);
  bool bare = n > 0;
  for (uint64_t i = 0; i < n; i++) {
    const uint8_t c = (uint8_t)s[i];
    bare &= bare_keys.ok[c];
    p[i] = (char)c;
  }
  if (bare) {
    em->text_len += n;
    *seen = {name, s, n};
  } else {
    write_basic(em, s, n);
  }
  return 1;
}

// A byte no literal string may hold: a control character other than the
// tab (the line feed is judged by the caller, as the forms differ on it).
static inline bool literal_control(uint8_t c) {
  return (c < 0x20 && c != '\t') || c == 0x7F;
}

static void write_literal(kvl_emitter* em, const char* s, uint64_t n) {
  char* p = emit_room(em, n + 2);
  p[0] = '\'';
  std::memcpy(p + 1, s, n);
  p[n + 1] = '\'';
  em->text_len += n + 2;
}

// A text that must be written as a literal string: on one line when it
// holds neither an apostrophe nor a line feed, else in multi-line form,
// which holds both as long as no three apostrophes stand in a row.
static int literal_refused(kvl_emitter* em) {
  return emit_fail(em, KVL_EMIT_INVALID,
                   "toml_literal(): no literal string holds this text exactly "
                   "(a control character, or a run of three single quotes)");
}

static int write_forced_literal(kvl_emitter* em, const char* s, uint64_t n) {
  bool quote = false, newline = false;
  int run = 0;
  for (uint64_t i = 0; i < n; i++) {
    uint8_t c = (uint8_t)s[i];
    if (c == '\'') {
      quote = true;
      if (++run == 3) return literal_refused(em);
      continue;
    }
    run = 0;
    if (c == '\n')
      newline = true;
    else if (literal_control(c))
      return literal_refused(em);
  }
  if (!quote && !newline) {
    write_literal(em, s, n);
    return 1;
  }
  emit_append(em, "'''\n", 4);
  emit_append(em, s, n);
  emit_append(em, "'''", 3);
  return 1;
}

// True when a one-line literal string holds the text: no apostrophe and no
// control byte, the line feed included.
static bool fits_literal(const char* s, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) {
    uint8_t c = (uint8_t)s[i];
    if (c == '\'' || c == '\n' || literal_control(c)) return false;
  }
  return true;
}

int write_string(kvl_emitter* em, SEXP x, int allow_multiline, int style) {
  uint64_t n;
  const char* s = utf8_of(em, x, &n);
  if (!s) return 0;
  if (style == 1) return write_forced_literal(em, s, n);
  if (style == 2) {
    write_ml_basic(em, s, n);
    return 1;
  }
  if (em->opts.prefer_literal == 1 && fits_literal(s, n)) {
    write_literal(em, s, n);
    return 1;
  }
  if (allow_multiline && std::memchr(s, '\n', n)) {
    write_ml_basic(em, s, n);
    return 1;
  }
  write_basic(em, s, n);
  return 1;
}
