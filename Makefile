# Top-level entry points. `make check` and `make demo` work on a fresh
# Debian machine: they install what is missing first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
ASAN_BUILD ?= build-asan
WIN_BUILD ?= build-win32
CMAKE_FLAGS ?=
# The project's own builds treat warnings as errors.
WERROR ?= ON

.PHONY: all setup build build-asan windows win32-deps windows-dist test test-asan test-windows test-windows-dist check demo bench fuzz fuzz-build fuzz-merge fuzz-replay clean install deb

all: build

setup:
	@bash scripts/setup.sh

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTD_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTD_SANITIZE=ON -DTD_BENCH=OFF -DTD_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# 32-bit Windows DLLs and taledeck.exe in $(WIN_BUILD)/bin (mingw-w64).
win32-deps:
	JOBS=$(JOBS) bash scripts/win32-deps.sh $(WIN_BUILD)

windows: win32-deps
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTD_BENCH=OFF -DTD_WERROR=$(WERROR) -DTD_LINUX_HOST=$(abspath $(BUILD))/bin/taledeck $(CMAKE_FLAGS)
	cmake --build $(WIN_BUILD) -j $(JOBS)

# The Windows suite under Wine: one prefix in the build folder, one wineserver
# started before ctest and stopped after it, the DLLs found through WINEPATH.
WIN_ENV = WINEPREFIX=$(abspath $(WIN_BUILD))/wineprefix WINEDEBUG=-all WINEPATH='Z:$(abspath $(WIN_BUILD))/bin'
test-windows: build windows
	$(WIN_ENV) bash scripts/win32-ctest.sh $(WIN_BUILD) $(JOBS) -LE '^dist$$'

# The Windows release in $(WIN_BUILD)/dist: stripped binaries with their
# debug files, the SDK (headers, MinGW and MSVC import libraries), the two
# zips and the NSIS installer.
windows-dist: windows
	bash scripts/windows-dist.sh $(WIN_BUILD)

# Checks of that release: its files, an MSVC-style host linked by lld-link,
# the installer under Wine.
test-windows-dist: windows-dist
	$(WIN_ENV) bash scripts/win32-ctest.sh $(WIN_BUILD) $(JOBS) -L '^dist$$'

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

check: setup
	$(MAKE) test
	$(MAKE) test-asan
	$(MAKE) fuzz-replay
	$(MAKE) test-windows
	$(MAKE) test-windows-dist

# The libraries, headers, pkg-config files, CMake package and host under
# PREFIX (DESTDIR is honoured).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the installed tree: build/package/taledeck_*.deb.
deb: setup build
	cd $(BUILD) && cpack -G DEB

demo: setup build
	bash scripts/demo.sh $(BUILD)

bench: setup build
	bash scripts/bench.sh $(BUILD)

# Fuzzes every target for FUZZ_SECONDS each, FUZZ_JOBS side by side, from
# its seeds; findings and corpora stay in build-fuzz. `make fuzz-merge`
# then adds what they reached to the committed seed folders.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTD_FUZZ=ON -DTD_BENCH=OFF -DTD_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
fuzz: setup fuzz-build
	bash scripts/fuzz.sh run build-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)
fuzz-merge: fuzz-build
	bash scripts/fuzz.sh merge build-fuzz
# The seeds replayed by the clang-built fuzzers (part of check).
fuzz-replay: fuzz-build
	cd build-fuzz && ctest -L fuzz -j $(JOBS) --output-on-failure

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WIN_BUILD) build-fuzz
