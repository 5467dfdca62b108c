#!/usr/bin/env bash
# `cmake --install` into a scratch prefix, then a start of the installed program in a
# fresh home: the program, its libraries, its application entry and its icon are where
# the desktop looks for them, and the installed program starts from there (its
# application code writes its own entry, naming the installed program, at first start).
# Usage: install-and-start.sh <build folder>
set -euo pipefail

build="$1"
scratch="$(mktemp -d)"
program_pid=""
cleanup() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill -TERM "$program_pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$program_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log" >&2; fail "cmake --install"; }

[ -L "$prefix/bin/quillmere" ] || fail "no link bin/quillmere"
[ -x "$prefix/lib/quillmere/quillmere" ] || fail "no program in lib/quillmere"
[ -f "$prefix/lib/quillmere/libapp.so" ] || fail "no application library in lib/quillmere"
[ "$(readlink -f "$prefix/bin/quillmere")" = "$(readlink -f "$prefix/lib/quillmere/quillmere")" ] || fail "bin/quillmere points elsewhere"
entry="$prefix/share/applications/quillmere.desktop"
[ -f "$entry" ] || fail "no application entry"
grep -qx "Exec=$prefix/bin/quillmere %u" "$entry" || grep -q "^Exec=$prefix/bin/quillmere" "$entry" || fail "the entry does not start the installed program: $(grep ^Exec= "$entry")"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry" || fail "the entry is not valid"; fi
[ -f "$prefix/share/icons/hicolor/scalable/apps/quillmere.svg" ] || fail "no icon"
# Every library the program and its application code need is found, none in the build folder.
for lib in "$prefix/lib/quillmere/quillmere" "$prefix/lib/quillmere/libapp.so"; do
  missing="$(ldd "$lib" | grep 'not found' || true)"
  [ -z "$missing" ] || fail "$lib: $missing"
  if ldd "$lib" | grep -q "$(readlink -f "$build")/"; then fail "$lib takes libraries from the build folder"; fi
done

# A start in a fresh home, with the build folder out of reach.
home="$scratch/home"
mkdir -p "$home/run"
chmod 700 "$home/run"
(
  cd "$home"
  exec env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u LD_LIBRARY_PATH -u QML_IMPORT_PATH \
    -u QML2_IMPORT_PATH -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$home" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home" QT_QPA_PLATFORM=offscreen \
    "$prefix/bin/quillmere" >"$scratch/program.log" 2>&1
) &
program_pid=$!

own_entry="$home/.local/share/applications/quillmere.desktop"
for _ in $(seq 1 1200); do
  [ -f "$own_entry" ] && break
  kill -0 "$program_pid" 2>/dev/null || { tail -40 "$scratch/program.log" >&2; fail "the installed program ended at start"; }
  sleep 0.1
done
[ -f "$own_entry" ] || { tail -40 "$scratch/program.log" >&2; fail "the installed program wrote no entry of its own in 120 s"; }
grep -q "^Exec=$prefix/lib/quillmere/quillmere\|^Exec=$prefix/bin/quillmere" "$own_entry" \
  || fail "the program's own entry names $(grep ^Exec= "$own_entry")"
kill -0 "$program_pid" 2>/dev/null || { tail -40 "$scratch/program.log" >&2; fail "the installed program did not keep running"; }
echo "installed into $prefix and started: $(grep ^Exec= "$own_entry")"
