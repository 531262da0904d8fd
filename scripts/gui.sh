#!/usr/bin/env bash
# Fresh machine to the windows: installs what is needed, builds kovrinta-gui and its resource file,
# and starts it from the build folder (config.ini is created there on the first start).
#   gui.sh [BUILD_DIR]       (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bash scripts/install-deps.sh
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRINTA_UI=ON -DKOVRINTA_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target kovrinta-gui kovrinta_resources
cd "$build"
exec ./kovrinta-gui
