# shellcheck shell=bash
# Helpers the check legs share: source it from the repository's root.

# Wall-clock seconds, and the time since one of them ("12.3 s").
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }
# CPU seconds the whole machine has spent busy so far (every process, Wine's
# detached servers too), to show how much of a leg's time was work.
busy_cpu() { awk -v hz="$(getconf CLK_TCK)" '/^cpu / { printf "%.0f", ($2 + $3 + $4 + $7 + $8) / hz }' /proc/stat; }

# The station's port, read from the header that fixes it, and how
# /proc/net/tcp shows a socket listening on it (port in hex, state 0A).
station_port="$(sed -n 's/^constexpr int STATION_PORT = \([0-9]*\);.*/\1/p' protocol/station_constants.h)"
[ -n "${station_port}" ] || { echo "scripts/lib.sh: STATION_PORT not found" >&2; exit 1; }
station_listen_row="$(printf ':%04X 00000000:0000 0A' "${station_port}")"

# A leg's phases: `build` is its CPU work, which check.sh runs one leg at a
# time; `check` runs its tests; with no argument, both. The leg defines
# build() and check() and ends with: run_phases "$@"
run_phases() {
  case "${1:-all}" in
    build) build ;;
    check) check ;;
    all)
      build
      check
      ;;
    *)
      echo "usage: $0 [build|check]" >&2
      exit 2
      ;;
  esac
}

# The path of a program of the plain build, which other legs use: it must be
# built already (check.sh builds the default leg first).
default_program() {
  local program="${PWD}/build/default/bin/$1"
  if [ ! -x "${program}" ]; then
    echo "no ${program}: build the default preset first (scripts/check.sh does)" >&2
    exit 1
  fi
  echo "${program}"
}

# Configures and builds one CMake preset, warnings as errors.
build_preset() {
  cmake --preset "$1" -DBASESTATION_WERROR=ON
  cmake --build --preset "$1" -j "$(nproc)"
}

# A leg that is one preset: its build, then every test it registers.
preset_leg() {
  local preset="$1"
  shift
  # shellcheck disable=SC2317 # called by run_phases
  build() { build_preset "${preset}"; }
  # shellcheck disable=SC2317
  check() { ctest --preset "${preset}"; }
  run_phases "$@"
}

# The functions the library's public headers declare, one a line, sorted.
library_functions() {
  grep -h '^BASESTATION_API' libbasestation/include/basestation/*.h |
    grep -o 'basestation_[a-z0-9_]*(' | tr -d '(' | sort -u
}
