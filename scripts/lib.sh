# shellcheck shell=bash
# Helpers the check legs share: source it from the repository's root.

# Wall-clock seconds, and the time since one of them ("12.3 s").
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

# The station's port, read from the header that fixes it, and how
# /proc/net/tcp shows a socket listening on it (port in hex, state 0A).
station_port="$(sed -n 's/^constexpr int STATION_PORT = \([0-9]*\);.*/\1/p' protocol/station_constants.h)"
[ -n "${station_port}" ] || { echo "scripts/lib.sh: STATION_PORT not found" >&2; exit 1; }
station_listen_row="$(printf ':%04X 00000000:0000 0A' "${station_port}")"
