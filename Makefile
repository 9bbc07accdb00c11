# The two set-up commands of the package:
#   make run   boots a simulated PC with one Varnock Kestrel and prints its summary
#   make test  runs the whole test suite
# Both install the Debian packages they need (when missing), configure and build first.

BUILD_DIR ?= build
JOBS      ?= $(shell nproc)
DEB_PACKAGES := build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev \
                libbenchmark-dev libsqlite3-dev nlohmann-json3-dev libsndfile1-dev \
                libswresample-dev libavutil-dev libsmf-dev \
                clang-14 libclang-rt-14-dev libfuzzer-14-dev

.PHONY: run test build deps configure bench clean

run: build
	./$(BUILD_DIR)/machine/kestrel-machine --summary

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	./$(BUILD_DIR)/bench/kestrel-bench

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo; fi

deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -ne 0 ] && SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

clean:
	rm -rf $(BUILD_DIR)
