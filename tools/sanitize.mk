# Used as R_MAKEVARS_USER by `make sanitize`: the package built with
# AddressSanitizer and UndefinedBehaviorSanitizer by clang. R itself is not
# instrumented, so the runtime is a shared library that R is started with
# (LD_PRELOAD); hence -shared-libasan. No recovery: the first finding aborts
# R, which fails the test run.
SAN_CXX ?= clang++
SAN_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=all \
  -fno-omit-frame-pointer
CXX17 = $(SAN_CXX)
CXX17FLAGS = -g -O1 $(SAN_FLAGS)
SHLIB_CXX17LD = $(SAN_CXX) -std=gnu++17
SHLIB_CXX17LDFLAGS = -shared $(SAN_FLAGS) -shared-libasan
