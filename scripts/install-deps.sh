#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing.
# Package lists on a fresh machine may be empty, so apt-get update runs once, and
# only when something has to be installed.
set -euo pipefail

packages=(
  cmake ninja-build g++ make
  libre2-dev libfmt-dev libutf8proc-dev libdw-dev
  libelf-dev zlib1g-dev liblzma-dev libbz2-dev  # the archives libdw is linked with
  libgtest-dev libgmock-dev libbenchmark-dev
  google-perftools  # google-pprof, which the tests use to read our profiles
  libalglib-dev  # the rank-sum test of bench_diff
  libxml2-dev nlohmann-json3-dev  # report_export's tests read its XML and JSON back
  clang-14 libclang-rt-14-dev  # libFuzzer and the sanitizer runtimes for `make fuzz`
  clang-16 libclang-rt-16-dev  # packages built with clang (the runner's tests build one), and the fuzzing build (preset libfuzzer)
  clang-format  # `make format` and the check in CI
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

cmd="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages; as root run: apt-get update && $cmd" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
$cmd
