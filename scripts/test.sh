#!/usr/bin/env bash
# Sets up the machine, builds nurlo with the sanitizers and runs every test,
# and runs each fuzz target briefly from its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset debug >/dev/null
cmake --build --preset debug
# The fuzz targets build and run beside the tests, at a lower priority: the
# tests spend most of their time waiting on the processes, sockets and timers
# they drive, and leave the processors to the fuzz build.
mkdir -p build
nice -n 10 ./scripts/fuzz.sh 20 >build/fuzz.log 2>&1 &
fuzz=$!
trap 'kill "$fuzz" 2>/dev/null' INT TERM
status=0
# As many tests at once as the build may take processors (every one unless
# CMAKE_BUILD_PARALLEL_LEVEL says otherwise).
ctest --test-dir build/debug --output-on-failure -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --timeout 300 || status=$?
if ! wait "$fuzz"; then
  echo "fuzzing failed:" >&2
  status=1
fi
cat build/fuzz.log
exit "$status"
