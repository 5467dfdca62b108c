# Two commands: `make run` starts Quillmere, `make test` runs every test.
# Both install what is missing, then build.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/bin/quillmere

test: build
	@scripts/run-tests $(BUILD_DIR) $(JOBS)

clean:
	rm -rf $(BUILD_DIR)
