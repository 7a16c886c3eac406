# The two entry points: `make demo` (the main job) and `make test`.
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
NPROC := $(shell nproc)
export CMAKE_BUILD_PARALLEL_LEVEL ?= $(NPROC)
export CTEST_PARALLEL_LEVEL ?= $(NPROC)

PRESETS := windows host host-asan

.PHONY: demo test lint bench memcheck bootstrap exports clean $(PRESETS:%=test-%)

bootstrap:
	@tools/bootstrap

# Builds passerelle.dll, shows what it exports, and runs the demonstration
# (a host and a client module in one program) under Wine.
demo: bootstrap
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --target passerelle passerelle_lib_msvc demo
	@tools/demo build/windows

# Checks the style and the library's sources (make lint), then configures,
# builds and tests every preset; fails when any of them fails.
test: bootstrap lint
	@status=0; for p in $(PRESETS); do \
	  echo "=== $$p ==="; \
	  cmake --workflow --preset $$p || { echo "=== $$p FAILED ==="; status=1; }; \
	done; exit $$status

$(PRESETS:%=test-%): test-%: bootstrap
	cmake --workflow --preset $*

# clang-format over the whole tree, clang-tidy over the library's sources
# (through the host build's compile_commands.json).
lint: bootstrap
	@cmake --preset host >/dev/null
	@tools/lint build/host

# Builds the benchmarks on the host preset and runs them all.
bench: bootstrap
	cmake --preset host >/dev/null
	cmake --build --preset host
	@for b in build/host/bin/bench_*; do echo "=== $$b ==="; $$b; done

# Runs the host tests under valgrind's memcheck.
memcheck: bootstrap
	cmake --preset host >/dev/null
	cmake --build --preset host
	@status=0; for t in build/host/bin/test_*; do \
	  echo "=== $$t ==="; \
	  valgrind --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite -q $$t --gtest_brief=1 || status=1; \
	done; exit $$status

# Regenerates common/passerelle.def from include/passerelle.h.
exports:
	python3 tools/exports.py genere include/passerelle.h common/passerelle.def

clean:
	rm -rf build
