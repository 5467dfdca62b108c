#!/usr/bin/env bash
# `cmake --install` into a scratch prefix, then a start of the installed program in a
# fresh home: the program, its libraries, its application entry, icons, AppStream
# metadata and manual page are where the desktop looks for them, the programs and
# libraries stripped, `--version` answers, and the installed program starts from there
# (outside $XDG_DATA_DIRS nothing tells the desktop of the install, so its application
# code writes its own entry, naming the installed program, at first start).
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
for size in 16 24 32 48 64 128 256 512; do
  [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/quillmere.png" ] || fail "no ${size}x${size} icon"
done
metainfo="$prefix/share/metainfo/app.quillmere.Quillmere.metainfo.xml"
[ -f "$metainfo" ] || fail "no AppStream metadata"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --explain "$metainfo" >"$scratch/appstream.log" 2>&1 \
    || { cat "$scratch/appstream.log" >&2; fail "the AppStream metadata is not valid"; }
fi
[ -f "$prefix/share/man/man1/quillmere.1" ] || fail "no manual page"
man -l "$prefix/share/man/man1/quillmere.1" 2>/dev/null | grep -q -- "--version" || fail "the manual page does not read"
# Stripped: no debug information left in the programs and libraries.
for file in "$prefix"/lib/quillmere/quillmere "$prefix"/lib/quillmere/*.so; do
  if readelf -S "$file" | grep -q '\.debug_info'; then fail "$file is not stripped"; fi
done
# The installed program answers --version at once (the version the updater compares).
version="$(cd "$scratch" && env -u LD_LIBRARY_PATH "$prefix/bin/quillmere" --version)" || fail "--version failed"
[ "$version" = "quillmere $(sed -n 's/.*kProgramVersion = "\(.*\)".*/\1/p' "$(dirname "$0")/../../foundation/version.h")" ] \
  || fail "--version said: $version"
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
# A log an earlier version kept in the data folder: moved into the state folder at start.
mkdir -p "$home/.local/share/Quillmere"
echo "an earlier start" >"$home/.local/share/Quillmere/startup.log.1"
(
  cd "$home"
  exec env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u LD_LIBRARY_PATH -u QML_IMPORT_PATH \
    -u QML2_IMPORT_PATH -u DBUS_SESSION_BUS_ADDRESS -u XDG_STATE_HOME \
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
# The logs are in the state folder, the earlier one moved there.
state="$home/.local/state/quillmere"
[ "$(cat "$state/startup.log.1" 2>/dev/null)" = "an earlier start" ] || fail "the earlier log was not moved"
[ ! -e "$home/.local/share/Quillmere/startup.log.1" ] || fail "the earlier log is still in the data folder"
[ -s "$state/startup.log" ] || fail "no startup.log in $state"
[ ! -e "$home/.local/share/Quillmere/startup.log" ] || fail "a startup.log in the data folder"
# SIGTERM (a log-out, systemctl --user stop) quits as the tray's Quit does and ends with 0.
kill -TERM "$program_pid"
(sleep 30 && kill -KILL "$program_pid" 2>/dev/null) &
watchdog=$!
status=0
wait "$program_pid" || status=$?
kill "$watchdog" 2>/dev/null || true
[ "$status" -eq 0 ] || { tail -40 "$scratch/program.log" >&2; fail "SIGTERM ended the program with $status (137: not within 30 s)"; }
grep -q "\[quit\] signal 15: quitting" "$scratch/program.log" || fail "the program did not say it quit on SIGTERM"
program_pid=""
echo "installed into $prefix and started: $(grep ^Exec= "$own_entry")"
echo "files installed:"
(cd "$prefix" && find . \( -type f -o -type l \) | sort | grep -v '^./lib/quillmere/data/' ; \
  echo "./lib/quillmere/data/: $(find lib/quillmere/data -type f | wc -l) files") | sed 's/^/  /'
echo "size: $(du -sh "$prefix" | cut -f1)"
