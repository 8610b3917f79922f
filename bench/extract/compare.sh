#!/usr/bin/env bash
# Text extraction benchmark, side by side:
#  1. first search of DOCS PDFs and DOCS office documents (empty cache) against
#     running the extraction helper over the same files with 8 parallel
#     processes (one hyperfine run);
#  2. a repeated search (warm cache) against the raw body search of the cached
#     text files themselves, and against the raw body search of the documents
#     and the cached text together (the engine's share);
#  3. a search of plain text files with and without the extracted-text test
#     (one hyperfine run, then as repeated in one process);
#  4. the helper's PDF text against pdftotext, 8 processes each, over the
#     Japanese Debian manuals and the corpus PDFs (pdf_ratio.sh).
# Searches repeated in one process are timed in interleaved rounds, as the
# machine may be shared: the ratios are given with their range.
#
#   bench/extract/compare.sh [WORK_DIR]
#
# Environment: DOCS (200), TEXTS (200), RUNS (5) hyperfine runs, ROUNDS (8)
# interleaved rounds of REPEAT (30) searches in one process, BUILD (build/extract-rel).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-/tmp/mildas-extract-bench}
build=${BUILD:-$root/build/extract-rel}
docs=${DOCS:-200}
texts=${TEXTS:-200}
runs=${RUNS:-5}
rounds=${ROUNDS:-8}
repeat=${REPEAT:-30}
command -v hyperfine >/dev/null || { echo "missing: hyperfine (see scripts/setup.sh)" >&2; exit 1; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMILDAS_BENCH=ON -DMILDAS_TESTS=OFF >/dev/null
cmake --build "$build" --target extractsearch makecorpus mildas-extract >/dev/null
drv=$build/bench/extract/extractsearch
helper=$(find "$build" -name mildas-extract -type f -perm -u+x | head -n 1)

rm -rf "$work"
mkdir -p "$work"
"$build/bench/extract/makecorpus" "$work/corpus" "$docs" "$texts"
find "$work/corpus/pdf" "$work/corpus/office" -type f | sort > "$work/docs.list"
find "$work/corpus/text" -type f | sort > "$work/texts.list"
tr '\n' '\0' < "$work/docs.list" > "$work/docs.list0"
cache=$work/cache
absent=存在しない語句

echo "== 1. first search (empty cache) vs the helper alone, 8 processes"
hyperfine -N --runs "$runs" --warmup 1 --prepare "rm -rf $cache" \
  -n first-search "$drv extract $helper $cache $absent $work/docs.list" \
  -n helper-x8 "xargs -0 -P8 -n1 -a $work/docs.list0 $helper" 2>&1 | sed 's/^/  /' || true

# The ratio of two in-process timings, ROUNDS times with the order of the two
# swapped each round, as the machine may be shared: each round's ratio of the
# medians and of the fastest searches, then the median of the rounds' ratios
# and their range.
ratios() { # NAME_A CMD_A NAME_B CMD_B (each prints: hits median-ms fastest-ms)
  local med=() fast=() a b
  for round in $(seq 1 "$rounds"); do
    if ((round % 2)); then
      a=$($2); b=$($4)
    else
      b=$($4); a=$($2)
    fi
    read -r _ am af <<< "$a"
    read -r _ bm bf <<< "$b"
    med+=("$(python3 -c "print(f'{$am/$bm:.3f}')")")
    fast+=("$(python3 -c "print(f'{$af/$bf:.3f}')")")
    echo "  round $round: $1 $am ms (fastest $af), $3 $bm ms (fastest $bf), ratio ${med[-1]} (fastest ${fast[-1]})"
  done
  python3 - "$1/$3" "${#med[@]}" "${med[@]}" "${fast[@]}" <<'PY'
import statistics as s, sys
name, n = sys.argv[1], int(sys.argv[2])
v = [float(x) for x in sys.argv[3:]]
for what, r in (("medians", v[:n]), ("fastest", v[n:])):
    print(f"  ratio {name} of the {what}: median {s.median(r):.2f}, range {min(r):.2f} .. {max(r):.2f} over {n} rounds")
PY
}

echo "== 2. repeated search (warm cache) vs raw search of the cached text"
"$drv" extract "$helper" "$cache" "$absent" "$work/docs.list" >/dev/null
find "$cache" -name '*.txt' | sort > "$work/cached.list"
echo "  cached text: $(du -sh "$cache" | cut -f1) in $(wc -l < "$work/cached.list") entries"
# Both in one process each, after one untimed search, as the program repeats
# a search: the documents with the extracted-text test against the program's
# raw body search of the cache entries themselves (the same bytes of text,
# in as many files; reading stops at the 0x1A before each entry's key).
ratios repeated "$drv extract $helper $cache $absent $work/docs.list $repeat" \
  raw-cached "$drv raw $helper $cache $absent $work/cached.list $repeat"
# What of that is the extraction layer's own: the same search against the raw
# body search of the documents and the cache entries together (what the
# engine reads in the repeated search, without the layer's stat, look-up and
# open of the entry).
cat "$work/docs.list" "$work/cached.list" > "$work/engine.list"
ratios repeated "$drv extract $helper $cache $absent $work/docs.list $repeat" \
  raw-docs+cached "$drv raw $helper $cache $absent $work/engine.list $repeat"

echo "== 3. plain text files: raw body search before and after the extracted-text test"
hyperfine -N --runs $((runs * 4)) --warmup 2 \
  -n text-before "$drv raw $helper $cache $absent $work/texts.list" \
  -n text-after "$drv extract $helper $cache $absent $work/texts.list" 2>&1 | sed 's/^/  /'
# And repeated in one process, as the program repeats a search.
ratios after "$drv extract $helper $cache $absent $work/texts.list $repeat" \
  before "$drv raw $helper $cache $absent $work/texts.list $repeat"
# The cost per file of the extracted-text test and of the raw body search, each
# on one thread: what the test adds, less subject to the load of other processes.
per_file() { python3 -c "print(f'{$(echo "$1" | cut -d' ' -f3) * 1000 / $2:.1f}')"; }
n=$(wc -l < "$work/texts.list")
for round in 1 2 3; do
  layer=$("$drv" layer1 "$helper" "$cache" "$absent" "$work/texts.list" "$repeat")
  raw1=$("$drv" raw1 "$helper" "$cache" "$absent" "$work/texts.list" "$repeat")
  echo "  round $round, one thread, fastest: extracted-text test $(per_file "$layer" "$n") us a file, raw body search $(per_file "$raw1" "$n") us a file"
done

echo
MANUALS=${MANUALS:-$build/manuals} "$root/bench/extract/pdf_ratio.sh" "$helper" "$work"
