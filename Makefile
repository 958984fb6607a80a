# Front door. `make run ARGS='...'` and `make test` set up everything on a fresh machine.
PRESET ?= release
BUILD_DIR = $(if $(filter release,$(PRESET)),build,build-$(PRESET))
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run test test-asan bench clean

all: build

deps:
	@scripts/install-deps.sh

# Set-up and build chatter goes to standard error, so that standard output of
# `make run` is exactly what the executable prints.
configure: deps
	@test -f $(BUILD_DIR)/build.ninja || cmake --preset $(PRESET) >&2

build: configure
	@cmake --build $(BUILD_DIR) --target ch11_test >&2

run: build
	@$(BUILD_DIR)/ch11_test $(ARGS)

test: configure
	@cmake --build $(BUILD_DIR)
	@ctest --preset $(PRESET) -j $(JOBS)

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan

bench: configure
	@cmake --build $(BUILD_DIR) --target bench_compare >&2
	@$(BUILD_DIR)/bench/bench_compare $(ARGS)

clean:
	rm -rf build build-debug build-asan
