// The records every folder shares: token kinds, the fault record and the
// parse options, beside the status vocabulary. Plain data only; nothing here
// touches R, so the lexer, decoders and parser include it without R's headers.
#ifndef KORVEL_CORE_RECORDS_H
#define KORVEL_CORE_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "core/status.h"

// Token kinds; 12 and above are values.
enum kvl_tok_kind : uint32_t {
  KVL_TOK_EOF = 0,
  KVL_TOK_NEWLINE = 1,
  KVL_TOK_EQUALS = 2,
  KVL_TOK_DOT = 3,
  KVL_TOK_COMMA = 4,
  KVL_TOK_LBRACKET = 5,
  KVL_TOK_RBRACKET = 6,
  KVL_TOK_LBRACKET2 = 7,
  KVL_TOK_RBRACKET2 = 8,
  KVL_TOK_LBRACE = 9,
  KVL_TOK_RBRACE = 10,
  KVL_TOK_BARE_KEY = 11,
  KVL_TOK_BASIC_STRING = 12,
  KVL_TOK_LITERAL_STRING = 13,
  KVL_TOK_ML_BASIC_STRING = 14,
  KVL_TOK_ML_LITERAL_STRING = 15,
  KVL_TOK_INTEGER = 16,
  KVL_TOK_FLOAT = 17,
  KVL_TOK_BOOL = 18,
  KVL_TOK_DATETIME = 19,
  KVL_TOK_LOCAL_DATETIME = 20,
  KVL_TOK_LOCAL_DATE = 21,
  KVL_TOK_LOCAL_TIME = 22
};
constexpr uint32_t KVL_TOK_LAST = 22;

// The first fault of a run. Owned by the caller; line 0 means "no position";
// limit is a static option name for the four limit faults, else null.
struct kvl_fault {
  int32_t status;
  uint64_t line;
  uint64_t column;
  uint64_t offset;
  const char* limit;
  uint64_t limit_value;
};

// All ones in a 64-bit limit means "no limit"; max_depth is 32-bit and its
// "no limit" is one below all ones, which is also its largest storable value.
constexpr uint64_t KVL_NO_LIMIT = UINT64_MAX;
constexpr uint32_t KVL_NO_DEPTH_LIMIT = 4294967294u;

// Version and limits of one reading request; read-only after conversion.
struct kvl_opts {
  uint64_t max_size;
  uint64_t max_string;
  uint32_t version;  // 10 (TOML 1.0) or 11 (TOML 1.1)
  uint32_t max_depth;
  uint64_t max_items;
};

// Records a fault at a position and returns its status, so that a raising
// site can `return kvl_record_fault(...)`. `limit` names the exceeded
// option of a limit fault; every other fault leaves it null.
inline kvl_status kvl_record_fault(kvl_fault* fault, kvl_status status,
                                   uint64_t line, uint64_t column,
                                   uint64_t offset,
                                   const char* limit = nullptr,
                                   uint64_t limit_value = 0) {
  fault->status = status;
  fault->line = line;
  fault->column = column;
  fault->offset = offset;
  fault->limit = limit;
  fault->limit_value = limit_value;
  return status;
}

// Static name of a token kind, "unknown" above 22.
const char* kvl_tok_name(uint32_t kind);

#endif
