# The two set-up commands of the README, for a fresh machine:
#   make demo   install korvel and read the bundled example
#   make test   install what the tests need, install korvel, run the tests
# Packages go to R's default library when it is writable, else to .lib/.
# make test-full runs the exhaustive tests too (minutes, and some 3 GB).
#
# Memory safety, for developers (each installs the tools it needs):
#   make sanitize   the test suite on a build with ASan and UBSan
#   make valgrind   the test suite (its quicker part) under valgrind
#   make fuzz       each libFuzzer target for FUZZ_SECONDS (default 60)

RSCRIPT ?= Rscript
R ?= R

LIB := $(shell $(RSCRIPT) -e 'cat(if (file.access(.libPaths()[1], 2) == 0) .libPaths()[1] else "$(CURDIR)/.lib")')
export R_LIBS := $(LIB):$(R_LIBS)
export R_MAKEVARS_USER := $(CURDIR)/tools/warnings.mk
SUITE := $(wildcard $(CURDIR)/../shared/toml-test)
ifneq ($(SUITE),)
export KORVEL_TOML_TEST := $(abspath $(SUITE))
endif

.PHONY: demo test test-full install deps vignette-deps site bench bench-deps bench-read bench-write bench-small bench-edit \
  bench-tidy bench-limits \
  check-shortest \
  sanitize valgrind fuzz fuzz-build safety-tools

install:
	@mkdir -p "$(LIB)"
	$(R) CMD INSTALL --preclean --no-test-load -l "$(LIB)" .

deps:
	@mkdir -p "$(LIB)"
	@$(RSCRIPT) tools/deps.R "$(LIB)" testthat jsonlite

# What R CMD build needs for the vignettes: knitr and rmarkdown, and pandoc
# (Debian's, installed by apt-get when missing; qpdf too, which
# R CMD check --as-cran asks for once there are vignettes). Fails when
# knitr, rmarkdown or pandoc cannot be had.
vignette-deps:
	@mkdir -p "$(LIB)"
	@$(RSCRIPT) tools/deps.R "$(LIB)" knitr rmarkdown
	@{ command -v pandoc && command -v qpdf; } >/dev/null || \
	  apt-get -o DPkg::Lock::Timeout=600 install -y -qq pandoc qpdf >/dev/null 2>&1 || \
	  { apt-get -o DPkg::Lock::Timeout=600 update -qq && \
	    apt-get -o DPkg::Lock::Timeout=600 install -y -qq pandoc qpdf >/dev/null 2>&1; } || true
	@$(RSCRIPT) -e 'if (!rmarkdown::pandoc_available("1.14")) stop("pandoc is missing and could not be installed")'

# The pkgdown site (_pkgdown.yml) in docs/, from the installed package;
# offline, as pkgdown would otherwise look the package up on CRAN.
site: vignette-deps install
	@$(RSCRIPT) tools/deps.R "$(LIB)" pkgdown
	@$(RSCRIPT) -e 'options(pkgdown.internet = FALSE); pkgdown::build_site(preview = FALSE, install = FALSE, new_process = FALSE)'

demo: install
	@$(RSCRIPT) tools/demo.R

test: deps install check-shortest
	@$(RSCRIPT) tools/run-tests.R

# The tests that skip_unless_full() marks run only here (and in CI).
test-full: deps install check-shortest
	@KORVEL_FULL_TESTS=true NOT_CRAN=true $(RSCRIPT) tools/run-tests.R

# The float writer's shortest digits, checked outside R on two million
# doubles against strtod and the library's own decimal converter.
SHORTEST_SRC := tools/check-shortest.cpp src/float/shortest.cpp \
  src/float/shortest_tables.cpp src/float/decimal.cpp src/float/decimal_tables.cpp
check-shortest:
	@bin=$$(mktemp) && $(shell $(R) CMD config CXX17) $(shell $(R) CMD config CXX17STD) -O2 \
	  $(shell $(R) CMD config --cppflags) -I src $(SHORTEST_SRC) -o "$$bin" && \
	  "$$bin" 2000000; rc=$$?; rm -f "$$bin"; exit $$rc

# make bench BENCH_ARGS="10 mixed" times one shape at 10 MB (see bench/README.md);
# bench-read and bench-write run one half each.
bench: bench-read bench-write

bench-deps: install
	@$(RSCRIPT) tools/deps.R "$(LIB)" bench RcppTOML jsonlite

bench-read: bench-deps
	@$(RSCRIPT) bench/run.R $(BENCH_ARGS)

# The reading verbs on small documents: latency against the peer and the
# bare native calls, and what they allocate.
bench-small: bench-deps
	@$(RSCRIPT) bench/small.R

bench-write: bench-deps
	@$(RSCRIPT) bench/write.R $(BENCH_ARGS)

# Editing against reading the same text: one edit, a patch and what a script
# pays from the text to the text out (bench/edit.R; BENCH_ARGS is the size
# of the large document in MB). It needs bench alone, not the peer.
bench-edit: install
	@$(RSCRIPT) tools/deps.R "$(LIB)" bench
	@$(RSCRIPT) bench/edit.R $(BENCH_ARGS)

# tidy_toml() against parse_toml() on lock files of 1, 4 and 16 MB
# (bench/tidy.R; BENCH_ARGS, other sizes in MB). It needs nothing but korvel.
bench-tidy: install
	@$(RSCRIPT) bench/tidy.R $(BENCH_ARGS)

# Every row of the table of limits in one run: small files, the edit of a
# small document, the check's rate, the parse and its memory against R's
# floor, the writer (bench/limits.R). It needs neither bench nor the peer.
bench-limits: install
	@$(RSCRIPT) bench/limits.R

# ---------------------------------------------------------------------------
# Memory safety

# Debian's clang and valgrind, installed when missing (as root, by apt-get).
CLANGXX := $(shell command -v clang++-14 || command -v clang++)
safety-tools:
	@if [ -z "$(CLANGXX)" ] || [ ! -e "$$($(or $(CLANGXX),false) -print-file-name=libclang_rt.asan-x86_64.so)" ] || \
	  [ ! -e "$$($(or $(CLANGXX),false) -print-file-name=libclang_rt.fuzzer-x86_64.a)" ] || ! command -v valgrind >/dev/null; then \
	  apt-get -o DPkg::Lock::Timeout=600 install -y -qq clang-14 libclang-rt-14-dev valgrind >/dev/null || \
	  { apt-get -o DPkg::Lock::Timeout=600 update -qq && \
	    apt-get -o DPkg::Lock::Timeout=600 install -y -qq clang-14 libclang-rt-14-dev valgrind >/dev/null; }; \
	fi

# The package built with ASan and UBSan (tools/sanitize.mk) into .lib-san/,
# and the whole test suite run by an R that has the sanitizer runtime
# preloaded, as have the R processes the tests start. Leak detection is off,
# as R needs (R does not free what it holds at exit). Any report, written to
# .lib-san/reports/, fails the target.
SAN_LIB := $(CURDIR)/.lib-san
sanitize: deps safety-tools
	@mkdir -p "$(SAN_LIB)" && rm -rf "$(SAN_LIB)/reports" && mkdir -p "$(SAN_LIB)/reports"
	SAN_CXX="$$(command -v clang++-14 || command -v clang++)" \
	  R_MAKEVARS_USER=$(CURDIR)/tools/sanitize.mk \
	  $(R) CMD INSTALL --preclean --no-test-load -l "$(SAN_LIB)" .
	@rt=$$($$(command -v clang++-14 || command -v clang++) -print-file-name=libclang_rt.asan-x86_64.so); \
	  LD_PRELOAD="$$rt" R_LIBS="$(SAN_LIB):$(R_LIBS)" \
	  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:log_path=$(SAN_LIB)/reports/asan \
	  UBSAN_OPTIONS=print_stacktrace=1:log_path=$(SAN_LIB)/reports/ubsan \
	  $(RSCRIPT) tools/run-tests.R; rc=$$?; \
	  if ls "$(SAN_LIB)/reports" | grep -q .; then cat "$(SAN_LIB)"/reports/*; \
	    echo "sanitize: reports above"; exit 1; fi; \
	  [ $$rc -eq 0 ] && echo "sanitize: no finding"; exit $$rc

# The test suite under valgrind's memcheck, without the tests that spend
# their time in R's own code (KORVEL_VALGRIND makes them skip): valgrind
# slows R down some fifty times. Invalid reads and writes, uses of
# uninitialised values and definite leaks fail the target (R's own leaks
# at exit are only "still reachable"). To see where an uninitialised value
# came from, add --track-origins=yes to VALGRIND_OPTS.
VALGRIND_OPTS ?= --tool=memcheck --error-exitcode=1 --leak-check=full \
  --errors-for-leak-kinds=definite --suppressions=$(CURDIR)/tools/valgrind.supp
valgrind: deps install safety-tools
	KORVEL_VALGRIND=true $(R) -d "valgrind $(VALGRIND_OPTS)" --vanilla --slave \
	  -f tools/run-tests.R

# libFuzzer targets (tools/fuzz/fuzz.cpp): the package sources compiled
# with coverage, ASan and UBSan, their transient blocks at exact sizes
# (KORVEL_EXACT_ALLOC swaps the allocator at src/core/alloc.h), into one
# binary per target, which embeds R.
# Seeded with the conformance suite's documents (linked, not copied); the
# corpus each target grows stays in .fuzz/, which git ignores, and what
# fails lands in .fuzz/crashes/. Every target runs FUZZ_SECONDS, and so
# does the editing layer's random driver (tools/fuzz-edit.R, R code that
# no libFuzzer binary can host) on the installed package. A longer run:
#   make fuzz FUZZ_SECONDS=600
FUZZ_TARGETS := check parse tokens roundtrip form write faults files tidy quick
FUZZ_SECONDS ?= 60
FUZZ := $(CURDIR)/.fuzz
R_HOME_DIR := $(shell $(R) RHOME)
FUZZ_FLAGS := -std=gnu++17 -g -O1 -fno-omit-frame-pointer -DNDEBUG \
  -fsanitize=address,undefined -fno-sanitize-recover=all \
  $(shell $(R) CMD config --cppflags) -I src -DKORVEL_EXACT_ALLOC
FUZZ_SRC := $(wildcard src/*.cpp src/*/*.cpp)
FUZZ_OBJ := $(FUZZ_SRC:src/%.cpp=$(FUZZ)/obj/%.o)

$(FUZZ)/obj/%.o: src/%.cpp $(wildcard src/*/*.h)
	@mkdir -p $(dir $@)
	@$(CLANGXX) $(FUZZ_FLAGS) -fsanitize=fuzzer-no-link -c $< -o $@

.SECONDARY: $(FUZZ_OBJ)
$(FUZZ)/fuzz-%: tools/fuzz/fuzz.cpp $(wildcard tools/fuzz/*.h) $(FUZZ_OBJ)
	@echo "building $@"
	@$(CLANGXX) $(FUZZ_FLAGS) -fsanitize=fuzzer -DKORVEL_FUZZ_TARGET=$* \
	  -DKORVEL_R_HOME='"$(R_HOME_DIR)"' $< $(FUZZ_OBJ) \
	  -L$(R_HOME_DIR)/lib -lR -Wl,-rpath,$(R_HOME_DIR)/lib -o $@

fuzz-build: safety-tools
	@$(MAKE) --no-print-directory $(FUZZ_TARGETS:%=$(FUZZ)/fuzz-%)

fuzz: fuzz-build install
	@mkdir -p $(FUZZ)/seeds $(FUZZ)/crashes
	@if [ -n "$(KORVEL_TOML_TEST)" ] && [ -z "$$(ls $(FUZZ)/seeds)" ]; then \
	  cd "$(KORVEL_TOML_TEST)" && find valid invalid -name '*.toml' | while read -r f; do \
	    ln -sf "$(KORVEL_TOML_TEST)/$$f" "$(FUZZ)/seeds/$$(echo "$$f" | tr / _)"; done; fi
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ)/corpus/$$t; \
	  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
	  $(FUZZ)/fuzz-$$t -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=4096 \
	    -dict=tools/fuzz/toml.dict -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ)/crashes/$$t- \
	    $(FUZZ)/corpus/$$t $(FUZZ)/seeds >$(FUZZ)/$$t.log 2>&1; rc=$$?; \
	  runs=$$(sed -n 's/^stat::number_of_executed_units: *//p' $(FUZZ)/$$t.log); \
	  deep=$$(sed -n 's/^korvel::\(.*\): \([0-9]*\)$$/\2 \1/p' $(FUZZ)/$$t.log); \
	  if [ $$rc -ne 0 ]; then tail -n 60 $(FUZZ)/$$t.log; \
	    echo "fuzz $$t: FAILED after $${runs:-?} inputs (see $(FUZZ)/$$t.log)"; exit 1; fi; \
	  echo "fuzz $$t: $$runs inputs in $(FUZZ_SECONDS) s ($$deep), no finding"; \
	done
	@$(RSCRIPT) tools/fuzz-edit.R $(FUZZ_SECONDS) >$(FUZZ)/edit.log 2>&1; rc=$$?; \
	  if [ $$rc -ne 0 ]; then tail -n 60 $(FUZZ)/edit.log; echo "fuzz edit: FAILED (see $(FUZZ)/edit.log)"; exit 1; fi; \
	  tail -n 1 $(FUZZ)/edit.log
