#!/bin/sh
# Measures the station program as it runs: time between replies against the
# 4 s pass, delay of the first reply, CPU time per pass and peak resident
# size. One client drives it for 9 replies (8 pass intervals, about 40 s),
# then resets, which ends the run. The run gets a network namespace of its
# own, so port 1810 is private; as that namespace mounts its own /tmp, the
# program must not lie under /tmp.
#
# Usage: bench/station.sh [STATION_PROGRAM [REPLIES]]
#   default program: build/default/bin/basestation
#   the Windows program under Wine (its CPU and memory figures are the Wine
#   process's, without the Wine server's):
#     WINEPREFIX=$PWD/build/wineprefix bench/station.sh \
#       "/usr/lib/wine/wine64 $PWD/build/windows/bin/basestation.exe"
# Exit status: 0 all figures within target, 2 a figure missed, 1 run failed.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
station=${1:-"${root}/build/default/bin/basestation"}
replies=${2:-9}
case "${station}" in
  *" "*) ;;  # a command line: its words are checked when it starts
  *)
    if [ ! -x "${station}" ]; then
      echo "station.sh: no program at ${station}; build it first" >&2
      exit 1
    fi
    station=$(realpath "${station}")
    case "${station}" in
      /tmp/*) echo "station.sh: ${station} is hidden by the namespace's own /tmp" >&2; exit 1 ;;
    esac
    ;;
esac
PYTHONPATH="${root}/tests/e2e/lib" WINEDEBUG=-all exec "${root}/tests/e2e/netns.sh" \
  python3 "${root}/bench/station_probe.py" --station "${station}" --replies "${replies}"
