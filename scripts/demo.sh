#!/usr/bin/env bash
# Fresh machine to a first run: installs what is needed, builds, makes the demo image and runs the
# main job on it: a scan of the demo image and the recovery of its files into build/demo/recovered.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DKOVRINTA_TESTS=OFF
bash scripts/make-demo-image.sh build/demo/demo.img
./build/kovrinta info build/demo/demo.img
rm -rf build/demo/recovered
./build/kovrinta recover build/demo/demo.img --out build/demo/recovered
echo "The recovered files are in build/demo/recovered/沃岚数据恢复导出目录"
