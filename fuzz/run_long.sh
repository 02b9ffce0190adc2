#!/usr/bin/env bash
# Runs every fuzz target longer, by hand: fuzz/run_long.sh [SECONDS per target, default 1800].
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash fuzz/run_fuzzers.sh "${1:-1800}" build-fuzz
