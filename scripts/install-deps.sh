#!/usr/bin/env bash
# Installs the Debian packages listed in .ci/packages that this machine lacks
# (the cross compiler, Wine, clang's fuzzer runtime...). Needs root and apt.
set -euo pipefail
cd "$(dirname "$0")/.."

# Lines of a package list: names, without comments or blank lines.
names() { sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$1"; }

bare="$(names .ci/without-recommends)"
missing=()
missing_bare=()
for pkg in $(names .ci/packages); do
  dpkg-query -W -f='${Status}' "${pkg}" 2>/dev/null | grep -q 'install ok installed' && continue
  if grep -qxF "${pkg}" <<<"${bare}"; then
    missing_bare+=("${pkg}")
  else
    missing+=("${pkg}")
  fi
done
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
