#!/usr/bin/env bash
# Runs each fuzz target of BUILD_DIR for SECONDS, one after another, and fails
# when any of them found a crash, a leak, a time-out or a sanitizer report.
# Each target starts from a fresh working corpus under BUILD_DIR/corpus/ and also
# reads the seeds and past failures kept in fuzz/, which it never writes to.
# A failing input is left in BUILD_DIR/artifacts/TARGET/, the engine's log in
# BUILD_DIR/TARGET.log.
#
# usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]   (no TARGET: every one built)
set -euo pipefail
build=$1 seconds=$2
shift 2
fuzz_dir="$(cd "$(dirname "$0")" && pwd)"
if [ $# -eq 0 ]; then
  for program in "$build"/*_fuzz; do
    name=$(basename "$program")
    set -- "$@" "${name%_fuzz}"
  done
fi

failed=()
for target in "$@"; do
  work="$build/corpus/$target" artifacts="$build/artifacts/$target/" log="$build/$target.log"
  rm -rf "$work" "$artifacts"
  mkdir -p "$work" "$artifacts"
  echo "fuzzing $target for ${seconds}s" >&2
  if "$build/${target}_fuzz" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$work" "$fuzz_dir/corpus/$target" "$fuzz_dir/regressions/$target" >"$log" 2>&1; then
    # The last status line: executions, coverage, features, corpus.
    grep -E '^#[0-9]+' "$log" | tail -n 1 >&2 || true
  else
    tail -n 40 "$log" >&2
    echo "$target: FAILED; the input is in $artifacts, the log in $log" >&2
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found failures in: ${failed[*]}" >&2
  exit 1
fi
