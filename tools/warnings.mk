# Used as R_MAKEVARS_USER by the Makefile so that every local build shows
# the compiler's full warnings; CRAN builds use their own flags.
CXX17FLAGS = -g -O2 -Wall -Wextra -pedantic
