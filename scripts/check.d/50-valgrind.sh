#!/usr/bin/env bash
# Runs the oversized-request scenario against the plain station build under
# valgrind memcheck: any memory error turns the exit status into 99 (and puts
# lines on standard error), so the scenario's exact end-of-run check fails.
# It builds nothing: the station is the default leg's.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh

build() { :; }

check() {
  local station
  station="$(default_program basestation)"
  PYTHONPATH=tests/e2e/lib tests/e2e/netns.sh python3 tests/e2e/station/hostile_e2e.py \
    --station "valgrind --error-exitcode=99 --leak-check=no -q ${station}" sizes
}
run_phases "$@"
