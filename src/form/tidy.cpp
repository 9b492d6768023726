// The formatter's layout pass: a valid document cut into tokens once, and
// written again token by token with the layout chosen anew. Every token is
// copied as its bytes (so values, spellings and the insides of multi-line
// strings are untouched) and every comment as its text; only what lies
// between tokens is decided here: blanks, line endings, indentation, the
// comma after an array's last element and where arrays break.
//
// Decisions about an array (join it on one line, or one element per line)
// need its width on one line and whether it holds a comment or a line
// ending, before a byte of it is written. These come from running sums
// over the tokens, each token weighted by the text it takes on a joined
// line ("," becomes ", ", "=" " = ", a last comma nothing), so that every
// question about a bracket pair is two subtractions, and the whole pass is
// linear in the tokens however the arrays nest.
//
// Alignment is a second pass: the first writes a draft with one record per
// line (where its key ends, where its trailing comment starts, and their
// columns); runs of lines are then measured and the draft copied out with
// the padding each line needs.
#include <cstring>

#include "form/form.h"
#include "lex/lex.h"
#include "tokens/tokens.h"

static const uint64_t none = UINT64_MAX;
// The width of a token that cannot stand on one line: a multi-line string
// that holds a line break. Large, yet far from overflowing a sum.
static const uint64_t too_wide = (uint64_t)1 << 40;

enum line_kind : uint8_t { LINE_OTHER, LINE_BLANK, LINE_COMMENT, LINE_HEADER, LINE_ENTRY };

struct line_rec {
  uint64_t start;     // first byte in the draft
  uint64_t key_end;   // an entry's key ends here (padding goes here), or none
  uint64_t comment;   // the space before a trailing comment, or none
  uint64_t key_col;
  uint64_t content_col;  // the column where the trailing comment's space goes
  uint32_t depth;     // the containers open where the line starts
  uint8_t kind;
  uint8_t broken;     // a token with a line break stands on the line
};

// A comment line waiting for the entry or header it stands above, whose
// indentation it takes.
struct pending_comment {
  uint64_t start, end;
  uint32_t blanks;  // blank lines above it
};

// Token flags.
enum : uint8_t {
  TOK_EMPTY = 1,     // an opener right before its closer, or that closer
  TOK_TRAILING = 2,  // a comma right before a closer
  TOK_BREAKS = 4     // an inline table with a line break of its own
};

struct tidy_ctx {
  const uint8_t* in;
  uint64_t size;
  uint64_t origin;           // after a byte-order mark
  const kvl_cut_token* tok;
  uint64_t ntok;
  uint8_t* flag;
  uint64_t* close;           // an opener's closer
  uint64_t* wsum;            // joined widths of tokens before k
  uint32_t* csum;            // comments before tokens before k
  uint32_t* nsum;            // line endings among tokens before k
  const kvl_tidy_opts* o;
  kvl_grow<uint8_t>* out;
  kvl_grow<line_rec> lines;
  kvl_grow<pending_comment> pending;
  line_rec cur;
  uint64_t col;
  uint32_t depth;            // containers open, laid out over lines
  bool inline_breaks;        // asked for, and the text is read as TOML 1.1
  const char* eol;
  uint32_t eol_len;
  bool written;              // a line has been written
};

static inline bool is_opener(const tidy_ctx* c, uint64_t j) {
  uint32_t t = c->tok[j].type;
  return (t == KVL_TOK_LBRACKET && c->tok[j].value_context) || t == KVL_TOK_LBRACE;
}

static inline bool is_closer(uint32_t t) {
  return t == KVL_TOK_RBRACKET || t == KVL_TOK_RBRACE;
}

// ---------------------------------------------------------------------------
// Writing the draft
// ---------------------------------------------------------------------------

// Characters in UTF-8 bytes: the bytes less the continuation bytes
// (10xxxxxx), counted eight at a time: a byte's top bit set and the bit
// below it clear.
static inline uint64_t chars_in(const uint8_t* p, uint64_t n) {
  const uint64_t top = 0x8080808080808080ull;
  uint64_t cont = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    cont += (uint64_t)__builtin_popcountll(w & ~(w << 1) & top);
  }
  for (; i < n; i++) cont += (p[i] & 0xC0) == 0x80;
  return n - cont;
}

// Bytes onto the current line, counting its columns; a line break inside
// (only a multi-line string has one) starts the count again.
static void put(tidy_ctx* c, const void* bytes, uint64_t n) {
  kvl_grow<uint8_t>* out = c->out;
  kvl_grow_reserve(out, out->len + n, 4096);
  const uint8_t* p = (const uint8_t*)bytes;
  std::memcpy(out->data + out->len, p, (size_t)n);
  out->len += n;
  const void* lf = n ? std::memchr(p, '\n', (size_t)n) : nullptr;
  if (!lf) {
    c->col += chars_in(p, n);
    return;
  }
  const uint8_t* last = p + n;
  while (last[-1] != '\n') last--;
  c->col = chars_in(last, (uint64_t)(p + n - last));
  c->cur.broken = 1;
}

static inline void put_str(tidy_ctx* c, const char* s) { put(c, s, std::strlen(s)); }

static inline void put_token(tidy_ctx* c, uint64_t j) {
  put(c, c->in + c->tok[j].offset, c->tok[j].len);
}

static void new_record(tidy_ctx* c) {
  c->cur.start = c->out->len;
  c->cur.key_end = c->cur.comment = none;
  c->cur.key_col = c->cur.content_col = 0;
  c->cur.depth = c->depth;
  c->cur.kind = LINE_OTHER;
  c->cur.broken = 0;
  c->col = 0;
}

static void begin_line(tidy_ctx* c, uint32_t level) {
  for (uint32_t k = 0; k < level; k++) put(c, c->o->indent, c->o->indent_len);
}

// The comment that ends the line at line ending or end `j`, trailing blanks
// left out.
static bool comment_span(const uint8_t* in, uint64_t size, uint64_t origin,
                         const kvl_cut_token* tok, uint64_t j, uint64_t* cs,
                         uint64_t* ce) {
  const kvl_cut_token* t = &tok[j];
  if (t->type != KVL_TOK_NEWLINE && t->type != KVL_TOK_EOF) return false;
  uint64_t from = j ? tok[j - 1].offset + tok[j - 1].len : origin;
  from = kvl_skip_blanks(in, size, from);
  if (from >= t->offset) return false;
  uint64_t end = t->offset;
  while (end > from && (in[end - 1] == ' ' || in[end - 1] == '\t')) end--;
  *cs = from;
  *ce = end;
  return true;
}

static inline bool comment_at(const tidy_ctx* c, uint64_t j, uint64_t* cs, uint64_t* ce) {
  return comment_span(c->in, c->size, c->origin, c->tok, j, cs, ce);
}

// Ends the current line, with the comment [cs, ce) after its content when
// cs is not none. Nothing written here ends in a blank, but an indent alone
// may stand on the line, and goes.
static void end_line(tidy_ctx* c, uint64_t cs, uint64_t ce) {
  kvl_grow<uint8_t>* out = c->out;
  while (out->len > c->cur.start &&
         (out->data[out->len - 1] == ' ' || out->data[out->len - 1] == '\t'))
    out->len--;
  if (cs != none) {
    c->cur.comment = out->len;
    c->cur.content_col = c->col;
    put(c, " ", 1);
    put(c, c->in + cs, ce - cs);
  }
  kvl_grow_reserve(out, out->len + c->eol_len, 4096);
  std::memcpy(out->data + out->len, c->eol, c->eol_len);
  out->len += c->eol_len;
  *kvl_grow_push(&c->lines, 256) = c->cur;
  c->written = true;
  new_record(c);
}

static void blank_lines(tidy_ctx* c, uint32_t n) {
  for (uint32_t k = 0; k < n; k++) {
    c->cur.kind = LINE_BLANK;
    end_line(c, none, 0);
  }
}

static void comment_line(tidy_ctx* c, uint32_t level, uint64_t cs, uint64_t ce) {
  begin_line(c, level);
  put(c, c->in + cs, ce - cs);
  c->cur.kind = LINE_COMMENT;
  end_line(c, none, 0);
}

static inline uint32_t capped(const tidy_ctx* c, uint32_t blanks) {
  return blanks < c->o->blank_lines ? blanks : c->o->blank_lines;
}

// Ends the line at line ending or end `j` with its comment; the token after.
static uint64_t finish_line(tidy_ctx* c, uint64_t j) {
  uint64_t cs = none, ce = 0;
  comment_at(c, j, &cs, &ce);
  end_line(c, cs, ce);
  return c->tok[j].type == KVL_TOK_NEWLINE ? j + 1 : j;
}

// A key path from `j` up to the token `stop`: its parts as written, joined
// by dots alone.
static uint64_t put_key(tidy_ctx* c, uint64_t j, uint32_t stop1, uint32_t stop2) {
  for (; c->tok[j].type != stop1 && c->tok[j].type != stop2; j++) {
    if (c->tok[j].type == KVL_TOK_DOT) put(c, ".", 1);
    else put_token(c, j);
  }
  return j;
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

static uint64_t put_value(tidy_ctx* c, uint64_t j, uint32_t level, bool in_array);

// The text a token takes on a joined line, with the widths of wsum.
static void put_joined_token(tidy_ctx* c, uint64_t j) {
  const kvl_tidy_opts* o = c->o;
  uint8_t f = c->flag[j];
  switch (c->tok[j].type) {
    case KVL_TOK_NEWLINE: return;
    case KVL_TOK_COMMA:
      if (!(f & TOK_TRAILING)) put(c, ", ", 2);
      return;
    case KVL_TOK_EQUALS: put(c, " = ", 3); return;
    case KVL_TOK_DOT: put(c, ".", 1); return;
    case KVL_TOK_LBRACKET:
      put_str(c, (f & TOK_EMPTY) || o->compact_arrays ? "[" : "[ ");
      return;
    case KVL_TOK_RBRACKET:
      put_str(c, (f & TOK_EMPTY) || o->compact_arrays ? "]" : " ]");
      return;
    case KVL_TOK_LBRACE:
      put_str(c, (f & TOK_EMPTY) || o->compact_inline ? "{" : "{ ");
      return;
    case KVL_TOK_RBRACE:
      put_str(c, (f & TOK_EMPTY) || o->compact_inline ? "}" : " }");
      return;
    default: put_token(c, j); return;
  }
}

// A container and all in it on one line.
static void put_joined(tidy_ctx* c, uint64_t open, uint64_t close) {
  for (uint64_t j = open; j <= close; j++) put_joined_token(c, j);
}

// An inline table that stays on one line (TOML 1.0 allows no other), its
// values laid out each on its own terms: an array in it may still break.
static void put_inline_line(tidy_ctx* c, uint64_t open, uint64_t close,
                            uint32_t level) {
  put_joined_token(c, open);
  for (uint64_t j = open + 1; j < close;) {
    if (is_opener(c, j)) {
      j = put_value(c, j, level, false);
    } else {
      put_joined_token(c, j);
      j++;
    }
  }
  put_joined_token(c, close);
}

// An array or inline table with one element (or entry) per line, at
// `level` + 1, closed at `level`. Between elements come runs of commas and
// line endings: the comment at a run's first line ending trails the element
// before it (or the opening bracket), the comments on later lines stand
// above the next element, with the blank lines between them kept, up to the
// limit.
static void put_expanded(tidy_ctx* c, uint64_t open, uint64_t close,
                         uint32_t level, bool inline_table) {
  put_token(c, open);
  c->depth++;
  bool comma_last = c->o->trailing_comma;
  bool have_prev = false;  // an element is written
  bool seen = false;       // an element or a comment: blank lines may follow
  uint64_t j = open + 1;
  for (;;) {
    uint64_t k = j;
    while (k < close &&
           (c->tok[k].type == KVL_TOK_NEWLINE || c->tok[k].type == KVL_TOK_COMMA))
      k++;
    bool next = k < close;
    if (have_prev && (next || comma_last)) put(c, ",", 1);
    uint64_t first_nl = none;
    for (uint64_t m = j; m < k && first_nl == none; m++)
      if (c->tok[m].type == KVL_TOK_NEWLINE) first_nl = m;
    uint64_t cs = none, ce = 0;
    if (first_nl != none) comment_at(c, first_nl, &cs, &ce);
    end_line(c, cs, ce);
    uint32_t blanks = 0;
    for (uint64_t m = first_nl == none ? k : first_nl + 1; m < k; m++) {
      if (c->tok[m].type != KVL_TOK_NEWLINE) continue;
      if (comment_at(c, m, &cs, &ce)) {
        blank_lines(c, seen ? capped(c, blanks) : 0);
        blanks = 0;
        comment_line(c, level + 1, cs, ce);
        seen = true;
      } else {
        blanks++;
      }
    }
    if (!next) break;
    blank_lines(c, seen ? capped(c, blanks) : 0);
    begin_line(c, level + 1);
    if (inline_table) {
      k = put_key(c, k, KVL_TOK_EQUALS, KVL_TOK_EQUALS);
      put(c, " = ", 3);
      k++;
    }
    j = put_value(c, k, level + 1, true);
    have_prev = seen = true;
  }
  c->depth--;
  c->cur.depth = c->depth;
  begin_line(c, level);
  put_token(c, close);
}

// An array or inline table: joined on one line or one element per line.
// Comments can only stand on lines of their own, so a container holding
// one goes over lines; otherwise one on lines is joined when it fits and
// joining is on, one on a line expanded when it does not fit and expanding
// is on. An inline table goes over lines only where TOML 1.1 is asked for,
// or it is over lines already (which only 1.1 reads).
static uint64_t put_container(tidy_ctx* c, uint64_t open, uint32_t level,
                              bool in_array) {
  const kvl_tidy_opts* o = c->o;
  uint64_t close = c->close[open];
  bool inline_table = c->tok[open].type == KVL_TOK_LBRACE;
  bool breaks = !inline_table || c->inline_breaks || (c->flag[open] & TOK_BREAKS);
  if (!breaks) {
    put_inline_line(c, open, close, level);
    return close + 1;
  }
  bool comments = c->csum[close] != c->csum[open + 1];
  bool lines = c->nsum[close] != c->nsum[open + 1];
  uint64_t width = c->wsum[close + 1] - c->wsum[open];
  bool fits = c->col + width + (in_array ? 1 : 0) <= o->column_width;
  bool expand;
  if (comments) expand = true;
  else if (c->flag[open] & TOK_EMPTY) expand = false;
  else if (lines) expand = !(o->auto_collapse && fits);
  else expand = o->auto_expand && !fits;
  if (expand) put_expanded(c, open, close, level, inline_table);
  else put_joined(c, open, close);
  return close + 1;
}

static uint64_t put_value(tidy_ctx* c, uint64_t j, uint32_t level, bool in_array) {
  if (is_opener(c, j)) return put_container(c, j, level, in_array);
  put_token(c, j);
  return j + 1;
}

// ---------------------------------------------------------------------------
// Lines at the top
// ---------------------------------------------------------------------------

// The comment lines waiting above an entry or header, at its `level`. Above
// a header, one blank line at least stands before the comments directly
// above it (none at the top of the text).
static void flush_pending(tidy_ctx* c, uint32_t blanks, uint32_t level, bool header) {
  uint64_t n = c->pending.len;
  // The first comment of the block directly above a header: the last one
  // with blank lines above it, or the first of all; none when blank lines
  // stand between the comments and the header.
  uint64_t lead = n;
  if (header && blanks == 0 && n) {
    lead = n - 1;
    while (lead > 0 && c->pending.data[lead].blanks == 0) lead--;
  }
  for (uint64_t k = 0; k < n; k++) {
    const pending_comment* p = &c->pending.data[k];
    uint32_t b = c->written ? capped(c, p->blanks) : 0;
    if (header && k == lead && c->written && b == 0) b = 1;
    blank_lines(c, b);
    comment_line(c, level, p->start, p->end);
  }
  c->pending.len = 0;
  uint32_t b = c->written ? capped(c, blanks) : 0;
  if (header && lead == n && c->written && b == 0) b = 1;
  blank_lines(c, b);
}

static uint32_t header_parts(const tidy_ctx* c, uint64_t j) {
  uint32_t parts = 1;
  for (; c->tok[j].type != KVL_TOK_RBRACKET && c->tok[j].type != KVL_TOK_RBRACKET2; j++)
    parts += c->tok[j].type == KVL_TOK_DOT;
  return parts;
}

static void put_document(tidy_ctx* c) {
  const kvl_tidy_opts* o = c->o;
  uint32_t blanks = 0, entry_level = 0;
  uint64_t i = 0;
  for (;;) {
    const kvl_cut_token* t = &c->tok[i];
    uint64_t cs, ce;
    // The end right after an entry or header: its comment is theirs.
    if (t->type == KVL_TOK_EOF && i && c->tok[i - 1].type != KVL_TOK_NEWLINE) break;
    if (t->type == KVL_TOK_NEWLINE || t->type == KVL_TOK_EOF) {
      if (comment_at(c, i, &cs, &ce)) {
        *kvl_grow_push(&c->pending) = {cs, ce, blanks};
        blanks = 0;
      } else if (t->type == KVL_TOK_NEWLINE) {
        blanks++;
      }
      if (t->type == KVL_TOK_EOF) break;
      i++;
      continue;
    }
    if (t->type == KVL_TOK_LBRACKET2 || t->type == KVL_TOK_LBRACKET) {
      uint32_t depth = o->indent_tables ? header_parts(c, i + 1) - 1 : 0;
      flush_pending(c, blanks, depth, true);
      begin_line(c, depth);
      c->cur.kind = LINE_HEADER;
      put_token(c, i);
      uint64_t j = put_key(c, i + 1, KVL_TOK_RBRACKET, KVL_TOK_RBRACKET2);
      put_token(c, j);
      entry_level = depth + (o->indent_entries ? 1 : 0);
      i = finish_line(c, j + 1);
    } else {
      flush_pending(c, blanks, entry_level, false);
      begin_line(c, entry_level);
      c->cur.kind = LINE_ENTRY;
      uint64_t j = put_key(c, i, KVL_TOK_EQUALS, KVL_TOK_EQUALS);
      c->cur.key_end = c->out->len;
      c->cur.key_col = c->col;
      put(c, " = ", 3);
      j = put_value(c, j + 1, entry_level, false);
      i = finish_line(c, j);
    }
    blanks = 0;
  }
  if (c->pending.len) flush_pending(c, 0, entry_level, false);
}

// ---------------------------------------------------------------------------
// Token tables
// ---------------------------------------------------------------------------

static uint64_t joined_width(const tidy_ctx* c, uint64_t j) {
  const kvl_tidy_opts* o = c->o;
  uint8_t f = c->flag[j];
  const kvl_cut_token* t = &c->tok[j];
  switch (t->type) {
    case KVL_TOK_NEWLINE:
    case KVL_TOK_EOF: return 0;
    case KVL_TOK_COMMA: return f & TOK_TRAILING ? 0 : 2;
    case KVL_TOK_EQUALS: return 3;
    case KVL_TOK_DOT: return 1;
    case KVL_TOK_LBRACKET:
    case KVL_TOK_RBRACKET: return (f & TOK_EMPTY) || o->compact_arrays ? 1 : 2;
    case KVL_TOK_LBRACE:
    case KVL_TOK_RBRACE: return (f & TOK_EMPTY) || o->compact_inline ? 1 : 2;
    default: {
      const uint8_t* p = c->in + t->offset;
      if ((t->type == KVL_TOK_ML_BASIC_STRING || t->type == KVL_TOK_ML_LITERAL_STRING) &&
          std::memchr(p, '\n', (size_t)t->len))
        return too_wide;
      return chars_in(p, t->len);
    }
  }
}

// Closers matched to openers by a stack; the flags, from the token after
// each (line endings aside); then the running sums.
static void fill_tables(tidy_ctx* c) {
  uint64_t n = c->ntok;
  c->flag = (uint8_t*)kvl_alloc((size_t)n, 1);
  std::memset(c->flag, 0, (size_t)n);
  c->close = (uint64_t*)kvl_alloc((size_t)n, sizeof(uint64_t));
  uint64_t* stack = (uint64_t*)kvl_alloc((size_t)n + 1, sizeof(uint64_t));
  uint64_t top = 0, prev = none;  // the last token that is no line ending
  for (uint64_t j = 0; j < n; j++) {
    uint32_t t = c->tok[j].type;
    if (t == KVL_TOK_NEWLINE) {
      if (top && c->tok[stack[top - 1]].type == KVL_TOK_LBRACE)
        c->flag[stack[top - 1]] |= TOK_BREAKS;
      continue;
    }
    if (is_opener(c, j)) {
      stack[top++] = j;
    } else if (is_closer(t) && top) {
      uint64_t o = stack[--top];
      c->close[o] = j;
      if (prev == o) c->flag[o] = (uint8_t)(c->flag[o] | TOK_EMPTY), c->flag[j] |= TOK_EMPTY;
      if (prev != none && c->tok[prev].type == KVL_TOK_COMMA) c->flag[prev] |= TOK_TRAILING;
    }
    prev = j;
  }
  c->wsum = (uint64_t*)kvl_alloc((size_t)n + 1, sizeof(uint64_t));
  c->csum = (uint32_t*)kvl_alloc((size_t)n + 1, sizeof(uint32_t));
  c->nsum = (uint32_t*)kvl_alloc((size_t)n + 1, sizeof(uint32_t));
  c->wsum[0] = 0;
  c->csum[0] = c->nsum[0] = 0;
  for (uint64_t j = 0; j < n; j++) {
    uint64_t cs, ce;
    c->wsum[j + 1] = c->wsum[j] + joined_width(c, j);
    c->csum[j + 1] = c->csum[j] + (comment_at(c, j, &cs, &ce) ? 1 : 0);
    c->nsum[j + 1] = c->nsum[j] + (c->tok[j].type == KVL_TOK_NEWLINE);
  }
}

// ---------------------------------------------------------------------------
// Alignment and the copy out
// ---------------------------------------------------------------------------

// Runs of entries between blank lines and headers (those inside arrays
// aside) align their equals signs; runs of lines that each end in a comment
// and start inside the same containers align those comments.
static void align(tidy_ctx* c, uint64_t* key_pad, uint64_t* comment_pad) {
  const kvl_tidy_opts* o = c->o;
  uint64_t n = c->lines.len;
  const line_rec* l = c->lines.data;
  for (uint64_t i = 0; i < n; i++) key_pad[i] = comment_pad[i] = 0;
  if (o->align_entries) {
    for (uint64_t i = 0; i < n;) {
      uint64_t k = i, widest = 0;
      for (; k < n && !((l[k].kind == LINE_BLANK && l[k].depth == 0) ||
                        l[k].kind == LINE_HEADER); k++)
        if (l[k].key_end != none && l[k].key_col > widest) widest = l[k].key_col;
      for (uint64_t m = i; m < k; m++)
        if (l[m].key_end != none) key_pad[m] = widest - l[m].key_col;
      i = k == i ? k + 1 : k;
    }
  }
  if (o->align_comments) {
    for (uint64_t i = 0; i < n;) {
      uint64_t k = i, widest = 0;
      for (; k < n && l[k].comment != none && l[k].depth == l[i].depth; k++) {
        uint64_t at = l[k].content_col + (l[k].broken ? 0 : key_pad[k]);
        if (at > widest) widest = at;
      }
      for (uint64_t m = i; m < k; m++)
        comment_pad[m] = widest - (l[m].content_col + (l[m].broken ? 0 : key_pad[m]));
      i = k == i ? k + 1 : k;
    }
  }
}

static void copy_out(tidy_ctx* c, const uint64_t* key_pad, const uint64_t* comment_pad,
                     kvl_grow<uint8_t>* out) {
  const kvl_grow<uint8_t>* draft = c->out;
  uint64_t total = draft->len;
  for (uint64_t i = 0; i < c->lines.len; i++) total += key_pad[i] + comment_pad[i];
  kvl_grow_reserve(out, total + 1);
  uint8_t* o = out->data;
  uint64_t at = 0;
  for (uint64_t i = 0; i < c->lines.len; i++) {
    const line_rec* l = &c->lines.data[i];
    uint64_t marks[2] = {l->key_end, l->comment};
    uint64_t pads[2] = {key_pad[i], comment_pad[i]};
    for (int m = 0; m < 2; m++) {
      if (!pads[m]) continue;
      std::memcpy(o, draft->data + at, (size_t)(marks[m] - at));
      o += marks[m] - at;
      std::memset(o, ' ', (size_t)pads[m]);
      o += pads[m];
      at = marks[m];
    }
  }
  std::memcpy(o, draft->data + at, (size_t)(draft->len - at));
  o += draft->len - at;
  out->len = (uint64_t)(o - out->data);
}

// ---------------------------------------------------------------------------
// Reading the result back
//
// The layout is checked as an edit is, without a second parse: cut into
// tokens, the new text must give the old tokens with the same bytes, line
// endings and commas before a closer aside (the only tokens the layout
// adds or drops), and the same comments in the same order; and it may
// place line endings only where the grammar lets them stand: between the
// same tokens as before outside brackets (where they end entries and
// headers), anywhere in an array, and in an inline table only where TOML
// 1.1 is read, after its brace or a comma or before its closing brace. A
// comma before a closing brace is dropped or added only there too. The old
// text being valid, so is the new one, with the same value and spellings.
// ---------------------------------------------------------------------------

struct token_text {
  const uint8_t* in;
  uint64_t size;
  uint64_t origin;
  const kvl_cut_token* tok;
  uint64_t n;
};

static uint64_t origin_of(const uint8_t* d, uint64_t n) {
  return n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF ? 3 : 0;
}

// The next token at or after j that the layout cannot have added or
// dropped, and whether a line ending was passed on the way.
static uint64_t next_kept(const token_text* t, uint64_t j, bool brace_commas, bool* broke) {
  *broke = false;
  for (; j < t->n; j++) {
    uint32_t type = t->tok[j].type;
    if (type == KVL_TOK_NEWLINE) {
      *broke = true;
      continue;
    }
    if (type != KVL_TOK_COMMA) return j;
    uint64_t k = j + 1;
    while (k < t->n && t->tok[k].type == KVL_TOK_NEWLINE) k++;
    if (k < t->n && (t->tok[k].type == KVL_TOK_RBRACKET ||
                     (brace_commas && t->tok[k].type == KVL_TOK_RBRACE)))
      continue;
    return j;
  }
  return j;
}

static uint64_t next_comment(const token_text* t, uint64_t j, uint64_t* cs, uint64_t* ce) {
  for (; j < t->n; j++)
    if (comment_span(t->in, t->size, t->origin, t->tok, j, cs, ce)) return j;
  return j;
}

// Whether a line ending the new text has, and the old one had not, may
// stand between tokens of types `prev` and `next` inside `container`.
static bool may_break(uint8_t container, uint32_t prev, uint32_t next, bool v11) {
  if (container == KVL_TOK_LBRACKET) return true;
  if (container != KVL_TOK_LBRACE || !v11) return false;
  return prev == KVL_TOK_LBRACE || prev == KVL_TOK_COMMA || next == KVL_TOK_RBRACE;
}

static bool same_tokens(const token_text* a, const token_text* b, bool v11) {
  uint8_t* open = (uint8_t*)kvl_alloc((size_t)b->n + 1, 1);
  uint64_t depth = 0;
  bool ba, bb;
  uint64_t i = next_kept(a, 0, v11, &ba), k = next_kept(b, 0, v11, &bb);
  uint32_t prev = KVL_TOK_EOF;
  for (; i < a->n && k < b->n;) {
    const kvl_cut_token* x = &a->tok[i];
    const kvl_cut_token* y = &b->tok[k];
    if (x->type != y->type) return false;
    if (x->type >= KVL_TOK_BARE_KEY &&
        (x->len != y->len || std::memcmp(a->in + x->offset, b->in + y->offset, x->len)))
      return false;
    // A line ending before this token, where there was none before, or the
    // other way round outside brackets.
    // The text's first and last line endings are its own business.
    uint8_t container = depth ? open[depth - 1] : 0;
    bool edge = prev == KVL_TOK_EOF || y->type == KVL_TOK_EOF;
    if (ba != bb && !edge &&
        (container == 0 || (bb && !may_break(container, prev, y->type, v11))))
      return false;
    if ((y->type == KVL_TOK_LBRACKET && y->value_context) || y->type == KVL_TOK_LBRACE)
      open[depth++] = (uint8_t)y->type;
    else if (is_closer(y->type) && depth)
      depth--;
    prev = y->type;
    i = next_kept(a, i + 1, v11, &ba);
    k = next_kept(b, k + 1, v11, &bb);
  }
  if (i < a->n || k < b->n) return false;
  uint64_t as, ae, bs, be;
  i = next_comment(a, 0, &as, &ae);
  k = next_comment(b, 0, &bs, &be);
  for (; i < a->n && k < b->n;
       i = next_comment(a, i + 1, &as, &ae), k = next_comment(b, k + 1, &bs, &be)) {
    if (ae - as != be - bs || std::memcmp(a->in + as, b->in + bs, ae - as)) return false;
  }
  return i == a->n && k == b->n;
}

static bool reads_back(const token_text* old, const kvl_grow<uint8_t>* out,
                       const kvl_opts* opts) {
  kvl_fault fault;
  kvl_grow<kvl_cut_token> tokens = {nullptr, 0, 0};
  if (kvl_cut_tokens(out->data, out->len, opts, &tokens, &fault)) return false;
  token_text now = {out->data, out->len, origin_of(out->data, out->len), tokens.data,
                    tokens.len};
  return same_tokens(old, &now, opts->version >= 11);
}

// The document's first line ending between tokens (one in a multi-line
// string is the string's), which every line takes unless CRLF is asked for.
static bool first_ending_crlf(const kvl_cut_token* tok, uint64_t n) {
  for (uint64_t j = 0; j < n; j++)
    if (tok[j].type == KVL_TOK_NEWLINE) return tok[j].len == 2;
  return false;
}

kvl_status kvl_tidy(const uint8_t* data, uint64_t size, const kvl_opts* opts,
                    const kvl_tidy_opts* tidy, kvl_grow<uint8_t>* out,
                    bool* faithful, kvl_fault* fault) {
  kvl_doc doc = {};
  kvl_status st = kvl_parse_check(data, size, opts, &doc, fault);
  if (st) return st;
  kvl_grow<kvl_cut_token> tokens = {nullptr, 0, 0};
  st = kvl_cut_tokens(data, size, opts, &tokens, fault);
  if (st) return st;

  tidy_ctx c;
  std::memset(&c, 0, sizeof c);
  c.in = data;
  c.size = size;
  c.origin = origin_of(data, size);
  c.tok = tokens.data;
  c.ntok = tokens.len;
  c.o = tidy;
  c.inline_breaks = tidy->inline_breaks && opts->version >= 11;
  bool crlf = tidy->eol > 0 || (tidy->eol < 0 && first_ending_crlf(tokens.data, tokens.len));
  c.eol = crlf ? "\r\n" : "\n";
  c.eol_len = crlf ? 2 : 1;
  kvl_grow<uint8_t> draft = {nullptr, 0, 0};
  kvl_grow_reserve(&draft, size + size / 8 + 64);
  c.out = &draft;
  c.lines = {nullptr, 0, 0};
  c.pending = {nullptr, 0, 0};
  fill_tables(&c);
  if (c.origin) {
    std::memcpy(draft.data, data, 3);
    draft.len = 3;
  }
  new_record(&c);
  put_document(&c);
  if (!tidy->trailing_newline && c.written) draft.len -= c.eol_len;

  uint64_t n = c.lines.len + 1;
  uint64_t* key_pad = (uint64_t*)kvl_alloc((size_t)n, sizeof(uint64_t));
  uint64_t* comment_pad = (uint64_t*)kvl_alloc((size_t)n, sizeof(uint64_t));
  align(&c, key_pad, comment_pad);
  copy_out(&c, key_pad, comment_pad, out);
  token_text old = {data, size, c.origin, c.tok, c.ntok};
  *faithful = reads_back(&old, out, opts);
  return KVL_OK;
}
