#!/usr/bin/env bash
# The AddressSanitizer and UndefinedBehaviorSanitizer build (Debug), and every
# test it registers, as in the plain build: any report fails its test.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh
preset_leg sanitize "$@"
