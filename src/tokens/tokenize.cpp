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
// so a million nested brackets cost a megabyte; it doubles when full.
//
// The listing's columns are several times the input, and columns that
// double as they fill would touch twice that and copy it again, where every
// first touch of a page is a fault. So a first pass only counts the tokens,
// scanning without decoding or keeping anything, and the second hands each
// token, decoded, to a sink that writes it straight into columns of exactly
// that size; no table of tokens is kept in between (it was 80 bytes a
// token). Scanning is a small part of the listing's cost; fresh memory was
// most of it.
#include <cstring>

#include "tokens/tokens.h"

enum : uint8_t { OPEN_ARRAY = 1, OPEN_INLINE_TABLE = 2 };
enum want_state : uint8_t { WANT_KEY, WANT_VALUE, AFTER_VALUE };

static const uint64_t first_stack_capacity = 16;

// What the tokens so far predict about the next one.
struct prediction {
  uint8_t* stack;  // open containers, innermost last
  uint64_t depth;
  uint64_t capacity;
  want_state want;
};

static void start_prediction(prediction* c) {
  if (!c->stack) {
    c->capacity = first_stack_capacity;
    c->stack = (uint8_t*)kvl_alloc(c->capacity, 1);
  }
  c->depth = 0;
  c->want = WANT_KEY;
}

static inline uint8_t top_of(const prediction* c) {
  return c->depth ? c->stack[c->depth - 1] : 0;
}

static inline int value_context_of(const prediction* c) {
  return c->want == WANT_VALUE ||
         (c->want == AFTER_VALUE && top_of(c) == OPEN_ARRAY);
}

static inline bool is_value_kind(uint32_t type) {
  return type >= KVL_TOK_BASIC_STRING;
}

static void push(prediction* c, uint8_t container) {
  if (c->depth == c->capacity) {
    uint8_t* stack = (uint8_t*)kvl_alloc(2 * c->capacity, 1);
    memcpy(stack, c->stack, c->depth);
    c->stack = stack;
    c->capacity *= 2;
  }
  c->stack[c->depth++] = container;
}

// The prediction after a token of kind `type` cut in `value_context`.
static void advance(prediction* c, uint32_t type, int value_context) {
  const uint8_t top = top_of(c);
  switch (type) {
    case KVL_TOK_NEWLINE:
      if (!c->depth) c->want = WANT_KEY;
      break;
    case KVL_TOK_EQUALS:
      c->want = WANT_VALUE;
      break;
    case KVL_TOK_COMMA:
      c->want = top == OPEN_INLINE_TABLE ? WANT_KEY : WANT_VALUE;
      break;
    case KVL_TOK_LBRACKET:
      // In key context: a table header.
      if (!value_context) break;
      push(c, OPEN_ARRAY);
      c->want = WANT_VALUE;
      break;
    case KVL_TOK_LBRACE:
      // In key context: a brace the parser refuses.
      if (!value_context) break;
      push(c, OPEN_INLINE_TABLE);
      c->want = WANT_KEY;
      break;
    case KVL_TOK_RBRACKET:
    case KVL_TOK_RBRACE:
      if (top != (type == KVL_TOK_RBRACKET ? OPEN_ARRAY : OPEN_INLINE_TABLE))
        break;
      c->depth--;
      c->want = AFTER_VALUE;
      break;
    default:
      // A value ends what was expected; keys, dots, quoted keys and [[ ]]
      // change nothing.
      if (value_context && is_value_kind(type)) c->want = AFTER_VALUE;
      break;
  }
}

// The number of tokens up to the end of input, or up to and including the
// first one that fails to scan: the cutting pass stops there or before, and
// reports the fault itself. Runs on its own copy of the lexer state.
static uint64_t count_tokens(kvl_lex lex, prediction* c) {
  kvl_fault ignored;
  kvl_token t;
  uint64_t n = 0;
  start_prediction(c);
  for (;;) {
    const int value_context = value_context_of(c);
    n++;
    if (kvl_lex_next(&lex, value_context, &t, &ignored) ||
        t.type == KVL_TOK_EOF)
      return n;
    advance(c, t.type, value_context);
  }
}

kvl_status kvl_tokenize(const uint8_t* data, uint64_t size,
                        const kvl_opts* opts, const kvl_token_sink* sink,
                        kvl_fault* fault) {
  kvl_lex lex;
  kvl_status st = kvl_lex_init(&lex, data, size, opts, fault);
  if (st) return st;
  kvl_arena arena = {nullptr, 0, 0};
  lex.arena = &arena;

  prediction c = {nullptr, 0, 0, WANT_KEY};
  sink->start(sink->ctx, count_tokens(lex, &c));

  // One token and one value record, reused: the sink takes each row as it
  // comes, so no table of tokens is ever built.
  kvl_token t;
  kvl_value v;
  start_prediction(&c);
  for (uint64_t n = 0;; n++) {
    const int value_context = value_context_of(&c);
    st = kvl_lex_next(&lex, value_context, &t, fault);
    if (st) return st;
    // A decoded string is dropped once its row is taken: its scratch is
    // handed back to the arena.
    const kvl_arena mark = arena;
    if (value_context && is_value_kind(t.type)) {
      st = kvl_value_of(&lex, &t, &v, fault);
      if (st) return st;
    } else {
      memset(&v, 0, sizeof v);
    }
    sink->row(sink->ctx, n, &t, &v);
    // Still in the same block (the same end): its bytes can be reused.
    if (arena.next + arena.left == mark.next + mark.left) arena = mark;
    if (t.type == KVL_TOK_EOF) return KVL_OK;
    advance(&c, t.type, value_context);
  }
}

kvl_status kvl_cut_tokens(const uint8_t* data, uint64_t size,
                          const kvl_opts* opts, kvl_grow<kvl_cut_token>* out,
                          kvl_fault* fault) {
  kvl_lex lex;
  kvl_status st = kvl_lex_init(&lex, data, size, opts, fault);
  if (st) return st;
  kvl_arena arena = {nullptr, 0, 0};
  lex.arena = &arena;
  prediction c = {nullptr, 0, 0, WANT_KEY};
  start_prediction(&c);
  // A token for some seven bytes of a typical document: room for twice
  // that, which costs nothing until it is touched, spares the copies.
  kvl_grow_reserve(out, size / 4 + 16);
  kvl_token t;
  for (;;) {
    const int ctx = value_context_of(&c);
    st = kvl_lex_next(&lex, ctx, &t, fault);
    if (st) return st;
    *kvl_grow_push(out) = {t.offset, t.len, t.type, (uint32_t)ctx};
    if (t.type == KVL_TOK_EOF) return KVL_OK;
    advance(&c, t.type, ctx);
  }
}
