#!/usr/bin/env bash
# Installs what is needed, builds mildas and milcnv, and starts mildas.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release
exec ./build/release/src/ui/mildas "$@"
