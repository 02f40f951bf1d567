#!/usr/bin/env bash
# Sets up the machine, builds nurlo and serves MCP on the simulated desktop.
# Extra arguments go to nurlo; without any it serves streamable HTTP on 127.0.0.1:8000/mcp.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release >/dev/null
# Only the server: the widgets and the benchmarks are not needed to run it.
cmake --build --preset release --target nurlo
if [ $# -eq 0 ]; then set -- --transport http --host 127.0.0.1 --port 8000; fi
exec ./build/release/nurlo "$@"
