// The whole-document tokenizer: every token of a document, for the token
// listing, without a parser.
//
// The scanner must be told whether a key or a value comes next, and only a
// parser knows for sure. Here a three-state machine (key expected, value
// expected, just after a value) and a stack of the open arrays and inline
// tables predict it from the tokens so far. Up to the first grammar error the
// prediction is the parser's own choice, so a document lists exactly as the
// parser reads it, and its lexical faults are the parser's; past a grammar
// error the listing carries on where the parser would have stopped.
//
// The stack is one byte per open container on the heap and never recursion,
// so a million nested brackets cost a megabyte. Tokens, values and the stack
// double when full: O(n) copying in all, no allocation per token.
#include <cstring>

#define R_NO_REMAP
#include <R_ext/Memory.h>

#include "../decode/decode.h"
#include "lex.h"

enum : uint8_t { OPEN_ARRAY = 1, OPEN_INLINE_TABLE = 2 };
enum want_state : uint8_t { WANT_KEY, WANT_VALUE, AFTER_VALUE };

static const uint64_t first_token_capacity = 64;
static const uint64_t first_stack_capacity = 16;

// A block of `capacity` elements of `size` bytes holding the first `used`
// of `old`; the old block is left to R.
static void* grown(const void* old, uint64_t used, uint64_t capacity,
                   size_t size) {
  void* block = R_alloc((size_t)capacity, (int)size);
  kvl_hint_huge_pages(block, (size_t)capacity * size);
  if (used) memcpy(block, old, (size_t)used * size);
  return block;
}

static inline bool is_value_kind(uint32_t type) {
  return type >= KVL_TOK_BASIC_STRING;
}

kvl_status kvl_tokenize(const uint8_t* data, uint64_t size,
                        const kvl_opts* opts, kvl_token** tokens,
                        kvl_value** values, uint64_t* count,
                        kvl_fault* fault) {
  kvl_lex lex;
  kvl_status st = kvl_lex_init(&lex, data, size, opts, fault);
  if (st) return st;
  kvl_arena arena = {nullptr, 0, 0};
  lex.arena = &arena;

  uint64_t capacity = first_token_capacity, n = 0;
  kvl_token* toks = (kvl_token*)R_alloc(capacity, sizeof(kvl_token));
  kvl_value* vals =
      values ? (kvl_value*)R_alloc(capacity, sizeof(kvl_value)) : nullptr;
  uint64_t stack_capacity = first_stack_capacity, depth = 0;
  uint8_t* stack = (uint8_t*)R_alloc(stack_capacity, 1);
  want_state want = WANT_KEY;

  for (;;) {
    const uint8_t top = depth ? stack[depth - 1] : 0;
    const int value_context =
        want == WANT_VALUE || (want == AFTER_VALUE && top == OPEN_ARRAY);
    if (n == capacity) {
      toks = (kvl_token*)grown(toks, n, 2 * capacity, sizeof(kvl_token));
      if (vals)
        vals = (kvl_value*)grown(vals, n, 2 * capacity, sizeof(kvl_value));
      capacity *= 2;
    }
    kvl_token* t = &toks[n];
    st = kvl_lex_next(&lex, value_context, t, fault);
    if (st) return st;
    kvl_value* v = vals ? &vals[n] : nullptr;
    const uint32_t type = t->type;
    if (value_context && is_value_kind(type)) {
      // Without a record to fill, the decoders give their verdict only.
      st = kvl_value_of(&lex, t, v, fault);
      if (st) return st;
    } else if (v) {
      memset(v, 0, sizeof *v);
    }
    n++;

    switch (type) {
      case KVL_TOK_EOF:
        *tokens = toks;
        if (values) *values = vals;
        *count = n;
        return KVL_OK;
      case KVL_TOK_NEWLINE:
        if (!depth) want = WANT_KEY;
        break;
      case KVL_TOK_EQUALS:
        want = WANT_VALUE;
        break;
      case KVL_TOK_COMMA:
        want = top == OPEN_INLINE_TABLE ? WANT_KEY : WANT_VALUE;
        break;
      case KVL_TOK_LBRACKET:
      case KVL_TOK_LBRACE:
        // In key context: a table header, or a brace the parser refuses.
        if (!value_context) break;
        if (depth == stack_capacity) {
          stack = (uint8_t*)grown(stack, depth, 2 * stack_capacity, 1);
          stack_capacity *= 2;
        }
        if (type == KVL_TOK_LBRACKET) {
          stack[depth++] = OPEN_ARRAY;
          want = WANT_VALUE;
        } else {
          stack[depth++] = OPEN_INLINE_TABLE;
          want = WANT_KEY;
        }
        break;
      case KVL_TOK_RBRACKET:
      case KVL_TOK_RBRACE:
        if (top != (type == KVL_TOK_RBRACKET ? OPEN_ARRAY : OPEN_INLINE_TABLE))
          break;
        depth--;
        want = AFTER_VALUE;
        break;
      default:
        // A value ends what was expected; keys, dots, quoted keys and
        // [[ ]] change nothing.
        if (value_context && is_value_kind(type)) want = AFTER_VALUE;
        break;
    }
  }
}
