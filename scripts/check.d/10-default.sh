#!/usr/bin/env bash
# The plain build (RelWithDebInfo) and every test it registers: the unit
# tests, the end-to-end scenarios, the dissector, the docs, the benchmarks'
# smoke runs. The other legs use its programs, so it is built first.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh
preset_leg default "$@"
