# Documents at the edge of the common shape. The check answers most valid
# documents by a quick path of its own and hands everything else, every
# fault among it, to the parse; these cases sit on the quick path's own
# rules (keys of a section, of an inline table, a header reaching an
# earlier table, bytes where its block scanners stop, numbers it judges
# itself, limits) and must come out exactly as the parse reports them.

long_keys <- paste0("k", 1:40, " = ", 1:40, "\n", collapse = "")
many <- paste0("k", 1:20, " = ", 1:20, "\n", collapse = "")
pad <- function(n) strrep("x", n)

# Name, document, the fault under TOML 1.1 (NULL: valid) and, where it
# differs, under TOML 1.0.
edge_cases <- list(
  list("dup, short section", "[t]\na = 1\nb = 2\na = 3\n",
       fault_list("duplicate_key", 4, 1, 16)),
  list("dup, long section", paste0("[t]\n", long_keys, "k7 = 0\n"),
       fault_list("duplicate_key", 42, 1, 346)),
  list("dup, long section, no header", paste0(long_keys, "k40 = 0\n"),
       fault_list("duplicate_key", 41, 1, 342)),
  list("key names header table", "[a.b]\nx = 1\n[a]\nb = 2\n",
       fault_list("duplicate_key", 4, 1, 16)),
  list("header names key, few", "[a]\nx = 1\n[a.x]\n",
       fault_list("duplicate_key", 3, 4, 13)),
  list("header names key, many", paste0("[a]\n", many, "[a.k5]\n"),
       fault_list("duplicate_key", 22, 4, 169)),
  list("header names key, many, deeper", paste0("[a]\n", many, "[a.k21]\n[a.k5.z]\n"),
       fault_list("duplicate_key", 23, 4, 177)),
  list("header into earlier element", "[[p]]\nx = 1\n[[p]]\n[p.x]\n",
       NULL),
  list("header into latest element", "[[p]]\nx = 1\n[[p]]\ny = 1\n[p.y]\n",
       fault_list("duplicate_key", 5, 4, 27)),
  list("inline dup", "t = { a = 1, b = 2, a = 3 }\n",
       fault_list("duplicate_key", 1, 21, 20)),
  list("inline nested dup", "t = { a = { b = 1, b = 2 } }\n",
       fault_list("duplicate_key", 1, 20, 19)),
  list("inline same key at two levels", "t = { a = { a = 1 }, b = [{ a = 1 }, { a = 2 }] }\n",
       NULL),
  list("table twice", "[a]\n[a]\n",
       fault_list("table_redefined", 2, 2, 5)),
  list("table then array", "[a]\n[[a]]\n",
       fault_list("table_redefined", 2, 3, 6)),
  list("array then table", "[[a]]\n[a]\n",
       fault_list("table_redefined", 2, 2, 7)),
  list("implicit then defined then key", "[a.b.c]\n[a.b]\nc = 1\n",
       fault_list("duplicate_key", 3, 1, 14)),
  list("array value then header", "a = [1]\n[a.b]\n",
       fault_list("table_redefined", 2, 2, 9)),
  list("inline value then header", "a = {x = 1}\n[a]\n",
       fault_list("inline_table_extended", 2, 2, 13)),
  list("crlf", "a = 1\r\nb = 'x'\r\n",
       NULL),
  list("bom", "\xef\xbb\xbfa = 1\n",
       NULL),
  list("bad utf8 in string 14", paste0("s = \"", pad(14), "\xc3\x28\"\n"),
       fault_list("invalid_utf8", 1, 20, 19)),
  list("bad utf8 in string 15", paste0("s = \"", pad(15), "\xc3\x28\"\n"),
       fault_list("invalid_utf8", 1, 21, 20)),
  list("bad utf8 in string 16", paste0("s = \"", pad(16), "\xc3\x28\"\n"),
       fault_list("invalid_utf8", 1, 22, 21)),
  list("bad utf8 in string 31", paste0("s = \"", pad(31), "\xe2\x82\"\n"),
       fault_list("invalid_utf8", 1, 37, 36)),
  list("bad utf8 in string 32", paste0("s = \"", pad(32), "\xed\xa0\x80\"\n"),
       fault_list("invalid_utf8", 1, 38, 37)),
  list("bad utf8 in string 33", paste0("s = \"", pad(33), "\xf4\x90\x80\x80\"\n"),
       fault_list("invalid_utf8", 1, 39, 38)),
  list("good utf8 across block", paste0("s = \"", pad(30), "\xe2\x82\xac\xc3\xbc\"\n"),
       NULL),
  list("bad utf8 in comment", paste0("# ", pad(40), "\xc0\xaf\na = 1\n"),
       fault_list("invalid_utf8", 1, 43, 42)),
  list("bad utf8 in literal", paste0("s = '", pad(20), "\xff'\n"),
       fault_list("invalid_utf8", 1, 26, 25)),
  list("bad utf8 in ml string", paste0("s = \"\"\"\n", pad(20), "\n\xc3\"\"\"\n"),
       fault_list("invalid_utf8", 3, 1, 29)),
  list("control in string 31", paste0("s = \"", pad(31), "\x01\"\n"),
       fault_list("control_character", 1, 37, 36)),
  list("control in string 32", paste0("s = \"", pad(32), "\x7f\"\n"),
       fault_list("control_character", 1, 38, 37)),
  list("control in comment", paste0("# ", pad(33), "\x01\n"),
       fault_list("control_character", 1, 36, 35)),
  list("unterminated long string", paste0("s = \"", pad(70)),
       fault_list("unterminated_string", 1, 76, 75)),
  list("unterminated ml string", paste0("s = '''", pad(70), "''"),
       fault_list("unterminated_string", 1, 80, 79)),
  list("ml quotes 5", "s = \"\"\"x\"\"\"\"\"\n",
       NULL),
  list("ml quotes 6", "s = \"\"\"x\"\"\"\"\"\"\n",
       fault_list("unterminated_string", 1, 15, 14)),
  list("line-ending backslash", "s = \"\"\"a \\   \n\n  b\"\"\"\n",
       NULL),
  list("escape e", "s = \"\\e\"\n",
       NULL,
       v10 = fault_list("bad_escape", 1, 6, 5)),
  list("escape surrogate", "s = \"\\uD800\"\n",
       fault_list("bad_unicode_escape", 1, 6, 5)),
  list("escape short", "s = \"\\u00e\"\n",
       fault_list("bad_unicode_escape", 1, 6, 5)),
  list("int 18 digits", "a = 999999999999999999\n",
       NULL),
  list("int 19 digits", "a = 9223372036854775808\n",
       fault_list("integer_range", 1, 5, 4)),
  list("int leading zero", "a = 01\n",
       fault_list("invalid_integer", 1, 5, 4)),
  list("signed zeros", "a = -0\nb = +0\nc = -0.0\nd = +0.5\n",
       NULL),
  list("float no fraction", "a = 1.\n",
       fault_list("invalid_float", 1, 5, 4)),
  list("float no whole", "a = .5\n",
       fault_list("invalid_value", 1, 5, 4)),
  list("date 29 feb", "d = 2023-02-29\n",
       fault_list("invalid_datetime", 1, 5, 4)),
  list("date time space", "d = 2024-02-29 07:32:00Z\n",
       NULL),
  list("trailing comma inline", "t = { a = 1, }\n",
       NULL,
       v10 = fault_list("unexpected_token", 1, 14, 13)),
  list("newline inline", "t = { a = 1,\n b = 2 }\n",
       NULL,
       v10 = fault_list("unexpected_token", 1, 13, 12)),
  list("value then junk", "a = 1 2\n",
       fault_list("unexpected_token", 1, 7, 6)),
  list("key then junk", "a b = 1\n",
       fault_list("unexpected_token", 1, 3, 2)),
  list("dotted key", "a.b = 1\na.c = 2\n[a]\n",
       fault_list("table_redefined", 3, 2, 17)),
  list("quoted key dup", "\"a\" = 1\na = 2\n",
       fault_list("duplicate_key", 2, 1, 8)),
  list("empty array and table", "a = []\nb = {}\nc = [ ]\nd = { }\n",
       NULL),
  list("array trailing comma", "a = [\n  1, # one\n  2,\n]\n",
       NULL),
  list("array double comma", "a = [1,,2]\n",
       fault_list("unexpected_token", 1, 8, 7)),
  list("header spaces", "[ a . b ]\nx = 1\n[[ c ]]\n",
       NULL),
  list("header junk", "[a]]\n",
       fault_list("unexpected_token", 1, 3, 2)),
  list("array header half closed", "[[a]\n",
       fault_list("unexpected_token", 1, 4, 3))

)

test_that("documents at the edge of the quick path check as the parse finds them", {
  for (cs in edge_cases) {
    doc <- charToRaw(cs[[2]])
    expect_identical(check_doc(doc), cs[[3]], label = cs[[1]])
    v10 <- if ("v10" %in% names(cs)) cs$v10 else cs[[3]]
    expect_identical(check_doc(doc, version = 10), v10, label = paste(cs[[1]], "(1.0)"))
  }
})

test_that("limits within the common shape trip where the parse trips them", {
  # Thirteen nodes below the root, five levels deep, a string of three
  # bytes in a token of five.
  doc <- "[a.b]\nx = [1, [2, 3]]\ny = { z = 'abc' }\n[[c]]\n[[c]]\nw = true\n"
  expect_null(check_doc(doc, max_items = 13))
  expect_identical(check_doc(doc, max_items = 12),
                   fault_list("item_limit", 6, 3, 54, "max_items", 12))
  expect_identical(check_doc(doc, max_items = 10),
                   fault_list("item_limit", 4, 4, 43, "max_items", 10))
  expect_null(check_doc(doc, max_depth = 5))
  expect_identical(check_doc(doc, max_depth = 4),
                   fault_list("depth_limit", 2, 10, 15, "max_depth", 4))
  expect_null(check_doc(doc, max_string = 3))
  expect_identical(check_doc(doc, max_string = 2),
                   fault_list("string_limit", 3, 11, 32, "max_string", 2))
})
