#!/usr/bin/env bash
# Installs what building and testing nurlo needs on Debian 12, and only what is missing.
# With --run, only what building and running the server needs: no Qt, no fuzzing
# compiler, no test tools or test data, no Node.js.
set -euo pipefail
cd "$(dirname "$0")/.."

# Building the server, and what its tools use while it runs.
run_packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libasio-dev libspdlog-dev libfmt-dev libicu-dev libtomlplusplus-dev
  node-llhttp android-libboringssl-dev
  libcairo2-dev libxcb1-dev fonts-dejavu-core fonts-noto-color-emoji
  zsh curl procps
  ca-certificates liburiparser-dev libgumbo-dev
  libtesseract-dev tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-fra libpng-dev zlib1g-dev libjpeg62-turbo-dev
  libsamplerate0-dev libpocketsphinx-dev pocketsphinx-en-us libsndfile1-dev
)
# The application, the tests, the fuzzers and the benchmarks.
other_packages=(
  ccache git mold
  libgtest-dev libgmock-dev
  clang-19 libclang-rt-19-dev
  qt6-base-dev qt6-qpa-plugins fonts-material-design-icons-iconfont
  pocketsphinx-testdata espeak-ng
  xvfb xauth xdotool trayer openbox dbus at-spi2-core python3-pyatspi x11-utils
)
run_only=false
[ "${1:-}" = --run ] && run_only=true
packages=("${run_packages[@]}")
$run_only || packages+=("${other_packages[@]}")
# One query for all of them: asked one at a time, dpkg takes seconds.
declare -A installed=()
while read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
# Node.js and npm may come from elsewhere than Debian; install them only when absent.
if ! $run_only; then
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
$run_only && exit 0

# The official MCP client, pinned, used by the black-box tests as a real peer.
sdk_dir=build/npm
if [ ! -f "$sdk_dir/node_modules/@modelcontextprotocol/sdk/package.json" ]; then
  mkdir -p "$sdk_dir"
  cp tests/blackbox/package.json "$sdk_dir/package.json"
  (cd "$sdk_dir" && npm install --no-audit --no-fund --loglevel=error)
fi

# The reference MCP server, pinned, that bench/side_by_side_bench measures nurlo against.
bench_dir=build/npm-bench
if ! cmp -s bench/package.json "$bench_dir/package.json" ||
   [ ! -f "$bench_dir/node_modules/@modelcontextprotocol/server-everything/package.json" ]; then
  mkdir -p "$bench_dir"
  cp bench/package.json "$bench_dir/package.json"
  (cd "$bench_dir" && npm install --no-audit --no-fund --loglevel=error)
fi
