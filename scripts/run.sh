#!/usr/bin/env bash
# Sets up what running nurlo needs, builds the server and serves MCP on the simulated desktop.
# Extra arguments go to nurlo, which serves streamable HTTP (on 127.0.0.1:8000/mcp unless
# they say otherwise) unless they name a --transport.
set -euo pipefail
# nurlo runs where the user stands, so that the paths given to it (--config,
# --ssl-certfile, QORVEL_CONFIG, ...) mean what they mean there; setting up
# and building happen in the checkout.
here=$PWD
root=$(cd "$(dirname "$0")/.." >/dev/null && pwd)
cd "$root"
# Standard output is nurlo's alone: a stdio client reads its messages there,
# and whatever set-up and building say would reach the client first. They
# say it on standard error; descriptor 3 keeps the real output for nurlo.
exec 3>&1 1>&2
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  {
    echo "run.sh serves HTTP on 127.0.0.1:8000/mcp unless --transport is given: other options given without it"
    echo "still serve HTTP (--port 8001 serves on port 8001). The options are nurlo's own, which follow."
    echo
  } >&3
  if [ -x build/release/nurlo ]; then
    cd "$here"
    exec "$root/build/release/nurlo" "$@" >&3 3>&-
  fi
  echo "nurlo is not built yet: setting up the machine and building it first." >&2
fi
# One run.sh sets up and builds at a time: two builds writing the same files
# at once break each other. The lock is let go before nurlo starts.
mkdir -p build
exec 9>build/.run.lock
if ! flock -n 9; then
  echo "Another run.sh is setting up or building nurlo here; waiting for it to finish." >&2
  flock 9
fi
./scripts/setup.sh --run
# The application's module needs Qt, which serving does not: it is configured
# only where Qt is installed (./scripts/setup.sh installs it).
app=OFF
dpkg-query -W -f='${Status}' qt6-base-dev 2>/dev/null | grep -q "install ok installed" && app=ON
cmake --preset release -DNURLO_APP=$app >/dev/null
# Only the server: the application and the benchmarks are not needed to run it.
cmake --build --preset release --target nurlo
exec 9>&-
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
cd "$here"
exec "$root/build/release/nurlo" "$@" >&3 3>&-
