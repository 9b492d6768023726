// The emitter context: growth of the output buffer and the path stack,
// UTF-8 admission of R strings, and the end of a call.
#include <cstdio>

#include "writer.h"

static const char* const emit_status_names[] = {
    "ok", "unsupported_type", "na", "invalid", "depth_limit"};

const char* kvl_emit_status_name(int32_t status) {
  if (status < 0 || status > KVL_EMIT_STATUS_LAST) return "unknown";
  return emit_status_names[status];
}

// The capacity is always 256 times a power of two, the smallest that holds
// `need`, so a document of n bytes is copied at most about 2n bytes in all.
// A large block is filled front to back, so huge pages spare it most of
// its first-touch faults.
static char* grow_block(char* old, uint64_t len, uint64_t* cap,
                        uint64_t need) {
  uint64_t c = *cap ? *cap : 256;
  while (c < need) c *= 2;
  char* block = R_alloc(c, 1);
  kvl_hint_huge_pages(block, c);
  if (len) std::memcpy(block, old, len);
  *cap = c;
  return block;
}

void emit_grow(kvl_emitter* em, uint64_t need) {
  em->text = grow_block(em->text, em->text_len, &em->text_cap, need);
}

void path_grow(kvl_emitter* em) {
  int32_t cap = em->path_cap ? em->path_cap * 2 : 16;
  kvl_path_item* items =
      (kvl_path_item*)R_alloc((size_t)cap, sizeof(kvl_path_item));
  if (em->path_count)
    std::memcpy(items, em->path, (size_t)em->path_count * sizeof *items);
  em->path = items;
  em->path_cap = cap;
}

// ---------------------------------------------------------------------------
// UTF-8 admission
//
// R translates a string from its declared encoding; what comes back is
// checked with the lexer's automaton, since R leaves unmarked native strings
// as they are and a string's bytes may be anything. A string R marked as
// ASCII when it made it needs neither. Strings marked "bytes"
// have no encoding R could translate from (R refuses to), so their bytes are
// taken as they stand and must be UTF-8 themselves.
// ---------------------------------------------------------------------------

const char* utf8_of(kvl_emitter* em, SEXP x, uint64_t* len) {
  const int enc = char_encoding(x);
  if (enc & KVL_CHAR_ASCII) {
    *len = (uint64_t)LENGTH(x);
    return R_CHAR(x);
  }
  const char* s;
  uint64_t n;
  if (enc & KVL_CHAR_BYTES) {
    s = R_CHAR(x);
    n = (uint64_t)LENGTH(x);
  } else {
    s = Rf_translateCharUTF8(x);
    n = s == R_CHAR(x) ? (uint64_t)LENGTH(x) : std::strlen(s);
  }
  if (!kvl_utf8_valid((const uint8_t*)s, n)) {
    emit_fail(em, KVL_EMIT_INVALID, "a string is not valid UTF-8");
    return nullptr;
  }
  *len = n;
  return s;
}

// ---------------------------------------------------------------------------
// Finishing a call
// ---------------------------------------------------------------------------

// The path of the failed value: keys joined by dots as R holds them,
// unquoted, and 1-based indices in brackets (servers[2].ports[1]).
static char* path_text(const kvl_emitter* em) {
  char* text = nullptr;
  uint64_t len = 0, cap = 0;
  for (int32_t i = 0; i < em->path_count; i++) {
    const kvl_path_item* item = &em->path[i];
    char scratch[32];
    const char* piece = scratch;
    uint64_t n;
    bool dot = false;
    if (item->key) {
      piece = item->key;
      n = std::strlen(piece);
      dot = i > 0;
    } else {
      n = (uint64_t)std::snprintf(scratch, sizeof scratch, "[%.0f]",
                                  (double)item->index + 1);
    }
    uint64_t need = len + n + (dot ? 1 : 0) + 1;
    if (need > cap) text = grow_block(text, len, &cap, need);
    if (dot) text[len++] = '.';
    std::memcpy(text + len, piece, n);
    len += n;
  }
  if (len + 1 > cap) text = grow_block(text, len, &cap, len + 1);
  text[len] = '\0';
  return text;
}

SEXP emit_finish(kvl_emitter* em, kvl_emit_result* result) {
  result->status = em->status;
  result->detail = em->detail;
  result->dropped = em->dropped;
  result->path = nullptr;
  if (em->status == 0) {
    if (em->text_len > 2147483647u) {
      result->status = KVL_EMIT_INVALID;
      result->detail = "the document is longer than an R string can be";
      return R_NilValue;
    }
    return Rf_mkCharLenCE(em->text_len ? em->text : "", (int)em->text_len,
                          CE_UTF8);
  }
  result->path = path_text(em);
  return R_NilValue;
}
