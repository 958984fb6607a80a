#!/usr/bin/env bash
# Runs the end-to-end suites against the Windows executables under Wine:
#   scripts/test-windows.sh <windows-build-dir> <deps-dir>
# The suites are those of tests/, declared once for both systems: built for
# Linux into <windows-build-dir>/e2e (CH11_E2E_PROGRAMS names the Windows
# build, whose programs they start through its emulator, wine). One Wine
# prefix, made once in <deps-dir>, serves every run; a persistent wineserver
# keeps the start of each process at a tenth of a second instead of a second.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: $0 <windows-build-dir> <deps-dir>}" && pwd)"
deps="$(cd "${2:?usage: $0 <windows-build-dir> <deps-dir>}" && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

nice cmake --build "$build" --target e2e_programs >&2
if [ ! -f "$build/e2e/build.ninja" ]; then
  cmake -S "$root" -B "$build/e2e" -G Ninja -DCH11_E2E_PROGRAMS="$build" \
    -DCH11_E2E_LAUNCHER=/usr/bin/wine -DRUNNER_WERROR=ON >&2
fi
nice cmake --build "$build/e2e" >&2

# Quiet Wine: no debug channels, and no crash debugger, which would write its
# dump to standard output and can end a crashed process with status 0.
export WINEPREFIX="$deps/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
unset DISPLAY
mkdir -p "$WINEPREFIX"
# The server, not the program, opens and makes files. For the cases that write
# into a read-only directory to mean anything when run by root, it must run
# without the capabilities that pass over file permissions, as those programs
# do (tests/support/harness.cc), so a server left running from before is ended
# and a new one started without them.
wineserver -k >/dev/null 2>&1 </dev/null || true
wineserver -w >/dev/null 2>&1 </dev/null || true
no_overrides=()
if [ "$(id -u)" -eq 0 ]; then
  caps=-dac_override,-dac_read_search,-fowner
  no_overrides=(setpriv --inh-caps="$caps" --bounding-set="$caps")
fi
# Its own output would hold any pipe it inherits open for as long as it runs.
"${no_overrides[@]}" wineserver -p >/dev/null 2>&1 </dev/null ||
  { echo "windows tests: cannot start the Wine server" >&2; exit 1; }
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "windows tests: creating the Wine prefix" >&2
  # The first start in a fresh prefix writes set-up lines to standard error.
  wineboot -i >/dev/null 2>&1 </dev/null
fi
# The first program of a server session starts Wine's own services, which
# inherit its standard output and error and outlive it: a test reading those
# pipes would wait for them. Start them here, with nothing to hold open.
wineboot >/dev/null 2>&1 </dev/null
ctest --test-dir "$build/e2e" --output-on-failure -j "$jobs"
