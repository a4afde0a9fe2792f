# make run   builds the programs (not the tests) and starts the monitor in the current directory.
# make test  builds and runs every test, then once more under the sanitizers.
# make package  builds the .deb (vemo_<version>_<arch>.deb in the build folder).
# make fuzz  builds the fuzz targets with clang and runs each for FUZZ_SECONDS.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: deps build programs run test test-plain test-asan fuzz package demo bench format format-check clean

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# What make run starts: the programs alone, not the tests or the benchmarks.
PROGRAMS = vemo vemo-check vemo-verify
programs: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

run: programs
	./$(BUILD)/bin/vemo

# One after the other, even under make -j: each build already uses every core.
test:
	$(MAKE) test-plain
	$(MAKE) test-asan

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVEMO_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets of fuzz/ (clang, with the address and undefined-
# behaviour sanitizers), each run for FUZZ_SECONDS on a copy of its corpus;
# FUZZ_TARGETS="mdstat ..." runs only those; FUZZ_MERGE=1 adds the inputs that
# reach new code to the tree's corpus.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVEMO_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

package: build
	cd $(BUILD) && cpack -G DEB

demo: build
	bash scripts/demo.sh $(BUILD)

bench: build
	bash bench/run.sh $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
