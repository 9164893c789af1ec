#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from the already built
# tree, clean for lintian, installed with apt, started from the installed
# files, then purged without leaving a file behind.
# Usage: debian_package.sh BUILD_DIR   (as root, inside with-keyring and
# with-display; changes the machine's installed packages)
set -euo pipefail
build=$1
app_id=com.veldrane.ostrel
if [ "$(id -u)" -ne 0 ]; then
  echo "needs root to install a package"; exit 77
fi
if dpkg-query -W -f='${Status}' ostrel 2>/dev/null | grep -q ' installed$'; then
  echo "ostrel is installed on this machine already; remove it first (apt-get purge ostrel)"; exit 1
fi

work=$(mktemp -d)
pid=""
installed=0
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ "$installed" -eq 1 ] && DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq ostrel >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Packages what the build folder already holds; its own staging folder, so a
# developer's cpack in the build folder is not disturbed.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/ostrel_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Depends | grep -q 'libgtk-3-0' || fail "no library dependencies from dpkg-shlibdeps"

# Errors fail the test; warnings are shown.
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || fail "lintian reports errors"
grep -v 'running with root privileges' "$work/lintian.log" || true

(cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 \
  "./$(basename "$deb")" >"$work/apt.log" 2>&1) || { cat "$work/apt.log"; exit 1; }
installed=1
dpkg -L ostrel >"$work/files"
echo "installed files:"
while read -r path; do [ -d "$path" ] && [ ! -L "$path" ] || echo "  $path"; done <"$work/files"

desktop=/usr/share/applications/$app_id.desktop
metainfo=/usr/share/metainfo/$app_id.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
for size in 16 24 32 48 64 128 256 512; do
  icon=/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png
  grep -qx "$icon" "$work/files" && file "$icon" | grep -q "PNG image data, $size x $size" || fail "no icon $icon"
done
grep -qx "/usr/share/icons/hicolor/scalable/apps/$app_id.svg" "$work/files" || fail "no scalable icon"

# Started as the desktop entry starts it.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ "$(command -v "$exec_line")" = /usr/bin/ostrel ] || fail "Exec=$exec_line is not /usr/bin/ostrel"
cd "$work"  # not from the source or build folder
"$exec_line" & pid=$!
window=""
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^Ostrel$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  fail "no window titled Ostrel"
else
  geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
  [ "$geometry" = "1280x720" ] || fail "window is $geometry"
  xprop -id "$window" -len 8 _NET_WM_ICON | grep -q 'Icon (256 x 256)' || fail "window has no icon"
  # The desktop matches the window to the entry by WM_CLASS (X11) and by
  # the application id (GNOME, Wayland).
  wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
  xprop -id "$window" WM_CLASS | grep -q "= \"$wm_class\", " || fail "WM_CLASS $(xprop -id "$window" WM_CLASS) is not $wm_class"
  xprop -id "$window" _GTK_APPLICATION_ID | grep -q "= \"$app_id\"$" || fail "application id is not $app_id"
fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=""

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 ostrel >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; exit 1; }
installed=0
# A folder may stay only when another package owns it too.
while read -r path; do
  if [ -L "$path" ] || [ -f "$path" ]; then
    fail "left behind: $path"
  elif [ -d "$path" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
    fail "left behind: $path/"
  fi
done <"$work/files"

[ "$failures" -eq 0 ] && echo "debian package: ok"
exit "$failures"
