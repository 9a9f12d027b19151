#!/usr/bin/env bash
# Builds everything and runs every test: the plain build, the sanitizer build,
# then each extra leg in scripts/check.d (in name order). Exits non-zero on the
# first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

for preset in default sanitize; do
  echo "=== ${preset} build ==="
  cmake --preset "${preset}" -DBASESTATION_WERROR=ON
  cmake --build --preset "${preset}" -j "$(nproc)"
  ctest --preset "${preset}"
done

for leg in scripts/check.d/*.sh; do
  [ -e "${leg}" ] || continue
  echo "=== ${leg} ==="
  bash "${leg}"
done
echo "=== all checks passed ==="
