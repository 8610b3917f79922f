#!/usr/bin/env bash
# Text extraction benchmark, side by side in one hyperfine run each:
#  1. first search of DOCS PDFs and DOCS office documents (empty cache) against
#     running the extraction helper over the same files with 8 parallel processes;
#  2. a repeated search (warm cache) against the raw body search of the cached
#     text files themselves;
#  3. a search of plain text files with and without the extracted-text test.
#
#   bench/extract/compare.sh [WORK_DIR]
#
# Environment: DOCS (200), TEXTS (200), RUNS (5), BUILD (build/extract-rel).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-/tmp/mildas-extract-bench}
build=${BUILD:-$root/build/extract-rel}
docs=${DOCS:-200}
texts=${TEXTS:-200}
runs=${RUNS:-5}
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

echo "== 2. repeated search (warm cache) vs raw search of the cached text"
"$drv" extract "$helper" "$cache" "$absent" "$work/docs.list" >/dev/null
find "$cache" -name '*.txt' | sort > "$work/cached.list"
echo "  cached text: $(du -sh "$cache" | cut -f1) in $(wc -l < "$work/cached.list") entries"
# Both in one process each, after one untimed search, as the program repeats a search.
for round in 1 2 3; do
  rep=$("$drv" extract "$helper" "$cache" "$absent" "$work/docs.list" 20 | cut -d' ' -f2)
  raw=$("$drv" raw "$helper" "$cache" "$absent" "$work/cached.list" 20 | cut -d' ' -f2)
  echo "  round $round: repeated search $rep ms, raw search of the cached text $raw ms, ratio $(python3 -c "print(round($rep/$raw, 2))")"
done

echo "== 3. plain text files: raw body search before and after the extracted-text test"
hyperfine -N --runs $((runs * 4)) --warmup 2 \
  -n text-before "$drv raw $helper $cache $absent $work/texts.list" \
  -n text-after "$drv extract $helper $cache $absent $work/texts.list" 2>&1 | sed 's/^/  /'
# And repeated in one process, as the program repeats a search.
for round in 1 2 3; do
  before=$("$drv" raw "$helper" "$cache" "$absent" "$work/texts.list" 20 | cut -d' ' -f2)
  after=$("$drv" extract "$helper" "$cache" "$absent" "$work/texts.list" 20 | cut -d' ' -f2)
  echo "  round $round: before $before ms, after $after ms, ratio $(python3 -c "print(round($after/$before, 2))")"
done
