#!/usr/bin/env bash
# scripts/with-desktop as the test command uses it: the command runs on a desktop of its own
# whose manager has claimed the screen, its exit status is the script's (the test command's
# verdict rests on it), and the desktop is gone afterwards.
set -uo pipefail
with_desktop=$(dirname "$0")/../../scripts/with-desktop
# Without an X server to start there is nothing to test, unless the run requires a display.
if ! command -v Xvfb >/dev/null && [ "${KELVANE_REQUIRE_DISPLAY:-}" != 1 ]; then
  echo "with-desktop: no Xvfb here" >&2
  exit 77
fi
failures=0

expect_status() {
  local expected=$1
  shift
  local status=0
  "$with_desktop" "$@" || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "with-desktop $*: ended with $status, expected $expected" >&2
    failures=$((failures + 1))
  fi
}

expect_status 0 true
expect_status 1 false
expect_status 3 sh -c 'exit 3'
expect_status 0 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
# The desktop is the command's own: a client without its cookie is refused.
expect_status 0 sh -c '! XAUTHORITY=/dev/null xdpyinfo >/dev/null 2>&1'

seen=$(mktemp)
trap 'rm -f "$seen"' EXIT
expect_status 0 sh -c "echo \"\$DISPLAY\" >'$seen'"
if DISPLAY=$(cat "$seen") xdpyinfo >/dev/null 2>&1; then
  echo "with-desktop: the display $(cat "$seen") still answers after the command" >&2
  failures=$((failures + 1))
fi
exit $((failures > 0))
