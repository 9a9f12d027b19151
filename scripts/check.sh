#!/usr/bin/env bash
# Builds everything and runs every test: the legs in scripts/check.d, each a
# build phase and a check phase (see run_phases in scripts/lib.sh).
#
# The builds are the CPU's work: they run one after another, in name order,
# at idle priority. A leg's checks start as soon as its build is done and run
# beside the other legs' checks and the next builds; they mostly wait on the
# station's passes, and idle priority keeps the builds from delaying what they
# time. Each leg's output goes to build/check-logs/ and is printed whole when
# the leg ends, with its time. The first failure ends every leg still running
# and the run; at the end come the time of every leg and of the whole run.
#
# Each phase runs as the first process of a PID namespace of its own, so
# whatever it starts (a station's restart loop, Wine servers, a podman
# container's processes, anything that left its session) ends with it: when
# it ends, when a failure ends the other legs, when the run is interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

logs=build/check-logs
rm -rf "${logs}"
mkdir -p "${logs}"
legs=()
for leg in scripts/check.d/*.sh; do
  [ -e "${leg}" ] && legs+=("$(basename "${leg}" .sh)")
done
[ "${#legs[@]}" -gt 0 ] || { echo "no leg in scripts/check.d" >&2; exit 1; }

# Background jobs get process groups of their own, so a leg ends whole.
set -m
# A phase's namespace: killing its unshare kills the phase's first process,
# and with it every process of the namespace. Without the privilege, a phase
# ends only with its process group.
contain=(unshare --pid --fork --kill-child --mount-proc)
if ! "${contain[@]}" true 2>/dev/null; then
  echo "check.sh: no PID namespace can be made here (needs root): a process a leg moves out of its group may outlive it" >&2
  contain=()
fi
declare -A phase_of started_at built_in
running=()
timings=()
busy_at_start="$(busy_cpu)"

stop_all() {
  local pid
  for pid in "${running[@]}"; do
    kill -TERM -- "-${pid}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap 'echo "check.sh: interrupted; ending every leg" >&2; stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM
trap 'stop_all' EXIT

start_phase() {
  local leg="$1" phase="$2"
  if [ "${phase}" = build ]; then
    chrt --idle 0 "${contain[@]}" bash "scripts/check.d/${leg}.sh" build >"${logs}/${leg}.log" 2>&1 &
  else
    "${contain[@]}" bash "scripts/check.d/${leg}.sh" check >>"${logs}/${leg}.log" 2>&1 &
  fi
  phase_of[$!]="${leg} ${phase}"
  running+=("$!")
  echo "--- ${leg}: ${phase} started at ${SECONDS} s"
}

next_build=0
start_next_build() {
  if [ "${next_build}" -lt "${#legs[@]}" ]; then
    started_at[${legs[${next_build}]}]=${SECONDS}
    start_phase "${legs[${next_build}]}" build
    next_build=$((next_build + 1))
  fi
}

start_next_build
while [ "${#running[@]}" -gt 0 ]; do
  status=0
  wait -n -p done_pid "${running[@]}" || status=$?
  read -r leg phase <<<"${phase_of[${done_pid}]}"
  remaining=()
  for pid in "${running[@]}"; do
    [ "${pid}" = "${done_pid}" ] || remaining+=("${pid}")
  done
  running=("${remaining[@]}")
  took=$((SECONDS - started_at[${leg}]))
  if [ "${status}" != 0 ]; then
    echo "=== ${leg} ==="
    cat "${logs}/${leg}.log"
    echo "=== ${leg}: FAILED in its ${phase} (status ${status}) after ${took} s; ending the other legs ==="
    stop_all
    exit 1
  fi
  if [ "${phase}" = build ]; then
    built_in[${leg}]=${took}
    echo "--- ${leg}: build done in ${took} s"
    start_phase "${leg}" check
    start_next_build
  else
    echo "=== ${leg} ==="
    cat "${logs}/${leg}.log"
    echo "=== ${leg}: passed in ${took} s (build ${built_in[${leg}]} s) ==="
    timings+=("$(printf '%6d s  %s (build %d s)' "${took}" "${leg}" "${built_in[${leg}]}")")
  fi
done
busy=$(($(busy_cpu) - busy_at_start))
echo "=== all checks passed in ${SECONDS} s; the machine was busy ${busy} of $((SECONDS * $(nproc))) CPU-s; time per leg: ==="
printf '%s\n' "${timings[@]}"
