// The emitter context: growth of the output buffer and the path stack,
// UTF-8 admission of R strings, and the end of a call.
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
extern "C" __declspec(dllimport) unsigned int __stdcall GetACP(void);
#else
#include <langinfo.h>
#endif

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <R_ext/Riconv.h>

#include "emit/writer.h"

static const char* const emit_status_names[] = {
    "ok", "unsupported_type", "na", "invalid", "depth_limit"};

const char* kvl_emit_status_name(int32_t status) {
  if (status < 0 || status > KVL_EMIT_STATUS_LAST) return "unknown";
  return emit_status_names[status];
}

// The capacity is always 256 times a power of two, the smallest that holds
// `need`. Past a megabyte the block is pages mapped for it alone, which
// Linux grows by moving the pages rather than copying the bytes; below
// that, and elsewhere, realloc does. (Large blocks from malloc would copy
// at each doubling: once a block has been freed, malloc serves the next of
// its size from its own heap.) A large block is filled front to back, so
// huge pages spare it most of its first-touch faults.
#ifdef __linux__
static const uint64_t map_from = (uint64_t)1 << 20;

static char* grow_mapped(kvl_emit_text* out, uint64_t len, uint64_t c) {
  void* block;
  if (out->mapped) {
    block = mremap(out->bytes, (size_t)out->cap, (size_t)c, MREMAP_MAYMOVE);
  } else {
    block = mmap(nullptr, (size_t)c, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block != MAP_FAILED) {
      if (len) std::memcpy(block, out->bytes, (size_t)len);
      std::free(out->bytes);
    }
  }
  if (block == MAP_FAILED) return nullptr;
  out->mapped = 1;
  return (char*)block;
}
#endif

void emit_grow(kvl_emitter* em, uint64_t need) {
  uint64_t c = em->text_cap ? em->text_cap : 256;
  while (c < need) c *= 2;
  kvl_emit_text* out = em->out;
  char* block;
#ifdef __linux__
  if (c >= map_from)
    block = grow_mapped(out, em->text_len, c);
  else
#endif
    block = (char*)std::realloc(out->bytes, (size_t)c);
  if (!block)
    Rf_error("cannot allocate %.0f bytes for the TOML document", (double)c);
  em->text = block;
  out->bytes = block;
  out->cap = c;
  kvl_hint_huge_pages(block, (size_t)c);
  em->text_cap = c;
}

void kvl_emit_release(kvl_emit_text* text) {
  if (!text->bytes) return;
#ifdef __linux__
  if (text->mapped)
    munmap(text->bytes, (size_t)text->cap);
  else
#endif
    std::free(text->bytes);
  text->bytes = nullptr;
  text->mapped = 0;
  text->cap = 0;
}

// The path text's block: R's transient memory, as it is small and made once.
static char* grow_block(char* old, uint64_t len, uint64_t* cap,
                        uint64_t need) {
  uint64_t c = *cap ? *cap : 256;
  while (c < need) c *= 2;
  char* block = kvl_alloc(c, 1);
  if (len) std::memcpy(block, old, len);
  *cap = c;
  return block;
}

void path_grow(kvl_emitter* em) {
  int32_t cap = em->path_cap ? em->path_cap * 2 : 16;
  kvl_path_item* items =
      (kvl_path_item*)kvl_alloc((size_t)cap, sizeof(kvl_path_item));
  if (em->path_count)
    std::memcpy(items, em->path, (size_t)em->path_count * sizeof *items);
  em->path = items;
  em->path_cap = cap;
}

// ---------------------------------------------------------------------------
// UTF-8 admission
//
// Text must reach the document with its bytes unchanged, or not at all. R's
// own translation cannot promise that: it writes bytes it cannot convert as
// "<e9>". So a string marked UTF-8 or "bytes", or unmarked in a session
// whose encoding is UTF-8 (or plain ASCII, where R cannot know better and
// UTF-8 is what such text nearly always is), is taken as it stands and
// must be valid UTF-8; a Latin-1 string is converted, which never fails;
// an unmarked string of another session encoding is converted strictly,
// and refused where a byte has no meaning in that encoding.
// ---------------------------------------------------------------------------

int native_encoding_is_utf8(void) {
#ifdef _WIN32
  return GetACP() == 65001;
#else
  const char* cs = nl_langinfo(CODESET);
  if (!cs) return 0;
  return std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0 ||
         std::strcmp(cs, "ANSI_X3.4-1968") == 0 ||
         std::strcmp(cs, "US-ASCII") == 0;
#endif
}

static inline bool all_ascii(const char* s, uint64_t n) {
  uint64_t i = 0, acc = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    acc |= w;
  }
  for (; i < n; i++) acc |= (uint8_t)s[i];
  return (acc & UINT64_C(0x8080808080808080)) == 0;
}

// The session encoding's text as UTF-8, in R's transient memory; null
// when a byte does not convert.
static const char* native_to_utf8(const char* s, uint64_t n, uint64_t* len) {
  // Four bytes out for each byte in covers every encoding R runs in.
  const size_t room = (size_t)n * 4 + 1;
  char* out = kvl_alloc(room, 1);
  void* cd = Riconv_open("UTF-8", "");
  if (cd == (void*)-1) return nullptr;
  const char* in = s;
  size_t in_left = (size_t)n;
  char* o = out;
  size_t out_left = room;
  size_t r = Riconv(cd, &in, &in_left, &o, &out_left);
  Riconv_close(cd);
  if (r == (size_t)-1 || in_left) return nullptr;
  *len = (uint64_t)(o - out);
  return out;
}

const char* utf8_of(kvl_emitter* em, SEXP x, uint64_t* len) {
  const char* s = R_CHAR(x);
  uint64_t n = (uint64_t)LENGTH(x);
  const cetype_t ce = Rf_getCharCE(x);
  if (ce == CE_LATIN1) {
    s = Rf_translateCharUTF8(x);
    *len = std::strlen(s);
    return s;
  }
  // Every ASCII string is unmarked: the cheap test settles most strings.
  if (ce == CE_NATIVE) {
    if (all_ascii(s, n)) {
      *len = n;
      return s;
    }
    if (!em->native_utf8) s = native_to_utf8(s, n, &n);
  }
  if (!s || !kvl_utf8_valid((const uint8_t*)s, n)) {
    emit_fail(em, KVL_EMIT_INVALID, "a string is not valid UTF-8");
    return nullptr;
  }
  *len = n;
  return s;
}

// ---------------------------------------------------------------------------
// Finishing a call
// ---------------------------------------------------------------------------

// The path of the failed value: keys joined by dots as R holds them,
// unquoted, and 1-based indices in brackets (servers[2].ports[1]).
static char* path_text(const kvl_emitter* em) {
  char* text = nullptr;
  uint64_t len = 0, cap = 0;
  for (int32_t i = 0; i < em->path_count; i++) {
    const kvl_path_item* item = &em->path[i];
    char scratch[32];
    const char* piece = scratch;
    uint64_t n;
    bool dot = false;
    if (item->key) {
      piece = item->key;
      n = std::strlen(piece);
      dot = i > 0;
    } else {
      n = (uint64_t)std::snprintf(scratch, sizeof scratch, "[%.0f]",
                                  (double)item->index + 1);
    }
    uint64_t need = len + n + (dot ? 1 : 0) + 1;
    if (need > cap) text = grow_block(text, len, &cap, need);
    if (dot) text[len++] = '.';
    std::memcpy(text + len, piece, n);
    len += n;
  }
  if (len + 1 > cap) text = grow_block(text, len, &cap, len + 1);
  text[len] = '\0';
  return text;
}

void emit_finish(kvl_emitter* em, kvl_emit_result* result) {
  result->status = em->status;
  result->detail = em->detail;
  result->dropped = em->dropped;
  result->path = nullptr;
  if (em->status == 0) {
    em->out->len = em->text_len;
    return;
  }
  em->out->len = 0;
  result->path = path_text(em);
}

// ---------------------------------------------------------------------------
// A protected call
//
// The block lives outside R's heap, and R may leave kvl_emit at any
// allocation or interrupt check, so the whole call runs under
// R_UnwindProtect, whose cleanup frees the block on a normal return and on
// an R error alike. Nothing with a destructor is alive in these frames.
// ---------------------------------------------------------------------------

struct emit_call {
  SEXP value;
  const kvl_emit_opts* opts;
  kvl_emit_result* result;
  int32_t dest;
  const char* file;
  int file_error;
  kvl_emit_text text;
};

static SEXP emit_call_body(void* data) {
  emit_call* c = (emit_call*)data;
  kvl_emit(c->value, c->opts, c->result, &c->text);
  if (c->result->status != KVL_EMIT_OK) return R_NilValue;
  const uint64_t n = c->text.len;
  if (c->dest == KVL_EMIT_TO_FILE) {
    c->file_error = kvl_write_file(c->file, c->text.bytes ? c->text.bytes : "", n, nullptr);
    return R_NilValue;
  }
  if (c->dest == KVL_EMIT_TO_RAW) {
    SEXP raw = Rf_allocVector(RAWSXP, (R_xlen_t)n);
    if (n) std::memcpy(RAW(raw), c->text.bytes, (size_t)n);
    return raw;
  }
  if (n > 2147483647u) {
    c->result->status = KVL_EMIT_INVALID;
    c->result->detail = "the document is longer than an R string can be";
    return R_NilValue;
  }
  return Rf_mkCharLenCE(n ? c->text.bytes : "", (int)n, CE_UTF8);
}

static void emit_call_cleanup(void* data, Rboolean jump) {
  (void)jump;
  kvl_emit_release(&((emit_call*)data)->text);
}

SEXP kvl_emit_into(SEXP value, const kvl_emit_opts* opts,
                   kvl_emit_result* result, int32_t dest, const char* file,
                   int* file_error) {
  emit_call call;
  std::memset(&call, 0, sizeof call);
  call.value = value;
  call.opts = opts;
  call.result = result;
  call.dest = dest;
  call.file = file;
  SEXP cont = PROTECT(R_MakeUnwindCont());
  SEXP res = R_UnwindProtect(emit_call_body, &call, emit_call_cleanup, &call,
                             cont);
  UNPROTECT(1);
  if (file_error) *file_error = call.file_error;
  return res;
}
