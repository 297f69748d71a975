# The two commands a newcomer needs: `make demo` and `make test`; `make deb`
# builds the Debian package for those who install it that way.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build test demo deps clean install deb

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# A skipped test says why on a "SKIP:" line, repeated here (ctest shows only that it skipped).
# CTEST_ARGS narrows the run (CI leaves the real servers out of the sanitizer build: -LE real).
CTEST_ARGS ?=
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS); status=$$?; \
	  grep -h '^SKIP: ' Testing/Temporary/LastTest.log 2>/dev/null; exit $$status

demo: build
	scripts/demo $(BUILD)/tavorin

install: build
	cmake --install $(BUILD) --prefix $(or $(PREFIX),/usr/local)

# tavorin_<version>_<arch>.deb (with the source package) in $(BUILD)/, built by
# dpkg-buildpackage in a copy of the tree and checked by lintian.
deb:
	@scripts/install-deps build-essential debhelper lintian cmake pkg-config libgpgme-dev libcanlock-dev
	scripts/build-deb $(BUILD)
	lintian --fail-on error,warning -I $(BUILD)/tavorin_$$(sed -n 's/^project(tavorin VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)_$$(dpkg --print-architecture).changes

clean:
	rm -rf $(BUILD)

# Micro-benchmarks, then the whole-process comparison with iconv, nkf, uconv
# and cat, in an optimised build of its own (BENCH_MB, BENCH_RUNS: see
# scripts/bench), then the delivery of 10,000 pairs by NNTP beside innxmit.
.PHONY: bench bench-nntp
bench: | deps
	@scripts/install-deps libbenchmark-dev
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTAVORIN_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-bench -j $(JOBS) --target tavorin tavorin-deliver tavorin_bench
	$(BUILD)-bench/tavorin_bench $(BENCH_ARGS)
	scripts/bench $(BUILD)-bench/tavorin
	scripts/bench-nntp $(BUILD)-bench/tavorin-deliver

# tavorin-deliver over one ihave route beside innxmit, 10,000 articles to a
# private innd (root; BENCH_PAIRS: see scripts/bench-nntp).
bench-nntp: | deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD)-bench -j $(JOBS) --target tavorin-deliver
	scripts/bench-nntp $(BUILD)-bench/tavorin-deliver
