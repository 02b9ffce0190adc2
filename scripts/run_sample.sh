#!/usr/bin/env bash
# Builds the tool and exports the shipped sample archive into sample-out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh cmake ninja-build g++ zlib1g-dev
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARC_TESTS=OFF >/dev/null
cmake --build build --target Zantobel_ARC_Tool

rm -rf sample-out
./build/Zantobel_ARC_Tool -e samples/sample.arc sample-out
echo "Exported files:"
find sample-out -type f | sort
