#!/usr/bin/env bash
# Builds the fuzz targets (clang-19, libFuzzer, ASan+UBSan) and runs each one
# for the given number of seconds, starting from the checked-in seeds.
#   ./scripts/fuzz.sh              20 seconds per target
#   ./scripts/fuzz.sh 3600         an hour per target
#   ./scripts/fuzz.sh 0 http_bytes until stopped (Ctrl-C), one target
# New inputs that reach new code collect in build/fuzz/corpus/<target>; a
# crash or hang is saved in build/fuzz/findings/ and ends the run with a
# non-zero status. A finding's input joins tests/fuzz/corpus/<target> with
# its fix.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(stdio_line http_bytes shell_guard json_reader config_file workflow_files scene
                                     html_text http_response tls_server tls_client account_session user_defaults
                                     client_config client_output container_output app_bridge_arguments
                                     cut_message_id ip_allowlist assistant_tool_loop fetch_url audit_lines
                                     confirmation_mailbox presence_markers grants_file gallery_files command_line
                                     workflow_search text_identifiers toml_nesting chunk_size_lines chunked_framing
                                     head_framing middle_elision)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

mkdir -p build/fuzz/findings
# The targets run side by side, each single-threaded, as many at once as the
# build may take processors (every one unless CMAKE_BUILD_PARALLEL_LEVEL says
# otherwise).
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
run_target() {
  local target=$1 corpus="build/fuzz/corpus/$1" options=() timeout=20
  mkdir -p "$corpus"
  case "$target" in
    # The configuration reader warns about every file it ignores, which is
    # most of what a fuzzer feeds it: its own stderr goes, libFuzzer's
    # reports stay.
    config_file|command_line) options=(-close_fd_mask=2) ;;
  esac
  case "$target" in
    # Readers of outside text promised to cost time in proportion to it (a
    # client's command, far longer than libFuzzer's usual 4 KiB, among them),
    # and JSON readers to refuse a text nested deeper than they take, which
    # only a long text can be: fed inputs past 200 kB. The time-out, 20
    # seconds an input of the clock libFuzzer reads, only a cost growing
    # faster than the input reaches: the slowest linear input takes a second
    # or two of processor time here (the seeds under a third of one), which a
    # machine loaded eightfold stretches to 16 seconds.
    shell_guard|html_text|fetch_url|json_reader|stdio_line|client_config|toml_nesting|audit_lines|text_identifiers|\
    scene|app_bridge_arguments|assistant_tool_loop|user_defaults|config_file)
      options+=(-max_len=262144) ;;
    # Each line is a step to workflow_search, read with its tool's name and
    # description beside it: a dozen times the bytes of a short line, so
    # 128 kB of lines is more text to it than 256 kB is to the others. Its
    # costliest seed (a 32-word query near every one of 65,468 one-letter
    # steps) takes 3 to 8 seconds of processor here, a minute of the clock on
    # a machine loaded eightfold: it has two. A search growing faster than
    # its text takes hours at that length.
    workflow_search)
      options+=(-max_len=131072)
      timeout=120 ;;
  esac
  "build/fuzz/tests/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$target-" "${options[@]}" \
      "$corpus" "tests/fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1
}
declare -A pids
trap 'kill "${pids[@]}" 2>/dev/null' INT TERM
for target in "${targets[@]}"; do
  # A place is free once any target has ended; its status is read below.
  while [ "$(jobs -pr | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "fuzzing $target for ${seconds}s"
  run_target "$target" &
  pids[$target]=$!
done
failed=0
for target in "${targets[@]}"; do
  log="build/fuzz/$target.log"
  if ! wait "${pids[$target]}"; then
    tail -n 80 "$log"
    echo "fuzzing $target found a failure; its input is in build/fuzz/findings/" >&2
    failed=1
    continue
  fi
  echo "$target:"
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 3 "$log"
done
exit "$failed"
