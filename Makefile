# Set-up, build, run and test on Debian 12. Packages are installed only when missing.
BUILD ?= build
JOBS  ?= $(shell nproc)
SUDO  := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

PACKAGES = build-essential cmake qt6-base-dev qt6-translations-l10n fonts-noto-cjk fonts-liberation \
           fonts-symbola libqt6printsupport6 poppler-utils desktop-file-utils appstream man-db
PACKAGES += liblcms2-dev libjpeg62-turbo-dev libxcb1-dev pkgconf libgs-common \
            liblcms2-utils icc-profiles-free xvfb
PACKAGES += gdk-pixbuf-tests
PACKAGES += fonts-arphic-gbsn00lp
PACKAGES += qt6-wayland weston
BENCH_PACKAGES = libbenchmark-dev libjpeg-turbo-progs libxcb-xtest0-dev qt6-qpa-plugins
PACKAGE_PACKAGES = lintian

.PHONY: setup configure build run test sanitize bench package clean

setup:
	@missing=$$(for p in $(PACKAGES) $(EXTRA_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

configure: setup
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the viewer and its plugin, not the tests.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target tavrelpic qpcx
	$(BUILD)/tavrelpic

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The project and its tests built with AddressSanitizer and UndefinedBehaviorSanitizer in a folder
# of their own, and the whole suite run there; any report fails the run.
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
sanitize:
	$(MAKE) build BUILD=build-sanitize CMAKE_ARGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS='$(SANITIZE_FLAGS)' -DCMAKE_EXE_LINKER_FLAGS='$(SANITIZE_FLAGS)' \
	  -DCMAKE_SHARED_LINKER_FLAGS='$(SANITIZE_FLAGS)' -DCMAKE_MODULE_LINKER_FLAGS='$(SANITIZE_FLAGS)'"
	cd build-sanitize && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

bench:
	$(MAKE) build EXTRA_PACKAGES="$(BENCH_PACKAGES)" CMAKE_ARGS="-DTAVREL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release" BUILD=build-bench
	build-bench/bench/tavrel_bench
	taskset -c 0,1 build-bench/bench/tavrel_bench --benchmark_filter=user/ten-quick-steps
	xvfb-run -a -s "-screen 0 2560x1600x24" env QT_QPA_PLATFORM=xcb build-bench/bench/tavrel_bench

# The Debian package, built with all of Debian's hardening flags and checked by lintian.
BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package:
	$(MAKE) configure EXTRA_PACKAGES="$(PACKAGE_PACKAGES)" BUILD=build-package \
	  CMAKE_ARGS="-DTAVREL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=None \
	    -DCMAKE_CXX_FLAGS='$$($(BUILDFLAGS) CXXFLAGS) $$($(BUILDFLAGS) CPPFLAGS)' \
	    -DCMAKE_EXE_LINKER_FLAGS='$$($(BUILDFLAGS) LDFLAGS)' \
	    -DCMAKE_MODULE_LINKER_FLAGS='$$($(BUILDFLAGS) LDFLAGS)'"
	cmake --build build-package -j $(JOBS) --target package
	lintian --fail-on error build-package/tavrelpic_*_amd64.deb

clean:
	rm -rf $(BUILD) build-sanitize build-bench build-package
