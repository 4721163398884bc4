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

# A made-up library, backed up and verified: what a first run looks like.
demo: build
	@test -d $(BUILD)/sample-library || $(BUILD)/make_sample_library $(BUILD)/sample-library --size 2048x1536
	@KEEPFRAME_LIBRARY=$(BUILD)/sample-library $(BUILD)/keepframe tree
	@KEEPFRAME_LIBRARY=$(BUILD)/sample-library $(BUILD)/keepframe backup-all --out $(BUILD)/demo-backup --sidecar xmp,json
	@KEEPFRAME_LIBRARY=$(BUILD)/sample-library $(BUILD)/keepframe verify --out $(BUILD)/demo-backup --sidecar

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD)
