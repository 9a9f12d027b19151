#!/usr/bin/env bash
# Installs the Debian packages listed in .ci/packages that this machine lacks
# (the cross compiler, Wine, clang's fuzzer runtime...). Needs root and apt.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
missing_bare=()
while read -r pkg option; do
  case "${pkg}" in '' | '#'*) continue ;; esac
  dpkg-query -W -f='${Status}' "${pkg}" 2>/dev/null | grep -q 'install ok installed' && continue
  case "${option}" in
    '') missing+=("${pkg}") ;;
    without-recommends) missing_bare+=("${pkg}") ;;
    *)
      echo ".ci/packages: unknown option '${option}' after ${pkg}" >&2
      exit 1
      ;;
  esac
done <.ci/packages
if [ "$((${#missing[@]} + ${#missing_bare[@]}))" -gt 0 ]; then
  echo "installing: ${missing[*]} ${missing_bare[*]}"
  apt-get update -q
  export DEBIAN_FRONTEND=noninteractive
  if [ "${#missing_bare[@]}" -gt 0 ]; then
    apt-get install -y -q --no-install-recommends "${missing_bare[@]}"
  fi
  if [ "${#missing[@]}" -gt 0 ]; then
    apt-get install -y -q "${missing[@]}"
  fi
fi
echo "=== installs: done in ${SECONDS} s ==="
