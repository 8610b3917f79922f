#!/usr/bin/env python3
"""When a well-formed UTF-8 run is taken for UTF-8 text, so that a code page
932 match starting (or ending) inside one of its characters is ignored.

Real code page 932 text is made from Japanese manual pages (Debian's
manpages-ja, converted with iconv -f UTF-8 -t CP932 -c), once as they are and
once with their katakana written in half-width forms, as older documents
often have them. Two measures of a run are tried: its length in bytes (at
least L) and its number of characters of three or four bytes (at least N;
Japanese UTF-8 text is made of those, while code page 932 text that happens
to be well-formed UTF-8 decodes mostly to two-byte characters). For each
threshold the script prints how many character positions of the code page
932 text the rule would drop (a match of a search text that begins, or ends,
with that character there would be lost: goal 0), and how many false starts
inside UTF-8 characters of the original UTF-8 pages it would leave.

    bench/search/cp932_in_utf8.py [MANPAGE_DIR]   (default /usr/share/man/ja)
"""
import gzip
import os
import subprocess
import sys
import unicodedata

root = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/man/ja'
if not os.path.isdir(root):
    sys.exit(f'{root}: not found (apt-get install manpages-ja)')
MAX_L = 16


def is_lead(b):
    return 0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC


def is_trail(b):
    return 0x40 <= b <= 0xFC and b != 0x7F


def wide_chars(run):
    """The number of three- and four-byte characters of a run that is
    well-formed UTF-8, or None."""
    try:
        return sum(1 for ch in run.decode('utf-8') if ord(ch) >= 0x800)
    except UnicodeDecodeError:
        return None


def measure(s, e, n3, by_chars):
    return min(n3 if by_chars else e - s, MAX_L)


def runs(data):
    """Maximal runs of non-ASCII bytes: (start, end)."""
    i, n = 0, len(data)
    while i < n:
        if data[i] < 0x80:
            i += 1
            continue
        j = i
        while j < n and data[j] >= 0x80:
            j += 1
        yield i, j
        i = j


def cp932_drops(data, start_drop, end_drop, lengths, by_chars):
    """Counts, per measure of the run, the code page 932 characters that begin
    on a continuation byte of a well-formed run, or that are followed by one."""
    good = {}  # start -> (end, measure) of each well-formed run
    for s, e in runs(data):
        n3 = wide_chars(data[s:e])
        if n3 is not None:
            good[s] = (e, measure(s, e, n3, by_chars))
            lengths[good[s][1]] += 1
    if not good:
        return
    where = bytearray(len(data) + 1)  # 1 + the measure at each byte of a good run
    for s, (e, m) in good.items():
        for k in range(s, e):
            where[k] = 1 + m
    i, n = 0, len(data)
    while i < n:
        w = 2 if is_lead(data[i]) and i + 1 < n else 1
        if data[i] >= 0x80 and 0x80 <= data[i] <= 0xBF and where[i]:
            start_drop[where[i] - 1] += 1
        j = i + w
        if j < n and 0x80 <= data[j] <= 0xBF and where[j] and data[j - 1] >= 0x80:
            end_drop[where[j] - 1] += 1
        i = j


def utf8_false_starts(data, counts, by_chars):
    """Positions inside UTF-8 characters where a two-byte code page 932
    character could match, by the measure of the run holding them."""
    for s, e in runs(data):
        n3 = wide_chars(data[s:e])
        if n3 is None:
            continue
        for k in range(s, e - 1):
            if 0x80 <= data[k] <= 0xBF and is_lead(data[k]) and is_trail(data[k + 1]):
                counts[measure(s, e, n3, by_chars)] += 1


HALF = {}
for c in range(0xFF61, 0xFFA0):
    full = unicodedata.normalize('NFKC', chr(c))
    if len(full) == 1:
        HALF[full] = chr(c)


def half_width(text):
    out = []
    for ch in text:
        if ch in HALF:
            out.append(HALF[ch])
            continue
        d = unicodedata.normalize('NFD', ch)
        if len(d) == 2 and d[0] in HALF and d[1] in '\u3099\u309A':
            out.append(HALF[d[0]] + ('\uFF9E' if d[1] == '\u3099' else '\uFF9F'))
        else:
            out.append(ch)
    return ''.join(out)


def to_cp932(text):
    return subprocess.run(['iconv', '-f', 'UTF-8', '-t', 'CP932', '-c'], input=text.encode(),
                          stdout=subprocess.PIPE, check=False).stdout


pages = []
for d, _, names in os.walk(root):
    for name in names:
        path = os.path.join(d, name)
        raw = gzip.open(path).read() if name.endswith('.gz') else open(path, 'rb').read()
        pages.append(raw)
utf8_text = b'\n'.join(pages)
text = utf8_text.decode('utf-8', errors='replace')

cp932 = {'as written': to_cp932(text), 'half-width katakana': to_cp932(half_width(text))}
print(f'corpus: {len(pages)} pages, {len(utf8_text)} bytes of UTF-8; '
      + '; '.join(f'code page 932 with katakana {k}: {len(v)} bytes' for k, v in cp932.items()))
for by_chars in (False, True):
    what = 'N: characters of 3-4 bytes' if by_chars else 'L: bytes'
    print(f'\nthe run holds at least {what}')
    rows = {}
    for label, cp in cp932.items():
        start, end, lengths = [0] * (MAX_L + 1), [0] * (MAX_L + 1), [0] * (MAX_L + 1)
        cp932_drops(cp, start, end, lengths, by_chars)
        rows[label] = (start, end)
        print(f'  well-formed runs in the text with katakana {label}, by measure: ' +
              ', '.join(f'{k}{"+" if k == MAX_L else ""}: {v}' for k, v in enumerate(lengths) if v))
    false_starts = [0] * (MAX_L + 1)
    utf8_false_starts(utf8_text, false_starts, by_chars)
    print(f'  {"":>3} {"dropped code page 932 hits":^28} {"(half-width katakana)":^26}'
          f' {"UTF-8 false starts left":>24}')
    print(f'  {"":>3} {"starts":>13} {"ends":>14} {"starts":>12} {"ends":>13}')
    for t in range(1 if by_chars else 2, MAX_L + 1):
        a, h = rows['as written'], rows['half-width katakana']
        print(f'  {t:>3} {sum(a[0][t:]):>13} {sum(a[1][t:]):>14} {sum(h[0][t:]):>12}'
              f' {sum(h[1][t:]):>13} {sum(false_starts[:t]):>14} of {sum(false_starts)}')
