#!/usr/bin/env bash
# Builds a package from the sources and prints its path (the image: its tag).
# The .deb and the image share a build dir of their own (no tests, no
# benchmarks); the .zip comes from the windows preset's tree, whose Release
# programs are the ones the Windows leg tests.
#   scripts/package.sh deb   build/package-deb/{basestation,libbasestation1,libbasestation-dev}_<version>_<arch>.deb
#                            (the programs, the shared library, what a program is built with)
#   scripts/package.sh zip   build/windows/basestation-<version>-win64.zip (the programs and the library)
#   scripts/package.sh image basestation:<version>, an OCI image, with podman or docker
#                            (its id in build/package-image/image-id)
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-}"
jobs="$(nproc)"

# The tree of the .deb and the image: Release with Debian's hardening flags
# (all of them, bindnow too), as a Debian build would use them, and Debian's
# -O2 (Release's own -O3 left out). CPack strips the programs, so no debug
# info is compiled only to be thrown away. CMake reads the flags on the first
# configure. The image's programs are the same objects linked fully static
# (BASESTATION_STATIC: basestation-static, handset-static). Compiled in
# batches (a unity build), as the check legs but the plain one are.
package_tree=build/package-deb
configure_package_tree() {
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  export DEB_CXXFLAGS_MAINT_STRIP=-g
  export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
  cmake -S . -B "${package_tree}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
    -DCMAKE_INSTALL_PREFIX=/usr -DBASESTATION_STATIC=ON \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 \
    -DBASESTATION_TESTS=OFF -DBASESTATION_BENCHMARKS=OFF >/dev/null
}
case "${kind}" in
  deb)
    configure_package_tree
    cmake --build "${package_tree}" -j "${jobs}"
    # Earlier builds' packages would pass for this one's.
    rm -f "${package_tree}"/*.deb
    (cd "${package_tree}" && cpack -G DEB)
    # The programs' package last, as the only line callers of one package read.
    ls "${package_tree}"/libbasestation*.deb "${package_tree}"/python3-basestation_*.deb
    ls "${package_tree}"/basestation_*.deb
    ;;
  zip)
    dir=build/windows
    cmake --preset windows >/dev/null
    # The .zip holds the programs and the library, nothing else of the tree.
    cmake --build "${dir}" -j "${jobs}" --target basestation basestation-quick handset \
      basestation_shared basestation_static
    (cd "${dir}" && cpack -G ZIP)
    ls "${dir}"/basestation-*-win64.zip
    ;;
  image)
    dir=build/package-image
    # CONTAINER_ENGINE picks the engine; otherwise podman, then docker.
    engine="${CONTAINER_ENGINE:-$(command -v podman || command -v docker || true)}"
    if [ -z "${engine}" ]; then
      echo "package.sh image: no container engine: install podman (or docker)" >&2
      exit 1
    fi
    # The .deb's objects, linked fully static.
    configure_package_tree
    cmake --build "${package_tree}" -j "${jobs}" --target basestation-static handset-static
    # The build context holds the two stripped programs and nothing else.
    context="${dir}/context"
    rm -rf "${context}" && mkdir -p "${context}"
    strip -o "${context}/basestation" "${package_tree}/bin/basestation-static"
    strip -o "${context}/handset" "${package_tree}/bin/handset-static"
    version="$("${context}/handset" --version)"
    version="${version#handset }"
    source="${BASESTATION_SOURCE:-$(git config --get remote.origin.url || true)}"
    tag="basestation:${version}"
    "${engine}" build -f packaging/Containerfile --label org.opencontainers.image.version="${version}" \
      --label org.opencontainers.image.source="${source}" --iidfile "${dir}/image-id" -t "${tag}" \
      "${context}" >&2
    size="$("${engine}" image inspect --format '{{.Size}}' "$(cat "${dir}/image-id")")"
    echo "${tag}: ${size} bytes ($((size / 1024)) KiB), built with ${engine##*/}" >&2
    echo "${tag}"
    ;;
  *)
    echo "usage: scripts/package.sh deb|zip|image" >&2
    exit 2
    ;;
esac
