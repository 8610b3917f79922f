#!/usr/bin/env bash
# The rooms of the UI depend one way: window/ may include dialogs/ and
# support/, dialogs/ only support/, support/ neither. Prints every include
# that runs the other way and fails when there is one.
set -u
ui="${1:?usage: include_rules_test.sh SRC_UI_DIR}"
status=0
check() { # room, forbidden room
  local hits
  hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+[\"<]ui/$2/" "$ui/$1" || true)
  if [ -n "$hits" ]; then
    printf '%s/ includes %s/:\n%s\n' "$1" "$2" "$hits"
    status=1
  fi
}
check dialogs window
check support window
check support dialogs
[ -d "$ui/window" ] && [ -d "$ui/dialogs" ] && [ -d "$ui/support" ] || { echo "missing a room under $ui"; status=1; }
exit $status
