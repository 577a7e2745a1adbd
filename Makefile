# Penwold: the two set-up commands are `make run` and `make test`.
# Each installs what is missing, builds everything and then runs the product
# or every test, headless.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
NPM_STAMP := interface/node_modules/.penwold-npm-ci
E2E_NPM_STAMP := tests/e2e/node_modules/.penwold-npm-ci

# The Node.js scripts/install-deps.sh fetches when the system's is older than
# the interface's toolchain needs; first on PATH for every step below.
export PATH := $(abspath $(BUILD_DIR))/toolchain/node/bin:$(PATH)
export BUILD_DIR

.PHONY: all deps build interface native test run clean bench

all: build

deps:
	@bash scripts/install-deps.sh

# npm ci only when the lock file changed since the last install, and only once
# the system packages and a recent enough node are there.
$(NPM_STAMP): interface/package-lock.json interface/package.json | deps
	cd interface && npm ci --no-audit --no-fund
	@touch $@

$(E2E_NPM_STAMP): tests/e2e/package-lock.json tests/e2e/package.json | deps
	cd tests/e2e && npm ci --no-audit --no-fund
	@touch $@

interface: deps $(NPM_STAMP) $(E2E_NPM_STAMP)
	npm --prefix interface run build

$(BUILD_DIR)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

native: interface $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR)

build: native

test: build
	bash scripts/run-tests.sh

run: build
	bash scripts/run.sh

# Benchmarks against their peers (never part of test): bench/results/latest.md.
bench: build
	bash bench/run.sh

clean:
	rm -rf $(BUILD_DIR) interface/dist
