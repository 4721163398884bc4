# keepframe — the everyday entry points. `make check` is the test command.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# Extra arguments for CMake when the build directory is configured.
CMAKE_ARGS ?=

.PHONY: all check deps configure build media test demo bench bench-scale mutants coverage install deb clean

all: build

check: deps build media test

deps:
	@scripts/install-deps

configure:
	@cmake -S . -B $(BUILD) -G Ninja -DKEEPFRAME_WERROR=ON $(CMAKE_ARGS) > /dev/null

build: configure
	@ninja -C $(BUILD) -j $(JOBS)

# Real camera files the corpus tests read, fetched once into a cache outside
# the tree (tools/fetch-test-media says where).
media:
	@tools/fetch-test-media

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

# keepframe on a library of N tiny assets (default 100,000): first backup,
# unchanged reruns, status, report, verify and a dry run, as ratios to a
# stat walk and peak memory.
N ?= 100000
bench-scale: build
	@bench/scale.sh $(N) $(BUILD)

# Small bugs put into the source one at a time (tools/mutants.list): which
# of them no test notices. Slow, so not part of check.
mutants: configure
	@tools/mutants --build $(BUILD)

# Line and branch coverage of the tests, per layer, from a build of its own
# (build-coverage). Slow, so not part of check.
coverage: deps media
	@tools/coverage

# The program, its manual page, shell completions and systemd user units,
# under PREFIX (and below DESTDIR when staging).
install: build
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip

# A Debian package of the build: $(BUILD)/keepframe_<version>_<arch>.deb.
deb: deps build
	@cd $(BUILD) && cpack -G DEB > /dev/null
	@ls $(BUILD)/keepframe_*.deb

clean:
	rm -rf $(BUILD)
