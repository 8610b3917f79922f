#!/usr/bin/env bash
# Starts mildas under Xvfb with a small fixture catalogue (three folders) in a
# temporary home and saves a PNG of the screen.
#   scripts/screenshot.sh [output.png]      (default: build/screenshot.png)
# MILDAS_BIN names the program to run (default: the release build).
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build/screenshot.png}")"
bin="${MILDAS_BIN:-build/release/src/mainwindow/mildas}"
if [ ! -x "$bin" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target mildas
fi
bin="$(realpath "$bin")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config/mildas" "$work/data/mildas" "$work/runtime"
chmod 700 "$work/runtime"

# The catalogue file: folder count, 21-byte names, then per folder the entry
# count and 444-byte records from the bottom entry to the top one (CP932).
python3 - "$work/data/mildas/MILDAS.DAT" <<'PY'
import struct, sys
from datetime import datetime

def days(dt):
    return (dt - datetime(1899, 12, 30)).total_seconds() / 86400.0

def short(text, width):
    b = text.encode("cp932")[:width]
    return bytes([len(b)]) + b + b"\0" * (width - len(b))

def record(name, path, memo, marker, shown, updated, times):
    r = short(path, 255) + short(memo, 80) + short(name, 80) + b"\0\0"
    r += struct.pack("<ddhhBB2x", days(shown), days(updated), times, marker, 1, 0)
    assert len(r) == 444
    return r

folders = [
    ("仕事", [
        ("見積書 2024年度", "/home/user/文書/見積書.odt", "取引先向け", 2, 12),
        ("2024年度 第1四半期 全国支店別 売上実績と来期の見通しに関する報告書",
         "/home/user/文書/報告書.txt", "長い名前は列の端で切れる", 0, 5),
        ("会議議事録", "/home/user/文書/議事録0415.txt", "4月定例", 0, 3),
        ("売上集計表", "/home/user/文書/売上.ods", "", 3, 8),
        ("提案資料", "/home/user/文書/提案.pdf", "改訂版", 1, 1),
    ]),
    ("個人", [
        ("家計簿", "/home/user/家計簿.ods", "", 4, 30),
        ("旅行の写真", "/home/user/写真/旅行.jpg", "京都", 5, 2),
    ]),
    ("資料", []),
]
data = struct.pack("<h", len(folders))
for name, _ in folders:
    b = name.encode("cp932")
    data += b + b"\0" * (21 - len(b))
for _, docs in folders:
    data += struct.pack("<h", len(docs))
    for i, (name, path, memo, marker, times) in enumerate(reversed(docs)):
        data += record(name, path, memo, marker, datetime(2024, 4, 10 + i, 9, 30),
                       datetime(2024, 3, 1 + i, 17, 5), times)
open(sys.argv[1], "wb").write(data)
PY

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  XDG_RUNTIME_DIR="$work/runtime"
unset QT_QPA_PLATFORM
mkdir -p "$(dirname "$out")"
# One picture per view: list view in $out, icon view beside it as *-icon.png.
for view in 0 1; do
shot="$out"
[ "$view" = 1 ] && shot="${out%.png}-icon.png"
printf '[MILDAS]\r\nCurrentPage=0\r\nViewMode=%s\r\n' "$view" > "$work/config/mildas/MILDAS.INI"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" & pid=$!
  sleep "${MILDAS_SCREENSHOT_WAIT:-3}"
  import -window root "$2"
  kill "$pid"; wait "$pid" 2>/dev/null || true
' screenshot "$bin" "$shot"
echo "$shot"
done
