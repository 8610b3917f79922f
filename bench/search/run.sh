#!/usr/bin/env bash
# Body search benchmark: the bodysearch driver side by side with grep, rg and
# cat over a generated corpus. The commands run interleaved, one of each per
# round, so that a change in the machine's load falls on all of them alike;
# each ratio is the median over the rounds of the ratio within a round.
#
#   bench/search/run.sh [CORPUS_DIR]
#
# Environment: ROUNDS (default 5), LARGE_FILES and
# LARGE_KIB (500 x 2048), SMALL_FILES and SMALL_KIB (500 x 20), BIG_MIB (400),
# ONELINE_MIB (1024; the one-line file of the memory check, 0 to skip),
# BUILD (build directory, default build/search-rel), LOAD_MAX (the load average
# above which a round is flagged; default a fifth of the processors, at least 2).
# The corpus is kept between runs; delete CORPUS_DIR to make it anew.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
corpus=${1:-/tmp/mildas-bench-corpus}
build=${BUILD:-$root/build/search-rel}
rounds=${ROUNDS:-5}
large_files=${LARGE_FILES:-500}
large_kib=${LARGE_KIB:-2048}
small_files=${SMALL_FILES:-500}
small_kib=${SMALL_KIB:-20}
big_mib=${BIG_MIB:-400}
oneline_mib=${ONELINE_MIB:-1024}

for tool in rg grep python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (see scripts/setup.sh)" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMILDAS_BENCH=ON >/dev/null
cmake --build "$build" --target bodysearch >/dev/null
drv="$build/bench/search/bodysearch"

# The present needle sits in the last kilobyte of every file.
late=QuarterlyReview2026
stamp="$corpus/.made-$large_files-$large_kib-$small_files-$small_kib-$big_mib"
if [ ! -e "$stamp" ]; then
  rm -rf "$corpus"
  mkdir -p "$corpus/large" "$corpus/small" "$corpus/big"
  echo "making the corpus in $corpus ..." >&2
  python3 - "$corpus" "$large_files" "$large_kib" "$small_files" "$small_kib" "$big_mib" "$late" <<'EOF'
import os, random, sys
corpus, nl, lk, ns, sk, bm, late = sys.argv[1], *map(int, sys.argv[2:7]), sys.argv[7].encode()
rng = random.Random(1)
hira = [bytes([0x82, t]) for t in range(0x9F, 0xF2)]
kata = [bytes([0x83, t]) for t in range(0x40, 0x97) if t != 0x7F]
trails = [t for t in range(0x40, 0xFD) if t != 0x7F]
kanji = [bytes([l, t]) for l in range(0x88, 0xA0) for t in trails]
punct = [b'\x81\x41', b'\x81\x42', b'\x81\x45', b'\x81\x75', b'\x81\x76']
syll = [c + v for c in 'bcdfghklmnprstvwy' for v in 'aeiou']
words = [(''.join(rng.choice(syll) for _ in range(rng.randint(1, 3)))).encode() for _ in range(400)]
words += [b'the', b'of', b'and', b'to', b'in', b'is', b'that', b'for', b'it', b'with']

def cp932_line():
    out = []
    for _ in range(rng.randint(15, 40)):
        r = rng.random()
        out.append(rng.choice(hira) if r < .5 else rng.choice(kanji) if r < .8 else
                   rng.choice(kata) if r < .9 else rng.choice(punct) if r < .95 else
                   rng.choice(words))
    return b''.join(out) + b'\r\n'

def ascii_line():
    n = rng.randint(8, 14)
    return b' '.join(rng.choice(words).capitalize() if i == 0 else rng.choice(words)
                     for i in range(n)) + b'.\r\n'

def chunk(line, size):
    parts, total = [], 0
    while total < size:
        l = line(); parts.append(l); total += len(l)
    return b''.join(parts)

chunks = [chunk(cp932_line, 4 << 20), chunk(ascii_line, 4 << 20)]

def piece(kind, size):
    c = chunks[kind]
    off = c.index(b'\r\n', rng.randrange(0, len(c) - size - 2)) + 2
    body = bytearray(c[off:off + size])
    at = body.rindex(b'\r\n', 0, max(2, size - 900)) + 2
    body[at:at + len(late) + 2] = late + b'\r\n'
    return bytes(body[:size])

for i in range(nl):
    open(f'{corpus}/large/f{i:04d}.txt', 'wb').write(piece(i % 2, lk << 10))
for i in range(ns):
    body = piece(i % 2, sk << 10)
    if i % 3 == 2:  # a UTF-8 copy of the text
        body = body.decode('cp932', errors='ignore').encode('utf-8')
    open(f'{corpus}/small/f{i:04d}.txt', 'wb').write(body)
with open(f'{corpus}/big/big.txt', 'wb') as f:
    for i in range(bm // 4 - 1):
        f.write(chunks[i % 2])
    f.write(piece(0, 4 << 20))
EOF
  touch "$stamp"
fi

if [ "$oneline_mib" -gt 0 ]; then
  oneline="$corpus/oneline.txt"
  if [ ! -e "$oneline" ] || [ "$(stat -c %s "$oneline")" -ne $((oneline_mib << 20)) ]; then
    { yes 'abcdefghijklmnopqrstuvwxyz0123456789' | tr -d '\n' | head -c $((oneline_mib << 20)) >"$oneline"; } || true
  fi
fi

python3 "$root/bench/search/rounds.py" "$drv" "$corpus" "$rounds" "$late" "$oneline_mib"
