// The token listing: a whole document cut into tokens, each value decoded,
// for the R API's toml_tokens(); it sits above the decoders it calls.
#ifndef KORVEL_TOKENS_H
#define KORVEL_TOKENS_H

#include "decode/decode.h"

// Cuts a whole document into tokens without parsing it: the context of each
// token is predicted from the tokens before it, and every value token in
// value context is decoded into `*values` (the same index as its token;
// every other slot is zeroed). `values` may be null when only the tokens are
// wanted. On success sets *tokens, *values and *count (the final "eof"
// included); the arrays are transient memory of exactly *count records. On
// failure returns the first fault's status and sets none of them.
kvl_status kvl_tokenize(const uint8_t* data, uint64_t size,
                        const kvl_opts* opts, kvl_token** tokens,
                        kvl_value** values, uint64_t* count, kvl_fault* fault);

#endif
