# The two set-up commands of the package:
#   make run   boots a simulated PC with one Varnock Kestrel and a loopback cable, plays a tone
#              through the ASIO driver and prints the board, the latencies and the jack levels
#   make test  runs the whole test suite, in the 64-bit build and in the 32-bit build
# Both install the Debian packages they need (when missing), configure and build first.

BUILD_DIR ?= build
JOBS      ?= $(shell nproc)
DEB_PACKAGES := build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev \
                libbenchmark-dev libsqlite3-dev nlohmann-json3-dev libsndfile1-dev \
                libswresample-dev libavutil-dev libsmf-dev \
                clang-14 libclang-rt-14-dev libfuzzer-14-dev g++-multilib \
                qt6-base-dev fonts-wine xvfb xauth

# The 32-bit x86 build (cmake/i386.cmake): the user-mode base that the 32-bit ASIO driver stands
# on, with its tests. Its libraries come from Debian's i386 architecture.
BUILD32_DIR ?= build32
DEB_PACKAGES_I386 := libsqlite3-dev:i386 libgtest-dev:i386 libgmock-dev:i386
LAYERS_32     := platform/registry;platform/win32;platform/com;protocol;asio_driver;tools;tools/asio-host;tests
TEST_AREAS_32 := registry;com;win32_files;win32_api;protocol;asio_driver;asio_host

.PHONY: run test build deps configure build32 deps32 configure32 bench cpl clean

run: build
	./$(BUILD_DIR)/tools/asio-host/asio-host --tone --loopback --duration 3

test: build build32
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600
	cd $(BUILD32_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	./$(BUILD_DIR)/bench/kestrel-bench

# The control panel on a simulated PC with one Kestrel; ARGS passes its options
# (e.g. ARGS="--boards kestrel,tarn --page hardware").
cpl: build
	./$(BUILD_DIR)/control_panel/kestrelcpl $(ARGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo; fi

build32: configure32
	cmake --build $(BUILD32_DIR) -j $(JOBS)

# Configured again when the Makefile (and so the layer list) changed since the last time.
configure32: deps32
	@if [ ! -f $(BUILD32_DIR)/make-configured ] || [ Makefile -nt $(BUILD32_DIR)/make-configured ]; then \
	  cmake -S . -B $(BUILD32_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake -DKESTREL_WITH_QT=OFF \
	    "-DKESTREL_ONLY_LAYERS=$(LAYERS_32)" "-DKESTREL_ONLY_TEST_AREAS=$(TEST_AREAS_32)" && \
	  touch $(BUILD32_DIR)/make-configured; fi

# Installs those of the Debian packages $(1) that are missing; $(2) runs first when some are.
define install_missing
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -ne 0 ] && SUDO=sudo; \
	  $(2) \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi
endef

deps32: deps
	$(call install_missing,$(DEB_PACKAGES_I386),dpkg --print-foreign-architectures | grep -qx i386 || $$SUDO dpkg --add-architecture i386;)

deps:
	$(call install_missing,$(DEB_PACKAGES),)

clean:
	rm -rf $(BUILD_DIR) $(BUILD32_DIR)
