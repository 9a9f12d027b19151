#!/usr/bin/env bash
# Runs the oversized-request scenario against the plain station build under
# valgrind memcheck: any memory error turns the exit status into 99 (and puts
# lines on standard error), so the scenario's exact end-of-run check fails.
# The library's own tests run under it too, leaks checked: a library lives in
# other people's long-running programs. It builds nothing: the programs are
# the default leg's.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh

build() { :; }

check() {
  local station
  station="$(default_program basestation)"
  PYTHONPATH=tests/e2e/lib tests/e2e/netns.sh python3 tests/e2e/station/hostile_e2e.py \
    --station "valgrind --error-exitcode=99 --leak-check=no -q ${station}" sizes
  # In a namespace of its own: its session tests listen on loopback ports.
  tests/e2e/netns.sh valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect -q \
    "$(default_program library_tests)" --gtest_brief=1
}
run_phases "$@"
