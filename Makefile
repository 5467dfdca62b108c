# `make run` starts Quillmere, `make test` runs every test (what CI runs). Both
# install what is missing (`run` the packages building and running take, `test` those
# and the tests' own; installing asks for sudo), then build the optimised program a
# person uses (RelWithDebInfo: -O2 with line tables) in build/: `run` only the program,
# its libraries and helper programs (a fresh build folder is configured without the
# tests, QM_BUILD_TESTS=OFF), `test` the tests too (QM_BUILD_TESTS=ON).
#   make package     the .deb (CPack) of the program in build/
#   make install     what run-build built, under PREFIX (default /usr/local), stripped
#   make debug       an unoptimised tree for development in build-debug/
#                    (make test BUILD_TYPE=Debug BUILD_DIR=build-debug runs its tests)
#   make bench       builds the benchmarks in Release in build-bench/ and runs them
#   make sanitize    the sanitizer lane: the foundation, platform and agent tests under
#                    AddressSanitizer and UndefinedBehaviorSanitizer (in build/sanitize/)
#   make fuzz        the fuzz targets (tests/fuzz), each for FUZZ_SECONDS (default 300) in
#                    turn, or only FUZZ_TARGET=<name> (in build/fuzz/; findings in crashes/)
# CI (.ci/run) runs `make test BUILD_TYPE=Release` configured with
# CMAKE_ARGS="-DQM_PRECOMPILED_HEADERS=ON -DQM_RELEASE_OPTIMISATION=-O1": the same code at
# -O1 (it compiles in about a quarter less than -O2) without the line tables, which no
# test reads, and with the common headers precompiled, which pays on an empty compiler
# cache (see cmake/Toolchain.cmake and tests/README.md for the figures).
# CMAKE_ARGS more options for CMake's configure step (kept in the build folder's cache).
# JOBS compile jobs (the cores); TEST_JOBS tests at once (twice the cores and two more,
# six on CI's two: many tests spend most of their time waiting on a child, a socket or
# the screen, the scenarios most of all).
BUILD_TYPE ?= RelWithDebInfo
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 + 2 )))
BENCH_DIR ?= build-bench
FUZZ_SECONDS ?= 300
FUZZ_TARGET ?=
CMAKE_ARGS ?=
PREFIX ?= /usr/local

.PHONY: deps run-deps configure build run-configure run-build run test sanitize fuzz debug bench package \
	install clean

deps:
	@scripts/install-deps test

run-deps:
	@scripts/install-deps run

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQM_BUILD_TESTS=ON $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# A build folder configured before (by `make test`, say) keeps its tests' setting;
# only the program's targets are built either way.
run-configure: run-deps
	@if [ -f $(BUILD_DIR)/CMakeCache.txt ]; then cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS) >/dev/null; \
	else cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQM_BUILD_TESTS=OFF $(CMAKE_ARGS) \
	>/dev/null; fi

run-build: run-configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target qm_program

run: run-build
	@$(BUILD_DIR)/bin/quillmere

test: build
	@scripts/run-tests $(BUILD_DIR) $(TEST_JOBS)

package: run-build
	@cd $(BUILD_DIR) && cpack -G DEB

# Installs what `make run` (or `make package`) built: `sudo make install` writes a system
# folder without building as root.
install:
	@[ -f $(BUILD_DIR)/bin/quillmere ] || { echo "make install: build first (make run-build)" >&2; exit 1; }
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX) --strip

sanitize: build
	@QM_LANE_JOBS=$(JOBS) scripts/run-tests $(BUILD_DIR) $(TEST_JOBS) -L sanitize

fuzz: build
	@scripts/fuzz-lane build $(BUILD_DIR)
	@if [ -n "$(FUZZ_TARGET)" ]; then scripts/fuzz-lane run $(BUILD_DIR) $(FUZZ_TARGET) $(FUZZ_SECONDS); \
	else scripts/fuzz-lane all $(BUILD_DIR) $(FUZZ_SECONDS); fi

debug:
	@$(MAKE) --no-print-directory build BUILD_TYPE=Debug BUILD_DIR=build-debug

bench: deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target qm_benchmarks
	@scripts/run-benchmarks $(BENCH_DIR)

clean:
	rm -rf $(BUILD_DIR) build-debug $(BENCH_DIR)
