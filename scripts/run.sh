#!/usr/bin/env bash
# Sets up what running nurlo needs, builds the server and serves MCP on the simulated desktop.
# Extra arguments go to nurlo, which serves streamable HTTP (on 127.0.0.1:8000/mcp unless
# they say otherwise) unless they name a --transport.
set -euo pipefail
cd "$(dirname "$0")/.."
# Standard output is nurlo's alone: a stdio client reads its messages there,
# and whatever set-up and building say would reach the client first. They
# say it on standard error; descriptor 3 keeps the real output for nurlo.
exec 3>&1 1>&2
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  [ -x build/release/nurlo ] && exec ./build/release/nurlo "$@" >&3 3>&-
  echo "nurlo is not built yet: setting up the machine and building it first." >&2
fi
./scripts/setup.sh --run
# The application's module needs Qt, which serving does not: it is configured
# only where Qt is installed (./scripts/setup.sh installs it).
app=OFF
dpkg-query -W -f='${Status}' qt6-base-dev 2>/dev/null | grep -q "install ok installed" && app=ON
cmake --preset release -DNURLO_APP=$app >/dev/null
# Only the server: the application and the benchmarks are not needed to run it.
cmake --build --preset release --target nurlo
if [ $# -eq 0 ]; then
  set -- --transport http --host 127.0.0.1 --port 8000
else
  # Only a transport given here replaces HTTP: "--port 8001" alone still
  # means an HTTP server, on that port.
  transport=false
  for argument in "$@"; do
    if [ "$argument" = --transport ]; then transport=true; fi
  done
  $transport || set -- --transport http "$@"
fi
exec ./build/release/nurlo "$@" >&3 3>&-
