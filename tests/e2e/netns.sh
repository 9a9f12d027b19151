#!/bin/sh
# Runs a command in a network, mount and PID namespace of its own: loopback up
# and a private /tmp, so end-to-end tests can all use port 1810 at once (and
# Wine servers never meet), and nothing the test starts outlives it, however
# it ends: the shell below is the namespace's first process, reaps what is
# orphaned to it, and takes every process left with it when it ends or when
# this script is killed (a test's timeout). A checkout under /tmp is bound back into the private
# /tmp, so the tests find themselves there too. Set E2E_NETNS=off where
# unshare is refused; the tests must then run one at a time.
if [ "${E2E_NETNS:-on}" = off ]; then exec "$@"; fi
exec unshare -n -m -p -f --kill-child --mount-proc sh -c '
ip link set lo up || exit
top=
case $PWD in /tmp/?*) rest=${PWD#/tmp/}; top=/tmp/${rest%%/*} ;; esac
# Held open across the mount: the path then names the new, empty /tmp.
if [ -n "$top" ]; then exec 9<"$top" || exit; fi
mount -t tmpfs tmpfs /tmp || exit
if [ -n "$top" ]; then
  mkdir "$top" && mount --no-canonicalize --bind /proc/self/fd/9 "$top" || exit
  exec 9<&-
fi
# Not exec: the shell stays the first process, which reaps orphans.
"$@"' netns "$@"
