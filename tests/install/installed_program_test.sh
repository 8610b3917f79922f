#!/usr/bin/env bash
# Installs mildas into a temporary prefix, starts the installed program under
# Xvfb with a temporary home and a prepared catalogue, closes it from the
# keyboard as a person would (File menu, 終了, はい), and checks that the
# catalogue came back byte for byte with the hit flags cleared and that the
# settings file holds every key.
#   installed_program_test.sh BUILD_DIR MAKE_FIXTURE
set -euo pipefail
build=$1
make_fixture=$2

work=$(mktemp -d)
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/mildas bin/milcnv libexec/mildas/mildas-extract \
         share/applications/io.github.mildas.Mildas.desktop \
         share/metainfo/io.github.mildas.Mildas.metainfo.xml \
         share/icons/hicolor/48x48/apps/io.github.mildas.Mildas.png; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

# The installed text extraction helper runs where mildas looks for it
# (bin/../libexec/mildas): a UTF-16 text with a byte-order mark.
printf '\xff\xfe\x8b\x89\x4d\x7a\x0d\x00\x0a\x00' > "$work/quote.txt"
text=$("$work/prefix/bin/../libexec/mildas/mildas-extract" "$work/quote.txt" | od -An -tx1 | tr -d ' \n')
[ "$text" = "e8a68be7a98d0d0a" ] || { echo "mildas-extract gave: $text"; exit 1; }

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_DATA_HOME/mildas" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$make_fixture" "$XDG_DATA_HOME/mildas/MILDAS.DAT" "$work/expected.dat"

export MILDAS_BIN=$work/prefix/bin/mildas
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1024x768x24" bash -euo pipefail -c '
  "$MILDAS_BIN" & pid=$!
  echo "$pid" > "$XDG_RUNTIME_DIR/app.pid"
  win=$(timeout 20 xdotool search --sync --onlyvisible --name "ミルダス95" | head -n 1)
  xdotool windowfocus --sync "$win"
  sleep 0.5
  xdotool key --window "$win" alt+f
  sleep 0.5
  xdotool key x
  # The confirmation box: はい(&Y).
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    box=$(xdotool search --onlyvisible --name "確認" 2>/dev/null | head -n 1 || true)
    if [ -n "$box" ]; then
      xdotool windowfocus --sync "$box"
      xdotool key alt+y
      break
    fi
    sleep 0.2
  done
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || exit 0
    sleep 0.1
  done
  echo "mildas did not close"
  exit 1
'

cmp "$XDG_DATA_HOME/mildas/MILDAS.DAT" "$work/expected.dat"
ini=$XDG_CONFIG_HOME/mildas/MILDAS.INI
keys="CurrentPage FontName1 FontSize1 DataFile WindowWidth WindowHeight WindowTop WindowLeft
      CurrentDir ViewMode Marker1 Marker2 Marker3 Marker4 Marker5 Marker1Color Marker2Color
      Marker3Color Marker4Color Marker5Color DocNameWidth ShowWidth UpdateWidth FileNameWidth
      Tool1 Tool2 Tool3 Tool4 Tool5 ToolCaption1 ToolCaption2 ToolCaption3 ToolCaption4
      ToolCaption5 DefaultEditor"
for k in $keys; do
  grep -q -a "^$k=" "$ini" || { echo "settings file lacks $k"; exit 1; }
done
grep -q -a '^\[MILDAS\]' "$ini"
echo "installed program closed cleanly; catalogue and settings as expected"
