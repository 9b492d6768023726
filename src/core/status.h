// The reader's status vocabulary, one row per status: code, name and the
// description R users read in an error message. The enum, the names and
// the descriptions are all made from this one table.
#ifndef KORVEL_CORE_STATUS_H
#define KORVEL_CORE_STATUS_H

#include <cstdint>

#define KVL_STATUS_TABLE(X)                                                    \
  X(KVL_OK, 0, "ok", "no fault")                                               \
  X(KVL_INVALID_UTF8, 1, "invalid_utf8", "invalid UTF-8")                      \
  X(KVL_CONTROL_CHARACTER, 2, "control_character",                             \
    "control character not allowed here")                                      \
  X(KVL_BAD_ESCAPE, 3, "bad_escape", "invalid escape sequence")                \
  X(KVL_BAD_UNICODE_ESCAPE, 4, "bad_unicode_escape", "invalid Unicode escape") \
  X(KVL_UNTERMINATED_STRING, 5, "unterminated_string", "unterminated string")  \
  X(KVL_MULTILINE_KEY, 6, "multiline_key", "multi-line string used as a key")  \
  X(KVL_UNEXPECTED_CHARACTER, 7, "unexpected_character",                       \
    "unexpected character")                                                    \
  X(KVL_INVALID_VALUE, 8, "invalid_value", "invalid value")                    \
  X(KVL_INVALID_INTEGER, 9, "invalid_integer", "invalid integer")              \
  X(KVL_INTEGER_RANGE, 10, "integer_range",                                    \
    "integer outside the 64-bit range")                                        \
  X(KVL_INVALID_FLOAT, 11, "invalid_float", "invalid float")                   \
  X(KVL_INVALID_DATETIME, 12, "invalid_datetime", "invalid date or time")      \
  X(KVL_UNEXPECTED_TOKEN, 13, "unexpected_token", "unexpected token")          \
  X(KVL_DUPLICATE_KEY, 14, "duplicate_key", "duplicate key")                   \
  X(KVL_TABLE_REDEFINED, 15, "table_redefined", "table defined twice")         \
  X(KVL_INLINE_TABLE_EXTENDED, 16, "inline_table_extended",                    \
    "inline table cannot be extended")                                         \
  X(KVL_SIZE_LIMIT, 17, "size_limit", "document too large")                    \
  X(KVL_STRING_LIMIT, 18, "string_limit", "string or key too long")            \
  X(KVL_DEPTH_LIMIT, 19, "depth_limit", "nesting too deep")                    \
  X(KVL_ITEM_LIMIT, 20, "item_limit", "too many values")                       \
  X(KVL_NUL_IN_STRING, 21, "nul_in_string",                                    \
    "NUL character in a string or key, which R strings cannot hold")           \
  X(KVL_STRING_TOO_LONG, 22, "string_too_long",                                \
    "string too long for an R string")                                         \
  X(KVL_BIG_INTEGER, 23, "big_integer",                                        \
    "integer too large for R (bigint = \"error\")")                           \
  X(KVL_FLOAT_OVERFLOW, 24, "float_overflow", "float too large for a double")

// Outcome of every fallible operation on the reading side; 0 is success.
enum kvl_status : int32_t {
#define KVL_STATUS_ENUM(id, code, name, description) id = code,
  KVL_STATUS_TABLE(KVL_STATUS_ENUM)
#undef KVL_STATUS_ENUM
};

#define KVL_STATUS_COUNT(id, code, name, description) +1
constexpr uint32_t KVL_STATUS_LAST = 0 KVL_STATUS_TABLE(KVL_STATUS_COUNT) - 1;
#undef KVL_STATUS_COUNT

// Static name of a status code, "unknown" above the last.
const char* kvl_status_name(uint32_t code);
// Static description of a status code, "fault" above the last.
const char* kvl_status_description(uint32_t code);

#endif
