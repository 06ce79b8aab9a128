#!/usr/bin/env bash
# Runs kvl-devsim and a program side by side in a network namespace of their own, so that the simulated
# devices can answer on port 21 (the program probes it before it connects a device) without root, and
# nothing leaves the computer. The namespace has loopback and a veth pair with an address (10.77.0.1/24):
# the program's network watch takes loopback alone for no network and disconnects its job.
#
#   tests/support/devsim/with-devsim.sh --address 127.0.0.5 --type 5 --serial 1234 -- build/release/bin/Tarn2
#
# Everything before "--" goes to kvl-devsim (build/test/bin/kvl-devsim, or $KVL_DEVSIM), everything after it
# is the program and its arguments. The simulator stops when the program ends. Needs root or unprivileged
# user namespaces (`unshare -rn` must work), and iproute2.
set -euo pipefail

if [ "${KVL_DEVSIM_IN_NETNS:-}" != 1 ]; then
  # Enter the namespace first: as root directly, anyone else through a user namespace that maps the caller
  # to root inside.
  export KVL_DEVSIM_IN_NETNS=1
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare -n "$0" "$@"
  fi
  exec unshare -rn "$0" "$@"
fi

root=$(cd "$(dirname "$(readlink -f "$0")")/../../.." && pwd)
devsim=${KVL_DEVSIM:-$root/build/test/bin/kvl-devsim}
sim_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  sim_args+=("$1")
  shift
done
if [ $# -lt 2 ]; then
  echo "usage: $0 [kvl-devsim options] -- program [arguments]" >&2
  exit 2
fi
shift
if [ ! -x "$devsim" ]; then
  echo "$0: no simulator at $devsim (make devsim builds it, or set KVL_DEVSIM)" >&2
  exit 2
fi

ip link set lo up
ip link add kvlsim0 type veth peer name kvlsim1
ip addr add 10.77.0.1/24 dev kvlsim0
ip link set kvlsim0 up
ip link set kvlsim1 up

ready=$(mktemp)
trap 'rm -f "$ready"' EXIT
"$devsim" "${sim_args[@]}" > >(tee "$ready") &
sim=$!
for _ in $(seq 100); do
  grep -q '^kvl-devsim: ready' "$ready" && break
  if ! kill -0 "$sim" 2>/dev/null; then
    wait "$sim" || true
    echo "$0: the simulator did not start" >&2
    exit 1
  fi
  sleep 0.1
done

rc=0
"$@" || rc=$?
kill -TERM "$sim" 2>/dev/null || true
wait "$sim" 2>/dev/null || true
exit $rc
