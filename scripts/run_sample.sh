#!/usr/bin/env bash
# Builds the tool, exports the shipped sample archive and imports it back, in sample-run/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh --build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARC_TESTS=OFF >/dev/null
cmake --build build --target Zantobel_ARC_Tool

rm -rf sample-run
mkdir sample-run
cp samples/sample.arc sample-run/sample.arc
./build/Zantobel_ARC_Tool -e sample-run/sample.arc sample-run/sample
./build/Zantobel_ARC_Tool -i sample-run/sample.arc sample-run/sample

echo "Exported files (edit them, then import again):"
find sample-run/sample -type f | sort
echo "Rebuilt archive: sample-run/sample.arc.NEW ($(wc -c <sample-run/sample.arc.NEW) bytes)"
