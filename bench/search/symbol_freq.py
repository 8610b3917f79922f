#!/usr/bin/env python3
"""Symbol frequencies of Japanese text, for the anchor choice of the folded
scan (kSymbolFrequency in src/search/body_fold.cpp): the characters of
Debian's Japanese manual pages (manpages-ja) folded roughly as fuzzy
matching folds them (NFKC, katakana for hiragana, ASCII lowered), per
100000 symbols; prints the C++ table of the most common ones.

    bench/search/symbol_freq.py [MANPAGE_DIR] [COUNT]
"""
import collections
import gzip
import os
import sys
import unicodedata

root = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/man/ja'
count = int(sys.argv[2]) if len(sys.argv) > 2 else 160
freq, total = collections.Counter(), 0
for d, _, names in os.walk(root):
    for name in names:
        raw = open(os.path.join(d, name), 'rb').read()
        text = (gzip.decompress(raw) if name.endswith('.gz') else raw).decode('utf-8', 'replace')
        for ch in unicodedata.normalize('NFKC', text):
            o = ord(ch)
            if 0x3041 <= o <= 0x3096:
                o += 0x60
            if ord('A') <= o <= ord('Z'):
                o += 0x20
            freq[o] += 1
            total += 1
print(f'// {total} symbols of {root}')
rows = [f'{{0x{o:04X}, {n * 100000 // total}}}' for o, n in freq.most_common(count)
        if n * 100000 // total > 0]
for i in range(0, len(rows), 6):
    print('    ' + ', '.join(rows[i:i + 6]) + ',')
