#!/bin/sh
# Runs a command in a network and mount namespace of its own: loopback up and
# a private /tmp, so end-to-end tests can all use port 1810 at once (and Wine
# servers never meet). Set E2E_NETNS=off where unshare is refused; the tests
# must then run one at a time.
if [ "${E2E_NETNS:-on}" = off ]; then exec "$@"; fi
exec unshare -n -m sh -c 'ip link set lo up && mount -t tmpfs tmpfs /tmp && exec "$@"' netns "$@"
