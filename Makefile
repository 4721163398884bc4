# keepframe — the everyday entry points. `make check` is the test command.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all check deps configure build test demo bench clean

all: build

check: deps build test

deps:
	@scripts/install-deps

configure:
	@cmake -S . -B $(BUILD) -G Ninja -DKEEPFRAME_WERROR=ON > /dev/null

build: configure
	@ninja -C $(BUILD) -j $(JOBS)

test:
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD)
