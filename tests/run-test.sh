#!/usr/bin/env bash
# Runs one test executable in a pinned environment: its own HOME, XDG folders and temp folder (removed
# afterwards), UTC, C.UTF-8 and the offscreen platform, so that no test sees the user's files or clock zone.
# Allocation stacks are unwound in full: Qt is built without frame pointers, and a leak report that stops
# at the first Qt frame can neither be read nor matched by the suppressions in lsan.supp.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/kvl-test.XXXXXX")
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime" "$root/tmp"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp" \
       TZ=UTC LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen \
       ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:fast_unwind_on_malloc=0}" \
       UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
       LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(dirname "$(readlink -f "$0")")/lsan.supp}" \
       TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$(dirname "$(readlink -f "$0")")/tsan.supp:history_size=4:second_deadlock_stack=1:die_after_fork=0}"
if [ "${1:-}" = "--netns" ]; then
  # A private network namespace with only loopback up: the test may bind 127.0.0.N on any port and
  # reaches nothing outside. Root makes it directly (also where user namespaces are refused, as in a
  # chroot); anyone else through a user namespace that maps the caller to root inside.
  shift
  if [ "$(id -u)" -eq 0 ]; then
    unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
  else
    unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"
  fi
else
  "$@"
fi
rc=$?
rm -rf "$root"
exit $rc
