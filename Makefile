# Front door. `make run ARGS='...'` and `make test` set up everything on a fresh machine.
PRESET ?= release
BUILD_DIR = $(if $(filter release,$(PRESET)),build,build-$(PRESET))
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run test test-asan test-tsan bench clean format format-check

all: build

deps:
	@scripts/install-deps.sh >&2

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

test-tsan:
	@$(MAKE) --no-print-directory test PRESET=tsan

bench: configure
	@cmake --build $(BUILD_DIR) --target bench_compare >&2
	@$(BUILD_DIR)/bench/bench_compare $(ARGS)

# Every C++ source the repository tracks, in the layout of .clang-format:
# `make format` rewrites them, `make format-check` (run by CI) lists what is off.
FORMAT_SOURCES = $(shell git ls-files '*.cc' '*.h')

format: deps
	@clang-format -i $(FORMAT_SOURCES)

format-check: deps
	@clang-format --dry-run -Werror $(FORMAT_SOURCES)

clean:
	rm -rf build build-debug build-asan build-tsan $(FUZZ_DIR) $(LIBFUZZER_DIR) $(WINDOWS_DIR)

# The Windows x86-64 build, cross-compiled with mingw-w64, and its end-to-end
# suites run under Wine. The dependencies are cross-built once into
# build-windows-deps/ from Debian's source packages. The Windows build makes the
# programs under test (tests/ declares them); the suites, the same as the Linux
# build's, are built for Linux in build-windows/e2e and start them under Wine
# (scripts/test-windows.sh).
WINDOWS_DIR = build-windows
WINDOWS_DEPS = build-windows-deps

.PHONY: windows test-windows

windows:
	@scripts/build-windows-deps.sh $(WINDOWS_DEPS) >&2
	@test -f $(WINDOWS_DIR)/build.ninja || cmake -S . -B $(WINDOWS_DIR) -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_PREFIX_PATH=$(CURDIR)/$(WINDOWS_DEPS)/prefix \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUNNER_WERROR=ON >&2
	@nice cmake --build $(WINDOWS_DIR) --target ch11_test >&2

test-windows: windows
	@scripts/test-windows.sh $(WINDOWS_DIR) $(WINDOWS_DEPS)

# Coverage-guided fuzzing of the runner's input handling: clang's libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer, build tree build-fuzz/. Each
# target runs FUZZ_SECONDS (all of them, or those named in FUZZ_TARGETS); a
# crash, leak, time-out or sanitizer report fails. See README, "Fuzzing".
FUZZ_DIR = build-fuzz
FUZZ_SECONDS ?= 20
FUZZ_TARGETS ?=

.PHONY: fuzz

fuzz: deps
	@test -f $(FUZZ_DIR)/build.ninja || cmake -S fuzz -B $(FUZZ_DIR) -G Ninja \
	  -DCMAKE_CXX_COMPILER=clang++-14 -DRUNNER_WERROR=ON >&2
	@cmake --build $(FUZZ_DIR) >&2
	@fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)
	@$(MAKE) --no-print-directory fuzz-packages

# Packages' fuzz targets under the runner's own engine: the fuzzing build
# (preset libfuzzer, build-libfuzzer/: clang-16, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and its suite, which fuzzes a planted bug
# until it is found (60 s at most) and roman's round trip for 20 s.
LIBFUZZER_DIR = build-libfuzzer

.PHONY: fuzz-packages

fuzz-packages: deps
	@test -f $(LIBFUZZER_DIR)/build.ninja || cmake --preset libfuzzer >&2
	@cmake --build $(LIBFUZZER_DIR) --target fuzz_engine_suite >&2
	@ctest --preset libfuzzer -R '^fuzz_engine\.'

# The comparison of two benchmark reports, alone: build/bench_diff OLD NEW
# (see README, "Comparing two benchmark runs"). `make test` builds it too.
.PHONY: bench-diff

bench-diff: configure
	@cmake --build $(BUILD_DIR) --target bench_diff >&2

# Reports as JUnit XML and benchmark JSON for CI, alone: build/report_export
# (see README, "Results in CI"). `make test` builds it too.
.PHONY: report-export

report-export: configure
	@cmake --build $(BUILD_DIR) --target report_export >&2

# Lays out the code a short run executes at the front of the text (see README,
# "Start-up"): links ch11_test with a link map in build-order/, traces a
# default run, -h and a listing under valgrind, and rewrites the runner's part,
# runner/cmake/startup_text_order.ld, and the package's,
# cmake/ch11_startup_text_order.ld. Needs valgrind.
.PHONY: startup-order

startup-order: deps
	@cmake --preset $(PRESET) -B build-order -DRUNNER_LINK_MAP=ON -DRUNNER_BUILD_TESTS=OFF >&2
	@cmake --build build-order --target ch11_test >&2
	@scripts/order_startup_text.py build-order/ch11_test build-order/ch11_test.map \
	  runner/cmake/startup_text_order.ld cmake/ch11_startup_text_order.ld
