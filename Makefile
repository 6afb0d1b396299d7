# The two everyday commands: `make run` and `make test`.
BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja
# A test that hangs fails after this many seconds instead of holding the run.
TEST_TIMEOUT ?= 600
DEMO_HOME  := $(BUILD)/demo

.PHONY: all deps build run test bench asan fuzz soak clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Only what runs: the service and the SQL plug-in it loads, not the tests.
# Each run copies in the demo files the program folder lacks, so the crew keeps its own files.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target qvbot qvDLLSQL
	@bash scripts/prepare-demo.sh examples/demo $(DEMO_HOME)
	$(BUILD)/qvbot --home $(abspath $(DEMO_HOME))

test: build
	cd $(BUILD) && ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS)

bench: deps
	cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

asan: deps
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS)

# Every fuzz target (clang, libFuzzer, sanitizers) for FUZZ_SECONDS each,
# FUZZ_JOBS targets at a time; FUZZ_TARGETS picks some by name.
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 1
FUZZ_TARGETS ?=
fuzz:
	@bash scripts/install-deps.sh fuzz
	cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	bash scripts/run-fuzz.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

# A simulated day of the demo crew plus twenty bots, one injected fault a
# minute, on the manual clock; SOAK_HOURS changes the length.
SOAK_HOURS ?= 24
soak: build
	cd $(BUILD) && TZ=UTC QV_SOAK_HOURS=$(SOAK_HOURS) tests/test_soak --gtest_filter='Soak.*'

clean:
	rm -rf $(BUILD) build-bench build-asan build-fuzz
