// The token listing: a whole document cut into tokens, each value decoded,
// for the R API's toml_tokens(); it sits above the decoders it calls.
#ifndef KORVEL_TOKENS_H
#define KORVEL_TOKENS_H

#include "decode/decode.h"

// Where the tokenizer hands its tokens: `start` once with the number of
// tokens to come, the final "eof" included, then `row` for each in order.
// The token and value records are the tokenizer's scratch, reused for the
// next row, and a string value's bytes last only until then.
struct kvl_token_sink {
  void* ctx;
  void (*start)(void* ctx, uint64_t count);
  void (*row)(void* ctx, uint64_t i, const kvl_token* token,
              const kvl_value* value);
};

// Cuts a whole document into tokens without parsing it: the context of each
// token is predicted from the tokens before it, and every value token in
// value context is decoded (every other token's value is zeroed). Returns 0
// once every token went to `sink`, or the first fault's status; the rows
// given before a fault are then to be dropped.
kvl_status kvl_tokenize(const uint8_t* data, uint64_t size,
                        const kvl_opts* opts, const kvl_token_sink* sink,
                        kvl_fault* fault);

// A token as kvl_cut_tokens() keeps it: where it stands, its kind and the
// context it was cut in (0 key, 1 value).
struct kvl_cut_token {
  uint64_t offset;
  uint64_t len;
  uint32_t type;  // kvl_tok_kind
  uint32_t value_context;
};

// Every token of a document cut as kvl_tokenize() cuts them, in the
// contexts it predicts, but with nothing decoded, into `out`, the final
// "eof" included. For callers that lay tokens out again and copy their
// bytes. Returns 0 or the first fault's status.
kvl_status kvl_cut_tokens(const uint8_t* data, uint64_t size,
                          const kvl_opts* opts, kvl_grow<kvl_cut_token>* out,
                          kvl_fault* fault);

#endif
