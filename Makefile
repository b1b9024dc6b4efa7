# Entry points: `make run` and `make test` set up a fresh machine themselves.
BUILD       ?= build
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ARGS        ?=
FUZZ_SECONDS ?= 30

.PHONY: all deps configure build run test bench sanitize tsan fuzz format clean

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Builds the sample data file from tools/sample/ and runs the sample game on it.
run: build
	./$(BUILD)/tools/sample_game -game $(BUILD)/sample/data.win $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUNNER_BENCH=ON -DRUNNER_TESTS=OFF
	cmake --build build-release -j $(JOBS)
	cmake --build build-release --target run_benchmarks

sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRUNNER_SANITIZE=ON -DRUNNER_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# ThreadSanitizer over the areas that run threads (the collector, the HTTP
# workers, asynchronous saves); each test program runs whole.
TSAN_TESTS ?= core_tests data_tests net_tests
# Of world_tests only the asynchronous delivery suites run threads.
TSAN_WORLD_FILTER ?= Async*:*/AsyncSubtypes.*
tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRUNNER_TSAN=ON -DRUNNER_BENCH=OFF
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS) world_tests
	for t in $(TSAN_TESTS); do TSAN_OPTIONS=halt_on_error=1 ./build-tsan/$$t --gtest_brief=1 || exit 1; done
	TSAN_OPTIONS=halt_on_error=1 ./build-tsan/world_tests --gtest_brief=1 --gtest_filter='$(TSAN_WORLD_FILTER)'

# libFuzzer targets built with clang, each run FUZZ_SECONDS on its corpus.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUNNER_FUZZ=ON \
	  -DRUNNER_TESTS=OFF -DRUNNER_BENCH=OFF -DRUNNER_WERROR=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	./scripts/run-fuzz.sh build-fuzz $(FUZZ_SECONDS)

format:
	find src tests bench tools -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs -r clang-format -i

clean:
	rm -rf build build-release build-asan build-tsan build-fuzz
