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

.PHONY: demo test install deps bench

install:
	@mkdir -p "$(LIB)"
	$(R) CMD INSTALL --preclean --no-test-load -l "$(LIB)" .

deps:
	@mkdir -p "$(LIB)"
	@$(RSCRIPT) tools/deps.R "$(LIB)" testthat jsonlite

demo: install
	@$(RSCRIPT) tools/demo.R

test: deps install
	@$(RSCRIPT) tools/run-tests.R

# make bench BENCH_ARGS="10 mixed" times one shape at 10 MB (see bench/README.md).
bench: install
	@$(RSCRIPT) tools/deps.R "$(LIB)" bench RcppTOML
	@$(RSCRIPT) bench/run.R $(BENCH_ARGS)
