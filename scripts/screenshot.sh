#!/usr/bin/env bash
# Starts mildas under Xvfb with a small fixture catalogue (three folders) in a
# temporary home and saves PNGs of the screen: the main window in both views,
# a row's tooltip, the list narrowed by the filter box, several entries
# selected and their popup menu, the document information, find (as it opens
# and with a result folder), marker, colour and tool dialogs, the search
# results pane after a search, and the main window in a desktop's dark palette.
#   scripts/screenshot.sh [output.png]      (default: build/screenshot.png)
# MILDAS_BIN names the program to run (default: the release build).
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build/screenshot.png}")"
bin="${MILDAS_BIN:-build/release/src/ui/mildas}"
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
python3 - "$work/data/mildas/MILDAS.DAT" "$work/home" <<'PY'
import os, struct, sys
from datetime import datetime

def days(dt):
    return (dt - datetime(1899, 12, 30)).total_seconds() / 86400.0

def short(text, width):
    b = text.encode("cp932")[:width]
    return bytes([len(b)]) + b + b"\0" * (width - len(b))

home = sys.argv[2]

def record(name, path, memo, marker, shown, updated, times):
    # The documents exist, so that the dialogs show their dates and icons.
    path = path.replace("/home/user", home, 1)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(name + "\n")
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
# A dark palette as a KDE desktop hands it to Qt programs (Breeze Dark).
cat > "$work/dark-kdeglobals" <<'KDE'
[Colors:Button]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241
[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=252,252,252
[Colors:Tooltip]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241
[Colors:View]
BackgroundNormal=35,38,41
BackgroundAlternate=49,54,59
ForegroundNormal=239,240,241
ForegroundInactive=161,169,177
[Colors:Window]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241
ForegroundInactive=161,169,177
KDE
# Icon view: the main window only. List view: the main window, a tooltip,
# the filter, then the document information, find, marker, colour and tool
# dialogs, each opened as a person would and closed again with Escape. Dark:
# the list view with a marker row selected, in the dark palette.
base="${out%.png}"
for view in 1 0 dark; do
mode="$view"; [ "$view" = dark ] && mode=0
printf '[MILDAS]\r\nCurrentPage=0\r\nViewMode=%s\r\n' "$mode" > "$work/config/mildas/MILDAS.INI"
if [ "$view" = dark ]; then
  cp "$work/dark-kdeglobals" "$work/config/kdeglobals"
  export XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5
fi
xvfb-run -a -s "-screen 0 1024x768x24" bash -euo pipefail -c '
  bin=$1 base=$2 view=$3
  "$bin" & pid=$!
  trap "kill $pid 2>/dev/null || true" EXIT
  win=$(timeout 20 xdotool search --sync --onlyvisible --name "ミルダス95" | head -n 1)
  xdotool windowfocus --sync "$win"
  sleep "${MILDAS_SCREENSHOT_WAIT:-2}"
  shot() { sleep 1; import -window root "$1"; echo "$1"; }
  if [ "$view" = 1 ]; then
    shot "$base-icon.png"
    exit 0
  fi
  # Select the first document so that the document commands are enabled.
  xdotool mousemove --window "$win" 120 148 click 1
  if [ "$view" = dark ]; then
    shot "$base-dark.png"
    exit 0
  fi
  shot "$base.png"
  # The tooltip of the second row, whose long name is cut at its column.
  xdotool mousemove --window "$win" 200 166
  sleep 1.5; shot "$base-tooltip.png"
  xdotool mousemove --window "$win" 600 460
  # The filter box (Ctrl+L): the documents whose path holds "txt".
  xdotool key ctrl+l; xdotool type --delay 150 txt
  shot "$base-filter.png"; xdotool key Escape
  sleep 0.5
  # Several entries at once: Shift+Down twice, then the popup menu over them.
  xdotool key shift+Down shift+Down; shot "$base-selection.png"
  xdotool mousemove --window "$win" 160 186 click 3; shot "$base-selection-menu.png"
  xdotool key Escape; sleep 0.3
  xdotool mousemove --window "$win" 120 148 click 1
  xdotool key ctrl+e;            shot "$base-docinfo.png"; xdotool key Escape
  sleep 0.5; xdotool windowfocus --sync "$win"
  # The find dialog as it opens, then with the result folder switched on
  # through the mnemonic of its group: フォルダ名 turns from grey to black.
  xdotool key ctrl+f;            shot "$base-find.png"
  xdotool key alt+f space;       shot "$base-find-folder.png"; xdotool key Escape
  sleep 0.5; xdotool windowfocus --sync "$win"
  xdotool key alt+o; sleep 0.3; xdotool key n; sleep 0.3; xdotool key Return
  shot "$base-marker.png"
  # The colour swatch (the marker dialog stands at 409,118; 96 dots per inch).
  xdotool mousemove 521 179 click 1
  shot "$base-colour.png"; xdotool key Escape; sleep 0.3; xdotool key Escape
  sleep 0.5; xdotool windowfocus --sync "$win"
  xdotool key alt+o; sleep 0.3; xdotool key t
  shot "$base-tools.png"; xdotool key Escape
  sleep 0.5; xdotool windowfocus --sync "$win"
  # A search: the results pane under the list, each hit with the fields that
  # matched and the text around the match in its body.
  xdotool key ctrl+f; sleep 0.5; xdotool type --delay 50 2024; xdotool key Return
  sleep 2; shot "$base-results.png"
' screenshot "$bin" "$base" "$view"
done
