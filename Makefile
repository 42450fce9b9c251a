# Two commands do all the set-up on a fresh Debian 12 machine (as root, or with sudo):
#   make run [FILE=some.pdf]   install what is missing, build, start Tolvan Docs
#   make test                  install what is missing, build, run every test
BUILD ?= build
JOBS ?= $(shell nproc)
PRESET ?= default

.PHONY: all deps configure build run test bench sanitize clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake --preset $(PRESET) -B $(BUILD)

configure: deps
	cmake --preset $(PRESET) -B $(BUILD)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run.sh "$(BUILD)" "$(FILE)"

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300

bench: build
	@bash scripts/bench.sh "$(BUILD)"

# The PDF engine tests under AddressSanitizer/UBSan and ThreadSanitizer.
sanitize: deps
	@bash scripts/sanitize.sh $(JOBS)

clean:
	rm -rf $(BUILD)
