#!/usr/bin/env bash
# Container image leg. Build: the image, with podman (scripts/package.sh
# image). Check: it runs as a CI job would run it: the station as a service with a published
# port and the engine's restart policy, a handset from the host, then the
# image's own handset twice (by the station container's name, then on the
# host's network), each after the engine restarted the station.
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/lib.sh
fail() { echo "70-image: $*" >&2; exit 1; }

build() {
  command -v podman >/dev/null || fail "no podman: run scripts/install-deps.sh (it installs .ci/packages)"
  local tag
  tag="$(CONTAINER_ENGINE=podman scripts/package.sh image | tail -n 1)"
  echo "${tag}" >build/package-image/tag
}

check() {
  leg_start="$(now)"
  [ -f build/package-image/tag ] || fail "no image: run the leg's build first"
  image_line="$(cat build/package-image/tag)"
  image="$(cat build/package-image/image-id)"
  image="${image#sha256:}"
  # No program interpreter: nothing in the image could load one.
  for program in basestation handset; do
    if readelf -l "build/package-image/context/${program}" | grep -q 'Requesting program interpreter'; then
      fail "${program} is linked dynamically; the image has no C library to load"
    fi
  done
  version="$(build/package-image/context/handset --version)"
  version="${version#handset }"
  [ "${image_line}" = "basestation:${version}" ] || fail "tagged ${image_line}, version ${version}"

  # Can this machine run a container at all? Podman sets default open-file
  # limits, which a machine that is itself a container may not grant, and its
  # default runtime crun fails on cgroups in hybrid mode; runc with the limits
  # podman inherits works. That configuration is written only where the
  # defaults fail, and never over one the machine already has.
  conf=/etc/containers/containers.conf
  probe() { podman run --rm --entrypoint handset "${image}" --version 2>&1; }
  if ! answer="$(probe)"; then
    if [ -e "${conf}" ]; then
      fail "podman cannot run a container with ${conf} as it is: ${answer}"
    fi
    echo "podman cannot run a container with its defaults (${answer})"
    echo "writing ${conf}: runtime runc, no default open-file limits"
    mkdir -p "${conf%/*}"
    printf '[containers]\ndefault_ulimits = []\n[engine]\nruntime = "runc"\n' >"${conf}"
    answer="$(probe)" || fail "no container runs on this machine, even with runc and ${conf}: ${answer}"
  fi
  [ "${answer}" = "handset ${version}" ] || fail "the image's handset --version: ${answer}"

  # The image and its metadata.
  field() { podman image inspect --format "$1" "${image}"; }
  [ "$(field '{{.Config.User}}')" = 65534:65534 ] || fail "image user $(field '{{.Config.User}}')"
  [ "$(field '{{json .Config.Entrypoint}}')" = '["/usr/bin/basestation"]' ] ||
    fail "entry point $(field '{{json .Config.Entrypoint}}')"
  field '{{json .Config.ExposedPorts}}' | grep -q "\"${station_port}/tcp\"" ||
    fail "exposed ports $(field '{{json .Config.ExposedPorts}}')"
  # podman drops a HEALTHCHECK from an OCI image (docker keeps it), so the
  # Containerfile itself is read: a check that connects would end the run.
  if grep -qiE '^\s*HEALTHCHECK' packaging/Containerfile; then
    fail "packaging/Containerfile has a HEALTHCHECK: any client that leaves ends the station's run"
  fi
  label() { field "{{index .Labels \"org.opencontainers.image.$1\"}}"; }
  [ "$(label version)" = "${version}" ] || fail "version label $(label version)"
  [ "$(label licenses)" = MIT ] || fail "licenses label $(label licenses)"
  origin="$(git config --get remote.origin.url || true)"
  [ "$(label source)" = "${BASESTATION_SOURCE:-${origin}}" ] || fail "source label $(label source)"
  size="$(field '{{.Size}}')"
  [ "${size}" -lt $((8 * 1024 * 1024)) ] || fail "the image takes ${size} bytes"

  # The service: the container's port 1810 published on a free loopback port the
  # engine picks, so it never meets another station on this machine.
  name="basestation-check-$$"
  trap 'podman rm -f -t 0 "${name}" >/dev/null 2>&1 || true' EXIT
  podman run -d --name "${name}" --restart=always -p "127.0.0.1::${station_port}" "${image}" >/dev/null
  port="$(podman port "${name}" "${station_port}/tcp")"
  port="${port##*:}"
  [ -n "${port}" ] || fail "no published port"

  # Waits, polling, for a condition the engine or kernel reports; the deadline
  # only bounds a hang.
  wait_for() {
    local what="$1" deadline=$((SECONDS + 120))
    shift
    until "$@"; do
      [ "${SECONDS}" -lt "${deadline}" ] || fail "gave up waiting for ${what}; logs: $(podman logs "${name}" 2>&1)"
      sleep 0.1
    done
  }
  inspect() { podman inspect --format "$1" "${name}"; }
  # The station listens on 1810 in the container's own network namespace; a
  # new process (another pid than $1) after a restart.
  listening() {
    local pid
    pid="$(inspect '{{.State.Pid}}')"
    [ "${pid}" != 0 ] && [ "${pid}" != "${1:-}" ] &&
      grep -q "${station_listen_row}" "/proc/${pid}/net/tcp" 2>/dev/null &&
      station_pid="${pid}"
  }
  restarted() { [ "$(inspect '{{.RestartCount}}')" -ge "$1" ]; }

  wait_for "the station to listen" listening
  # The user the station really runs as, not only the one the image names.
  uids="$(awk '/^Uid:/ { print $2, $3, $4, $5 }' "/proc/${station_pid}/status")"
  [ "${uids}" = "65534 65534 65534 65534" ] || fail "the station runs with user ids ${uids}"

  # 1: the host's handset through the published port.
  handset_out="$(build/package-image/context/handset --host 127.0.0.1 --port "${port}" --no-progress \
    --timeout 30 cnx --expect 'CNX OK 0 6796' 2>&1)" || fail "host handset: ${handset_out}"
  echo "host handset on 127.0.0.1:${port}: ${handset_out}"

  # 2: once that handset left, the station ended its run and the engine started
  # it again; the image's handset (--entrypoint), in the station's network,
  # reaches it by the container's name through the /etc/hosts the engine wrote.
  wait_for "a restart after the first handset left" restarted 1
  wait_for "the restarted station to listen" listening "${station_pid}"
  handset_out="$(podman run --rm --network "container:${name}" --entrypoint handset "${image}" \
    --no-progress --timeout 30 --host "${name}" cnx --expect 'CNX OK 0 6796' \
    call 5550001 --expect 'ACCEPTED 5550001' 2>&1)" || fail "image handset by name: ${handset_out}"
  echo "image handset, --host ${name}: $(tr '\n' ' ' <<<"${handset_out}")"

  # 3: and again, as the README's CI step runs it: on the host's network, to
  # the published port at 127.0.0.1, a script from the job's files with a JUnit
  # report written back there.
  wait_for "a second restart" restarted 2
  wait_for "the station to listen again" listening "${station_pid}"
  job="${PWD}/build/package-image/job"
  rm -rf "${job}" && mkdir -p "${job}"
  printf 'cnx => CNX OK 0 6796\ncall 5550002 => BUSY\n' >"${job}/session.txt"
  handset_out="$(podman run --rm --network host --user "$(id -u)" -v "${job}:/work" -w /work \
    --entrypoint handset "${image}" --no-progress --timeout 30 --host 127.0.0.1 --port "${port}" \
    script session.txt --junit handset-report.xml 2>&1)" ||
    fail "image handset on the host's network: ${handset_out}"
  grep -q '<testsuite name="session.txt" tests="2" failures="0" errors="0"' "${job}/handset-report.xml" ||
    fail "JUnit report: $(cat "${job}/handset-report.xml" 2>&1)"
  echo "image handset, host network, 127.0.0.1:${port}: $(tr '\n' ' ' <<<"${handset_out}")"

  # Each run ended as a station run ends once its handset left, and each end is
  # in the container's log, standard output and error alike.
  wait_for "the third run's end" restarted 3
  logs="$(podman logs "${name}" 2>&1)"
  for line in 'BaseStation:A connection was forcibly closed by a peer' 'connection lost' 'retcode=1'; do
    count="$(grep -cxF "${line}" <<<"${logs}" || true)"
    [ "${count}" = 3 ] || fail "'${line}' ${count} times in the log, 3 runs ended: ${logs}"
  done
  echo "restart count $(inspect '{{.RestartCount}}'); log of the ended runs: $(sort <<<"${logs}" | uniq -c | tr -s ' \n' ' ')"

  echo "--- summary"
  echo "image ${image_line} (${image:0:12}): ${size} bytes ($((size / 1024)) KiB)"
  echo "image leg passed in $(since "${leg_start}")"
}
run_phases "$@"
