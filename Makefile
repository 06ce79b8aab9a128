# The two commands a new user needs: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
GENERATOR := -G Ninja

.PHONY: all deps run test release test-build bench fuzz clean

all: test

deps:
	@bash scripts/install-deps.sh

build/release/build.ninja: | deps
	cmake -S . -B build/release $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DKVL_TESTS=OFF

release: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS)

run: release
	@if [ -x build/release/bin/Tarn2 ]; then exec build/release/bin/Tarn2; \
	 else echo "The Tarn2 program is not built yet: only its libraries exist so far."; exit 1; fi

build/test/build.ninja: | deps
	cmake -S . -B build/test $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DKVL_SANITIZE=ON -DKVL_TESTS=ON

test-build: deps build/test/build.ninja
	cmake --build build/test -j $(JOBS)

test: test-build
	cd build/test && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build/bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DKVL_TESTS=OFF -DKVL_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bin/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build
