#!/usr/bin/env bash
# Installs what the Windows build needs and cross-builds its libraries (RE2,
# utf8proc, {fmt}) from Debian's source packages into a prefix:
#   scripts/build-windows-deps.sh <deps-dir>      -> <deps-dir>/prefix
# Each library is built once; a stamp per library makes a second run a no-op.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
deps="$(mkdir -p "${1:?usage: $0 <deps-dir>}" && cd "$1" && pwd)"
prefix="$deps/prefix"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="$(nproc 2>/dev/null || echo 2)"

# The Linux build's packages plus the cross toolchain, Wine, and what RE2's
# table generators and apt-get source need.
"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix wine wine64 \
  unicode-data python3-six dpkg-dev

stamp() { echo "$deps/.built-$1"; }

fetch_sources() {
  mkdir -p "$deps/src"
  cd "$deps/src"
  # Sources of the packages the Linux build links, from the same archive.
  if ! apt-get source --only-source -qq re2 utf8proc fmtlib >/dev/null 2>"$deps/src/apt.log"; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "cannot fetch source packages; enable deb-src lines in the APT sources and retry" >&2
      cat "$deps/src/apt.log" >&2
      exit 1
    fi
    # A fresh Debian image lists binary packages only: add their sources.
    local sources=/etc/apt/sources.list.d/debian.sources
    if [ -f "$sources" ] && ! grep -q '^Types:.*deb-src' "$sources"; then
      echo "windows deps: adding deb-src to $sources for the source packages" >&2
      sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
    fi
    apt-get update -qq
    apt-get source --only-source -qq re2 utf8proc fmtlib >/dev/null
  fi
  cd - >/dev/null
}

src_dir() { find "$deps/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | sort | tail -n1; }

cmake_dep() {  # name, source dir, extra cmake arguments...
  local name="$1" src="$2"
  shift 2
  nice cmake -S "$src" -B "$deps/build/$name" -G Ninja --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  nice cmake --build "$deps/build/$name" -j "$jobs" >/dev/null
  cmake --install "$deps/build/$name" >/dev/null
}

if [ ! -f "$(stamp re2)" ] || [ ! -f "$(stamp utf8proc)" ] || [ ! -f "$(stamp fmt)" ]; then
  [ -d "$deps/src" ] && [ -n "$(src_dir re2)" ] && [ -n "$(src_dir utf8proc)" ] && [ -n "$(src_dir fmtlib)" ] || fetch_sources
fi

if [ ! -f "$(stamp re2)" ]; then
  echo "windows deps: RE2" >&2
  re2="$(src_dir re2)"
  # Debian's source leaves out the generated Unicode tables; make them with
  # the package's own scripts.
  (cd "$re2/re2" &&
    perl make_perl_groups.pl >perl_groups.cc &&
    /usr/bin/python3 make_unicode_casefold.py >unicode_casefold.cc &&
    /usr/bin/python3 make_unicode_groups.py >unicode_groups.cc)
  cmake_dep re2 "$re2" -DRE2_BUILD_TESTING=OFF
  touch "$(stamp re2)"
fi

if [ ! -f "$(stamp utf8proc)" ]; then
  echo "windows deps: utf8proc" >&2
  utf8proc="$(src_dir utf8proc)"
  mkdir -p "$prefix/include" "$prefix/lib" "$deps/build/utf8proc"
  # One C file; the static define is what the header needs to not ask for a DLL.
  nice x86_64-w64-mingw32-gcc-posix -O2 -DUTF8PROC_STATIC -c "$utf8proc/utf8proc.c" \
    -o "$deps/build/utf8proc/utf8proc.o"
  rm -f "$prefix/lib/libutf8proc.a"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libutf8proc.a" "$deps/build/utf8proc/utf8proc.o"
  cp "$utf8proc/utf8proc.h" "$prefix/include/"
  touch "$(stamp utf8proc)"
fi

if [ ! -f "$(stamp fmt)" ]; then
  echo "windows deps: {fmt}" >&2
  cmake_dep fmt "$(src_dir fmtlib)" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_FUZZ=OFF
  touch "$(stamp fmt)"
fi
