# The two commands: `make run` and `make test`. Both set up everything they need first.
SHELL := /bin/bash
BUILD ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
# Debug build under AddressSanitizer and UndefinedBehaviorSanitizer (clang), with the fuzz targets.
ASAN_BUILD ?= build-asan
FUZZ_SECONDS ?= 60
# The core and its unit tests cross-built for Windows x64, run under Wine.
WINDOWS_BUILD ?= build-windows
# A Node.js brought in by setup (when the system's is too old) comes first.
export PATH := $(CURDIR)/.tools/node/bin:$(PATH)

.PHONY: run test build setup setup-test configure unit install-check sanitize windows-unit fuzz lint lint-ui-code lint-ui-format lint-host format ui-test e2e realhost bench clean

run: setup build
	@if [[ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]]; then \
	  ./$(BUILD)/varnel; \
	else \
	  echo "No display found: starting Varnel on a virtual display (Xvfb)."; \
	  xvfb-run -a -s "-screen 0 1920x1080x24" ./$(BUILD)/varnel; \
	fi

setup:
	@scripts/setup.sh

setup-test:
	@scripts/setup.sh test

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Warnings are errors in the test run. Each stage's time is printed at the end.
test: setup-test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVARNEL_WERROR=ON
	@MAKE="$(MAKE)" scripts/stages.sh lint build unit install-check sanitize windows-unit ui-test e2e realhost

unit:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt:
	cmake --preset asan -B $(ASAN_BUILD)

# Host unit tests under the sanitizers, then each fuzz target for a few seconds.
sanitize: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target host-tests bridge-wire-tool varnel-fuzzers
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

$(WINDOWS_BUILD)/CMakeCache.txt:
	cmake --preset windows -B $(WINDOWS_BUILD) -DVARNEL_NATIVE_BUILD=$(CURDIR)/$(BUILD)

# The Windows program and the core's unit tests for Windows, run under Wine in a Wine prefix of
# the build's own (made once). Needs the Linux build's packed interface.
windows-unit: build $(WINDOWS_BUILD)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	@if [[ ! -f $(WINDOWS_BUILD)/wine-prefix/system.reg ]]; then \
	  echo "windows-unit: making the Wine prefix"; \
	  WINEPREFIX=$(CURDIR)/$(WINDOWS_BUILD)/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
	    DISPLAY= wineboot -i >/dev/null 2>&1; \
	  WINEPREFIX=$(CURDIR)/$(WINDOWS_BUILD)/wine-prefix wineserver -w; \
	fi
	cd $(WINDOWS_BUILD) && ctest --output-on-failure

# Each fuzz target for FUZZ_SECONDS, one after another.
fuzz: setup-test $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target varnel-fuzzers
	host/fuzz/run.sh $(ASAN_BUILD) $(FUZZ_SECONDS)

# Host C and C++ sources, and the Node.js scripts outside ui/ (paths as seen from ui/).
HOST_SOURCES = $(shell find host -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h')
HOST_SCRIPTS = ../host/tests/realhost ../host/bench ../host/tests/bridge_script_test.mjs

# The tools' own commands from node_modules/.bin: npx would start npm first, each time.
BIN = node_modules/.bin

# The three checkers run side by side; each uses one core.
lint: setup-test
	@$(MAKE) --no-print-directory -j $(JOBS) --output-sync=target lint-ui-code lint-ui-format lint-host

lint-ui-code:
	cd ui && $(BIN)/eslint .

lint-ui-format:
	cd ui && $(BIN)/prettier --check --log-level=warn . $(HOST_SCRIPTS)

lint-host:
	clang-format --dry-run -Werror $(HOST_SOURCES)

format: setup-test
	cd ui && $(BIN)/prettier --write --log-level=warn . $(HOST_SCRIPTS)
	clang-format -i $(HOST_SOURCES)

ui-test:
	cd ui && $(BIN)/svelte-check --tsconfig ./tsconfig.json --threshold error && $(BIN)/vitest run

# Two files at a time: each starts its own server and browser, and a file spends much of its time
# waiting on the page rather than on the processor. The audit, the longest, comes first by name.
e2e:
	cd ui && VARNEL_SERVE=$(CURDIR)/$(BUILD)/host/varnel-serve node --test --test-concurrency=2 e2e/

# Two files at a time: each has its own display, bus and home, and most of a file's time is spent
# waiting for the program (a round's alerts, time limits, restarts).
realhost:
	VARNEL_REALHOST_TIMEOUT_MS=$${VARNEL_REALHOST_TIMEOUT_MS:-60000} VARNEL_BUILD=$(CURDIR)/$(BUILD) node --test --test-concurrency=2 host/tests/realhost/

# Each goal is printed beside its floor as it is measured, and all of them again at the end.
BENCH_ENV = VARNEL_BUILD=$(CURDIR)/$(BUILD) VARNEL_BENCH_GOALS=$(CURDIR)/$(BUILD)/bench-goals.jsonl
bench: setup-test build
	rm -f $(BUILD)/bench-goals.jsonl
	$(BENCH_ENV) node host/bench/startup.mjs
	$(BENCH_ENV) node host/bench/page_switch.mjs
	$(BENCH_ENV) node host/bench/steady.mjs
	$(BENCH_ENV) node host/bench/timer_cpu.mjs
	./$(BUILD)/host/varnel-venue-relay-bench
	node host/bench/goals.mjs $(BUILD)/bench-goals.jsonl

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WINDOWS_BUILD) ui/dist

# Installs for the current user: the program, its launcher entry, icon and AppStream data.
PREFIX ?= $(HOME)/.local
APP_ID := $(shell sed -n 's/.*"identifier": *"\([^"]*\)".*/\1/p' build-settings.json)
APP_VERSION := $(shell sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' build-settings.json)
APP_DATE := $(shell sed -n 's/.*"releaseDate": *"\([^"]*\)".*/\1/p' build-settings.json)
INSTALLED := $(PREFIX)/bin/varnel $(PREFIX)/share/applications/$(APP_ID).desktop \
  $(PREFIX)/share/icons/hicolor/scalable/apps/$(APP_ID).svg $(PREFIX)/share/metainfo/$(APP_ID).metainfo.xml

install: build
	install -Dm755 $(BUILD)/varnel $(PREFIX)/bin/varnel
	install -d $(PREFIX)/share/applications $(PREFIX)/share/metainfo $(PREFIX)/share/icons/hicolor/scalable/apps
	sed -e 's|@BINDIR@|$(PREFIX)/bin|g' -e 's|@ID@|$(APP_ID)|g' host/dist/desktop-entry.in > $(PREFIX)/share/applications/$(APP_ID).desktop
	sed -e 's|@ID@|$(APP_ID)|g' -e 's|@VERSION@|$(APP_VERSION)|g' -e 's|@DATE@|$(APP_DATE)|g' host/dist/metainfo.xml.in > $(PREFIX)/share/metainfo/$(APP_ID).metainfo.xml
	install -Dm644 ui/assets/public/icons/favicon.svg $(PREFIX)/share/icons/hicolor/scalable/apps/$(APP_ID).svg
	-update-desktop-database -q $(PREFIX)/share/applications 2>/dev/null
	-gtk-update-icon-cache -q -t $(PREFIX)/share/icons/hicolor 2>/dev/null

# What `make install` writes, written into a temporary prefix and checked as Debian's tools check it.
install-check: build
	@prefix=$$(mktemp -d) && trap 'rm -rf "$$prefix"' EXIT && \
	  $(MAKE) --no-print-directory install PREFIX="$$prefix" >/dev/null && \
	  appstreamcli validate --no-net "$$prefix/share/metainfo/$(APP_ID).metainfo.xml" && \
	  desktop-file-validate "$$prefix/share/applications/$(APP_ID).desktop" && \
	  echo "install-check: AppStream data and launcher entry valid"

uninstall:
	rm -f $(INSTALLED)
	-update-desktop-database -q $(PREFIX)/share/applications 2>/dev/null
