#!/usr/bin/env bash
# Builds a package from the sources in build dirs of its own (no tests, no
# benchmarks) and prints its path:
#   scripts/package.sh deb   build/package-deb/basestation_<version>_<arch>.deb
#   scripts/package.sh zip   build/package-windows/basestation-<version>-win64.zip
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-}"
jobs="$(nproc)"
case "${kind}" in
  deb)
    dir=build/package-deb
    # Debian's hardening flags (all of them, bindnow too), as a
    # Debian build would use them; CMake reads them on the first configure.
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
    export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
    cmake -S . -B "${dir}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DBASESTATION_TESTS=OFF -DBASESTATION_BENCHMARKS=OFF >/dev/null
    cmake --build "${dir}" -j "${jobs}"
    (cd "${dir}" && cpack -G DEB)
    ls "${dir}"/basestation_*.deb
    ;;
  zip)
    dir=build/package-windows
    cmake -S . -B "${dir}" --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
      -DBASESTATION_TESTS=OFF -DBASESTATION_BENCHMARKS=OFF >/dev/null
    cmake --build "${dir}" -j "${jobs}"
    (cd "${dir}" && cpack -G ZIP)
    ls "${dir}"/basestation-*-win64.zip
    ;;
  *)
    echo "usage: scripts/package.sh deb|zip" >&2
    exit 2
    ;;
esac
