# Entry points: `make run` and `make test` set up a fresh machine themselves.
#
# Two build trees serve everything:
#   build/       optimised (RelWithDebInfo): `make run` and `make bench`
#   build-test/  AddressSanitizer + UndefinedBehaviorSanitizer (the runner at -Og): `make test`
#                (every test, every fuzz corpus replayed, benchmarks built)
# plus build-tsan/ (the threaded suites) and build-fuzz/ (clang, libFuzzer).
BUILD       ?= build
TEST_BUILD  ?= build-test
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
# Tests wait on their peers, child programs, paced frames and the disk
# between bursts of work: four tests more than there are cores keep the cores
# busy (pinned to two cores, -j3 took 337 s where -j2 took 404 s; with the
# runner games of many families, -j4 took 278 s where -j3 took 333 s, and
# -j6 210 and 232 s where -j4 took 244 and 285 s, the same processor time).
TEST_JOBS   ?= $(shell echo $$(( $(JOBS) + 4 )))
# The ThreadSanitizer shards run two more than there are cores: their suites
# time their own threads, which more at once would slow under the checker.
TSAN_TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 2 )))
# A large sanitizer link takes up to ~2 GB: one link per 4 GB of memory, at
# most one per job, at least one.
MEM_GB      := $(shell awk '/^MemTotal:/ {print int($$2 / 1048576)}' /proc/meminfo 2>/dev/null || echo 8)
LINK_JOBS   ?= $(shell j=$(JOBS); m=$$(( $(MEM_GB) / 4 )); [ $$m -lt 1 ] && m=1; [ $$m -lt $$j ] && j=$$m; echo $$j)
CMAKE_FLAGS ?=
ARGS        ?=
FUZZ_SECONDS ?= 30
# The fuzz build's optimisation: Check (-Og) builds in about half the time,
# which a 2-core CI run takes.
FUZZ_BUILD_TYPE ?= RelWithDebInfo

# handle_sigill: a check in test code traps, and the report names its place.
# llvmpipe's own threads only compete with the tests' processes for cores.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:handle_sigill=1 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LP_NUM_THREADS=0

.PHONY: all deps configure build run sample game-check test sanitize bench benchmarks bench-smoke tsan fuzz hunt-full layering unlinked format clean

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUNNER_TESTS=OFF \
	  -DRUNNER_LINK_JOBS=$(LINK_JOBS) $(CMAKE_FLAGS)

$(TEST_BUILD)/build.ninja:
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Check -DRUNNER_SANITIZE=ON -DRUNNER_LINK_MAPS=ON \
	  -DRUNNER_LINK_JOBS=$(LINK_JOBS) $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Builds Driftling and its data file and runs it (a window where there is a
# display, headless otherwise; RUNNER_FRAMES=N ends it after N frames).
run: build
	./$(BUILD)/game/driftling -game $(BUILD)/game/data.win $(ARGS)

# Builds the sample data file from tools/sample/ and runs the sample game on it.
sample: build
	./$(BUILD)/tools/sample_game -game $(BUILD)/sample/data.win $(ARGS)

# The game's tests (CTest labels game_*) in the sanitizer build; `make test`
# runs them with the rest.
game-check: deps $(TEST_BUILD)/build.ninja
	cmake --build $(TEST_BUILD) -j $(JOBS) --target game_check_targets
	$(SANITIZER_ENV) ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS) -L '^game_'

# Every test under AddressSanitizer + UndefinedBehaviorSanitizer, and every
# fuzz target replaying its corpus; then the five slowest tests.
test: deps $(TEST_BUILD)/build.ninja
	cmake --build $(TEST_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(TEST_JOBS); \
	  status=$$?; ./scripts/slowest-tests.sh $(TEST_BUILD) 5; exit $$status

# The tests are the sanitizer build; kept as a name for habit.
sanitize: test

# The benchmark programs at the run build's optimisation, each run to its end.
bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	./scripts/run-benchmarks.sh $(BUILD)

# Builds the benchmarks (one program) in the test tree without running them, so
# they cannot rot.
benchmarks: deps $(TEST_BUILD)/build.ninja
	cmake --build $(TEST_BUILD) -j $(JOBS) --target benchmarks

# Builds them as above and runs every program for one round of one
# iteration each (CI): a benchmark that errors or a program that cannot run
# fails it. Its figures judge nothing.
bench-smoke: benchmarks
	$(SANITIZER_ENV) ./scripts/run-benchmarks.sh --short $(TEST_BUILD)

# ThreadSanitizer over the areas that run threads (the collector, the HTTP
# workers, sockets, the audio devices); each test program runs in its CTest
# shards, one more at once than there are jobs, as the suites wait on their
# peers (core_tests alone ran about three minutes on one core).
# The build compiles of each program only the test files whose suites start
# threads (THREADED in CMakeLists.txt).
TSAN_TESTS ?= core_tests data_tests net_tests audio_tests sequences_tests world_tests
empty :=
space := $(empty) $(empty)
tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Check -DRUNNER_TSAN=ON -DRUNNER_BENCH=OFF \
	  -DRUNNER_FUZZ_REPLAY=OFF -DRUNNER_LINK_JOBS=$(LINK_JOBS) $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure --no-tests=error -j $(TSAN_TEST_JOBS) \
	  -R '^($(subst $(space),|,$(strip $(TSAN_TESTS))))\.shard[0-9]+$$'

# libFuzzer targets built with clang, each run FUZZ_SECONDS on its corpus,
# as many at once as there are jobs.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=$(FUZZ_BUILD_TYPE) -DRUNNER_FUZZ=ON \
	  -DRUNNER_TESTS=OFF -DRUNNER_BENCH=OFF -DRUNNER_WERROR=OFF -DRUNNER_LINK_JOBS=$(LINK_JOBS)
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	FUZZ_JOBS=$(JOBS) ./scripts/run-fuzz.sh build-fuzz $(FUZZ_SECONDS)

# The hunts of `make test` at their whole size (RUNNER_HUNT_FULL=1): values
# 10^6 deep through every walk, forty seeded rooms whose queries' forms must
# agree (RUNNER_HUNT_SEED=N starts elsewhere); minutes of processor time and
# some gigabytes of memory, so not part of CI.
HUNT_SUITES ?= DeepValuesGame.*:FormsAgreeGame.*
hunt-full: deps $(TEST_BUILD)/build.ninja
	cmake --build $(TEST_BUILD) -j $(JOBS) --target vm_tests
	$(SANITIZER_ENV) RUNNER_HUNT_FULL=1 ./$(TEST_BUILD)/vm_tests --gtest_filter='$(HUNT_SUITES)'

# Fails when a file of an area includes an area above its own (the order the
# top CMakeLists.txt declares with runner_add_area).
layering:
	python3 scripts/check-layering.py

# Fails when a function of src/ or game/ is linked by none of the shipped
# programs (runner, driftling, databuild) and is not a seam on the list in
# scripts/unlinked-allow/. The sanitizer tree compiles them for it (see
# RUNNER_LINK_MAPS in CMakeLists.txt); `make test` has built them.
unlinked: deps $(TEST_BUILD)/build.ninja
	cmake --build $(TEST_BUILD) -j $(JOBS) --target runner driftling databuild
	python3 scripts/check-unlinked.py $(TEST_BUILD) --allow scripts/unlinked-allow --out $(TEST_BUILD)/unlinked.tsv

format:
	find src tests bench tools -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs -r clang-format -i

clean:
	rm -rf $(BUILD) $(TEST_BUILD) build-release build-asan build-tsan build-fuzz
