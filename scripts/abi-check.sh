#!/usr/bin/env bash
# The shared library's ABI against the baseline kept in the repository,
# libbasestation/abi/<soname>.xml (abidw of a build with debug information,
# RelWithDebInfo: the default preset).
#
#   scripts/abi-check.sh check LIBRARY [--incompatible VARIANT]... [--compatible VARIANT]...
#     Fails when LIBRARY's ABI is incompatible with the baseline: a function
#     or variable removed, or a changed type or function. Added functions are
#     compatible. The baseline must also hold every function the public
#     headers declare. Each VARIANT is a library with a planted change that
#     must be judged as said: the proof that the check can fail, and that it
#     lets an addition through. A variant built from planted headers has them
#     in VARIANT's folder under changed/include/basestation, else the real ones
#     are taken.
#   scripts/abi-check.sh update LIBRARY
#     Writes LIBRARY's ABI as the baseline of its soname. Refuses when an
#     existing baseline of that soname finds it incompatible: that change
#     needs a new major version, hence a new soname and a new baseline.
#
# abidiff's exit status is a set of bits: 1 an error, 2 a usage error, 4 an
# ABI change, 8 an incompatible change (for now only a removed symbol sets
# it). A changed type sets 4 alone, and so does an addition: a change is
# compatible when abidiff, told to leave added symbols out, finds none.
set -euo pipefail
cd "$(dirname "$0")/.."
root="${PWD}"
headers="${root}/libbasestation/include/basestation"

. scripts/lib.sh
fail() { echo "abi-check: $*" >&2; exit 1; }
if ! command -v abidw >/dev/null || ! command -v abidiff >/dev/null; then
  fail "abidw and abidiff are missing: install abigail-tools"
fi

scratch="$(mktemp -d)"
trap 'rm -rf "${scratch}"' EXIT

# The ABI of a library as the baseline records it: the public headers' types
# only, no paths of the build machine, file names for places.
abi_of() { # LIBRARY HEADERS OUT
  abidw --headers-dir "$2" --drop-private-types --exported-interfaces-only --no-corpus-path \
    --no-comp-dir-path --short-locs --out-file "$3" "$1"
}

soname_of() {
  objdump -p "$1" | sed -n 's/^ *SONAME *//p'
}

# The headers a library was built from: its planted ones, else the real ones.
headers_of() {
  local planted
  planted="$(dirname "$(readlink -f "$1")")/changed/include/basestation"
  if [ -d "${planted}" ]; then readlink -f "${planted}"; else echo "${headers}"; fi
}

# same, compatible or incompatible: what LIBRARY's ABI is to BASELINE's;
# abidiff's report goes to REPORT.
verdict() { # BASELINE LIBRARY REPORT
  local xml status=0
  xml="${scratch}/$(basename "$2").${RANDOM}.xml"
  abi_of "$2" "$(headers_of "$2")" "${xml}"
  abidiff "$1" "${xml}" >"$3" 2>&1 || status=$?
  if [ $((status & 3)) -ne 0 ]; then
    cat "$3" >&2
    fail "abidiff could not compare $2 with $1 (status ${status})"
  fi
  if [ $((status & 8)) -ne 0 ]; then
    echo incompatible
  elif [ $((status & 4)) -eq 0 ]; then
    echo same
  elif abidiff --no-added-syms "$1" "${xml}" >/dev/null 2>&1; then
    echo compatible
  else
    echo incompatible
  fi
}

# The functions a baseline holds (those the headers declare: lib.sh's
# library_functions).
baseline_functions() {
  sed -n "/<elf-function-symbols>/,/<\/elf-function-symbols>/s/.*<elf-symbol name='\([^']*\)'.*/\1/p" "$1" |
    sort -u
}

baseline_for() {
  local soname
  soname="$(soname_of "$1")"
  [ -n "${soname}" ] || fail "$1 has no soname"
  echo "${root}/libbasestation/abi/${soname}.xml"
}

mode="${1:-}"
[ $# -ge 2 ] || { echo "usage: scripts/abi-check.sh check|update LIBRARY ..." >&2; exit 2; }
library="$2"
shift 2
[ -f "${library}" ] || fail "no library ${library}"
baseline="$(baseline_for "${library}")"

case "${mode}" in
  update)
    if [ -f "${baseline}" ]; then
      judged="$(verdict "${baseline}" "${library}" "${scratch}/report")"
      if [ "${judged}" = incompatible ]; then
        cat "${scratch}/report"
        fail "${library} is incompatible with ${baseline}: raise the major version (the soname) instead"
      fi
    fi
    mkdir -p "$(dirname "${baseline}")"
    abi_of "${library}" "${headers}" "${baseline}"
    echo "wrote ${baseline#"${root}"/} ($(baseline_functions "${baseline}" | wc -l) functions)"
    ;;
  check)
    start="$(date +%s.%N)"
    [ -f "${baseline}" ] ||
      fail "no baseline ${baseline#"${root}"/} for $(soname_of "${library}"): scripts/abi-check.sh update ${library}"
    missing="$(comm -23 <(library_functions) <(baseline_functions "${baseline}"))"
    [ -n "$(library_functions)" ] || fail "no BASESTATION_API function found in ${headers}"
    if [ -n "${missing}" ]; then
      fail "the baseline lacks functions the headers declare ($(tr '\n' ' ' <<<"${missing}")): once the library" \
        "defines them, scripts/abi-check.sh update ${library}"
    fi
    judged="$(verdict "${baseline}" "${library}" "${scratch}/report")"
    cat "${scratch}/report"
    [ "${judged}" != incompatible ] || fail "${library} breaks the ABI of ${baseline#"${root}"/}"
    echo "${library}: ${judged} ABI"
    # The planted variants: each must be judged as expected.
    while [ $# -gt 0 ]; do
      expected="${1#--}"
      variant="${2:?$1 needs a library}"
      shift 2
      case "${expected}" in compatible | incompatible) ;; *) fail "unknown option --${expected}" ;; esac
      judged="$(verdict "${baseline}" "${variant}" "${scratch}/report")"
      if [ "${judged}" != "${expected}" ]; then
        cat "${scratch}/report"
        fail "the variant ${variant} was judged ${judged}, not ${expected}"
      fi
      echo "planted ${variant#"${PWD}"/}: judged ${judged}, as it must be"
    done
    awk -v a="${start}" -v b="$(date +%s.%N)" 'BEGIN { printf "abi-check: %.1f s\n", b - a }'
    ;;
  *)
    echo "usage: scripts/abi-check.sh check|update LIBRARY ..." >&2
    exit 2
    ;;
esac
