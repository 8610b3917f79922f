#!/usr/bin/env bash
# The cost of the results pane's snippets: the search over a folder as the
# window runs it, with the places and snippets of its body hits (snippets)
# and without (plain), over the extraction benchmark's corpus (PDFs, office
# documents, plain text), from an empty text cache and from a warm one.
#
#   bench/search/snippets.sh [WORK_DIR]
#
# Three search texts: one found nowhere (nothing to locate), one in the
# first paragraph of every document, one in the last paragraph of every
# plain text file only (the far end of each file). The two commands run in
# interleaved rounds, their order swapped each round; a ratio is the median
# over the rounds of the ratio within a round, with its range. The header
# gives the load average and the number of processors; each round its load.
#
# Environment: DOCS (100), TEXTS (200), ROUNDS (6), REPEAT (10) searches in
# one process for the warm cache, BUILD (build/extract-rel).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-/tmp/mildas-snippet-bench}
build=${BUILD:-$root/build/extract-rel}
docs=${DOCS:-100}
texts=${TEXTS:-200}
rounds=${ROUNDS:-6}
repeat=${REPEAT:-10}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMILDAS_BENCH=ON -DMILDAS_TESTS=OFF >/dev/null
cmake --build "$build" --target searchsnippets makecorpus mildas-extract >/dev/null
drv=$build/bench/search/searchsnippets
helper=$(find "$build" -name mildas-extract -type f -perm -u+x | head -n 1)

stamp="$work/.made-$docs-$texts"
if [ ! -e "$stamp" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  "$build/bench/extract/makecorpus" "$work/corpus" "$docs" "$texts"
  find "$work/corpus" -type f | sort > "$work/all.list"
  touch "$stamp"
fi

python3 - "$drv" "$helper" "$work" "$rounds" "$repeat" <<'PY'
import os, statistics, subprocess, sys, time
drv, helper, work, rounds, repeat = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
cache = os.path.join(work, "cache")
listing = os.path.join(work, "all.list")
files = sum(1 for _ in open(listing))
load = lambda: open("/proc/loadavg").read().split()[:3]
print(f"snippets benchmark: {files} documents; nproc {os.cpu_count()}, load average {' '.join(load())}")

def run(mode, text, warm):
    if not warm:
        subprocess.run(["rm", "-rf", cache], check=True)
        start = time.monotonic()
        out = subprocess.run([drv, mode, helper, cache, text, listing], check=True,
                             capture_output=True, text=True).stdout.split()
        return int(out[0]), int(out[1]), (time.monotonic() - start) * 1000
    out = subprocess.run([drv, mode, helper, cache, text, listing, str(repeat)], check=True,
                         capture_output=True, text=True).stdout.split()
    return int(out[0]), int(out[1]), float(out[2])

for text, what in (("存在しない語句", "found nowhere"),
                   ("売上報告", "first paragraph of every document"),
                   ("第1999項", "last paragraph of every text file")):
    for warm in (False, True):
        ratios = []
        label = "warm cache, median of %d in one process" % repeat if warm else "empty cache"
        print(f"== {text} ({what}), {label}")
        if warm:
            run("plain", text, False)  # fills the cache
        for r in range(rounds):
            order = ("plain", "snippets") if r % 2 == 0 else ("snippets", "plain")
            t = {}
            for mode in order:
                t[mode] = run(mode, text, warm)
            ratio = t["snippets"][2] / t["plain"][2]
            ratios.append(ratio)
            print(f"  round {r + 1}: plain {t['plain'][2]:.1f} ms, snippets {t['snippets'][2]:.1f} ms "
                  f"({t['snippets'][0]} hits, {t['snippets'][1]} located), ratio {ratio:.3f}, "
                  f"load {load()[0]}")
        print(f"  ratio snippets/plain: median {statistics.median(ratios):.3f}, "
              f"range {min(ratios):.3f} .. {max(ratios):.3f}")
PY
