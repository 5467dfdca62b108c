#!/usr/bin/env bash
# The .deb: `cpack -G DEB` in the build folder, then the package unpacked into a
# scratch root (dpkg -x, as dpkg --root would lay it): its files are where the
# freedesktop rules and Debian put them, its dependencies were worked out from the
# libraries it links, every library the program needs is found on this Debian, and
# the unpacked program starts and answers --version.
# Usage: package-deb.sh <build folder>
set -euo pipefail

build="$(cd "$1" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v dpkg-shlibdeps >/dev/null || fail "dpkg-shlibdeps is missing (dpkg-dev, scripts/install-deps)"

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || { tail -40 "$scratch/cpack.log" >&2; fail "cpack"; }
deb="$(ls "$scratch"/out/quillmere_*.deb 2>/dev/null | head -1)"
[ -n "$deb" ] || { tail -40 "$scratch/cpack.log" >&2; fail "no .deb was made"; }
echo "made $(basename "$deb") ($(du -h "$deb" | cut -f1))"

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for needed in libqt6core6 libqt6quick6 libssl3 libmpv2 qml6-module-qtquick-controls qt6-wayland bubblewrap socat \
  libqt6webenginecore6-bin gstreamer1.0-plugins-bad gstreamer1.0-nice; do
  case ", $depends," in *", $needed"[\ ,\(]*) ;; *) fail "the package does not depend on $needed" ;; esac
done
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"

root="$scratch/root"
dpkg -x "$deb" "$root"
for path in usr/bin/quillmere usr/lib/quillmere/quillmere usr/lib/quillmere/libapp.so \
  usr/share/applications/quillmere.desktop usr/share/icons/hicolor/scalable/apps/quillmere.svg \
  usr/share/icons/hicolor/256x256/apps/quillmere.png usr/share/metainfo/app.quillmere.Quillmere.metainfo.xml \
  usr/share/man/man1/quillmere.1; do
  [ -e "$root/$path" ] || fail "the package has no /$path"
done
[ "$(readlink "$root/usr/bin/quillmere")" = "../lib/quillmere/quillmere" ] || fail "/usr/bin/quillmere points elsewhere"
grep -q "^Exec=/usr/bin/quillmere %u" "$root/usr/share/applications/quillmere.desktop" || fail "the entry's Exec"
for lib in "$root/usr/lib/quillmere/quillmere" "$root/usr/lib/quillmere/libapp.so"; do
  missing="$(ldd "$lib" | grep 'not found' || true)"
  [ -z "$missing" ] || fail "$lib: $missing"
  if ldd "$lib" | grep -q "$build/"; then fail "$lib takes libraries from the build folder"; fi
  if readelf -S "$lib" | grep -q '\.debug_info'; then fail "$lib is not stripped"; fi
done
version="$(cd "$scratch" && env -u LD_LIBRARY_PATH "$root/usr/bin/quillmere" --version)" || fail "--version failed"
case "$version" in "quillmere $(dpkg-deb -f "$deb" Version)") ;; *) fail "--version said: $version" ;; esac
echo "unpacked into $root and started: $version"
