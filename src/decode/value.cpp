// The decoders' entry points: value tokens to records, key tokens to bytes.
#include <cstring>

#include "decode/decode.h"

// Dispatches on the token's type; a null `value` asks only whether the token would decode. Either
// way a failing status is returned and also recorded in `fault` at the token's start.
kvl_status kvl_value_of(const kvl_lex* lex, const kvl_token* token,
                        kvl_value* value, kvl_fault* fault) {
  const uint8_t* t = lex->data + token->offset;
  if (!value) {
    // The verdict only: a scanned string cannot fail to decode, and numbers
    // are mostly judged without converting them.
    if (token->type >= KVL_TOK_BASIC_STRING &&
        token->type <= KVL_TOK_ML_LITERAL_STRING)
      return KVL_OK;
    // Up to 18 decimal digits pass on their count alone; 9223372036854775808 has 19, so the
    // integer decoder converts it and returns KVL_INTEGER_RANGE.
    if (token->type == KVL_TOK_FLOAT || token->type == KVL_TOK_INTEGER) {
      kvl_status st = token->type == KVL_TOK_FLOAT
                          ? kvl_decode_float(t, token->len, nullptr)
                          : kvl_decode_integer(t, token->len, nullptr);
      if (st)
        kvl_record_fault(fault, st, token->line, token->column, token->offset);
      return st;
    }
    kvl_value scratch;
    // The second call gets a non-null record, so the recursion stops there.
    return kvl_value_of(lex, token, &scratch, fault);
  }
  // The inf and nan branches of decode_float never set `overflow`, so the record must start
  // zeroed.
  memset(value, 0, sizeof *value);
  value->kind = (uint8_t)token->type;
  kvl_status st = KVL_OK;
  switch (token->type) {
    case KVL_TOK_BASIC_STRING:
    case KVL_TOK_LITERAL_STRING:
    case KVL_TOK_ML_BASIC_STRING:
    case KVL_TOK_ML_LITERAL_STRING:
      kvl_decode_string(lex->data, token, lex->arena, &value->str.bytes,
                        &value->str.len, &value->has_nul);
      return KVL_OK;
    case KVL_TOK_INTEGER:
      st = kvl_decode_integer(t, token->len, value);
      break;
    case KVL_TOK_FLOAT:
      st = kvl_decode_float(t, token->len, value);
      break;
    case KVL_TOK_BOOL:
      value->bool_value = t[0] == 't';
      return KVL_OK;
    case KVL_TOK_DATETIME:
    case KVL_TOK_LOCAL_DATETIME:
    case KVL_TOK_LOCAL_DATE:
    case KVL_TOK_LOCAL_TIME:
      st = kvl_decode_datetime(t, token->len, token->type, lex->version, value);
      break;
    default:
      return KVL_OK;
  }
  if (st)
    kvl_record_fault(fault, st, token->line, token->column, token->offset);
  return st;
}

void kvl_key_of(const kvl_lex* lex, const kvl_token* token, const char** bytes,
                uint64_t* len, uint8_t* has_nul) {
  // A bare key's bytes are the input's own: `len` bounds them, not a terminator, and they last
  // only as long as `lex->data`.
  if (token->type == KVL_TOK_BARE_KEY) {
    *bytes = (const char*)(lex->data + token->offset);
    *len = token->len;
    *has_nul = 0;
    return;
  }
  // A one-line quoted key without escapes also points into the input, past its opening quote;
  // otherwise the bytes are in a buffer from kvl_arena_take.
  kvl_decode_string(lex->data, token, lex->arena, bytes, len, has_nul);
}
