#!/usr/bin/env bash
# Windows leg. Build: the programs and the unit tests, cross-built with
# mingw-w64, the scenarios' tree and the Wine prefix. Check: the programs need
# no DLL beyond the system's; the unit tests and the end-to-end scenarios run
# under Wine, each in a namespace (and Wine server) of its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="${PWD}"

wine_loader=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
exe="${root}/build/windows/bin/basestation.exe"
export WINEPREFIX="${root}/build/wineprefix"
export WINEDEBUG=-all

. scripts/lib.sh

build() {
  build_preset windows
  # The scenarios against the .exe, registered in a tree of their own. The
  # host's handset is the plain build's: nothing is compiled twice.
  host_handset="$(default_program handset)"
  cmake -S . -B build/wine-e2e -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBASESTATION_WERROR=ON \
    -DE2E_STATION="${wine_loader} ${exe}" \
    -DE2E_QUICK_STATION="${wine_loader} ${root}/build/windows/bin/basestation-quick.exe" -DE2E_PLATFORM=windows -DE2E_HOST_HANDSET="${host_handset}" \
    -DE2E_RELAY_HANDSET="${wine_loader} ${root}/build/windows/bin/handset.exe"

  # The prefix lives under build/, not /tmp: each scenario mounts a private
  # /tmp, and the prefix must be shared. It is made inside a namespace too, so
  # its Wine server never meets one on the host.
  if [ ! -e "${WINEPREFIX}/.made" ]; then
    prefix_start="$(now)"
    rm -rf "${WINEPREFIX}"
    tests/e2e/netns.sh sh -c "${wine_loader} wineboot -i && ${wineserver} -w"
    touch "${WINEPREFIX}/.made"
    echo "wine prefix made in $(since "${prefix_start}")"
  fi
  # One Wine start before the parallel run, so a prefix left behind by an older
  # Wine is updated once here rather than by every scenario at once.
  tests/e2e/netns.sh sh -c "${wine_loader} cmd /c exit && ${wineserver} -w"
}

check() {
  leg_start="$(now)"
  # A DLL missing on a plain Windows machine would only show up there, so the
  # import tables are checked here: system DLLs only.
  for program in build/windows/bin/*.exe; do
    imports="$(x86_64-w64-mingw32-objdump -p "${program}" | sed -n 's/^\s*DLL Name: //p')"
    foreign="$(grep -viE '^(kernel32|ws2_32|winmm|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$' <<<"${imports}" || true)"
    if [ -n "${foreign}" ]; then
      echo "${program} needs DLLs a plain Windows lacks: ${foreign}" >&2
      exit 1
    fi
    echo "${program##*/} imports: $(tr '\n' ' ' <<<"${imports}")"
  done

  # The unit tests of the socket layer, the station and the rest, as Windows
  # programs: the Windows socket calls get the same checks as the POSIX ones.
  # Two at a time, each with a Wine server of its own.
  units_start="$(now)"
  # Under build/, not /tmp: each run mounts a private /tmp.
  unit_logs="${root}/build/wine-unit-logs"
  rm -rf "${unit_logs}" && mkdir -p "${unit_logs}"
  # shellcheck disable=SC2016 # expanded by the inner shell
  printf '%s\n' protocol_tests net_tests station_tests handset_tests library_tests |
    xargs -P 2 -I{} tests/e2e/netns.sh sh -c '
      "$0" "$1/{}.exe" --gtest_brief=1 >"$2/{}.log" 2>&1; status=$?
      "$3" -w; echo "{}: exit ${status}" >>"$2/{}.log"; exit ${status}' \
      "${wine_loader}" "${root}/build/windows/bin" "${unit_logs}" "${wineserver}" ||
    unit_failed=1
  for log in "${unit_logs}"/*.log; do
    tail -n 3 "${log}"
  done
  if [ -n "${unit_failed:-}" ]; then
    cat "${unit_logs}"/*.log
    echo "Windows unit tests failed"
    exit 1
  fi
  echo "Windows unit tests: $(since "${units_start}")"

  # Every program the scenarios drive is built already: the .exe files, or the
  # plain build's (a scenario naming this tree's own would find nothing).
  ctest --test-dir build/wine-e2e -L windows --show-only=json-v1 | python3 -c '
import json, os, sys
tests = json.load(sys.stdin)["tests"]
if not tests:
    sys.exit("no end-to-end scenario is registered: nothing to run against the .exe")
bin_dir = sys.argv[1]
unbuilt = sorted({word for test in tests for arg in test.get("command", [])
                  for word in arg.split() if os.path.dirname(word) == bin_dir})
if unbuilt:
    sys.exit("scenarios run programs this tree does not build: " + " ".join(unbuilt))
  ' "${root}/build/wine-e2e/bin"
  e2e_start="$(now)"
  # The closed-descriptor starts are left out: descriptor numbers taken over by
  # sockets are a POSIX matter (Windows sockets are no console handles), and
  # closing the Wine loader's own descriptors breaks Wine, not the station.
  # The planted mistakes and the hostile stations of the conformance suite are
  # test stations of their own, which the native run has already tried, as it
  # has the report pages (the host's handset and browser, whatever the station). The
  # relay scenarios run the Windows handset.exe as the relay, its closed streams
  # left out likewise, the descriptor limits, which are the Wine server's there,
  # and the recording onto a FIFO, which Windows has not in its file system.
  # The handset_platform scenarios run handset.exe as the handset under test:
  # conform starting basestation.exe through cmd in a job, and piped scripts.
  # The rows-as-decided scenario checks when the host's handset prints, as the
  # native run does: it holds the taken-port station until the first row is
  # out, which under Wine comes later than that case's 20 s bound on it.
  ctest --test-dir build/wine-e2e -L windows \
    -E '^e2e[.](docs[.]|station(_quick)?[.]closed_|serve[.]closed_|conform_planted[.]|conform_hostile[.]|html_report[.]|conform[.]streams$|relay[.](closed_streams|descriptor_limit|descriptors_run_out|record_onto_fifo))' \
    -j16 --output-on-failure
  # The guides' worked examples run the host's programs; the Windows guide's
  # runs the .exe files, as it shows them.
  tests/e2e/netns.sh env PYTHONPATH=tests/e2e/lib python3 tests/e2e/docs/guide_examples_test.py \
    --station "${wine_loader} ${exe}" --handset "${wine_loader} ${root}/build/windows/bin/handset.exe" \
    windows
  # The library's worked example as a Windows reader builds it: mingw against
  # this tree's library installed, the DLL beside dial.exe, run under Wine
  # against basestation.exe.
  library_start="$(now)"
  tests/e2e/netns.sh env PYTHONPATH=tests/e2e/lib python3 tests/e2e/docs/library_example_test.py \
    --station "${wine_loader} ${exe}" --windows-tree build/windows --wine "${wine_loader}" windows
  echo "the library's example under Wine: $(since "${library_start}")"
  echo "Windows end-to-end run: $(since "${e2e_start}"); whole Windows leg: $(since "${leg_start}")"
}
run_phases "$@"
