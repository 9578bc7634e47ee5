# A thin layer over CMake and the dependency script. Each target does all of
# its own set-up, so `make run` and `make test` work from a fresh clone.
BUILD_DIR ?= build
ASAN_DIR  ?= build-asan
TSAN_DIR  ?= build-tsan
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Each phase's time goes here too; `make test` prints them all at its end.
export PHASE_LOG ?= $(CURDIR)/$(BUILD_DIR)/phase-times.txt
PHASE := ./tools/phase.sh

.PHONY: deps build run test test-asan test-tsan bench runtime-package clean

deps:
	@[ "$(MAKELEVEL)" != 0 ] || rm -f $(PHASE_LOG)
	@$(PHASE) deps sh -c './tools/install-deps.sh && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; }'

$(BUILD_DIR)/build.ninja:
	@$(MAKE) --no-print-directory deps
	@$(PHASE) configure cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/build.ninja
	@$(PHASE) build cmake --build $(BUILD_DIR) -j $(JOBS)

# Runs the example app in a window; without a display, under a virtual one,
# exiting once the first page has loaded.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD_DIR)/bin/halvane run examples/kitchen-sink; \
	else \
	  echo "No display: running the example under a virtual display until its first page has loaded."; \
	  ./tools/with-display.sh $(BUILD_DIR)/bin/halvane run examples/kitchen-sink --exit-after-load; \
	fi

# Every test: unit, GTK backend, end-to-end and page-side, then the unit tests
# again built with AddressSanitizer and UndefinedBehaviorSanitizer, and once
# more with ThreadSanitizer. Page-side tests (node, tsc) hold no native code:
# only the plain build runs them.
# A loaded machine stretches the tests' hang guards, never what they wait for.
test: export HALVANE_TEST_TIME_SCALE ?= 2
test: build test-asan test-tsan
	@$(PHASE) tests ./tools/with-display.sh ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	@echo "Phase times:" && cat $(PHASE_LOG)

# The sanitizer trees are built once per run and never debugged in place:
# unity batches and line tables only (enough for every report's stack) halve
# their build time against one object per file with full debug info.
SANITIZER_TREE_FLAGS := -DCMAKE_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1

test-asan: deps
	@[ -f $(ASAN_DIR)/build.ninja ] || cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DHALVANE_SANITIZE=ON -DHALVANE_WITH_GTK=OFF -DHALVANE_BENCH=OFF $(SANITIZER_TREE_FLAGS)
	@$(PHASE) asan-build cmake --build $(ASAN_DIR) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(PHASE) asan-tests ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS) -LE page

# The unit tests built with ThreadSanitizer; the fuzz tests are left out, not
# even built (one thread each: the plain and AddressSanitizer builds run
# them). A report fails the test. tests/tsan.supp silences third-party code
# only.
test-tsan: deps
	@[ -f $(TSAN_DIR)/build.ninja ] || cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DHALVANE_TSAN=ON -DHALVANE_WITH_GTK=OFF -DHALVANE_BENCH=OFF \
	  -DHALVANE_FUZZ=OFF $(SANITIZER_TREE_FLAGS)
	@$(PHASE) tsan-build cmake --build $(TSAN_DIR) -j $(JOBS)
	@TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  $(PHASE) tsan-tests ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS) -L unit -E '_fuzz$$'

# Builds and runs everything in bench/; prints one "BENCH <name> <value> <unit>" line per figure.
bench: build
	@./bench/run-all.sh $(BUILD_DIR)

# The halvane runtime as a Debian package (build/halvane_<version>_<arch>.deb),
# the package that apps made with `halvane package` depend on.
runtime-package: build
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR)
