#!/usr/bin/env bash
# The bundle as a user starts it: two starts give two independent windows
# titled "Ostrel", 1280 by 720, each with the icon from data/.
# Usage: launcher_windows.sh BUNDLE_DIR   (inside with-keyring and with-display)
set -euo pipefail
bundle=$1
copy=$(mktemp -d)
trap 'kill ${pids:-} 2>/dev/null || true; rm -rf "$copy"' EXIT
# The bundle runs from wherever it is copied.
cp -r "$bundle"/. "$copy"/
pids=""
"$copy/ostrel" one & pids="$pids $!"
"$copy/ostrel" two & pids="$pids $!"
windows=""
for _ in $(seq 200); do
  windows=$(xdotool search --onlyvisible --name '^Ostrel$' 2>/dev/null || true)
  [ "$(echo "$windows" | grep -c .)" -ge 2 ] && break
  sleep 0.1
done
count=$(echo "$windows" | grep -c . || true)
failures=0
if [ "$count" -ne 2 ]; then
  echo "expected 2 windows, found $count"; failures=$((failures + 1))
fi
for w in $windows; do
  geometry=$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')
  [ "$geometry" = "1280x720" ] || { echo "window $w is $geometry"; failures=$((failures + 1)); }
  xprop -id "$w" -len 8 _NET_WM_ICON | grep -q 'Icon (256 x 256)' || { echo "window $w has no icon"; failures=$((failures + 1)); }
done
# Both processes are still running: neither handed over to the other.
for p in $pids; do kill -0 "$p" || { echo "process $p ended"; failures=$((failures + 1)); }; done
[ "$failures" -eq 0 ] && echo "launcher windows: ok"
exit "$failures"
