#!/usr/bin/env python3
"""Draws the program's own pictures (program icon, version-box pictures) as
PNG files with nothing but the standard library. Run it again after changing
a drawing; the PNG files are kept in the repository."""

import math
import struct
import sys
import zlib
from pathlib import Path


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0) for _ in range(w)] for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            if len(c) == 3:
                c = (*c, 255)
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1):
            self.put(x, y0, c)
            self.put(x, y1 - 1, c)
        for y in range(y0, y1):
            self.put(x0, y, c)
            self.put(x1 - 1, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r), int(cy + r) + 1):
            for x in range(int(cx - r), int(cx + r) + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        n = int(max(abs(x1 - x0), abs(y1 - y0))) * 2 + 1
        for i in range(n + 1):
            t = i / n
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            self.disc(x, y, width / 2, c)

    def png(self):
        raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in self.px)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        head = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


NAVY = (30, 60, 140)
BLUE = (60, 110, 210)
TAB = (240, 190, 60)
PAPER = (252, 252, 245)
INK = (90, 90, 90)
RED = (210, 50, 50)
GREEN = (40, 150, 70)


def document(cv, x, y, w, h, lines):
    cv.rect(x, y, x + w, y + h, PAPER)
    cv.frame(x, y, x + w, y + h, INK)
    for i in range(lines):
        ly = y + 5 + i * 4
        if ly < y + h - 3:
            cv.rect(x + 4, ly, x + w - 4 - (i % 2) * 4, ly + 1, INK)


def program_icon(size):
    s = size / 48
    cv = Canvas(size, size)
    # A folder with a tab, a document sticking out of it and a marker dot.
    cv.rect(int(4 * s), int(10 * s), int(20 * s), int(16 * s), TAB)
    document(cv, int(12 * s), int(4 * s), int(24 * s), int(28 * s), 6)
    cv.rect(int(4 * s), int(16 * s), int(44 * s), int(42 * s), BLUE)
    cv.frame(int(4 * s), int(16 * s), int(44 * s), int(42 * s), NAVY)
    cv.rect(int(4 * s), int(16 * s), int(44 * s), int(19 * s), NAVY)
    cv.disc(36 * s, 34 * s, 4.5 * s, RED)
    return cv


def folders_picture():
    cv = Canvas(96, 64)
    # Three folder tabs standing side by side, the way the window shows them.
    colours = [BLUE, GREEN, TAB]
    for i, c in enumerate(colours):
        x = 6 + i * 28
        cv.rect(x, 8, x + 22, 16, c)
        cv.frame(x, 8, x + 22, 16, NAVY)
    cv.rect(4, 16, 92, 60, (235, 240, 250))
    cv.frame(4, 16, 92, 60, NAVY)
    for i in range(5):
        y = 22 + i * 7
        cv.rect(10, y, 86, y + 5, [PAPER, (200, 220, 255), PAPER, (255, 200, 200), PAPER][i])
        cv.rect(12, y + 2, 50, y + 3, INK)
    return cv


def search_picture():
    cv = Canvas(64, 64)
    # A page under a magnifying glass: the search over documents.
    document(cv, 8, 6, 34, 46, 9)
    cv.disc(38, 34, 13, NAVY)
    cv.disc(38, 34, 10, (220, 235, 255))
    cv.line(47, 43, 58, 56, NAVY, 5)
    return cv


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
    pictures = {
        "mildas.png": program_icon(48),
        "mildas-256.png": program_icon(256),
        "about-folders.png": folders_picture(),
        "about-search.png": search_picture(),
    }
    for name, cv in pictures.items():
        (out / name).write_bytes(cv.png())


if __name__ == "__main__":
    main()
