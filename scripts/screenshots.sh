#!/usr/bin/env bash
# Saves a PNG of every window the program registers for screenshots:
#   screenshots.sh [OUT_DIR] [BUILD_DIR]     (defaults: screenshots/ and build/)
# Builds kovrinta-gui and its resource file when needed and runs it on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-screenshots}
build=${2:-build}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRINTA_UI=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target kovrinta-gui kovrinta_resources
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$build/kovrinta-gui" --screenshot "$out"
