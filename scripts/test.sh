#!/usr/bin/env bash
# Fresh machine to a full test run: installs what is needed, builds and runs every test.
#   test.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
bash scripts/install-deps.sh --test
bash scripts/build.sh "$dir" -DKOVRINTA_TESTS=ON "$@"
cd "$dir"
ctest --output-on-failure -j "$(nproc)" --timeout 900
