#!/usr/bin/env bash
# The plain build (RelWithDebInfo) and every test it registers: the unit
# tests, the end-to-end scenarios, the dissector, the docs, the benchmarks'
# smoke runs. The other legs use its programs, so it is built first.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh

build() { build_preset default; }
check() { ctest --preset default; }
run_phases "$@"
