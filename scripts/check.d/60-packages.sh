#!/usr/bin/env bash
# Packages leg. Build: the .debs and the Windows .zip with scripts/package.sh.
# Check: what they hold and their metadata, the packaged programs run, the
# packaged library exports only its own functions and builds a program, the
# man pages linted and the service unit verified.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="${PWD}"

. scripts/lib.sh
fail() { echo "60-packages: $*" >&2; exit 1; }

version="$(sed -n 's/^project(basestation VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
[ -n "${version}" ] || fail "no project version in CMakeLists.txt"
arch="$(dpkg --print-architecture)"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
deb="build/package-deb/basestation_${version}_${arch}.deb"
# The library's packages: the runtime, named after the soname's major
# number, and what a program is built with.
major="${version%%.*}"
lib_package="libbasestation${major}"
lib_deb="build/package-deb/${lib_package}_${version}_${arch}.deb"
dev_deb="build/package-deb/libbasestation-dev_${version}_${arch}.deb"
# The Python module, for every architecture.
py_deb="build/package-deb/python3-basestation_${version}_all.deb"
top="basestation-${version}-win64"
zip="build/windows/${top}.zip"

build() {
  local made
  made="$(scripts/package.sh deb | tail -n 4 | sort)"
  [ "${made}" = "$(printf '%s\n' "${deb}" "${lib_deb}" "${dev_deb}" "${py_deb}" | sort)" ] ||
    fail "package.sh deb made ${made}, not ${deb}, ${lib_deb}, ${dev_deb} and ${py_deb}"
  # Only those: a file installed in no component would make a package more.
  made="$(ls build/package-deb/*.deb | sort)"
  [ "${made}" = "$(printf '%s\n' "${deb}" "${lib_deb}" "${dev_deb}" "${py_deb}" | sort)" ] ||
    fail "cpack made other packages: ${made}"
  made="$(scripts/package.sh zip | tail -n 1)"
  [ "${made}" = "${zip}" ] || fail "package.sh zip made ${made}, not ${zip}"
}

check() {
  leg_start="$(now)"

  # The scratch folder lives under build/: the namespaces below have a /tmp of
  # their own.
  work="${root}/build/package-check"
  rm -rf "${work}"
  mkdir -p "${work}"

  echo "--- .deb"
  [ -f "${deb}" ] || fail "no ${deb}: run the leg's build first"

  # Exactly these files, so a test program, benchmark or stray file shows up.
  dpkg-deb --fsys-tarfile "${deb}" | tar -t | grep -v '/$' | sed 's|^\./||' | sort >"${work}/files"
  sort >"${work}/expected" <<EOF
usr/bin/basestation
usr/bin/basestation-quick
usr/bin/handset
usr/lib/${multiarch}/wireshark/plugins/basestation.lua
usr/lib/systemd/system/basestation.service
usr/share/doc/basestation/LICENSE
usr/share/doc/basestation/README.md
usr/share/doc/basestation/changelog.gz
usr/share/doc/basestation/copyright
$(cd docs && ls -- *.md handset-report.png | sed 's|^|usr/share/doc/basestation/docs/|')
usr/share/man/man1/basestation.1.gz
usr/share/man/man1/basestation-quick.1.gz
usr/share/man/man1/handset.1.gz
EOF
  if ! diff -u "${work}/expected" "${work}/files"; then
    fail "the .deb holds other files than expected (- expected, + found)"
  fi

  field() { dpkg-deb -f "${deb}" "$1"; }
  [ "$(field Version)" = "${version}" ] || fail "Version $(field Version), project ${version}"
  [ "$(field Architecture)" = "${arch}" ] || fail "Architecture $(field Architecture)"
  # The packages guide opens with this package's fields.
  PYTHONPATH=tests/e2e/lib python3 tests/e2e/docs/guide_examples_test.py --station build/default/bin/basestation \
    --handset build/default/bin/handset packages || fail "docs/packages.md's worked example"
  [ "$(field Package)" = basestation ] || fail "Package $(field Package)"
  grep -qw tshark <<<"$(field Suggests)" || fail "Suggests lacks tshark: $(field Suggests)"
  [ -n "$(field Maintainer)" ] && [ -n "$(field Section)" ] && [ -n "$(field Description)" ] ||
    fail "Maintainer, Section or Description missing"
  # dpkg-shlibdeps must have run (libc6), and the linked-in C++ runtime must
  # not show up as a dependency.
  depends="$(field Depends)"
  grep -q '^libc6 (>= ' <<<"${depends}" || fail "Depends not from dpkg-shlibdeps: ${depends}"
  if grep -qE 'libstdc\+\+|libgcc' <<<"${depends}"; then fail "Depends on the C++ runtime: ${depends}"; fi
  echo "Depends: ${depends}; Suggests: $(field Suggests)"

  # Errors fail the leg; warnings are shown (none for this package at the
  # time of writing; libbasestation1's two are below).
  run_lintian() {
    local status=0
    lintian --fail-on error --display-level '>=warning' "$1" >"${work}/lintian" 2>&1 || status=$?
    grep -v 'running with root privileges' "${work}/lintian" || true
    [ "${status}" = 0 ] || fail "lintian errors in $1 (status ${status})"
  }
  run_lintian "${deb}"

  echo "--- the installed programs"
  installed="${work}/root"
  dpkg-deb -x "${deb}" "${installed}"
  for program in basestation basestation-quick handset; do
    if objdump -p "${installed}/usr/bin/${program}" | grep -qE 'NEEDED +lib(stdc\+\+|gcc_s)'; then
      fail "${program} links the C++ runtime dynamically"
    fi
  done
  [ "$("${installed}/usr/bin/handset" --version)" = "handset ${version}" ] ||
    fail "installed handset --version: $("${installed}/usr/bin/handset" --version)"

  # One exchange between the installed programs, the station traced so that the
  # system calls it makes can be held against the unit's filter below; then
  # the station's end of run once the handset has left.
  tests/e2e/netns.sh sh -c '
    bin="$1"; out="$2"
    timeout 60 strace -f -qq -o "${out}/trace" "${bin}/basestation" >"${out}/station.out" 2>"${out}/station.err" &
    station=$!
    tries=0
    until grep -q "$3" /proc/net/tcp; do
      tries=$((tries + 1)); [ "${tries}" -lt 100 ] || { kill "${station}"; exit 3; }
      sleep 0.1
    done
    "${bin}/handset" --no-progress --timeout 30 cnx >"${out}/handset.out" 2>&1 || echo "handset: $?" >>"${out}/handset.out"
    status=0; wait "${station}" || status=$?
    echo "${status}" >"${out}/station.status"
  ' netns "${installed}/usr/bin" "${work}" "${station_listen_row}" || fail "station never listened"
  grep -q '^CNX OK' "${work}/handset.out" || fail "handset: $(cat "${work}/handset.out")"
  [ "$(cat "${work}/station.status")" = 1 ] ||
    fail "station exit status $(cat "${work}/station.status"), stderr: $(cat "${work}/station.err")"
  printf 'connection lost\nretcode=1\n' | cmp -s - "${work}/station.out" ||
    fail "station stdout: $(cat "${work}/station.out")"
  grep -qx 'BaseStation:A connection was forcibly closed by a peer' "${work}/station.err" ||
    fail "station stderr: $(cat "${work}/station.err")"
  echo "handset: $(cat "${work}/handset.out"); station: $(tr '\n' ' ' <"${work}/station.out")"

  # Wireshark loads the dissector from where the package puts it: the global
  # plugin folder, seen here through a bind mount in a namespace of its own.
  plugins="$(tshark -G folders 2>/dev/null | sed -n 's/^Global Lua Plugins:\s*//p')"
  [ "${plugins}" = "/usr/lib/${multiarch}/wireshark/plugins" ] ||
    fail "tshark reads global Lua plugins from ${plugins}"
  unshare -m sh -c 'mount --bind "$1" "$2" && tshark -G protocols 2>/dev/null' sh \
    "${installed}${plugins}" "${plugins}" | grep -qE '^Base Station Protocol\s+BASESTATION\s+basestation$' ||
    fail "tshark does not load the packaged dissector"

  echo "--- the library's packages"
  # The list a package holds, for the diffs below.
  deb_files() { dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sed 's|^\./||' | sort; }
  libdir="usr/lib/${multiarch}"
  deb_files "${lib_deb}" >"${work}/lib-files"
  sort >"${work}/lib-expected" <<EOF
${libdir}/libbasestation.so.${major}
${libdir}/libbasestation.so.${version}
usr/share/doc/${lib_package}/changelog.gz
usr/share/doc/${lib_package}/copyright
EOF
  diff -u "${work}/lib-expected" "${work}/lib-files" ||
    fail "${lib_deb} holds other files than expected (- expected, + found)"
  # The CMake package's file names are its own: its folder must hold a
  # config and its version file, and .cmake files only.
  deb_files "${dev_deb}" >"${work}/dev-files"
  sort >"${work}/dev-expected" <<EOF
$(cd libbasestation/include && ls basestation/*.h | sed 's|^|usr/include/|')
${libdir}/libbasestation.a
${libdir}/libbasestation.so
${libdir}/pkgconfig/basestation.pc
$(cd libbasestation/man && ls -- *.3 | sed 's|^\(.*\)$|usr/share/man/man3/\1.gz|')
usr/share/doc/libbasestation-dev/changelog.gz
usr/share/doc/libbasestation-dev/copyright
EOF
  cmake_dir="usr/lib/(${multiarch}/)?cmake/basestation"
  grep -vE "^${cmake_dir}/[^/]+\.cmake$" "${work}/dev-files" | diff -u "${work}/dev-expected" - ||
    fail "${dev_deb} holds other files than expected (- expected, + found)"
  grep -qE "^${cmake_dir}/basestation(-config|Config)\.cmake$" "${work}/dev-files" &&
    grep -qE "^${cmake_dir}/basestation(-config-version|ConfigVersion)\.cmake$" "${work}/dev-files" ||
    fail "${dev_deb} has no CMake config and version files: $(grep cmake "${work}/dev-files" | tr '\n' ' ')"

  deb_files "${py_deb}" >"${work}/py-files"
  printf '%s\n' usr/lib/python3/dist-packages/basestation.py usr/share/doc/python3-basestation/changelog.gz \
    usr/share/doc/python3-basestation/copyright | diff -u - "${work}/py-files" ||
    fail "${py_deb} holds other files than expected (- expected, + found)"

  fields_of() { dpkg-deb -f "$1" Package Version Architecture Section Source Depends; }
  depends="$(dpkg-deb -f "${lib_deb}" Depends)"
  grep -q '^libc6 (>= ' <<<"${depends}" || fail "${lib_package}'s Depends not from dpkg-shlibdeps: ${depends}"
  printf '%s\n' "Package: ${lib_package}" "Version: ${version}" "Architecture: ${arch}" "Section: libs" \
    "Source: basestation" "Depends: ${depends}" | diff -u - <(fields_of "${lib_deb}") ||
    fail "${lib_package}'s control fields (- expected, + found)"
  printf '%s\n' "Package: libbasestation-dev" "Version: ${version}" "Architecture: ${arch}" \
    "Section: libdevel" "Source: basestation" "Depends: ${lib_package} (= ${version})" |
    diff -u - <(fields_of "${dev_deb}") || fail "libbasestation-dev's control fields (- expected, + found)"
  printf '%s\n' "Package: python3-basestation" "Version: ${version}" "Architecture: all" \
    "Section: python" "Source: basestation" "Depends: python3:any, ${lib_package} (>= ${version})" |
    diff -u - <(fields_of "${py_deb}") || fail "python3-basestation's control fields (- expected, + found)"
  [ -n "$(dpkg-deb -f "${lib_deb}" Description)" ] && [ -n "$(dpkg-deb -f "${dev_deb}" Description)" ] &&
    [ -n "$(dpkg-deb -f "${py_deb}" Description)" ] ||
    fail "a library package without a Description"
  echo "${lib_package} Depends: ${depends}"

  # The control files: shlibs for dpkg-shlibdeps, the symbols file naming
  # each function the headers declare and the version node, the ldconfig
  # trigger.
  control="${work}/lib-control"
  dpkg-deb -e "${lib_deb}" "${control}"
  [ "$(cat "${control}/shlibs")" = "libbasestation ${major} ${lib_package} (>= ${version})" ] ||
    fail "shlibs: $(cat "${control}/shlibs")"
  grep -qx 'activate-noawait ldconfig' "${control}/triggers" || fail "no ldconfig trigger"
  declared="$(library_functions)"
  [ "$(wc -l <<<"${declared}")" -ge 20 ] || fail "only $(wc -l <<<"${declared}") functions found in the headers"
  [ "$(head -n 1 "${control}/symbols")" = "libbasestation.so.${major} ${lib_package} #MINVER#" ] ||
    fail "the symbols file's first line: $(head -n 1 "${control}/symbols")"
  sed -n "s/^ \(basestation_[a-z0-9_]*\)@BASESTATION_${major} [0-9.]*$/\1/p" "${control}/symbols" | sort |
    diff -u <(echo "${declared}") - || fail "the symbols file names other functions than the headers (+ found)"
  grep -qx " BASESTATION_${major}@BASESTATION_${major} [0-9.]*" "${control}/symbols" ||
    fail "the symbols file lacks the version node BASESTATION_${major}"
  [ "$(grep -c '^ ' "${control}/symbols")" = "$(($(wc -l <<<"${declared}") + 1))" ] ||
    fail "the symbols file has lines other than the functions and the version node"

  library_root="${work}/library-root"
  dpkg-deb -x "${lib_deb}" "${library_root}"
  dpkg-deb -x "${dev_deb}" "${library_root}"
  shared="${library_root}/${libdir}/libbasestation.so.${major}"
  soname="$(objdump -p "${shared}" | sed -n 's/^ *SONAME *//p')"
  [ "${soname}" = "libbasestation.so.${major}" ] || fail "the packaged library's soname is ${soname}"
  # Only the library's own functions, each under the version node, and the
  # node itself; and every function the headers declare.
  nm -D --defined-only "${shared}" | awk '{ print $3 }' | sort >"${work}/exports"
  stray="$(grep -vxE "basestation_[a-z0-9_]+@@BASESTATION_${major}|BASESTATION_${major}" "${work}/exports" || true)"
  [ -z "${stray}" ] || fail "the packaged library exports more than its functions: $(echo ${stray})"
  grep -qx "BASESTATION_${major}" "${work}/exports" || fail "no version node BASESTATION_${major}"
  sed -n "s/@@BASESTATION_${major}$//p" "${work}/exports" | diff -u <(echo "${declared}") - ||
    fail "the packaged library's functions differ from the headers' (- declared, + exported)"
  echo "libbasestation.so.${major}: soname ${soname}, $(grep -c @@ "${work}/exports") functions under BASESTATION_${major}"
  # The two packages together build a C program, which runs: the -dev
  # package's link reaches the other's library.
  printf '%s\n' '#include <basestation/basestation.h>' '#include <stdio.h>' \
    'int main(void) { puts(basestation_version()); return 0; }' >"${work}/version.c"
  cc -std=c99 -Wall -Wextra -Werror -pedantic -I "${library_root}/usr/include" "${work}/version.c" \
    -L "${library_root}/${libdir}" -lbasestation -o "${work}/version"
  objdump -p "${work}/version" | grep -qE "NEEDED +libbasestation\.so\.${major}$" ||
    fail "a program built against the packages does not link libbasestation.so.${major}"
  [ "$(LD_LIBRARY_PATH="${library_root}/${libdir}" "${work}/version")" = "${version}" ] ||
    fail "a program built against the packages does not run with their library"
  # CPack calls ldconfig from postinst and postrm besides the trigger, which
  # lintian warns of (maintscript-calls-ldconfig).
  run_lintian "${lib_deb}"
  run_lintian "${dev_deb}"
  run_lintian "${py_deb}"

  # The library guide's worked examples, built as its reader would against
  # the unpacked packages (pkg-config and CMake, shared and static) and run
  # against the station; the Python one through the module's package.
  dpkg-deb -x "${py_deb}" "${library_root}"
  for scenario in pkg_config cmake cmake_static static_pkg_config python; do
    tests/e2e/netns.sh env PYTHONPATH=tests/e2e/lib python3 tests/e2e/docs/library_example_test.py \
      --station "$(default_program basestation)" --prefix /usr --sysroot "${library_root}" "${scenario}" ||
      fail "docs/library.md's ${scenario} example against the packages"
  done

  echo "--- man pages"
  # The installed pages, as man reads them (this mandoc reads no gzip itself).
  for page in "${installed}"/usr/share/man/man1/*.1.gz "${library_root}"/usr/share/man/man3/*.3.gz; do
    gzip -dc "${page}" >"${work}/${page##*/}"
    lint="$(mandoc -T lint -W warning "${work}/${page##*/}" 2>&1 || true)"
    [ -z "${lint}" ] || fail "mandoc: ${lint}"
  done

  echo "--- service unit"
  unit="${installed}/usr/lib/systemd/system/basestation.service"
  cmp -s packaging/basestation.service "${unit}" || fail "the packaged unit differs from packaging/"
  # verify needs the units the service pulls in and its ExecStart program: the
  # unpacked package plus the host's units make a root where both exist; the
  # man page of Documentation= is looked up in the package too. Any message
  # (an unknown key, a missing program or page) fails.
  cp -a --no-clobber /usr/lib/systemd/system/. "${installed}/usr/lib/systemd/system/"
  verify="$(MANPATH="${installed}/usr/share/man" systemd-analyze verify --root="${installed}" \
    basestation.service 2>&1)" || fail "systemd-analyze verify: ${verify}"
  [ -z "${verify}" ] || fail "systemd-analyze verify: ${verify}"
  security="$(systemd-analyze security --offline=true --threshold=20 packaging/basestation.service 2>&1)" ||
    { echo "${security}"; fail "exposure above 2.0"; }
  score="$(sed -n 's/.*Overall exposure level for basestation.service: \([0-9.]*\).*/\1/p' <<<"${security}")"

  # Every system call the station made must pass the unit's filter, or systemd
  # would kill it (the @system-service set less @privileged and @resources), and
  # every socket it opened must be of a family the unit allows.
  python3 - "${work}/trace" "${unit}" <<'EOF' || fail "the unit's system call filter would stop the station"
import re, subprocess, sys
trace, unit = sys.argv[1:]
groups, name = {}, None
for line in subprocess.run(["systemd-analyze", "syscall-filter"], capture_output=True,
                           text=True, check=True).stdout.splitlines():
    if line.startswith("@"):
        name = line.strip(); groups[name] = []
    elif name and line.strip() and not line.strip().startswith("#"):
        groups[name].append(line.strip())
def expand(entry):
    if not entry.startswith("@"):
        return {entry}
    return set().union(*(expand(e) for e in groups[entry]))
allowed, denied = set(), set()
for line in open(unit):
    line = line.strip()
    if line.startswith("SystemCallFilter="):
        value = line.split("=", 1)[1]
        target = denied if value.startswith("~") else allowed
        for entry in value.lstrip("~").split():
            target |= expand(entry)
families = set()
for line in open(unit):
    if line.startswith("RestrictAddressFamilies="):
        families |= set(line.split("=", 1)[1].split())
used, opened = set(), set()
for line in open(trace):
    m = re.match(r"\d+\s+(\w+)\((\w*)", line)
    if m:
        used.add(m.group(1))
        if m.group(1) == "socket":
            opened.add(m.group(2))
if not opened or opened - families:
    sys.exit("sockets of families %s, the unit allows %s" % (sorted(opened), sorted(families)))
# execve is the service manager's own call, made before the filter applies.
blocked = sorted(s for s in used - {"execve"} if s not in allowed or s in denied)
if not allowed or "accept" not in used:
    sys.exit("no filter read from the unit, or no accept in the trace")
if blocked:
    sys.exit("blocked: " + " ".join(blocked))
print("station system calls, all allowed by the unit:", " ".join(sorted(used)))
EOF

  echo "--- cmake --install with DESTDIR and another prefix"
  staged="${work}/destdir"
  DESTDIR="${staged}" cmake --install build/package-deb --prefix /opt/basestation >/dev/null
  for file in bin/basestation bin/handset share/man/man1/handset.1.gz share/doc/basestation/README.md \
              share/doc/basestation/docs/protocol.md \
              lib/systemd/system/basestation.service \
              "lib/${multiarch}/libbasestation.so.${version}" "lib/${multiarch}/libbasestation.a" \
              "lib/${multiarch}/pkgconfig/basestation.pc" include/basestation/basestation.h \
              share/man/man3/basestation_encode.3.gz "share/doc/${lib_package}/copyright"; do
    [ -f "${staged}/opt/basestation/${file}" ] || fail "cmake --install: no /opt/basestation/${file}"
  done
  grep -qx 'ExecStart=/opt/basestation/bin/basestation' \
    "${staged}/opt/basestation/lib/systemd/system/basestation.service" ||
    fail "the unit installed under /opt does not start /opt/basestation/bin/basestation"
  stray="$(find "${staged}" -mindepth 1 -maxdepth 1 ! -name opt)"
  [ -z "${stray}" ] || fail "cmake --install wrote outside the prefix: ${stray}"

  echo "--- .zip"
  [ -f "${zip}" ] || fail "no ${zip}: run the leg's build first"
  unzip -Z1 "${zip}" | grep -v '/$' | sort >"${work}/zip-files"
  # The programs with the DLL beside them, where they and Wine look for it;
  # what a program is built with under include/ and lib/ (the CMake
  # package's file names are its own, as in the .deb).
  printf '%s\n' "${top}/LICENSE.txt" "${top}/README.txt" "${top}/basestation.exe" \
    "${top}/basestation-quick.exe" "${top}/handset.exe" "${top}/libbasestation-${major}.dll" \
    libbasestation/include/basestation/*.h \
    "${top}/lib/libbasestation.dll.a" "${top}/lib/libbasestation.a" "${top}/lib/pkgconfig/basestation.pc" |
    sed "s|^libbasestation/include/|${top}/include/|" | sort |
    diff -u - <(grep -vE "^${top}/lib/cmake/basestation/[^/]+\.cmake$" "${work}/zip-files") ||
    fail "the .zip holds other files than expected (- expected, + found)"
  grep -qE "^${top}/lib/cmake/basestation/basestation(-config|Config)\.cmake$" "${work}/zip-files" ||
    fail "the .zip has no CMake config file"
  unzip -q -d "${work}/zip" "${zip}"
  # The DLL exports only the library's functions, every one the headers
  # declare, and needs only system DLLs: the C++ runtime is linked in.
  dll="${work}/zip/${top}/libbasestation-${major}.dll"
  x86_64-w64-mingw32-objdump -p "${dll}" >"${work}/dll-headers"
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] \(\S*\)$/\1/p' "${work}/dll-headers" |
    sort >"${work}/dll-exports"
  [ -s "${work}/dll-exports" ] || fail "no export table read from ${dll##*/}"
  stray="$(grep -vxE 'basestation_[a-z0-9_]+' "${work}/dll-exports" || true)"
  [ -z "${stray}" ] || fail "${dll##*/} exports more than its functions: $(echo ${stray})"
  diff -u <(echo "${declared}") "${work}/dll-exports" ||
    fail "${dll##*/}'s functions differ from the headers' (- declared, + exported)"
  imports="$(sed -n 's/^\s*DLL Name: //p' "${work}/dll-headers" | sort -u)"
  foreign="$(grep -viE '^(kernel32|msvcrt|ws2_32|winmm|advapi32|user32|ntdll|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$' \
    <<<"${imports}" || true)"
  [ -z "${foreign}" ] || fail "${dll##*/} imports DLLs Windows lacks: $(echo ${foreign})"
  echo "${dll##*/}: $(wc -l <"${work}/dll-exports") functions exported; imports $(echo ${imports})"
  # The unpacked folder's pkg-config file works where it lies: a C program
  # built through it links the DLL by its import library.
  zip_flags="$(PKG_CONFIG_LIBDIR="${work}/zip/${top}/lib/pkgconfig" pkg-config --cflags --libs basestation)"
  # shellcheck disable=SC2086 # the flags are words
  x86_64-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Werror -pedantic "${work}/version.c" ${zip_flags} \
    -o "${work}/version.exe"
  x86_64-w64-mingw32-objdump -p "${work}/version.exe" | grep -q "DLL Name: libbasestation-${major}.dll" ||
    fail "a program built through the zip's pkg-config file does not link libbasestation-${major}.dll"
  for program in basestation basestation-quick handset; do
    file "${work}/zip/${top}/${program}.exe" | grep -q 'PE32+ executable (console) x86-64' ||
      fail "${program}.exe is not a 64-bit Windows console program"
  done
  grep -q 'Start-Sleep' "${work}/zip/${top}/README.txt" || fail "README.txt lacks the restart loop"

  echo "--- summary"
  for package in "${deb}" "${lib_deb}" "${dev_deb}"; do
    echo "$(stat -c '%s bytes' "${package}")  ${package}"
  done
  echo "$(stat -c '%s bytes' "${zip}")  ${zip}"
  echo "service exposure score: ${score}"
  echo "packages leg passed in $(since "${leg_start}")"
}
run_phases "$@"
