#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a share of the
# given number of seconds, starting from the committed corpus. A crash stops
# with an error and leaves the input in build/fuzz/crashes/ to be added to the
# corpus as a fixture.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
targets=()
for bin in build/fuzz/tests/fuzz/*_fuzz; do
  [ -x "$bin" ] && targets+=("$bin")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets built" >&2; exit 1; }
share=$(( seconds / ${#targets[@]} ))
[ "$share" -gt 0 ] || share=1
mkdir -p build/fuzz/crashes
for bin in "${targets[@]}"; do
  name=$(basename "$bin" _fuzz)
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  echo "fuzzing $name for ${share}s"
  "$bin" -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/crashes/"$name"- "$work" "tests/fuzz/corpus/$name" 2>&1 | tail -n 12
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "fuzzer $name failed (status $status); inputs in build/fuzz/crashes/" >&2
    exit 1
  fi
done
