// Decoding of quoted strings and keys.
#include <cstring>

#include "decode/decode.h"

// ---------------------------------------------------------------------------
// String decoding
//
// The scanner has already refused every malformed string and counted the
// exact decoded length, so one buffer of that size is taken and the content
// is rewritten in a single pass with no checks: runs without a backslash or
// carriage return are copied whole, and each escape writes its bytes.
// ---------------------------------------------------------------------------

static inline uint32_t hex_value(const uint8_t* p, uint32_t digits) {
  uint32_t v = 0;
  for (uint32_t k = 0; k < digits; k++) {
    uint8_t h = p[k];
    v = (v << 4) | (uint32_t)(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
  }
  return v;
}

static inline char* put_utf8(char* out, uint32_t c) {
  if (c < 0x80) {
    *out++ = (char)c;
  } else if (c < 0x800) {
    *out++ = (char)(0xC0 | (c >> 6));
    *out++ = (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = (char)(0xE0 | (c >> 12));
    *out++ = (char)(0x80 | ((c >> 6) & 0x3F));
    *out++ = (char)(0x80 | (c & 0x3F));
  } else {
    *out++ = (char)(0xF0 | (c >> 18));
    *out++ = (char)(0x80 | ((c >> 12) & 0x3F));
    *out++ = (char)(0x80 | ((c >> 6) & 0x3F));
    *out++ = (char)(0x80 | (c & 0x3F));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Scratch arena
//
// Blocks start small, so a short document stays cheap, and double up to a
// cap, so a long one needs only a few dozen of them. Requests larger than a
// quarter of the next block bypass it and get their own R_alloc, so a huge
// string never wastes the rest of a block.
// ---------------------------------------------------------------------------

static const uint64_t arena_first_block = 4096;
static const uint64_t arena_max_block = 1u << 20;

char* kvl_arena_take(kvl_arena* arena, uint64_t n) {
  if (!arena) return kvl_alloc((size_t)n, 1);
  if (n <= arena->left) {
    char* p = arena->next;
    arena->next += n;
    arena->left -= n;
    return p;
  }
  uint64_t block = arena->block < arena_first_block ? arena_first_block
                                                    : arena->block;
  if (n > block / 4) return kvl_alloc((size_t)n, 1);
  char* p = kvl_alloc((size_t)block, 1);
  arena->block = block < arena_max_block ? 2 * block : block;
  arena->next = p + n;
  arena->left = block - n;
  return p;
}

void kvl_decode_string(const uint8_t* data, const kvl_token* token,
                       kvl_arena* arena, const char** bytes, uint64_t* len,
                       uint8_t* has_nul) {
  const bool multi = token->type == KVL_TOK_ML_BASIC_STRING ||
                     token->type == KVL_TOK_ML_LITERAL_STRING;
  const bool basic = token->type == KVL_TOK_BASIC_STRING ||
                     token->type == KVL_TOK_ML_BASIC_STRING;
  const uint64_t quotes = multi ? 3 : 1;
  const uint8_t* p = data + token->offset + quotes;
  const uint8_t* end = data + token->offset + token->len - quotes;
  if (multi) {
    if (p < end && *p == '\n') p++;
    else if (end - p >= 2 && p[0] == '\r' && p[1] == '\n') p += 2;
  }

  // A one-line string whose decoded length equals its content's holds no
  // escape (every escape decodes shorter than it is written), so its bytes
  // are the input's own and are handed out in place, like a bare key's.
  if (!multi && token->decoded == token->len - 2) {
    *bytes = (const char*)p;
    *len = token->decoded;
    *has_nul = 0;
    return;
  }

  char* buf = kvl_arena_take(arena, token->decoded + 1);
  char* out = buf;
  uint8_t nul = 0;
  while (p < end) {
    const uint8_t* run = p;
    if (basic) {
      while (p < end && *p != '\\' && *p != '\r') p++;
    } else {
      while (p < end && *p != '\r') p++;
    }
    memcpy(out, run, (size_t)(p - run));
    out += p - run;
    if (p == end) break;
    if (*p == '\r') {  // always the first half of CR LF
      *out++ = '\n';
      p += 2;
      continue;
    }
    uint32_t c;
    switch (p[1]) {
      case 'b': *out++ = '\b'; p += 2; continue;
      case 't': *out++ = '\t'; p += 2; continue;
      case 'n': *out++ = '\n'; p += 2; continue;
      case 'f': *out++ = '\f'; p += 2; continue;
      case 'r': *out++ = '\r'; p += 2; continue;
      case 'e': *out++ = 0x1B; p += 2; continue;
      case '"': *out++ = '"'; p += 2; continue;
      case '\\': *out++ = '\\'; p += 2; continue;
      case 'x': c = hex_value(p + 2, 2); p += 4; break;
      case 'u': c = hex_value(p + 2, 4); p += 6; break;
      case 'U': c = hex_value(p + 2, 8); p += 10; break;
      default:  // line-ending backslash: drop every blank and line break
        p++;
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
          p++;
        continue;
    }
    if (c == 0) nul = 1;
    out = put_utf8(out, c);
  }
  *bytes = buf;
  *len = (uint64_t)(out - buf);
  *has_nul = nul;
}
