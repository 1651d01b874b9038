# The two commands: `make run` and `make test`. Both set up everything they need first.
SHELL := /bin/bash
BUILD ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
# A Node.js brought in by setup (when the system's is too old) comes first.
export PATH := $(CURDIR)/.tools/node/bin:$(PATH)

.PHONY: run test build setup setup-test configure unit ui-test e2e realhost bench clean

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

test: setup-test build
	$(MAKE) --no-print-directory unit ui-test e2e realhost

unit:
	cd $(BUILD) && ctest --output-on-failure

ui-test:
	cd ui && npx svelte-check --tsconfig ./tsconfig.json --threshold error && npx vitest run

e2e:
	cd ui && VARNEL_SERVE=$(CURDIR)/$(BUILD)/host/varnel-serve node --test --test-concurrency=1 e2e/

realhost:
	VARNEL_BUILD=$(CURDIR)/$(BUILD) node --test --test-concurrency=1 host/tests/realhost/

bench: setup-test build
	VARNEL_BUILD=$(CURDIR)/$(BUILD) node host/bench/startup.mjs

clean:
	rm -rf $(BUILD) ui/dist
