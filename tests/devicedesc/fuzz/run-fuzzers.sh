#!/usr/bin/env bash
# Runs each device description fuzzer for a bounded time on a corpus seeded from the test files.
# Usage: run-fuzzers.sh TEST-SOURCE-DIR FUZZER-DIR [SECONDS]
#   TEST-SOURCE-DIR  the device description tests' folder of the source tree (tests/devicedesc)
#   FUZZER-DIR       the build's folder of fuzz_DdfReader and fuzz_SvdReader (in a Sanitize
#                    build: build/sanitize/tests/devicedesc); the corpora are kept there
#   SECONDS          how long each fuzzer runs (5 when not given)
# Either folder may be given relative to the current one.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: run-fuzzers.sh TEST-SOURCE-DIR FUZZER-DIR [SECONDS]" >&2
  exit 2
fi
# The fuzzers run inside FUZZER-DIR: both folders are made absolute first.
source_dir="$(cd "$1" && pwd)"
binary_dir="$(cd "$2" && pwd)"
seconds="${3:-5}"
for fuzzer in DdfReader SvdReader; do
  if [ ! -x "$binary_dir/fuzz_$fuzzer" ]; then
    echo "run-fuzzers.sh: $binary_dir has no fuzz_$fuzzer (the Sanitize build makes the fuzzers)" >&2
    exit 2
  fi
done

status=0
for fuzzer in DdfReader SvdReader; do
  corpus="$binary_dir/corpus-$fuzzer"
  mkdir -p "$corpus"
  case "$fuzzer" in
    DdfReader) seeds=("$source_dir"/data/*.ddf "$source_dir"/data/*.sfr) ;;
    SvdReader) seeds=("$source_dir"/data/*.svd) ;;
  esac
  for seed in "${seeds[@]}"; do
    [ -f "$seed" ] || continue
    if [ "$fuzzer" = DdfReader ]; then
      # The first byte selects UTF-8 mode; see the fuzzer.
      { printf '\001'; cat "$seed"; } >"$corpus/seed-$(basename "$seed")"
    else
      cp "$seed" "$corpus/"
    fi
  done
  echo "fuzzing $fuzzer for $seconds s"
  # The per-input limit catches hangs. It is generous because a model near the reader's byte
  # bound (hundreds of megabytes of register copies) legitimately takes tens of seconds under
  # the address sanitizer on a slow machine.
  (cd "$binary_dir" && ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 "$binary_dir/fuzz_$fuzzer" "$corpus" \
    -max_total_time="$seconds" -timeout=120 -rss_limit_mb=3072 -max_len=65536 -print_final_stats=1) || status=1
done
exit $status
