#!/usr/bin/env bash
# Builds the device description fuzzers with clang (libFuzzer and AddressSanitizer) in a
# configuration of their own and runs each for a bounded time on a corpus seeded from the
# test files. Usage: run-fuzzers.sh <source dir> <build dir> <seconds per fuzzer>
# Exits 77 (skipped) when clang or its fuzzing runtime is missing.
set -euo pipefail
source_dir="$1"
build_dir="$2"
seconds="${3:-5}"

clangxx="$(command -v clang++ || true)"
clangc="$(command -v clang || true)"
if [ -z "$clangxx" ] || [ -z "$clangc" ]; then
  echo "SKIPPED: clang++ is not installed (Debian packages clang and libclang-rt-dev give the fuzzers)"
  exit 77
fi
probe_dir="$(mktemp -d)"
trap 'rm -rf "$probe_dir"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  >"$probe_dir/probe.cc"
if ! "$clangxx" -fsanitize=fuzzer,address "$probe_dir/probe.cc" -o "$probe_dir/probe" 2>"$probe_dir/log"; then
  echo "SKIPPED: $clangxx cannot link libFuzzer (Debian package libclang-rt-dev is missing)"
  exit 77
fi

cmake -S "$source_dir" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER="$clangc" -DCMAKE_CXX_COMPILER="$clangxx" \
  -DCMAKE_C_FLAGS="-O1 -gline-tables-only -fsanitize=fuzzer-no-link,address" \
  -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only -fsanitize=fuzzer-no-link,address" \
  -DZEL_FUZZ=ON -DZEL_BENCHMARKS=OFF -DZEL_WERROR=OFF >"$build_dir.configure.log" 2>&1 ||
  { cat "$build_dir.configure.log"; exit 1; }
cmake --build "$build_dir" -j "${ZEL_JOBS:-3}" --target fuzz_ddf_reader fuzz_svd_reader

status=0
for fuzzer in ddf_reader svd_reader; do
  corpus="$build_dir/corpus-$fuzzer"
  mkdir -p "$corpus"
  case "$fuzzer" in
    ddf_reader) seeds=("$source_dir"/tests/devicedesc/data/*.ddf "$source_dir"/tests/devicedesc/data/*.sfr) ;;
    svd_reader) seeds=("$source_dir"/tests/devicedesc/data/*.svd) ;;
  esac
  for seed in "${seeds[@]}"; do
    [ -f "$seed" ] || continue
    if [ "$fuzzer" = ddf_reader ]; then
      # The first byte selects UTF-8 mode; see the fuzzer.
      { printf '\001'; cat "$seed"; } >"$corpus/seed-$(basename "$seed")"
    else
      cp "$seed" "$corpus/"
    fi
  done
  echo "fuzzing $fuzzer for $seconds s"
  (cd "$build_dir" && ASAN_OPTIONS=detect_leaks=1 "$build_dir/tests/devicedesc/fuzz_$fuzzer" "$corpus" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -max_len=65536 -print_final_stats=1) || status=1
done
exit $status
