#!/usr/bin/env bash
# Builds a package from the sources and prints its path (the image: its tag).
# The .deb and the image have build dirs of their own (no tests, no
# benchmarks); the .zip comes from the windows preset's tree, whose Release
# programs are the ones the Windows leg tests.
#   scripts/package.sh deb   build/package-deb/basestation_<version>_<arch>.deb
#   scripts/package.sh zip   build/windows/basestation-<version>-win64.zip
#   scripts/package.sh image basestation:<version>, an OCI image, with podman or docker
#                            (its id in build/package-image/image-id)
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
    dir=build/windows
    cmake --preset windows >/dev/null
    # Only the two programs go into the .zip.
    cmake --build "${dir}" -j "${jobs}" --target basestation handset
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
    cmake -S . -B "${dir}" -DCMAKE_BUILD_TYPE=Release -DBASESTATION_STATIC=ON \
      -DBASESTATION_TESTS=OFF -DBASESTATION_BENCHMARKS=OFF >/dev/null
    cmake --build "${dir}" -j "${jobs}" --target basestation handset
    # The build context holds the two stripped programs and nothing else.
    context="${dir}/context"
    rm -rf "${context}" && mkdir -p "${context}"
    strip -o "${context}/basestation" "${dir}/bin/basestation"
    strip -o "${context}/handset" "${dir}/bin/handset"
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
