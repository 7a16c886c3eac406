# The two entry points: `make demo` (the main job) and `make test`; `make
# install PREFIX=...` installs the package. Builds run in parallel, on every
# processor, unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise.
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
NPROC := $(shell nproc)
export CMAKE_BUILD_PARALLEL_LEVEL ?= $(NPROC)
export CTEST_PARALLEL_LEVEL ?= $(NPROC)

PRESETS := windows host host-asan

.PHONY: demo install exports-list test lint bench memcheck helgrind fuzz fuzz-court fuzz-construit bootstrap exports clean $(PRESETS:%=test-%)

bootstrap:
	@tools/bootstrap

# Builds passerelle.dll, the host simulator and the sample module, and runs
# the module under the simulator under Wine.
demo: bootstrap
	@cmake --preset windows >/dev/null
	@echo "building passerelle.dll, passerelle-hote.exe and module_exemple.dll in build/windows..."
	@cmake --build --preset windows --target passerelle passerelle-hote module_exemple > build/windows/demo-build.log 2>&1 || \
	  { tail -n 40 build/windows/demo-build.log; echo "make demo: the build failed (build/windows/demo-build.log)"; exit 1; }
	@tools/demo build/windows

# Builds what the install copies (in build/windows) and installs it:
#   make install PREFIX=/opt/passerelle
install: bootstrap
	@test -n "$(PREFIX)" || { echo "make install: name the place, as in make install PREFIX=/opt/passerelle"; exit 2; }
	@cmake --preset windows >/dev/null
	@tools/installe build/windows "$(PREFIX)"

# Builds passerelle.dll and prints the names it exports.
exports-list: bootstrap
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --target passerelle passerelle_lib_msvc >/dev/null
	@echo "passerelle.dll: $(CURDIR)/build/windows/bin/passerelle.dll"
	@echo "import libraries: $(CURDIR)/build/windows/lib/libpasserelle.dll.a (mingw-w64), $(CURDIR)/build/windows/lib/passerelle.lib (MSVC)"
	@llvm-readobj --coff-exports build/windows/bin/passerelle.dll | sed -n 's/^ *Name: \(.\+\)$$/  \1/p'

# Checks the style and the library's sources (make lint), runs the bounded
# fuzz run and the threaded tests under helgrind, then configures, builds and
# tests every preset; fails when any of them fails. The presets come last, so
# that the run closes on ctest's summary.
test: bootstrap lint
	@status=0; \
	echo "=== fuzz (bounded) ==="; $(MAKE) fuzz-court || { echo "=== fuzz FAILED ==="; status=1; }; \
	echo "=== helgrind ==="; $(MAKE) helgrind || { echo "=== helgrind FAILED ==="; status=1; }; \
	for p in $(PRESETS); do \
	  echo "=== $$p ==="; \
	  cmake --workflow --preset $$p || { echo "=== $$p FAILED ==="; status=1; }; \
	done; \
	exit $$status

$(PRESETS:%=test-%): test-%: bootstrap
	cmake --workflow --preset $*

# clang-format over the whole tree, clang-tidy over the library's sources and
# the tools' own (through the host build's compile_commands.json). The host
# build comes first: some of those sources include headers that it generates
# (the checking and recording builds' internal names, the simulator's table of
# declarations).
lint: bootstrap
	@cmake --preset host >/dev/null
	@cmake --build --preset host > build/host/lint-build.log 2>&1 || \
	  { tail -n 40 build/host/lint-build.log; echo "make lint: the host build failed (build/host/lint-build.log)"; exit 1; }
	@tools/lint build/host

# Builds the benchmarks on the host and windows presets, runs the report's
# program on both (the DLL's under Wine), one after the other, and writes
# docs/performance.md; then the simulator's channel against a pipe, on both. BENCH_TOURS sets the number of alternating rounds.
BENCH_TOURS ?= 11
bench: bootstrap
	cmake --preset host >/dev/null
	cmake --build --preset host
	cmake --preset windows >/dev/null
	cmake --build --preset windows
	python3 bench/rapport.py --host build/host/bin/bench_rapport --windows build/windows/bin/bench_rapport.exe \
	  --wine build/windows/wine-run --sortie docs/performance.md --tours $(BENCH_TOURS)
	python3 bench/canal.py --bin build/host/bin --tours 7 --etiquette "make bench" --sortie docs/performance.md
	python3 bench/canal.py --bin build/windows/bin --wine build/windows/wine-run --tours 7 --n 20000 \
	  --etiquette "make bench" --sortie docs/performance.md

# Runs the host tests under valgrind's memcheck.
memcheck: bootstrap
	cmake --preset host >/dev/null
	cmake --build --preset host
	@status=0; for t in build/host/bin/test_*; do \
	  echo "=== $$t ==="; \
	  valgrind --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite -q $$t --gtest_brief=1 || status=1; \
	done; exit $$status

# The tests that run threads, under valgrind's helgrind (host build): two
# sorts at once, a comparison that sorts, the register and the layer shared
# by threads, ChangeLongueur_x with another thread writing the register.
# Picked by name: a test that starts threads has Thread or Fils in its name.
# Under helgrind each round of the threaded file test costs a hundred times
# more: HELGRIND_TOURS rounds are enough for it to see every access pair.
HELGRIND_FILTRE ?= *Thread*:*Fils*:*ComparisonThatSorts*
HELGRIND_TOURS ?= 500
helgrind: bootstrap
	cmake --preset host >/dev/null
	cmake --build --preset host
	@status=0; for t in build/host/bin/test_*; do \
	  $$t --gtest_list_tests --gtest_filter='$(HELGRIND_FILTRE)' | grep -q '^  ' || continue; \
	  echo "=== $$t ==="; \
	  PASSERELLE_TOURS_FILS=$(HELGRIND_TOURS) valgrind --tool=helgrind --error-exitcode=9 \
	    --suppressions=tools/helgrind.supp -q $$t --gtest_brief=1 --gtest_filter='$(HELGRIND_FILTRE)' || status=1; \
	done; exit $$status

# The fuzzers (tests/fuzz/): clang, 32-bit, libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer. `make fuzz` runs each for FUZZ_SECONDES and
# keeps what it finds in build/fuzz/corpus; `make fuzz-court` (part of
# `make test`) runs each for FUZZ_RUNS inputs from tests/fuzz/corpus, with a fixed
# seed, so that an input that once crashed, committed there, fails every run.
FUZZ_CIBLES := munger liste tri extrait extension conversions module_pe module_elf reponses texte session
FUZZ_SECONDES ?= 180
FUZZ_RUNS ?= 20000
FUZZ_BUILD ?= build/fuzz
FUZZ_ENV := ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

fuzz-construit: bootstrap
	cmake -S tests/fuzz -B $(FUZZ_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/tests/fuzz/clang-i686.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(FUZZ_BUILD)

fuzz: fuzz-construit
	@status=0; for t in $(FUZZ_CIBLES); do \
	  echo "=== fuzz_$$t: $(FUZZ_SECONDES) s ==="; \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/crashes; \
	  $(FUZZ_ENV) $(FUZZ_BUILD)/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDES) -timeout=10 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/crashes/$$t- $(FUZZ_BUILD)/corpus/$$t tests/fuzz/corpus/$$t \
	    > $(FUZZ_BUILD)/$$t.log 2>&1 || { tail -40 $(FUZZ_BUILD)/$$t.log; status=1; }; \
	  grep -E '^Done|stat::number_of_executed_units' $(FUZZ_BUILD)/$$t.log || true; \
	done; exit $$status

fuzz-court: fuzz-construit
	@status=0; for t in $(FUZZ_CIBLES); do \
	  rm -rf $(FUZZ_BUILD)/court/$$t; mkdir -p $(FUZZ_BUILD)/court/$$t $(FUZZ_BUILD)/crashes; \
	  if $(FUZZ_ENV) $(FUZZ_BUILD)/bin/fuzz_$$t -runs=$(FUZZ_RUNS) -seed=1 -timeout=10 \
	       -artifact_prefix=$(FUZZ_BUILD)/crashes/$$t- $(FUZZ_BUILD)/court/$$t tests/fuzz/corpus/$$t \
	       > $(FUZZ_BUILD)/$$t-court.log 2>&1; then \
	    echo "fuzz_$$t: $$(grep -E '^Done' $(FUZZ_BUILD)/$$t-court.log)"; \
	  else \
	    tail -40 $(FUZZ_BUILD)/$$t-court.log; echo "fuzz_$$t FAILED"; status=1; \
	  fi; \
	done; exit $$status

# Regenerates src/common/passerelle.def from include/passerelle.h.
exports:
	python3 tools/exports.py genere include/passerelle.h src/common/passerelle.def

clean:
	rm -rf build
