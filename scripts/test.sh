#!/usr/bin/env bash
# Sets up the machine, builds nurlo with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset debug >/dev/null
cmake --build --preset debug
ctest --test-dir build/debug --output-on-failure -j "$(nproc)" --timeout 300
