#!/usr/bin/env bash
# Runs the start-up benchmark (release build) and prints the full catalogue's
# time against the empty one's; exits 1 when the ratio is above 1.3.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin="${STARTUP_BENCH:-build/release/bench/startup/startup_bench}"
if [ ! -x "$bin" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target startup_bench
fi
json="$(mktemp)"
trap 'rm -f "$json"' EXIT
"$bin" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json "$@"
python3 - "$json" <<'PY'
import json, sys
runs = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
empty, full = runs["StartUp/empty"], runs["StartUp/full_10x500"]
ratio = full / empty
print(f"start-up median: empty {empty:.2f} ms, full 10x500 {full:.2f} ms, ratio {ratio:.2f} (limit 1.30)")
sys.exit(0 if ratio <= 1.3 else 1)
PY
