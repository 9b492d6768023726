// Entry point, kept at the top of src/ where R looks for sources: R loads
// the library, calls R_init_korvel once, and from then on reaches it only
// through the routines registered here, by symbol.
#include <R_ext/Rdynload.h>

#include "api/rapi.h"

// Connects R to the library's C++ routines and reports a few build constants. Each row of this
// table pairs a name with a function address and the number of arguments `.Call` must pass. At
// load `R_init_korvel` hands the table to R, closes the other ways of finding a routine, then runs
// the token column set-up. A row's count has to change together with its function's parameter
// list, because R checks calls against the count and not against the C++ signature. The all-NULL
// row ends the table, as R is given no length.
static const R_CallMethodDef call_routines[] = {
    {"korvel_status_names", (DL_FUNC)(void (*)(void))&korvel_status_names, 0},
    {"korvel_status_descriptions",
     (DL_FUNC)(void (*)(void))&korvel_status_descriptions, 0},
    {"korvel_build_info", (DL_FUNC)(void (*)(void))&korvel_build_info, 0},
    {"korvel_tokens", (DL_FUNC)(void (*)(void))&korvel_tokens, 4},
    {"korvel_check", (DL_FUNC)(void (*)(void))&korvel_check, 6},
    {"korvel_parse", (DL_FUNC)(void (*)(void))&korvel_parse, 12},
    {"korvel_emit", (DL_FUNC)(void (*)(void))&korvel_emit, 7},
    {"korvel_emit_file", (DL_FUNC)(void (*)(void))&korvel_emit_file, 8},
    {"korvel_local_times", (DL_FUNC)(void (*)(void))&korvel_local_times, 1},
    {"korvel_set_local_times",
     (DL_FUNC)(void (*)(void))&korvel_set_local_times, 3},
    {"korvel_read", (DL_FUNC)(void (*)(void))&korvel_read, 2},
    {"korvel_splice_read", (DL_FUNC)(void (*)(void))&korvel_splice_read, 7},
    {"korvel_read_texts", (DL_FUNC)(void (*)(void))&korvel_read_texts, 4},
    {"korvel_open_layout", (DL_FUNC)(void (*)(void))&korvel_open_layout, 2},
    {"korvel_pairs_in_place", (DL_FUNC)(void (*)(void))&korvel_pairs_in_place, 3},
    {"korvel_bytes_text", (DL_FUNC)(void (*)(void))&korvel_bytes_text, 1},
    {"korvel_text_bytes", (DL_FUNC)(void (*)(void))&korvel_text_bytes, 1},
    {"korvel_plain_pair", (DL_FUNC)(void (*)(void))&korvel_plain_pair, 2},
    {"korvel_document", (DL_FUNC)(void (*)(void))&korvel_document, 6},
    {"korvel_read_paths", (DL_FUNC)(void (*)(void))&korvel_read_paths, 3},
    {"korvel_file_bytes", (DL_FUNC)(void (*)(void))&korvel_file_bytes, 1},
    {"korvel_read_file", (DL_FUNC)(void (*)(void))&korvel_read_file, 2},
    {"korvel_read_text", (DL_FUNC)(void (*)(void))&korvel_read_text, 1},
    {"korvel_find_local_datetimes",
     (DL_FUNC)(void (*)(void))&korvel_find_local_datetimes, 1},
    {"korvel_put_wallclock", (DL_FUNC)(void (*)(void))&korvel_put_wallclock,
     2},
    {"korvel_wallclock_text", (DL_FUNC)(void (*)(void))&korvel_wallclock_text,
     2},
    {"korvel_wallclock_parse",
     (DL_FUNC)(void (*)(void))&korvel_wallclock_parse, 1},
    {"korvel_write_bytes", (DL_FUNC)(void (*)(void))&korvel_write_bytes, 3},
    {"korvel_file_identity", (DL_FUNC)(void (*)(void))&korvel_file_identity, 1},
    {"korvel_regular_size", (DL_FUNC)(void (*)(void))&korvel_regular_size, 1},
    {"korvel_form", (DL_FUNC)(void (*)(void))&korvel_form, 8},
    {"korvel_tidy", (DL_FUNC)(void (*)(void))&korvel_tidy, 7},
    {"korvel_splice", (DL_FUNC)(void (*)(void))&korvel_splice, 4},
    {"korvel_one_change", (DL_FUNC)(void (*)(void))&korvel_one_change, 2},
    {"korvel_changes", (DL_FUNC)(void (*)(void))&korvel_changes, 2},
    {"korvel_value_at", (DL_FUNC)(void (*)(void))&korvel_value_at, 5},
    {"korvel_values_at", (DL_FUNC)(void (*)(void))&korvel_values_at, 4},
    {"korvel_bare_steps", (DL_FUNC)(void (*)(void))&korvel_bare_steps, 1},
    {"korvel_plain_basic", (DL_FUNC)(void (*)(void))&korvel_plain_basic, 1},
    {"korvel_match_elements", (DL_FUNC)(void (*)(void))&korvel_match_elements, 2},
    {"korvel_differing", (DL_FUNC)(void (*)(void))&korvel_differing, 2},
    {"korvel_differing_bits", (DL_FUNC)(void (*)(void))&korvel_differing_bits, 2},
    {"korvel_all_tables", (DL_FUNC)(void (*)(void))&korvel_all_tables, 1},
    {"korvel_rows_of_cells", (DL_FUNC)(void (*)(void))&korvel_rows_of_cells, 4},
    {"korvel_pair_equal", (DL_FUNC)(void (*)(void))&korvel_pair_equal, 2},
    {"korvel_value_reach", (DL_FUNC)(void (*)(void))&korvel_value_reach, 2},
    {NULL, NULL, 0}};

// Position is the only link between these names and the values: entry i labels the element that
// `korvel_build_info` stores at index i, so both must be reordered or extended together, along
// with the length 4 passed there.
static const char* const build_info_names[] = {"korvex", "max_depth_cap",
                                               "ndebug", "max_depth_ceiling"};

extern "C" SEXP korvel_build_info(void) {
  // The list stays protected while it is filled, since every value below is a fresh allocation
  // that may trigger a collection. The values need no protection of their own: each is stored in
  // the list before the next is allocated.
  SEXP info = PROTECT(new_named_list(4, build_info_names));
  SET_VECTOR_ELT(info, 0, Rf_mkString("0.1.0"));
  // R integers are 32-bit signed, so both depth constants must fit an `int` for these casts to
  // keep their value.
  SET_VECTOR_ELT(info, 1, Rf_ScalarInteger((int)KVL_MAX_DEPTH_CAP));
  SET_VECTOR_ELT(info, 2, Rf_ScalarLogical(1));
  SET_VECTOR_ELT(info, 3, Rf_ScalarInteger((int)KVL_MAX_DEPTH_CEILING));
  UNPROTECT(1);
  return info;
}

// R finds this hook by its name, `R_init_` plus the library's name, so it needs C linkage to stay
// unmangled.
extern "C" void R_init_korvel(DllInfo* dll) {
  // The NULLs stand for the `.C`, `.Fortran` and `.External` tables; only `.Call` routines are
  // registered.
  R_registerRoutines(dll, NULL, call_routines, NULL, NULL);
  // With dynamic lookup off, a routine left out of the table cannot be found from R, even if the
  // library exports it.
  R_useDynamicSymbols(dll, FALSE);
  // Calls must now pass the registered symbol object; a routine's name given as a character string
  // is refused.
  R_forceSymbols(dll, TRUE);
  // Runs during loading, so it is finished before R code can call a registered routine.
  korvel_init_token_columns(dll);
}
