// How a value token is spelled. The token's kind is the lexer's, so each
// field is read from bytes already known to be a well-formed number or
// date-time: a sign, a base prefix, digit groups, an exponent marker, and
// for an offset date-time its last bytes ("Z", "z" or "+hh:mm").
#include "form/form.h"

// The size of the last digit group in text[from, to), or 0 when the digits
// there are not grouped by underscores.
static int32_t last_group(const uint8_t* text, uint64_t from, uint64_t to) {
  for (uint64_t k = to; k > from; k--)
    if (text[k - 1] == '_') return (int32_t)(to - k);
  return 0;
}

void kvl_spelling_of(const uint8_t* text, uint64_t len, uint32_t type,
                     kvl_spelling* out) {
  out->base = out->group = out->exponent = -1;
  out->zone_len = 0;
  uint64_t i = len && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (type == KVL_TOK_INTEGER) {
    out->base = 10;
    if (len - i >= 2 && text[i] == '0') {
      uint8_t b = text[i + 1];
      int32_t base = b == 'x' ? 16 : b == 'o' ? 8 : b == 'b' ? 2 : 10;
      if (base != 10) {
        out->base = base;
        i += 2;
      }
    }
    out->group = last_group(text, i, len);
  } else if (type == KVL_TOK_FLOAT) {
    // An exponent is the only e a float can hold (inf and nan have none).
    uint64_t end = i;
    while (end < len && text[end] != '.' && text[end] != 'e' && text[end] != 'E')
      end++;
    out->group = last_group(text, i, end);
    out->exponent = 0;
    for (uint64_t k = end; k < len; k++)
      if (text[k] == 'e' || text[k] == 'E') out->exponent = 1;
  } else if (type == KVL_TOK_DATETIME && len) {
    uint8_t last = text[len - 1];
    if (last == 'Z' || last == 'z') out->zone_len = 1;
    else if (len >= 6 && (text[len - 6] == '+' || text[len - 6] == '-'))
      out->zone_len = 6;
  }
}
