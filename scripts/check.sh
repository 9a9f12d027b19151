#!/usr/bin/env bash
# Builds everything and runs every test: the plain build, the sanitizer build,
# then each extra leg in scripts/check.d (in name order). Exits non-zero on the
# first failure. Each leg prints its time at its end, and the times of all legs
# come again at the end, so a slow leg shows in any CI log.
set -euo pipefail
cd "$(dirname "$0")/.."

timings=()
run_leg() {
  local name="$1"
  shift
  local started=${SECONDS}
  echo "=== ${name} ==="
  "$@"
  local took=$((SECONDS - started))
  echo "=== ${name}: passed in ${took} s ==="
  timings+=("$(printf '%6d s  %s' "${took}" "${name}")")
}

build_and_test() {
  cmake --preset "$1" -DBASESTATION_WERROR=ON
  cmake --build --preset "$1" -j "$(nproc)"
  ctest --preset "$1"
}

for preset in default sanitize; do
  run_leg "${preset} build and tests" build_and_test "${preset}"
done

for leg in scripts/check.d/*.sh; do
  [ -e "${leg}" ] || continue
  run_leg "${leg}" bash "${leg}"
done
echo "=== all checks passed in ${SECONDS} s; time per leg: ==="
printf '%s\n' "${timings[@]}"
