#!/usr/bin/env python3
"""あいまい検索 (fuzzy matching) against the exact search over the same files:
raw bodies (both forms) and cached extracted text (UTF-8, the UTF-8 form
only), one thread, every file in the page cache. Interleaved rounds; each
ratio is the median of the ratios within a round.

    bench/search/fold_bench.py DRIVER [CORPUS_DIR] [ROUNDS]

DRIVER is the bodysearch program (bench/search/bodysearch.cpp). Two corpora
are made on first use and kept: FILES x 2 MiB (environment FILES, default
200) of generated code page 932, English and UTF-8 text, where every kana is
as common as any other; and, when Debian's manpages-ja is installed, the
Japanese manual pages: raw files in code page 932 and UTF-8, the cached text
in UTF-8 (real text, where kana have their real frequencies).
"""
import os
import random
import statistics
import subprocess
import sys
import time

drv = sys.argv[1]
corpus = sys.argv[2] if len(sys.argv) > 2 else '/tmp/mildas-fold-corpus'
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
files = int(os.environ.get('FILES', '200'))
size = 2 << 20


def make_corpus():
    rng = random.Random(7)
    hira = [chr(c) for c in range(0x3041, 0x3094)]
    kata = [chr(c) for c in range(0x30A1, 0x30F5)] + ['ー'] * 4
    kanji = [bytes([l, t]).decode('cp932', 'ignore') for l in range(0x89, 0xA0)
             for t in range(0x40, 0xFC) if t != 0x7F]
    kanji = [k for k in kanji if k]
    punct = ['、', '。', '「', '」', '・', '（', '）']
    syll = [c + v for c in 'bcdfghklmnprstvwy' for v in 'aeiou']
    words = [''.join(rng.choice(syll) for _ in range(rng.randint(1, 3))) for _ in range(400)]

    def jline():
        out = []
        for _ in range(rng.randint(15, 40)):
            r = rng.random()
            out.append(rng.choice(hira) if r < .5 else rng.choice(kanji) if r < .8 else
                       rng.choice(kata) if r < .9 else rng.choice(punct) if r < .95 else
                       rng.choice(words))
        return ''.join(out) + '\r\n'

    def eline():
        return ' '.join(rng.choice(words) for _ in range(rng.randint(8, 14))) + '.\r\n'

    def text(line):
        parts, total = [], 0
        while total < size:
            s = line()
            parts.append(s)
            total += len(s.encode('utf-8'))
        return ''.join(parts)

    jp, en = text(jline), text(eline)
    os.makedirs(f'{corpus}/raw', exist_ok=True)
    os.makedirs(f'{corpus}/text', exist_ok=True)
    for i in range(files):
        off = rng.randrange(0, len(jp) // 2)
        j = jp[off:] + jp[:off]
        kind = i % 3
        body = (j.encode('cp932', 'ignore') if kind == 0 else en.encode() if kind == 1 else
                j.encode('utf-8'))
        open(f'{corpus}/raw/f{i:04d}.txt', 'wb').write(body[:size])
        open(f'{corpus}/text/f{i:04d}.txt', 'wb').write(
            (j if kind != 1 else en).encode('utf-8')[:size])
    open(f'{corpus}/.made-{files}', 'w').close()


def make_man_corpus(man):
    import gzip
    pages = []
    for d, _, names in os.walk(man):
        for name in sorted(names):
            raw = open(os.path.join(d, name), 'rb').read()
            pages.append(gzip.decompress(raw) if name.endswith('.gz') else raw)
    utf8 = b'\n'.join(pages)
    cp932 = subprocess.run(['iconv', '-f', 'UTF-8', '-t', 'CP932', '-c'], input=utf8,
                           stdout=subprocess.PIPE, check=False).stdout
    os.makedirs(f'{corpus}/man/raw', exist_ok=True)
    os.makedirs(f'{corpus}/man/text', exist_ok=True)
    for i in range(files):
        src = cp932 if i % 2 == 0 else utf8
        off = (i * 977_017) % len(src)
        body = (src[off:] + src[:off])[:size]
        open(f'{corpus}/man/raw/m{i:04d}.txt', 'wb').write(body)
        off = (i * 977_017) % len(utf8)
        open(f'{corpus}/man/text/m{i:04d}.txt', 'wb').write((utf8[off:] + utf8[:off])[:size])
    open(f'{corpus}/man/.made-{files}', 'w').close()


if not os.path.exists(f'{corpus}/.made-{files}'):
    print(f'making the corpus in {corpus} ...', file=sys.stderr)
    make_corpus()
man_dir = '/usr/share/man/ja'
if os.path.isdir(man_dir) and not os.path.exists(f'{corpus}/man/.made-{files}'):
    print('making the manual page corpus ...', file=sys.stderr)
    make_man_corpus(man_dir)

SETS = [('generated', f'{corpus}/raw', f'{corpus}/text')]
if os.path.exists(f'{corpus}/man/.made-{files}'):
    SETS.append(('manual pages', f'{corpus}/man/raw', f'{corpus}/man/text'))

NEEDLES = [
    ('kanji 2 chars', '蠢蠡'),
    ('kanji word', '検索'),
    ('kanji and kana', '検索速度の試験'),
    ('katakana word', 'ファイル'),
    ('katakana word 2', 'ヴァイオリン'),
    ('hiragana 3 chars', 'ぱぴぷ'),
    ('hiragana phrase', 'について'),
    ('ASCII word', 'Schwarzwald'),
    ('full-width digits', '２０２６年'),
    ('shared code point (〜)', '１０〜２０'),
]


def run(argv):
    t = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, check=False)
    return time.perf_counter() - t


print(f'load average {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f},'
      f' nproc {os.cpu_count()}, {files} raw files and {files} text files of 2 MiB per set,'
      f' {rounds} rounds, one thread, files cached')
for set_name, raw_dir, text_dir in SETS:
    raw = sorted(f'{raw_dir}/{n}' for n in os.listdir(raw_dir))
    text = sorted(f'{text_dir}/{n}' for n in os.listdir(text_dir))
    for f in raw + text:  # into the page cache
        open(f, 'rb').read()
    print(f'\n{set_name}')
    print(f'{"needle":<24} {"raw exact":>9} {"fuzzy":>6} {"ratio":>16}'
          f' {"text exact":>10} {"fuzzy":>6} {"ratio":>16}')
    for name, needle in NEEDLES:
        hexed = needle.encode('cp932').hex()
        cmds = {
            'raw exact': [drv, '-i', '-x', hexed] + raw,
            'raw fuzzy': [drv, '-i', '-a', '-x', hexed] + raw,
            'text exact': [drv, '-i', '-u', '-x', hexed] + text,
            'text fuzzy': [drv, '-i', '-a', '-u', '-x', hexed] + text,
        }
        times = {k: [] for k in cmds}
        for _ in range(rounds):
            order = list(cmds)
            random.shuffle(order)
            for k in order:
                times[k].append(run(cmds[k]))
        med = {k: statistics.median(v) for k, v in times.items()}

        def ratio(a, b):
            r = [x / y for x, y in zip(times[a], times[b])]
            return f'{statistics.median(r):.2f} ({min(r):.2f}-{max(r):.2f})'

        print(f'{name:<24} {med["raw exact"] * 1000:>7.0f}ms {med["raw fuzzy"] * 1000:>4.0f}ms'
              f' {ratio("raw fuzzy", "raw exact"):>16} {med["text exact"] * 1000:>8.0f}ms'
              f' {med["text fuzzy"] * 1000:>4.0f}ms {ratio("text fuzzy", "text exact"):>16}')
print(f'load average after: {os.getloadavg()[0]:.2f}')
