# The two commands a newcomer needs (on a machine without make, run them as
# `sh tools/bootstrap.sh run` and `sh tools/bootstrap.sh test`):
#   make run    builds scrap and runs it, serving a bundled example page on loopback
#   make test   builds everything and runs every test, also under the sanitizers
# Each target installs what it is missing first (tools/install-deps.sh).
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)

.PHONY: all deps build run test test-plain test-asan bench fuzz fuzz-smoke format clean

all: build

build:
	tools/install-deps.sh run
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS) --target scrap

run: build
	tools/run-example.sh $(BUILD)/scrap

test: test-plain test-asan fuzz-smoke

test-plain:
	tools/install-deps.sh test
	cmake -S . -B $(BUILD) -G Ninja -DSCRAP_TESTS=ON -DSCRAP_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS); status=$$?; \
	  tools/ctest-skips.sh $(BUILD); exit $$status

test-asan:
	tools/install-deps.sh test
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DSCRAP_TESTS=ON -DSCRAP_SANITIZE=ON -DSCRAP_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS); status=$$?; \
	  tools/ctest-skips.sh $(ASAN_BUILD); exit $$status

fuzz-smoke:
	tools/install-deps.sh fuzz
	tools/fuzz.sh smoke

fuzz:
	tools/install-deps.sh fuzz
	tools/fuzz.sh long

bench:
	tools/install-deps.sh bench
	bench/run.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
