#!/usr/bin/env bash
# Installs the Debian packages listed in .ci/packages that this machine lacks
# (the cross compiler, Wine, clang's fuzzer runtime...). Needs root and apt.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
while read -r pkg; do
  case "${pkg}" in '' | '#'*) continue ;; esac
  dpkg-query -W -f='${Status}' "${pkg}" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("${pkg}")
done <.ci/packages
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi
echo "=== installs: done in ${SECONDS} s ==="
