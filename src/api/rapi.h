// The top floor: conversions between R values and the shared records, and
// the registered .Call routines. Nothing below api/ includes this header.
#ifndef KORVEL_RAPI_H
#define KORVEL_RAPI_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include "build/build.h"
#include "core/records.h"

// The deepest nesting the R API reads by default: deep enough for any real
// document, shallow enough that building it cannot exhaust R's C stack.
constexpr uint32_t KVL_MAX_DEPTH_CAP = 1023;

// The deepest nesting the R API reads or writes at all, whatever max_depth
// asks (Inf too): building or writing a level takes some hundreds of bytes
// of C stack and two places on R's protection stack, which at this depth
// stay a fraction of R's defaults (8 MB, 50 000 places). The library's
// routines themselves take no limit as none and trust R's stack guard.
constexpr uint32_t KVL_MAX_DEPTH_CEILING = 4096;

// The six-element R list describing a fault; returned unprotected.
SEXP kvl_fault_to_r(const kvl_fault* fault);

// Fills `opts` from R values; evaluates version, max_size, max_items,
// max_string, max_depth in that order and never fails.
void kvl_opts_from_r(kvl_opts* opts, SEXP version, SEXP max_size,
                     SEXP max_depth, SEXP max_items, SEXP max_string);

// The vectors in and below `x` that `marked` accepts, in a new list, in
// the order of a depth-first walk (marked.cpp). Returned unprotected.
SEXP kvl_marked_vectors(SEXP x, bool (*marked)(SEXP));

// Whether two R values stand for the same TOML value as far as identical()
// can tell: bit for bit, but every NaN one NaN (match_call.cpp). -0 and 0
// differ; integer64 values, which R holds in doubles and of which some have
// a NaN's bits, compare by their bits.
bool kvl_same_exact(SEXP a, SEXP b);

// What read_toml() does instead when a file cannot be read at its size;
// the order of the checks is that of the messages it gives.
// KVL_FILE_FAULT: the file was read, but its document is faulty.
enum {
  KVL_FILE_MISSING = 1, KVL_FILE_IS_DIRECTORY = 2, KVL_FILE_UNREADABLE = 3, KVL_FILE_STREAM = 4,
  KVL_FILE_FAULT = 5
};

// 0 with the size of the regular, non-empty file `name`, or a KVL_FILE_*
// state (file_call.cpp).
int kvl_file_size(const char* name, int64_t* size);

// 0 once exactly `size` bytes of `name` are in `out` and the file holds no
// more, or KVL_FILE_UNREADABLE or KVL_FILE_STREAM. `spare`: `out` has room
// for size + 1 bytes, which spares a read. Calls nothing of R.
int kvl_file_read(const char* name, unsigned char* out, int64_t size, bool spare);

extern "C" {
SEXP korvel_status_names(void);
SEXP korvel_status_descriptions(void);
SEXP korvel_build_info(void);
SEXP korvel_tokens(SEXP doc, SEXP version, SEXP max_size, SEXP max_string);
// Registers the class of the listing's text columns, at load.
void korvel_init_token_columns(DllInfo* dll);
SEXP korvel_check(SEXP doc, SEXP version, SEXP max_size, SEXP max_depth,
                  SEXP max_items, SEXP max_string);
SEXP korvel_parse(SEXP doc, SEXP version, SEXP max_size, SEXP max_depth,
                  SEXP max_items, SEXP max_string, SEXP simplify,
                  SEXP bigint_mode, SEXP dates_as_text, SEXP time_mode,
                  SEXP want_positions, SEXP path);
SEXP korvel_emit(SEXP x, SEXP indent, SEXP inline_max, SEXP width,
                 SEXP drop_na, SEXP prefer_literal, SEXP max_depth);
SEXP korvel_read(SEXP doc, SEXP options);
// The bytes [start, end) of `doc` replaced by `text` and read as korvel_read
// reads, the value at `steps` alone: list(bytes, read).
SEXP korvel_splice_read(SEXP doc, SEXP start, SEXP end, SEXP text, SEXP options,
                        SEXP steps, SEXP count);
SEXP korvel_read_texts(SEXP texts, SEXP size, SEXP count, SEXP options);
SEXP korvel_open_layout(SEXP doc, SEXP options);
SEXP korvel_pairs_in_place(SEXP old_items, SEXP new_items, SEXP changed);
// The values at each of `paths` in `doc`, from one parse, and its node
// count: list(value, fault, has_local, missing, count).
SEXP korvel_read_paths(SEXP doc, SEXP options, SEXP paths);
// A document's bytes as one string marked UTF-8.
SEXP korvel_bytes_text(SEXP bytes);
SEXP korvel_text_bytes(SEXP x);
SEXP korvel_plain_pair(SEXP before, SEXP leaf);
SEXP korvel_document(SEXP bytes, SEXP label, SEXP opts, SEXP page, SEXP value, SEXP count);
// korvel_read of a file read in the same call: NULL when `path` is not one
// string, a KVL_FILE_* state when the file cannot be read at its size.
// With options, the read's result, which holds the file's bytes as
// `source` where R needs them (a fault, a path that leads nowhere,
// positions); without, the value, or KVL_FILE_FAULT.
SEXP korvel_read_file(SEXP path, SEXP options);
// The value of a document given as a raw vector or as one string that is
// not marked Latin-1, read with every default; NULL for anything else,
// faulty documents included, which take parse_toml()'s full path.
SEXP korvel_read_text(SEXP x);
SEXP korvel_file_bytes(SEXP path);
SEXP korvel_write_bytes(SEXP bytes, SEXP path, SEXP unchanged);
SEXP korvel_file_identity(SEXP path);
SEXP korvel_regular_size(SEXP path);
SEXP korvel_emit_file(SEXP x, SEXP indent, SEXP inline_max, SEXP width,
                      SEXP drop_na, SEXP prefer_literal, SEXP max_depth,
                      SEXP file);
SEXP korvel_local_times(SEXP value);
SEXP korvel_set_local_times(SEXP vectors, SEXP shifts, SEXP zone);
SEXP korvel_find_local_datetimes(SEXP value);
SEXP korvel_put_wallclock(SEXP value, SEXP texts);
SEXP korvel_wallclock_text(SEXP seconds, SEXP shifts);
SEXP korvel_wallclock_parse(SEXP text);
SEXP korvel_form(SEXP doc, SEXP version, SEXP max_size, SEXP max_depth,
                 SEXP max_items, SEXP max_string, SEXP paths, SEXP whole);
// The document laid out anew under the formatter's options record:
// list(text, fault, faithful), the text and whether it read back as the
// same tokens and comments, or the fault.
SEXP korvel_tidy(SEXP doc, SEXP version, SEXP max_size, SEXP max_depth,
                 SEXP max_items, SEXP max_string, SEXP options);
SEXP korvel_splice(SEXP doc, SEXP starts, SEXP ends, SEXP texts);
SEXP korvel_one_change(SEXP old, SEXP now);
// list(steps, index, leaf, arrays): every single value in which two values of
// one shape differ, and the arrays that hold them; NULL for any other
// difference (form_call.cpp).
SEXP korvel_changes(SEXP old, SEXP now);
// A path's steps as the list the reading routines take: a character vector
// (bare keys) as a list of strings, a list as it is. Unprotected.
SEXP kvl_steps_list(SEXP steps);

// The keys of a path of bare keys joined by dots, or NULL (edit_call.cpp).
SEXP korvel_bare_steps(SEXP path);
// One string in double quotes when it needs no escape, or NULL.
SEXP korvel_plain_basic(SEXP x);
// list(form, fault, bytes, read): the spelling facts of the single value at
// `steps`, as the form table's columns of its row (NULL where there is none),
// and where no spelling changes the text of `leaf`, the edit made and read
// back as korvel_splice_read() makes it (form_call.cpp).
SEXP korvel_value_at(SEXP doc, SEXP options, SEXP steps, SEXP leaf, SEXP before);
// list(form, fault, text): the same facts for the single values at each of
// `paths`, one row each, from one parse, and the text of each of `leaves`
// where no spelling changes it (else NA); form NULL where a path reaches no
// single value or passes through an inline table (form_call.cpp).
SEXP korvel_values_at(SEXP doc, SEXP options, SEXP paths, SEXP leaves);
// For each element of the list `old_items`, the position (from 1) of the
// element of `new_items` it stays as in a sequence diff, or NA.
SEXP korvel_match_elements(SEXP old_items, SEXP new_items);
// The positions (from 1) where two lists hold elements that are not the
// same (kvl_same_exact()).
SEXP korvel_differing(SEXP a, SEXP b);
// The same, bit for bit (each NaN's bits too).
SEXP korvel_differing_bits(SEXP a, SEXP b);
// Whether every element of a list is a named list that is no data frame.
SEXP korvel_all_tables(SEXP x);
// The `rows` rows of a data frame from its columns' cells (lists of that
// length): per row, a list of the cells `keep` (logical vectors) marks,
// named by `names`.
SEXP korvel_rows_of_cells(SEXP cells, SEXP keep, SEXP names, SEXP rows);
// For each element of `new_items`, an identical element of `old_items`
// (from 1), each taken once, or NA.
SEXP korvel_pair_equal(SEXP old_items, SEXP new_items);
// list(depth, posixlt): how deep `x` goes as the reader counts nesting (the
// root level 1), followed to one level past `limit`, and whether a POSIXlt
// is in it.
SEXP korvel_value_reach(SEXP x, SEXP limit);
}

#endif
