#!/usr/bin/env bash
# Fuzzes the request decoder, and the library's decode of replies put
# together over receives, for a bounded time (FUZZ_SECONDS, default 60)
# and fails on any crash, sanitizer report or broken invariant. It runs on a
# scratch copy of the seed corpus so the repository's seeds stay as they are.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh

build() {
  local jobs
  jobs="$(nproc)"
  [ "${jobs}" -gt 2 ] && jobs=2
  cmake --preset fuzz -DBASESTATION_WERROR=ON
  cmake --build --preset fuzz --target decode_fuzzer -j "${jobs}"
}

check() {
  local seconds="${FUZZ_SECONDS:-60}" work
  work="$(mktemp -d)"
  # shellcheck disable=SC2064 # the folder is known now
  trap "rm -rf '${work}'" EXIT
  cp -r fuzz/corpus "${work}/corpus"
  mkdir "${work}/artifacts"

  # A reproducer, if any, lands in the scratch folder; it is printed on
  # failure. The fuzzer is a minute of pure CPU: niced, it yields to the
  # timing checks that run beside it.
  if ! nice -n 10 ./build/fuzz/bin/decode_fuzzer -max_len=100 -max_total_time="${seconds}" \
       -print_final_stats=1 -artifact_prefix="${work}/artifacts/" \
       "${work}/corpus" 2>"${work}/log"; then
    tail -n 60 "${work}/log"
    for crash in "${work}"/artifacts/*; do
      [ -e "${crash}" ] || continue
      echo "reproducer ${crash##*/}:"
      od -An -c "${crash}"
    done
    echo "decode_fuzzer failed"
    exit 1
  fi
  grep -E '^(Done|stat::)' "${work}/log"
}
run_phases "$@"
