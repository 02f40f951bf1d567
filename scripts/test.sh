#!/usr/bin/env bash
# Sets up the machine, runs each fuzz target briefly from its seeds, builds
# nurlo with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/fuzz.sh 20
cmake --preset debug >/dev/null
cmake --build --preset debug
ctest --test-dir build/debug --output-on-failure -j "$(nproc)" --timeout 300
