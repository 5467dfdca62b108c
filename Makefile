# `make run` starts Quillmere, `make test` runs every test (what CI runs). Both
# install what is missing, then build the optimised program a person uses
# (RelWithDebInfo: -O2 with line tables) in build/.
#   make debug       an unoptimised tree for development in build-debug/
#                    (make test BUILD_TYPE=Debug BUILD_DIR=build-debug runs its tests)
BUILD_TYPE ?= RelWithDebInfo
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test debug clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/bin/quillmere

test: build
	@scripts/run-tests $(BUILD_DIR) $(JOBS)

debug:
	@$(MAKE) --no-print-directory build BUILD_TYPE=Debug BUILD_DIR=build-debug

clean:
	rm -rf $(BUILD_DIR) build-debug
