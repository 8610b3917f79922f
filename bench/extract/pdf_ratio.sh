#!/usr/bin/env bash
# The PDF text of the extraction helper against poppler's pdftotext on the
# same PDFs, each tool over all of them with 8 parallel processes, in
# interleaved rounds (the order swapped each round): the ratio of the two
# wall-clock times per round, then their median and range.
#
#   bench/extract/pdf_ratio.sh HELPER WORK_DIR [PDF...]
#
# Without PDFs: the Japanese Debian manuals (debian-reference-ja,
# developers-reference-ja, maint-guide-ja, fetched once with apt-get
# download into MANUALS, default WORK_DIR/manuals) and the PDFs of the
# benchmark corpus, when WORK_DIR/corpus/pdf exists. Environment: ROUNDS (7),
# JOBS (8), MANUALS.
set -euo pipefail

helper=$1
work=$2
shift 2
rounds=${ROUNDS:-7}
jobs=${JOBS:-8}
command -v pdftotext >/dev/null || { echo "missing: pdftotext (poppler-utils, see scripts/setup.sh)" >&2; exit 1; }

pdfs=("$@")
if [ ${#pdfs[@]} -eq 0 ]; then
  manuals=${MANUALS:-$work/manuals}
  if [ ! -d "$manuals/x" ]; then
    mkdir -p "$manuals"
    (cd "$manuals" && apt-get download debian-reference-ja developers-reference-ja maint-guide-ja \
      2>&1 >/dev/null | grep -v 'unsandboxed as root' >&2 || true)
    for deb in "$manuals"/*.deb; do dpkg-deb -x "$deb" "$manuals/x"; done
  fi
  mapfile -t pdfs < <(find "$manuals/x" -name '*.pdf' -size +20k | sort)
  if [ -d "$work/corpus/pdf" ]; then
    mapfile -t -O "${#pdfs[@]}" pdfs < <(find "$work/corpus/pdf" -name '*.pdf' | sort)
  fi
fi
pages=0
for f in "${pdfs[@]}"; do
  pages=$((pages + $(pdfinfo "$f" 2>/dev/null | awk '/^Pages:/ {print $2}')))
done
list=$(mktemp)
trap 'rm -f "$list"' EXIT
printf '%s\0' "${pdfs[@]}" > "$list"

echo "== PDF text: helper against pdftotext, $jobs processes each, ${#pdfs[@]} PDFs, $pages pages"
echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg), nproc $(nproc)"
python3 - "$helper" "$list" "$rounds" "$jobs" "$pages" <<'PY'
import statistics, subprocess, sys, time
helper, listfile, rounds, jobs, pages = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
cmds = {
    "helper": ["xargs", "-0", "-P", jobs, "-n", "1", "-a", listfile, helper],
    "pdftotext": ["xargs", "-0", "-P", jobs, "-I", "{}", "-a", listfile, "pdftotext", "{}", "-"],
}
def run(name):
    start = time.perf_counter()
    subprocess.run(cmds[name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start
run("helper"); run("pdftotext")  # warm the page cache
ratios = []
for r in range(rounds):
    order = ["helper", "pdftotext"] if r % 2 == 0 else ["pdftotext", "helper"]
    t = {name: run(name) for name in order}
    ratios.append(t["helper"] / t["pdftotext"])
    load = open("/proc/loadavg").read().split()[0]
    print(f"  round {r + 1}: helper {t['helper'] * 1000:.0f} ms, pdftotext {t['pdftotext'] * 1000:.0f} ms "
          f"({t['helper'] * 1e6 / max(pages, 1):.0f} us a page), ratio {ratios[-1]:.2f} (load {load})")
print(f"  PDF ratio helper/pdftotext: median {statistics.median(ratios):.2f}, "
      f"range {min(ratios):.2f} .. {max(ratios):.2f} over {rounds} rounds")
PY
