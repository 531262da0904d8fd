#!/usr/bin/env bash
# Fresh machine to a first run: installs what is needed, builds, makes the demo image and runs the
# main job on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DKOVRINTA_TESTS=OFF
bash scripts/make-demo-image.sh build/demo/demo.img
./build/kovrinta info build/demo/demo.img
