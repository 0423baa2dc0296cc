#!/bin/sh
# Runs a command in a fresh network namespace, so no ICE or media packet can leave the machine.
# Loopback alone is not enough: the ICE agent skips loopback addresses (and interfaces named
# veth*), so a veth pair named kvl0/kvl1 with addresses of the test's own gives both peers a
# host candidate that stays inside the namespace.
exec unshare -n -- sh -c '
  ip link set lo up &&
  ip link add kvl0 type veth peer name kvl1 &&
  ip addr add 10.213.0.1/24 dev kvl0 &&
  ip addr add 10.213.0.2/24 dev kvl1 &&
  ip link set kvl0 up && ip link set kvl1 up &&
  exec "$@"' netns "$@"
