# The two set-up commands of the README, for a fresh machine:
#   make demo   install korvel and read the bundled example
#   make test   install what the tests need, install korvel, run the tests
# Packages go to R's default library when it is writable, else to .lib/.

RSCRIPT ?= Rscript
R ?= R

LIB := $(shell $(RSCRIPT) -e 'cat(if (file.access(.libPaths()[1], 2) == 0) .libPaths()[1] else "$(CURDIR)/.lib")')
export R_LIBS := $(LIB):$(R_LIBS)
export R_MAKEVARS_USER := $(CURDIR)/tools/warnings.mk
SUITE := $(wildcard $(CURDIR)/../shared/toml-test)
ifneq ($(SUITE),)
export KORVEL_TOML_TEST := $(abspath $(SUITE))
endif

.PHONY: demo test install deps bench bench-deps bench-read bench-write check-shortest

install:
	@mkdir -p "$(LIB)"
	$(R) CMD INSTALL --preclean --no-test-load -l "$(LIB)" .

deps:
	@mkdir -p "$(LIB)"
	@$(RSCRIPT) tools/deps.R "$(LIB)" testthat jsonlite

demo: install
	@$(RSCRIPT) tools/demo.R

test: deps install check-shortest
	@$(RSCRIPT) tools/run-tests.R

# The float writer's shortest digits, checked outside R on two million
# doubles against strtod and the library's own decimal converter.
SHORTEST_SRC := tools/check-shortest.cpp src/emit/shortest.cpp \
  src/emit/shortest_tables.cpp src/decode/decimal.cpp src/decode/decimal_tables.cpp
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

bench-write: bench-deps
	@$(RSCRIPT) bench/write.R $(BENCH_ARGS)
