// The form table: how a parsed document is written, for an editor that
// rewrites some entries and keeps every other byte. One row per kept node:
// where its key, value, lines and block stand, the comments and blank lines
// around it, and how its value token is spelled. The library fills it by
// lexing the document, so the editor never guesses form from the text.
#ifndef KORVEL_FORM_H
#define KORVEL_FORM_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "parse/parse.h"

// The names R sees for the node kinds and table origins, by their codes in
// parse/parse.h (kvl_node_kind, kvl_origin).
inline constexpr const char* kvl_form_kind_names[] = {
    "table", "array_of_tables", "array", "value"};
inline constexpr const char* kvl_form_origin_names[] = {
    "implicit", "header", "dotted", "inline"};

// The columns of the form table, in order (their names and what each holds
// are listed in form/layout.cpp), then the document's own fields.
enum kvl_form_column {
  KVL_FORM_ID = 0, KVL_FORM_PARENT, KVL_FORM_KIND, KVL_FORM_ORIGIN, KVL_FORM_KEY,
  KVL_FORM_KSTART, KVL_FORM_KEND, KVL_FORM_VSTART, KVL_FORM_VEND, KVL_FORM_LSTART,
  KVL_FORM_LEND, KVL_FORM_BEND, KVL_FORM_TEND, KVL_FORM_AFTER, KVL_FORM_LINE,
  KVL_FORM_EQ, KVL_FORM_LEAD, KVL_FORM_GAP, KVL_FORM_CSTART, KVL_FORM_CEND,
  KVL_FORM_FOLLOWS, KVL_FORM_TOKEN, KVL_FORM_BASE, KVL_FORM_GROUP, KVL_FORM_EXPONENT,
  KVL_FORM_ZONE, KVL_FORM_COUNT,
  KVL_FORM_FIRST_HEADER = KVL_FORM_COUNT, KVL_FORM_CRLF, KVL_FORM_BOM, KVL_FORM_FIELDS
};

// What a line holds, seen from its start (the `follows` column): nothing
// (the end of the input), blanks, a comment, a header, or anything else.
enum kvl_line_kind : uint8_t {
  KVL_LINE_NONE = 0,  // no line asked about: NA
  KVL_LINE_END,
  KVL_LINE_BLANK,
  KVL_LINE_COMMENT,
  KVL_LINE_HEADER,
  KVL_LINE_ENTRY
};
inline constexpr const char* kvl_line_kind_names[] = {
    "", "end", "blank", "comment", "header", "entry"};

// How a value token is spelled, read from its own bytes: an integer's base,
// the size of the last digit group of a number's integer part (0 without
// underscores), whether a float has an exponent, and the bytes of a
// date-time's offset at the token's end. -1 where a field does not apply.
struct kvl_spelling {
  int32_t base;
  int32_t group;
  int32_t exponent;
  uint32_t zone_len;  // the offset is the token's last zone_len bytes; 0: none
};

// The spelling of the value token text[0, len) of kind `type` (kvl_tok_kind).
void kvl_spelling_of(const uint8_t* text, uint64_t len, uint32_t type,
                     kvl_spelling* out);

// The rows of the table: row[i] is node i's row or KVL_NO_NODE. Every node
// without paths (and with `whole` a single NA, only single values' columns,
// as below); else each path's node with its ancestors, its parent's
// children and its own children, or all below it where `whole` is TRUE.
// Where every `whole` is NA, each path's node with its ancestors alone, and
// *values_only tells the caller that only single values need columns.
// `row` is the caller's, of doc->count entries. Returns the row count.
uint32_t kvl_form_rows(const kvl_doc* doc, SEXP paths, SEXP whole,
                       uint32_t* row, bool* values_only);

// The node that `path` (a list of steps: keys, and positions from 1) names,
// or KVL_NO_NODE where a step leads nowhere.
uint32_t kvl_form_node(const kvl_doc* doc, SEXP path);

// The spelling facts of one single value, the row that the form table of a
// path to it would give the value (columns of the same names), made without
// any R vector: an edit of a large document looks at one node of millions.
struct kvl_value_form {
  double vstart, vend, lend;   // NA where none
  uint32_t token;              // kvl_tok_kind; below the value kinds: none
  int base, group, exponent;   // NA_INTEGER (exponent a logical) where none
  const uint8_t* zone;         // a date-time's offset as written, or null
  uint32_t zone_len;
  bool crlf;                   // the document's first line ending is CRLF
};

// Fills `out` for `node`; false where it is no single value.
bool kvl_form_value(const kvl_doc* doc, const kvl_opts* opts, uint32_t node,
                    kvl_value_form* out);

// The form table of a parsed document (the columns are listed over
// form/layout.cpp), for every node or the rows kvl_form_rows() chooses.
// Unprotected.
SEXP kvl_form(const kvl_doc* doc, const kvl_opts* opts, SEXP paths,
              SEXP whole);

// The formatter's choices (form/tidy.cpp), read once from R's options.
struct kvl_tidy_opts {
  bool align_entries;     // pad keys so that a run of entries aligns its =
  bool align_comments;    // a run of trailing comments starts in one column
  bool trailing_comma;    // after the last element of an array on lines
  bool auto_expand;       // an array too long for a line goes one per line
  bool auto_collapse;     // an array on lines that fits on one, and has no
                          // comment, is joined
  bool compact_arrays;    // [1, 2] rather than [ 1, 2 ]
  bool compact_inline;    // {a = 1} rather than { a = 1 }
  bool indent_tables;     // a header indented by its depth below the root
  bool indent_entries;    // entries one level below their header
  bool trailing_newline;  // the text ends with a line ending
  int8_t eol;             // 1 CRLF, 0 LF, -1 the document's first line ending
  bool inline_breaks;     // inline tables may go over lines (TOML 1.1)
  uint32_t column_width;
  uint32_t blank_lines;   // the most blank lines in a row
  const char* indent;     // one level of indentation
  uint32_t indent_len;
};

// Lays the valid document data[0, size) out anew into `out`: every token's
// bytes and every comment's text as they were, only blanks, line endings,
// commas after last elements and the places of line breaks in arrays
// changed. The result is read back: *faithful tells whether it is valid
// and gives the same tokens and comments. Returns 0, or the fault of the
// document.
kvl_status kvl_tidy(const uint8_t* data, uint64_t size, const kvl_opts* opts,
                    const kvl_tidy_opts* tidy, kvl_grow<uint8_t>* out,
                    bool* faithful, kvl_fault* fault);

#endif
