#!/usr/bin/env bash
# The project's targets form no cycle: configures the source tree afresh in a
# temporary directory with CMake's --graphviz output and checks its edges
# with tsort (a cycle of two or more) and for a target that depends on itself.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$source_dir" -B "$work/build" -G Ninja -DMILDAS_BENCH=OFF \
  --graphviz="$work/targets.dot" >"$work/configure.log" 2>&1 || {
  cat "$work/configure.log"
  exit 1
}
sed -n 's/^ *"\(node[0-9]*\)" -> "\(node[0-9]*\)".*/\1 \2/p' "$work/targets.dot" >"$work/edges"
if [ ! -s "$work/edges" ]; then
  echo "no dependency edges in the graph" >&2
  exit 1
fi
if awk '$1 == $2 { found = 1 } END { exit !found }' "$work/edges"; then
  echo "a target depends on itself:" >&2
  awk '$1 == $2' "$work/edges" >&2
  exit 1
fi
if ! tsort "$work/edges" >/dev/null 2>"$work/tsort.log"; then
  echo "the target graph has a cycle:" >&2
  cat "$work/tsort.log" >&2
  exit 1
fi
echo "$(wc -l <"$work/edges") dependencies, no cycle"
