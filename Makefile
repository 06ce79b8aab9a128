# The two commands a new user needs: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
GENERATOR := -G Ninja

.PHONY: all deps run test release test-build devsim tsan bench fuzz fuzz-build clean format format-check lint

all: test

deps:
	@bash scripts/install-deps.sh

build/release/build.ninja: | deps
	cmake -S . -B build/release $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DKVL_TESTS=OFF

release: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS)

# Says at once, before any build, when the tree declares no Tarn2 program yet.
run:
	@grep -qs "add_executable(Tarn2\b" app/CMakeLists.txt \
	 || { echo "The Tarn2 program is not built yet: only its libraries exist so far."; exit 1; }
	@$(MAKE) --no-print-directory release
	@if [ -x build/release/bin/Tarn2 ]; then exec build/release/bin/Tarn2; \
	 else echo "The Tarn2 program is not built yet: only its libraries exist so far."; exit 1; fi

build/test/build.ninja: | deps
	cmake -S . -B build/test $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DKVL_SANITIZE=ON -DKVL_TESTS=ON

test-build: deps build/test/build.ninja
	cmake --build build/test -j $(JOBS)

# The device simulator alone, for trying the program without hardware (README): the test tree is configured
# when it is not, and only the simulator is built in it.
devsim: deps build/test/build.ninja
	cmake --build build/test -j $(JOBS) --target kvl-devsim

# The layout check comes first: it takes seconds, the build minutes.
test: format-check test-build fuzz-build
	cd build/test && ctest --output-on-failure -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_TEST_SECONDS) ctest --test-dir build/fuzz/fuzz --output-on-failure --timeout 300 -j $(JOBS)

# ThreadSanitizer (gcc, -O1) on the tests whose threads meet: the job controller and its chains, the stream
# adapters and loggers (label "tsan" in tests/CMakeLists.txt). Only what they need is built, in build/tsan;
# tests/tsan.supp holds what is reported inside Debian's Qt, which is not built with ThreadSanitizer.
build/tsan/build.ninja: | deps
	cmake -S . -B build/tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
	  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DKVL_TSAN=ON -DKVL_TESTS=ON

tsan: deps build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS) --target kvl_tsan_tests
	cd build/tsan && ctest -L tsan --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build/bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DKVL_TESTS=OFF -DKVL_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bin/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# Fuzz targets (libFuzzer, clang, ASan+UBSan). `make test` runs each for FUZZ_TEST_SECONDS; `make fuzz` runs
# each for FUZZ_SECONDS, growing the corpus kept in build/fuzz/fuzz-work; failing inputs land in its artifacts/.
FUZZ_SECONDS ?= 60
FUZZ_TEST_SECONDS ?= 3

# Optimised at -O2: the sanitizers check every access all the same, and an input costs less (the job file
# target's some 10 % less CPU than at -O1). Asserts stay on. A tree configured before these flags changed is
# configured again.
build/fuzz/build.ninja: Makefile | deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_FLAGS_DEBUG="-g -O2" -DCMAKE_CXX_FLAGS_DEBUG="-g -O2" -DKVL_TESTS=OFF -DKVL_FUZZ=ON
	touch $@

fuzz-build: deps build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS) --target kvl_fuzz_targets

fuzz: fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --test-dir build/fuzz/fuzz --output-on-failure \
	  --timeout $$(( $(FUZZ_SECONDS) + 600 )) -j $(JOBS)

# The C++ layout of the tracked sources, kept to .clang-format (clang-format-14).
format-check: deps
	@bash scripts/format.sh check

format: deps
	@bash scripts/format.sh fix

# clang-tidy-14 on the C++ files changed against main (.clang-tidy); needs the test tree configured.
# `make lint ALL=1` checks every source of the test tree (long: not part of `make test`).
lint:
	@JOBS=$(JOBS) bash scripts/lint.sh $(if $(ALL),--all)

clean:
	rm -rf build
