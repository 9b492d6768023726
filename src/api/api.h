// The vocabulary every folder shares: status codes, token kinds, the fault
// record and the parse options. Plain data only; nothing here touches R, so
// the lexer, decoders and parser can include it without R's headers.
#ifndef KORVEL_API_H
#define KORVEL_API_H

#include <cstddef>
#include <cstdint>

// Outcome of every fallible operation on the reading side; 0 is success.
enum kvl_status : int32_t {
  KVL_OK = 0,
  KVL_INVALID_UTF8 = 1,
  KVL_CONTROL_CHARACTER = 2,
  KVL_BAD_ESCAPE = 3,
  KVL_BAD_UNICODE_ESCAPE = 4,
  KVL_UNTERMINATED_STRING = 5,
  KVL_MULTILINE_KEY = 6,
  KVL_UNEXPECTED_CHARACTER = 7,
  KVL_INVALID_VALUE = 8,
  KVL_INVALID_INTEGER = 9,
  KVL_INTEGER_RANGE = 10,
  KVL_INVALID_FLOAT = 11,
  KVL_INVALID_DATETIME = 12,
  KVL_UNEXPECTED_TOKEN = 13,
  KVL_DUPLICATE_KEY = 14,
  KVL_TABLE_REDEFINED = 15,
  KVL_INLINE_TABLE_EXTENDED = 16,
  KVL_SIZE_LIMIT = 17,
  KVL_STRING_LIMIT = 18,
  KVL_DEPTH_LIMIT = 19,
  KVL_ITEM_LIMIT = 20,
  KVL_NUL_IN_STRING = 21,
  KVL_STRING_TOO_LONG = 22,
  KVL_BIG_INTEGER = 23,
  KVL_FLOAT_OVERFLOW = 24
};
constexpr uint32_t KVL_STATUS_LAST = 24;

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

// Static name of a status code, "unknown" above 24.
const char* kvl_status_name(uint32_t code);
// Static name of a token kind, "unknown" above 22.
const char* kvl_tok_name(uint32_t kind);

#endif
